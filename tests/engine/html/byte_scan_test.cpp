// The run finders against a plain byte-by-byte search: every start and end in buffers that
// put the wanted bytes before, inside and after the sixteen-byte blocks, short and long runs,
// and the sets the scanners use (blanks with marks, more marks than the block search takes).
#include "engine/html/byte_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using html::ByteSet;
using html::ScanByte;

const ScanByte* Naive(const ScanByte* p, const ScanByte* end, const ByteSet& set) {
  while (p < end && !set.contains(*p)) ++p;
  return p;
}

// Buffers of filler with a few bytes of `alphabet` sprinkled in, from very dense to none.
std::vector<std::string> Buffers(const std::string& alphabet) {
  std::mt19937 random(7);
  std::vector<std::string> buffers;
  for (const std::size_t size : {0, 1, 15, 16, 17, 31, 33, 63, 64, 65, 70, 200, 1000}) {
    for (const unsigned every : {0u, 2u, 9u, 40u, 300u}) {
      std::string buffer(size, 'x');
      for (std::size_t i = 0; i < size; ++i) {
        if (random() % 4 == 0) buffer[i] = static_cast<char>(0x80 + random() % 128);
        if (every != 0 && random() % every == 0) buffer[i] = alphabet[random() % alphabet.size()];
      }
      buffers.push_back(buffer);
    }
  }
  return buffers;
}

void ForEveryRun(const std::string& buffer, auto&& check) {
  const auto* base = reinterpret_cast<const ScanByte*>(buffer.data());
  for (std::size_t from = 0; from <= buffer.size(); ++from) {
    for (std::size_t to = from; to <= buffer.size(); to += to - from < 40 ? 1 : 13)
      check(base + from, base + to);
  }
}

TEST(ByteScan, FindByteAndFindEitherStopAtTheFirstWantedByte) {
  for (const std::string& buffer : Buffers("<&\n\"")) {
    ForEveryRun(buffer, [&](const ScanByte* p, const ScanByte* end) {
      for (const ScanByte c : std::initializer_list<ScanByte>{'<', '&', '\n', 'x', 0xFF}) {
        const ByteSet one{std::string(1, static_cast<char>(c))};
        ASSERT_EQ(html::findByte(p, end, c), Naive(p, end, one));
      }
      const ByteSet pair{"\"\n"};
      ASSERT_EQ(html::findEither(p, end, '"', '\n'), Naive(p, end, pair));
      const ByteSet same{"&"};
      ASSERT_EQ(html::findEither(p, end, '&', '&'), Naive(p, end, same));
    });
  }
}

TEST(ByteScan, SetsFindTheirFirstMember) {
  const std::vector<ByteSet> sets = {
      ByteSet{">", /*whitespace=*/true},  // blanks and one mark
      ByteSet{"", true},                  // the blanks alone
      ByteSet{">/", true},
      ByteSet{">="},                  // marks only
      ByteSet{"\t\n\r "},             // blanks only, no vertical tab or form feed
      ByteSet{"(,;="},                // as many marks as the block search compares
      ByteSet{"(,;=!?"},              // more: a byte at a time
      ByteSet{std::string(1, '\0')},  // the zero byte alone
      ByteSet{""},                    // nothing
  };
  for (const std::string& buffer :
       Buffers(std::string("> =/\t\n\v\f\r(,;!?\x01\x1F") + std::string(1, '\0'))) {
    ForEveryRun(buffer, [&](const ScanByte* p, const ScanByte* end) {
      for (const ByteSet& set : sets) ASSERT_EQ(set.find(p, end), Naive(p, end, set));
    });
  }
}

// Every byte value at every offset, runs of 0 to 40 bytes, read with room to spare and with
// none (the run ends the readable bytes): only ASCII capitals change, nothing past n is
// written when the source may not be read in whole steps.
TEST(ByteScan, CopyLowerAsciiChangesOnlyCapitals) {
  std::string source;
  for (int round = 0; round < 2; ++round)
    for (int c = 0; c < 256; ++c) source += static_cast<char>(c);
  const auto* bytes = reinterpret_cast<const html::ScanByte*>(source.data());
  for (std::size_t at = 0; at < 256; at += 7) {
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string expected(source.substr(at, n));
      for (char& c : expected)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      for (const html::ScanByte* readable : {bytes + source.size(), bytes + at + n}) {
        char to[48];
        std::memset(to, '#', sizeof to);
        html::copyLowerAscii(bytes + at, n, readable, to);
        ASSERT_EQ(std::string(to, n), expected) << at << " " << n;
        if (readable == bytes + at + n && n < sizeof to) {
          ASSERT_EQ(to[n], '#') << at << " " << n;
        }
      }
    }
  }
}

}  // namespace
