/*
 * Draws a terminal progress line under a mutex. Each Advance increments the count and redraws, but
 * only if kRedrawMs have passed since the last draw or the count has reached the total, so the
 * final state always appears. The destructor clears the line.
 */
#include "tools/hostkit/progress_bar.h"

#include <string>

namespace pelmix::hostkit {

ProgressBar::ProgressBar(std::ostream& out, std::size_t total, bool enabled)
    : out_(out), total_(total), enabled_(enabled) {}

ProgressBar::~ProgressBar() {
  // A carriage return followed by the erase-to-end-of-line escape sequence clears the bar.
  if (enabled_) out_ << "\r\033[K" << std::flush;
}

void ProgressBar::Advance() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  const auto now = std::chrono::steady_clock::now();
  if (done_ != total_ && now - last_ < std::chrono::milliseconds(kRedrawMs)) return;
  last_ = now;
  Draw();
}

void ProgressBar::Draw() {
  // For example, 7 of 20 done fills 7 × 30 / 20 = 10 cells. A total of 0 is drawn as a full bar.
  const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  out_ << "\rscanned " << done_ << '/' << total_ << " [" << bar << ']' << std::flush;
}

}  // namespace pelmix::hostkit
