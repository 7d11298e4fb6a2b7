// Byte classes shared by the markup scanners. Bytes are unsigned values: nothing at or
// above 0x80 is ever whitespace, and only ASCII letters change case.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace html {

constexpr bool isWhitespace(std::uint8_t b) { return (b >= 9 && b <= 13) || b == 32; }

constexpr std::uint8_t toLowerAscii(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

constexpr bool isAsciiDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

constexpr bool isAsciiLetter(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Value of a hexadecimal digit of either case, or -1.
constexpr int hexDigitValue(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

namespace char_class_detail {
// The bytes [p, p + n) in big-endian order, first one highest, for n from sizeof(Word) to
// twice that: the first and the last sizeof(Word) bytes overlap in the bytes between, which
// land on the same bits from both loads.
template <typename Word>
std::uint64_t BigEndianEnds(const char* p, std::size_t n) {
  Word head, tail;
  std::memcpy(&head, p, sizeof(Word));
  std::memcpy(&tail, p + n - sizeof(Word), sizeof(Word));
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Word) == 4) {
      head = __builtin_bswap32(head);
      tail = __builtin_bswap32(tail);
    } else {
      head = __builtin_bswap16(head);
      tail = __builtin_bswap16(tail);
    }
  }
  return std::uint64_t{head} << (8 * (n - sizeof(Word))) | tail;
}
}  // namespace char_class_detail

// A name of at most 7 bytes packed into one integer (its length in the top bits), so that looking a
// tag name up in a short table costs integer comparisons instead of string comparisons. Longer
// names give 0, which no packed name equals. The bytes go in big-endian order, the first one
// highest; at run time two overlapping loads put them there without a loop over the name.
constexpr std::uint64_t packName(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0 || n > 7) return 0;
  std::uint64_t key = 0;
  if (std::is_constant_evaluated()) {
    for (const char c : name) key = (key << 8) | static_cast<std::uint8_t>(c);
  } else if (n >= 4) {
    key = char_class_detail::BigEndianEnds<std::uint32_t>(name.data(), n);
  } else if (n >= 2) {
    key = char_class_detail::BigEndianEnds<std::uint16_t>(name.data(), n);
  } else {
    key = static_cast<std::uint8_t>(name[0]);
  }
  return key | (std::uint64_t{n} << 60);
}

}  // namespace html
