// The elements that never have content: their end tags mean nothing and their start tags
// close at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/html/char_class.h"

namespace html {

// A name packed where it is written, never at run time.
consteval std::uint64_t packedVoidName(std::string_view name) { return packName(name); }

// For a name packed with packName (0, a name too long to pack, is never void). Every tag
// of a page is looked up here, twice for most: by the packed name's length (bits
// 60 and up), then against the few void names of that length.
constexpr bool isVoidKey(std::uint64_t key) {
  switch (key >> 60) {
    case 2:
      return key == packedVoidName("br") || key == packedVoidName("hr");
    case 3:
      return key == packedVoidName("col") || key == packedVoidName("img") ||
             key == packedVoidName("wbr");
    case 4:
      return key == packedVoidName("area") || key == packedVoidName("base") ||
             key == packedVoidName("link") || key == packedVoidName("meta");
    case 5:
      return key == packedVoidName("embed") || key == packedVoidName("input") ||
             key == packedVoidName("param") || key == packedVoidName("track");
    case 6:
      return key == packedVoidName("keygen") || key == packedVoidName("source");
    case 7:
      return key == packedVoidName("command");
    default:
      return false;
  }
}

// Exact, case-sensitive test; tag names reach it already lower-cased.
inline bool isVoidElement(std::string_view name) { return isVoidKey(packName(name)); }

}  // namespace html
