/*
 * Splits a byte stream into messages with a push state machine, one buffer and a callback. Feed
 * moves through three states per line: matching "From " at the line start, copying a line into the
 * open message, or skipping an envelope line. Emit hands the open buffer to the callback, and Open
 * clears it and gives it the next index. Finish must be called at the end to flush a partial match
 * and emit the last message.
 */
#include "tools/mail/message_splitter.h"

#include <cstring>
#include <utility>

namespace pelmix::mail {
namespace {

constexpr std::string_view kEnvelope = "From ";

}  // namespace

bool LooksLikeMbox(std::string_view head) { return head.substr(0, kEnvelope.size()) == kEnvelope; }

MessageSplitter::MessageSplitter(Mode mode, MessageFn onMessage, std::size_t maxMessageBytes)
    : mode_(mode), onMessage_(std::move(onMessage)), buffer_(maxMessageBytes) {
  // Single mode opens its only message here, so Finish emits one even when nothing was fed.
  if (mode_ == Mode::kSingle) Open();
}

void MessageSplitter::Open() {
  open_ = true;
  buffer_.Clear();
  // count_ is incremented first, so the first message has index 1.
  buffer_.index = ++count_;
  buffer_.inMbox = mode_ == Mode::kMbox;
}

void MessageSplitter::Body(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!open_) Open();  // text before the first envelope line is a message of its own
  buffer_.Take(bytes);
}

void MessageSplitter::Emit() {
  if (!open_) return;
  // An mbox writer ends each message with a blank line before the next envelope.
  if (mode_ == Mode::kMbox && !buffer_.cut()) {
    const std::string_view bytes = buffer_.bytes();
    std::size_t drop = 0;
    if (bytes.ends_with("\r\n\r\n")) {
      drop = 2;
    } else if (bytes.ends_with("\n\n")) {
      drop = 1;
    }
    buffer_.DropBack(drop);
  }
  open_ = false;
  onMessage_(buffer_);
}

void MessageSplitter::Feed(std::string_view chunk) {
  if (mode_ == Mode::kSingle) {
    Body(chunk);
    return;
  }
  std::size_t i = 0;
  while (i < chunk.size()) {
    switch (state_) {
      case State::kLineStart: {
        // matched_ survives between chunks, so "Fr" at the end of one chunk and "om " at the start
        // of the next still make an envelope.
        if (chunk[i] == kEnvelope[matched_]) {
          ++i;
          if (++matched_ == kEnvelope.size()) {
            matched_ = 0;
            Emit();
            Open();
            state_ = State::kEnvelope;
          }
          break;
        }
        // Not an envelope after all: the matched bytes belong to the line.
        Body(kEnvelope.substr(0, matched_));
        matched_ = 0;
        state_ = State::kInLine;
        break;
      }
      case State::kInLine:
      case State::kEnvelope: {
        const char* start = chunk.data() + i;
        const void* lf = std::memchr(start, '\n', chunk.size() - i);
        const std::size_t n =
            lf == nullptr ? chunk.size() - i : static_cast<const char*>(lf) - start + 1;
        // In kEnvelope the line is skipped up to and including its LF; it is not part of any
        // message.
        if (state_ == State::kInLine) Body(chunk.substr(i, n));
        i += n;
        if (lf != nullptr) state_ = State::kLineStart;
        break;
      }
    }
  }
}

void MessageSplitter::Finish() {
  // Input that ends in "Fro" with no newline was no envelope, so those bytes belong to the
  // message.
  if (matched_ > 0) {
    Body(kEnvelope.substr(0, matched_));
    matched_ = 0;
  }
  state_ = State::kLineStart;
  Emit();
}

}  // namespace pelmix::mail
