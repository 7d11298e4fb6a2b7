/*
 * Records trace lines for the host: a writer asks for a buffer with CreateRecord, fills it and
 * hands it back with CommitRecord, which turns it into a TraceLine. Open buffers stay in open_,
 * keyed by their own address, until they are committed or regrown. One mutex guards the tracer's
 * state. The current ThreadCapture is a per-thread pointer that raises the level seen on that
 * thread and takes the lines committed there. Captures nest as a stack linked through previous_.
 */
#include "host/tracer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/uvo/result.h"

namespace pelmix::host {
namespace {

// The top of this thread's stack of entered captures; it is shared by every Tracer, so a capture
// applies to any tracer used on the thread.
thread_local Tracer::ThreadCapture* currentCapture = nullptr;

}  // namespace

Tracer::ThreadCapture::ThreadCapture(int level) : level_(level) { Enter(); }

// A detached capture does not enter here; it is active only inside a Scope.
Tracer::ThreadCapture::ThreadCapture(int level, Detached) : level_(level) {}

Tracer::ThreadCapture::~ThreadCapture() {
  // Leaves only if still entered, so destroying a detached capture outside any Scope leaves the
  // thread's pointer alone.
  if (entered_) Leave();
}

void Tracer::ThreadCapture::Enter() {
  // Remembers the capture that was current so Leave can restore it; captures must leave in the
  // reverse order they entered.
  previous_ = currentCapture;
  currentCapture = this;
  entered_ = true;
}

void Tracer::ThreadCapture::Leave() {
  currentCapture = previous_;
  previous_ = nullptr;
  entered_ = false;
}

Tracer::ThreadCapture::Scope::Scope(ThreadCapture& capture) : capture_(capture) {
  capture_.Enter();
}

Tracer::ThreadCapture::Scope::~Scope() { capture_.Leave(); }

// exchange returns the lines and leaves an empty vector behind.
std::vector<TraceLine> Tracer::ThreadCapture::Take() { return std::exchange(lines_, {}); }

uvo::Ptr<Tracer> Tracer::Create(int level) { return uvo::Ptr<Tracer>::Adopt(new Tracer(level)); }

uvo::result_t Tracer::CreateRecord(int level, char** buffer, std::uint32_t size) {
  if (buffer == nullptr) return uvo::kErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  // The regrow level reuses CreateRecord to enlarge an open record: *buffer names the record on
  // the way in and receives the new buffer on the way out.
  if (level == uvo::ITracer::kRegrowLevel) {
    auto it = open_.find(*buffer);
    if (it == open_.end()) return uvo::kErrInvalidArgument;
    if (refuseRegrow_) return uvo::kErrOutOfMemory;
    Record grown{it->second.level, std::make_unique<char[]>(size), size};
    // Copies up to the smaller of the old and new sizes, so a smaller regrow truncates. Example:
    // old 64, new 256 copies 64 bytes.
    std::memcpy(grown.data.get(), it->second.data.get(), std::min(size, it->second.size));
    // Erasing frees the old buffer, so the caller may use only the new *buffer from here on.
    open_.erase(it);
    char* key = grown.data.get();
    open_.emplace(key, std::move(grown));
    *buffer = key;
    regrows_.push_back(size);
    return uvo::kOk;
  }
  // The level that counts is the larger of the tracer's and the thread capture's. Example: tracer
  // 300, capture 700: a level 500 record is accepted.
  const int seen = currentCapture != nullptr ? std::max(level_, currentCapture->level_) : level_;
  // A refused record returns kFalse rather than an error and leaves *buffer unchanged.
  if (refuseRecords_ || level > seen) return uvo::kFalse;
  Record record{level, std::make_unique<char[]>(size), size};
  char* key = record.data.get();
  open_.emplace(key, std::move(record));
  *buffer = key;
  return uvo::kOk;
}

uvo::result_t Tracer::CommitRecord(char* buffer, std::uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(buffer);
  // An unknown buffer or a length over the record's size fails; a known record then stays open.
  if (it == open_.end() || length > it->second.size) return uvo::kErrInvalidArgument;
  TraceLine line{it->second.level, std::string(buffer, length)};
  open_.erase(it);
  // The echo uses only the tracer's own level, so a line admitted only through a capture's higher
  // level is captured but not echoed.
  if (echo_ != nullptr && line.level <= level_) (*echo_) << line.text << '\n' << std::flush;
  if (currentCapture != nullptr) {
    currentCapture->lines_.push_back(std::move(line));
  } else {
    lines_.push_back(std::move(line));
  }
  return uvo::kOk;
}

uvo::result_t Tracer::SetTraceLevel(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
  return uvo::kOk;
}

uvo::result_t Tracer::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (echo_ != nullptr) echo_->flush();
  return uvo::kOk;
}

uvo::result_t Tracer::GetCommittedCount(std::uint64_t* count) {
  if (count == nullptr) return uvo::kErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  *count = lines_.size();
  return uvo::kOk;
}

uvo::result_t Tracer::GetTraceLevel(int* level) {
  if (level == nullptr) return uvo::kErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  *level = currentCapture != nullptr ? std::max(level_, currentCapture->level_) : level_;
  return uvo::kOk;
}

uvo::result_t Tracer::QueryInterface(uvo::iid_t iid, void** out) {
  // Withholding the level source makes the query for ITraceLevelSource fail with a null *out;
  // other interfaces go to ObjectImpl.
  if (iid == uvo::ITraceLevelSource::kIid && !offerLevelSource_) {
    if (out != nullptr) *out = nullptr;
    return uvo::kErrNoInterface;
  }
  return ObjectImpl::QueryInterface(iid, out);
}

std::vector<TraceLine> Tracer::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> Tracer::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}

void Tracer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::vector<std::uint32_t> Tracer::RegrowSizes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return regrows_;
}

std::size_t Tracer::OpenRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.size();
}

}  // namespace pelmix::host
