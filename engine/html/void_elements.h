// The elements that never have content: their end tags mean nothing and their start tags
// close at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/html/char_class.h"

namespace html {

namespace void_detail {

// The void names packed, each in its own slot of a table of 32 found by multiplying: a
// look-up is a multiply, a load and a compare, with no branch on the name's length (tags
// of every length follow each other on a page, and a jump on the length was mispredicted
// often). The multiplier was searched for these sixteen names; a static_assert below proves
// that no two share a slot.
inline constexpr std::uint64_t kSlotMultiplier = 0xa11d459a2f978d87u;
inline constexpr int kSlotShift = 59;
// No packed name has all bits set (its length nibble would be 15).
inline constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};
inline constexpr std::string_view kNames[] = {
    "area",  "base",   "br",   "col",  "command", "embed",  "hr",    "img",
    "input", "keygen", "link", "meta", "param",   "source", "track", "wbr"};

constexpr std::size_t slotOf(std::uint64_t key) {
  return static_cast<std::size_t>((key * kSlotMultiplier) >> kSlotShift);
}

struct Slots {
  std::uint64_t keys[32];
  bool apart;  // every name in a slot of its own
};

consteval Slots makeSlots() {
  Slots slots{};
  for (std::uint64_t& key : slots.keys) key = kEmptySlot;
  slots.apart = true;
  for (std::string_view name : kNames) {
    const std::uint64_t key = packName(name);
    std::uint64_t& slot = slots.keys[slotOf(key)];
    if (slot != kEmptySlot) slots.apart = false;
    slot = key;
  }
  return slots;
}

inline constexpr Slots kSlots = makeSlots();
static_assert(kSlots.apart, "two void names share a slot: search another multiplier");

}  // namespace void_detail

// For a name packed with packName (0, a name too long to pack, is never void). Every tag of
// a page is looked up here, twice for most.
constexpr bool isVoidKey(std::uint64_t key) {
  return void_detail::kSlots.keys[void_detail::slotOf(key)] == key;
}

// Exact, case-sensitive test; tag names reach it already lower-cased.
inline bool isVoidElement(std::string_view name) { return isVoidKey(packName(name)); }

}  // namespace html
