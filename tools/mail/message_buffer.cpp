/*
 * Keeps one message's bytes in a GLib byte array that the buffer owns and unrefs. Take counts
 * every byte, keeps them only up to the budget and marks the message cut when any byte is dropped.
 * Swap and Clear let a reader hand over a whole message and go on with an empty buffer.
 */
#include "tools/mail/message_buffer.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace pelmix::mail {

MessageBuffer::MessageBuffer(std::size_t budget) : array_(g_byte_array_new()), budget_(budget) {}

MessageBuffer::~MessageBuffer() { g_byte_array_unref(array_); }

void MessageBuffer::Take(std::string_view bytes) {
  inputBytes_ += bytes.size();
  // When size already reaches the budget, min makes the room zero instead of wrapping. With budget
  // 10, 8 bytes held and 5 taken: room 2, 2 bytes kept, cut set, and inputBytes grows by 5.
  const std::size_t room = budget_ - std::min(budget_, size());
  if (bytes.size() > room) {
    cut_ = true;
    bytes = bytes.substr(0, room);
  }
  if (bytes.empty()) return;
  g_byte_array_append(array_, reinterpret_cast<const guint8*>(bytes.data()),
                      static_cast<guint>(bytes.size()));
}

void MessageBuffer::DropBack(std::size_t count) {
  count = std::min(count, size());
  g_byte_array_set_size(array_, static_cast<guint>(size() - count));
  // The bytes taken back are also removed from the input count, so they no longer count as the
  // message's.
  inputBytes_ -= count;
}

void MessageBuffer::Swap(MessageBuffer& other) {
  std::swap(array_, other.array_);
  std::swap(budget_, other.budget_);
  std::swap(inputBytes_, other.inputBytes_);
  std::swap(cut_, other.cut_);
  std::swap(index, other.index);
  std::swap(inMbox, other.inMbox);
}

void MessageBuffer::Clear() {
  g_byte_array_set_size(array_, 0);
  index = 0;
  inMbox = false;
  inputBytes_ = 0;
  cut_ = false;
}

std::string_view MessageBuffer::bytes() const {
  // An empty array gives an empty view, so its data pointer is never handed out.
  if (array_->len == 0) return {};
  return {reinterpret_cast<const char*>(array_->data), array_->len};
}

std::size_t MessageBuffer::size() const { return array_->len; }

}  // namespace pelmix::mail
