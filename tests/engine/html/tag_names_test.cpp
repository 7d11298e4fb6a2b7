// Tag names are looked up packed into integers; the packing must keep every name apart that
// a string comparison keeps apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/html/char_class.h"
#include "engine/html/void_elements.h"

namespace {

TEST(TagNames, VoidElementsExactly) {
  for (const char* name : {"area", "base", "br", "col", "command", "embed", "hr", "img", "input",
                           "keygen", "link", "meta", "param", "source", "track", "wbr"}) {
    EXPECT_TRUE(html::isVoidElement(name)) << name;
  }
  // Prefixes, extensions, other cases, bytes above 0x7F and names past the packed length.
  const std::string notVoid[] = {"",
                                 "b",
                                 "a",
                                 "are",
                                 "areas",
                                 "BR",
                                 "Br",
                                 "imgx",
                                 "commands",
                                 "\xE2r",
                                 "metameta",
                                 "inputinput",
                                 "p",
                                 "div",
                                 "script",
                                 std::string("b\0", 2),
                                 std::string("\0br", 3)};
  for (const std::string& name : notVoid) {
    EXPECT_FALSE(html::isVoidElement(name)) << name;
  }
}

TEST(TagNames, PackingKeepsNamesApart) {
  EXPECT_EQ(html::packName(""), 0u);
  EXPECT_EQ(html::packName("eightchr"), 0u);
  EXPECT_NE(html::packName("sevench"), 0u);
  const std::string names[] = {"a",
                               std::string("a\0", 2),
                               std::string("\0a", 2),
                               "ab",
                               "ba",
                               "\xE1",
                               "\x61\x80",
                               "abcdefg",
                               "abcdefh",
                               "\xff\xff\xff\xff\xff\xff\xff"};
  for (const std::string& x : names) {
    for (const std::string& y : names) {
      EXPECT_EQ(html::packName(x) == html::packName(y), x == y) << x << " / " << y;
    }
  }
}

// At run time names are packed with loads rather than the byte loop that constant evaluation
// runs: both give the same key for every length, and the key of a name known at compile time
// is the one a page's name gets.
TEST(TagNames, PackedAtRunTimeAsAtCompileTime) {
  static_assert(html::packName("meta") == (std::uint64_t{4} << 60 | 0x6d657461));
  EXPECT_EQ(html::packName(std::string("meta")), html::packName("meta"));
  EXPECT_EQ(html::packName(std::string("command")), std::uint64_t{7} << 60 | 0x636f6d6d616e64);
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    std::string name(random() % 9, '\0');
    for (char& c : name) c = static_cast<char>(random() % 4 == 0 ? random() : 'a' + random() % 3);
    std::uint64_t expected = 0;
    if (!name.empty() && name.size() <= 7) {
      for (const char c : name) expected = expected << 8 | static_cast<std::uint8_t>(c);
      expected |= std::uint64_t{name.size()} << 60;
    }
    ASSERT_EQ(html::packName(name), expected) << name.size();
  }
}

}  // namespace
