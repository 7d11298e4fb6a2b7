// The bytes of one message as read from its input, kept in a GLib byte array so that GMime can
// parse them in place instead of copying them into a stream of its own. The buffer owns its
// budget: every byte taken is counted, the bytes past the budget are dropped, and the message
// is then marked cut, so a message costs bounded memory whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/mail/mail_limits.h"

struct _GByteArray;

namespace pelmix::mail {

class MessageBuffer {
 public:
  explicit MessageBuffer(std::size_t budget = kMaxMessageBytes);
  ~MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  // The next bytes of the message as they arrived: all counted, kept while the budget lasts.
  void Take(std::string_view bytes);
  // Takes back the last `count` bytes taken (at most all): kept, counted, not the message's.
  void DropBack(std::size_t count);
  // Empty again, for the next message (same budget).
  void Clear();
  // Exchanges the two messages whole (bytes, budget, counts, origin): a reader hands a
  // message over without copying it and goes on with an empty buffer.
  void Swap(MessageBuffer& other);

  std::string_view bytes() const;
  std::size_t size() const;
  _GByteArray* array() const { return array_; }

  std::size_t budget() const { return budget_; }
  // How many bytes the message had in its input, kept or not.
  std::uint64_t inputBytes() const { return inputBytes_; }
  // Whether bytes past the budget were dropped.
  bool cut() const { return cut_; }

  // The message's number in its input (1-based), and whether the input was an mbox.
  std::size_t index = 0;
  bool inMbox = false;

 private:
  _GByteArray* array_;
  std::size_t budget_;
  std::uint64_t inputBytes_ = 0;
  bool cut_ = false;
};

}  // namespace pelmix::mail
