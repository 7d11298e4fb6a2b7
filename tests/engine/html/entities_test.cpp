/*
 * Checks the decoder for named and numeric character references and the entity table behind it.
 * The Decode helper copies a reference into a padded buffer and has decodeReference rewrite it in
 * place; the decoded bytes are then read back using the updated count. CodePoint turns that UTF-8
 * back into a number, so table samples can be compared as code points. The tests cover the table's
 * shape and order, exact case-sensitive names, lookup that matches a binary search of the sorted
 * table, numeric forms, and UTF-8 lengths at each boundary.
 */
#include "engine/html/entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Decodes one UTF-8 sequence of at most three bytes.
std::uint32_t CodePoint(const char* utf8, std::size_t n) {
  // Masks each lead byte by its sequence length: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
  const auto* b = reinterpret_cast<const unsigned char*>(utf8);
  if (n == 1) return b[0];
  if (n == 2) return ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
  return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
}

// Decodes `reference` (the bytes between '&' and ';'); "fail" when decoding fails.
std::string Decode(std::string_view reference) {
  std::string buffer(reference);
  std::size_t count = buffer.size();
  // Decoding happens in place, and output can be longer than input ("ne" becomes three bytes). So
  // the buffer always has room for the longest decoded reference, and the '?' padding stays
  // outside the count handed over.
  buffer.resize(std::max(count, html::kMaxDecodedReferenceBytes), '?');
  // The count goes in as the reference length and comes back as the decoded length, which is why
  // substr uses it afterwards.
  if (!html::decodeReference(buffer.data(), count)) return "fail";
  return buffer.substr(0, count);
}

TEST(EntityTable, HoldsTheHtml4SetsPlusAposSortedByName) {
  const auto table = html::entityTable();
  ASSERT_EQ(table.size(), 253u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const html::EntityRecord& r = table[i];
    // Each name must end with a NUL inside its fixed array, or strlen and the string_view built
    // from it below would read past the record.
    ASSERT_NE(std::memchr(r.name, '\0', sizeof r.name), nullptr);
    EXPECT_LE(std::strlen(r.name), 8u);
    EXPECT_GE(r.length, 1u);
    EXPECT_LE(r.length, html::kMaxDecodedReferenceBytes);
    if (i > 0) {
      // Strictly increasing order also rules out duplicate names, and the lower_bound search in
      // the hashing test depends on it.
      EXPECT_LT(std::string_view(table[i - 1].name), std::string_view(r.name)) << r.name;
    }
  }
}

TEST(EntityTable, SampleCodePointsOfEachSet) {
  const std::pair<const char*, std::uint32_t> samples[] = {
      {"nbsp", 0xA0},    {"iquest", 0xBF},  {"AElig", 0xC6},   {"yuml", 0xFF},       // Latin-1
      {"fnof", 0x192},   {"Omega", 0x3A9},  {"sigmaf", 0x3C2}, {"thetasym", 0x3D1},  // symbols
      {"image", 0x2111}, {"crarr", 0x21B5}, {"sdot", 0x22C5},  {"diams", 0x2666},
      {"quot", 0x22},    {"OElig", 0x152},  {"tilde", 0x2DC},  {"euro", 0x20AC},  // special
      {"apos", 0x27}};
  for (const auto& [name, code] : samples) {
    const std::string decoded = Decode(name);
    ASSERT_NE(decoded, "fail") << name;
    EXPECT_EQ(CodePoint(decoded.data(), decoded.size()), code) << name;
  }
}

TEST(EntityTable, NamedReferencesAreCaseSensitiveAndExact) {
  EXPECT_EQ(Decode("lt"), "<");
  EXPECT_EQ(Decode("Lt"), "fail");
  EXPECT_EQ(Decode("ltx"), "fail");
  EXPECT_EQ(Decode("l"), "fail");
  EXPECT_EQ(Decode("Eacute"), "\xC3\x89");
  EXPECT_EQ(Decode("eacute"), "\xC3\xA9");
  EXPECT_EQ(Decode("ne"), "\xE2\x89\xA0");  // a two-byte name decoding to three bytes
  EXPECT_EQ(Decode(""), "fail");
  // The lookup uses the full length, not the C string, so a trailing NUL must stop "lt" from
  // matching.
  EXPECT_EQ(Decode(std::string("lt\0", 3)), "fail");
}

// Names are found by hash: every key answers as a search of the sorted table does, for the
// names, their prefixes and extensions, other cases, NUL bytes and random keys over the names'
// letters up to the longest reference a caller holds.
TEST(EntityTable, NamesAreFoundAsTheSortedTableSays) {
  const auto table = html::entityTable();
  const auto search = [&](std::string_view key) -> std::string {
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const html::EntityRecord& r, std::string_view k) {
                                       return std::string_view(r.name) < k;
                                     });
    if (key.empty() || it == table.end() || std::string_view(it->name) != key) return "fail";
    return std::string(it->utf8, it->length);
  };
  std::vector<std::string> keys;
  for (const html::EntityRecord& r : table) {
    const std::string name = r.name;
    keys.push_back(name);
    keys.push_back(name + "x");
    // NUL bytes at either end, a name cut short by one letter, and a first letter with bit 0x20
    // flipped (the other ASCII case) must all miss unless the sorted table holds that exact key.
    keys.push_back(name + std::string(1, '\0'));
    keys.push_back(std::string(1, '\0') + name);
    keys.push_back(name.substr(0, name.size() - 1));
    std::string flipped = name;
    flipped[0] = static_cast<char>(flipped[0] ^ 0x20);
    keys.push_back(flipped);
  }
  std::mt19937 random(7);
  const std::string letters = "aeilmnoprstuAEIOUgqh0123";
  for (int i = 0; i < 20000; ++i) {
    // Random keys are 0 to 11 bytes long and drawn from letters common in entity names, so some of
    // them hit real names.
    std::string key(random() % 12, ' ');
    for (char& c : key) c = letters[random() % letters.size()];
    keys.push_back(key);
  }
  std::size_t found = 0;
  for (const std::string& key : keys) {
    if (!key.empty() && key[0] == '#') continue;
    const std::string expected = search(key);
    ASSERT_EQ(Decode(key), expected) << key;
    found += expected != "fail";
  }
  EXPECT_GT(found, table.size());  // every name, and random keys that are names
}

TEST(EntityTable, NumericReferences) {
  EXPECT_EQ(Decode("#233"), "\xC3\xA9");
  EXPECT_EQ(Decode("#x20AC"), "\xE2\x82\xAC");
  EXPECT_EQ(Decode("#x20ac"), "\xE2\x82\xAC");
  EXPECT_EQ(Decode("#00060"), "<");
  EXPECT_EQ(Decode("#000060"), "fail");             // six digits
  EXPECT_EQ(Decode("#65601"), "A");                 // 65601 cut to 16 bits is 65
  EXPECT_EQ(Decode("#X41"), std::string(1, '\0'));  // upper-case X reads as decimal: no number
  // A non-digit in the number still succeeds, decoding to a single NUL byte rather than failing.
  EXPECT_EQ(Decode("#12a"), std::string(1, '\0'));
  EXPECT_EQ(Decode("#xG1"), std::string(1, '\0'));
  EXPECT_EQ(Decode("#"), std::string(1, '\0'));
  EXPECT_EQ(Decode("#x"), std::string(1, '\0'));
  // Surrogate code units cannot be encoded, so the reference fails.
  EXPECT_EQ(Decode("#xD800"), "fail");
  EXPECT_EQ(Decode("#57343"), "fail");  // U+DFFF
  EXPECT_EQ(Decode("#xFFFF"), "\xEF\xBF\xBF");
}

TEST(EntityTable, Utf8Boundaries) {
  char out[3];
  const std::pair<std::uint16_t, std::size_t> cases[] = {
      {0x00, 1},   {0x7F, 1},   {0x80, 2},   {0x7FF, 2},  {0x800, 3},
      {0xD7FF, 3}, {0xD800, 0}, {0xDFFF, 0}, {0xE000, 3}, {0xFFFF, 3}};
  for (const auto& [unit, length] : cases) {
    // The return value is the byte count, and 0 for the surrogate range, in which case out is not
    // checked.
    ASSERT_EQ(html::encodeUtf8(unit, out), length) << unit;
    if (length > 0) {
      EXPECT_EQ(CodePoint(out, length), unit) << unit;
    }
  }
}

}  // namespace
