#include "engine/html/entities.h"

#include <cstring>
#include <iterator>

#include "engine/html/char_class.h"

namespace html {
namespace {

constexpr EntityRecord kEntities[] = {
#include "engine/html/entity_table.inc"
};

// Named references are found by hash, not by a search of the sorted table: a search compared
// eight names of unknown length a reference, about 580 instructions, and mail text is full of
// "&nbsp;". A name of up to eight bytes packed into an integer is the key, and a table of 512
// slots, built at compile time with linear probing, holds each record's index and name length.
constexpr std::size_t kMaxNameBytes = 8;
constexpr std::size_t kSlots = 512;

constexpr std::uint64_t PackName(const char* name, std::size_t n) {
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < n; ++i)
    packed |= std::uint64_t{static_cast<std::uint8_t>(name[i])} << (8 * i);
  return packed;
}

constexpr std::size_t SlotOf(std::uint64_t packed) {
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ull) >> 55);  // 9 bits
}

constexpr std::size_t NameLength(const EntityRecord& record) {
  std::size_t n = 0;
  while (n < sizeof record.name && record.name[n] != '\0') ++n;
  return n;
}

struct NameSlots {
  std::uint64_t packed[kSlots] = {};
  std::uint16_t index[kSlots] = {};  // the record's index + 1; 0 for a free slot
  std::uint8_t length[kSlots] = {};
};

constexpr NameSlots kNameSlots = [] {
  static_assert(std::size(kEntities) < kSlots / 2);
  NameSlots slots;
  for (std::size_t i = 0; i < std::size(kEntities); ++i) {
    const std::size_t n = NameLength(kEntities[i]);
    if (n == 0 || n > kMaxNameBytes) throw "a name the packed key cannot hold";
    const std::uint64_t packed = PackName(kEntities[i].name, n);
    std::size_t slot = SlotOf(packed);
    while (slots.index[slot] != 0) slot = (slot + 1) % kSlots;
    slots.packed[slot] = packed;
    slots.index[slot] = static_cast<std::uint16_t>(i + 1);
    slots.length[slot] = static_cast<std::uint8_t>(n);
  }
  return slots;
}();

const EntityRecord* FindName(const char* name, std::size_t n) {
  if (n > kMaxNameBytes) return nullptr;
  const std::uint64_t packed = PackName(name, n);
  for (std::size_t slot = SlotOf(packed); kNameSlots.index[slot] != 0; slot = (slot + 1) % kSlots) {
    if (kNameSlots.packed[slot] == packed && kNameSlots.length[slot] == n)
      return &kEntities[kNameSlots.index[slot] - 1];
  }
  return nullptr;
}

// A decimal reference has at most five digits after the '#'.
constexpr std::size_t kMaxNumericReference = 6;

std::uint32_t parseNumber(const char* digits, std::size_t n, bool hex) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(digits[i]);
    const int digit = hex ? hexDigitValue(b) : (isAsciiDigit(b) ? b - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::span<const EntityRecord> entityTable() { return kEntities; }

std::size_t encodeUtf8(std::uint16_t unit, char* out) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return 0;
  if (unit < 0x80) {
    out[0] = static_cast<char>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<char>(0xC0 | (unit >> 6));
    out[1] = static_cast<char>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (unit >> 12));
  out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (unit & 0x3F));
  return 3;
}

bool decodeReference(char* buffer, std::size_t& count) {
  if (count == 0) return false;
  if (buffer[0] != '#') {
    const EntityRecord* it = FindName(buffer, count);
    if (it == nullptr) return false;
    std::memcpy(buffer, it->utf8, it->length);
    count = it->length;
    return true;
  }
  if (count > kMaxNumericReference) return false;
  std::uint32_t value = 0;
  if (count > 1) {
    value = buffer[1] == 'x' ? parseNumber(buffer + 2, count - 2, true)
                             : parseNumber(buffer + 1, count - 1, false);
  }
  char utf8[kMaxDecodedReferenceBytes];
  const std::size_t n = encodeUtf8(static_cast<std::uint16_t>(value & 0xFFFF), utf8);
  if (n == 0) return false;
  std::memcpy(buffer, utf8, n);
  count = n;
  return true;
}

}  // namespace html
