/*
 * Runs work items on a fixed pool of threads and prints their texts in the order the items were
 * added. Each item gets a sequence number equal to printed_ plus the length of pending_. The
 * item's slot in pending_ is filled by Done, which then prints and drops every filled slot at the
 * front. Add and AddText block while pending_ is at the window size, so the caller produces at
 * most a window of unprinted items ahead of the output. All state is guarded by mutex_: room_
 * wakes blocked producers, and work_ wakes idle workers.
 */
#include "tools/hostkit/ordered_output.h"

namespace pelmix::hostkit {

OrderedOutput::OrderedOutput(unsigned threads, std::ostream& out)
    : out_(out), window_(kWindowPerThread * (threads == 0 ? 1 : threads)) {
  for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) {
    threads_.emplace_back([this] { Work(); });
  }
}

OrderedOutput::~OrderedOutput() { Finish(); }

void OrderedOutput::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  room_.wait(lock, [&] { return pending_.size() < window_; });
}

void OrderedOutput::Add(std::function<std::string()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForRoom(lock);
  // The sequence is the next unassigned one, and its slot index in pending_ is sequence minus
  // printed_.
  const std::size_t sequence = printed_ + pending_.size();
  pending_.emplace_back();
  queue_.emplace_back(sequence, std::move(work));
  lock.unlock();
  work_.notify_one();
}

void OrderedOutput::AddText(std::string text) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForRoom(lock);
  const std::size_t sequence = printed_ + pending_.size();
  pending_.emplace_back();
  lock.unlock();
  // Done is called on the caller's thread, so a text-only item still waits its turn behind earlier
  // items that are unfinished.
  Done(sequence, std::move(text));
}

void OrderedOutput::Done(std::size_t sequence, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[sequence - printed_] = std::move(text);
  bool wrote = false;
  // Printing stops at the first empty slot. For example, if item 5 finishes while item 4 is
  // running, its text waits until item 4's Done prints both.
  while (!pending_.empty() && pending_.front().has_value()) {
    out_ << *pending_.front();
    pending_.pop_front();
    ++printed_;
    wrote = true;
  }
  if (wrote) {
    out_.flush();  // a reader at the other end of a pipe sees each line at once
    room_.notify_all();
  }
}

void OrderedOutput::Work() {
  for (;;) {
    std::pair<std::size_t, std::function<std::string()>> item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      // A worker exits only when the queue is empty and finishing is set, so Finish lets every
      // queued item run first.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    Done(item.first, item.second());
  }
}

void OrderedOutput::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The finishing flag makes repeat calls return at once, including the destructor's call after
    // an explicit Finish.
    if (finishing_) return;
    finishing_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace pelmix::hostkit
