// The white-domain set over damaged images: every read stays inside the image, and a
// damaged part answers "not found" instead of a wrong organisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/error.h"
#include "engine/kb/white_domains.h"
#include "tests/support/error_of.h"
#include "tests/support/kbdb_test_support.h"
#include "tools/kbtools/wdb_writer.h"

namespace {

using wd::WhiteDomains;

struct Host {
  const char* name;
  std::uint16_t org;
};

// Names of several coded lengths, so that the image has several buckets.
constexpr Host kHosts[] = {{"ab.com", 1},
                           {"paypal.com", 2},
                           {"paypal.de", 2},
                           {"www.bank.co.uk", 3},
                           {"bank.co.uk", 3},
                           {"shop.net", 4},
                           {"a-very-long-brand-name.org", 5},
                           {"x9.io", 6}};

std::vector<std::uint8_t> GoodImage() {
  pelmix::kbtools::WdbWriter writer;
  writer.Add(1, "ab", "com", false);
  writer.Add(2, "paypal", "com", false);
  writer.Add(2, "paypal", "de", false);
  writer.Add(3, "bank", "co.uk", true);
  writer.Add(4, "shop", "net", false);
  writer.Add(5, "a-very-long-brand-name", "org", false);
  writer.Add(6, "x9", "io", false);
  const std::string bytes = writer.Build();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void PutBe32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

TEST(WhiteDomainsHostile, GoodImageAnswersEveryHost) {
  const WhiteDomains set(GoodImage());
  for (const Host& host : kHosts) {
    const wd::DomainResult r = set.Lookup(host.name);
    EXPECT_EQ(r.key, host.org) << host.name;
    // www.bank.co.uk is listed as exact: found, but partial.
    EXPECT_EQ(r.partial_flag, std::string(host.name) == "www.bank.co.uk" ? 1 : 0) << host.name;
  }
}

// Every prefix of the image: a host is never made white for another organisation.
TEST(WhiteDomainsHostile, TruncatedImagesNeverAnswerWrongly) {
  const std::vector<std::uint8_t> good = GoodImage();
  for (std::size_t size = 0; size < good.size(); ++size) {
    const WhiteDomains set(std::vector<std::uint8_t>(good.begin(), good.begin() + size));
    for (const Host& host : kHosts) {
      const wd::DomainResult r = set.Lookup(host.name);
      if (r.partial_flag == 0 && r.other_suffix_flag == 0 && r.key != 0) {
        EXPECT_EQ(r.key, host.org) << host.name << " in " << size << " bytes";
      }
    }
  }
  // Cut inside the last bucket: its whole entries still answer, the cut one does not.
  const WhiteDomains cut(std::vector<std::uint8_t>(good.begin(), good.end() - 1));
  EXPECT_EQ(cut.Lookup("a-very-long-brand-name.org").key, 0);
}

TEST(WhiteDomainsHostile, OffsetsOutsideTheImageHoldNothing) {
  std::vector<std::uint8_t> image = GoodImage();
  const std::size_t largest = image[0];
  // Every bucket starting past the end, or a table longer than the image: nothing is found,
  // nothing is read outside.
  for (const std::uint32_t bad : {0xFFFFFFFFu, static_cast<std::uint32_t>(image.size() + 1)}) {
    std::vector<std::uint8_t> damaged = image;
    for (std::size_t k = 0; k < largest; ++k) PutBe32(damaged, 1 + 4 * k, bad);
    const WhiteDomains set(damaged);
    for (const Host& host : kHosts) EXPECT_EQ(set.Lookup(host.name).key, 0) << host.name;
  }
  std::vector<std::uint8_t> no_table = {200, 0, 0};
  EXPECT_EQ(WhiteDomains(no_table).Lookup("paypal.com").key, 0);
}

// One entry whose lengths lie: a name list longer than its bucket, a suffix count longer
// than its list.
TEST(WhiteDomainsHostile, EntriesThatClaimTooMuchAreAbsent) {
  pelmix::kbtools::WdbWriter writer;
  writer.Add(7, "brand", "com", false);
  const std::string bytes = writer.Build();
  const std::vector<std::uint8_t> good(bytes.begin(), bytes.end());
  const std::size_t entry = 1 + 4 * static_cast<std::size_t>(good[0]);
  ASSERT_EQ(WhiteDomains(good).Lookup("brand.com").key, 7);

  std::vector<std::uint8_t> long_list = good;
  long_list[entry + 5] = 0xFF;  // n
  EXPECT_EQ(WhiteDomains(long_list).Lookup("brand.com").key, 0);

  std::vector<std::uint8_t> long_count = good;
  long_count[entry + 9] = 2;  // c: two suffixes, one present
  const wd::DomainResult r = WhiteDomains(long_count).Lookup("brand.com");
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(r.other_suffix_flag, 1);
}

// The index of names built when the image is read answers every name and suffix as the scan
// of its bucket does, over damaged images: bytes changed at random, entries given another's
// code (two entries keyed alike in one bucket), lengths that claim too much, cuts.
TEST(WhiteDomainsHostile, TheIndexAnswersAsTheBucketScan) {
  pelmix::kbtools::WdbWriter writer;
  std::vector<std::pair<std::string, std::string>> domains;
  const char* const suffixes[] = {"com", "de", "co.uk", "net", "org"};
  for (int i = 0; i < 60; ++i) {
    std::string name = "brand";
    for (int j = 0; j < i % 13; ++j) name += static_cast<char>('a' + (i * 7 + j) % 26);
    name += std::to_string(i);
    for (int s = 0; s <= i % 3; ++s) {
      writer.Add(static_cast<std::uint16_t>(1 + i % 17), name, suffixes[(i + s) % 5], i % 5 == 0);
      domains.emplace_back(name, suffixes[(i + s) % 5]);
    }
  }
  const std::string bytes = writer.Build();
  const std::vector<std::uint8_t> good(bytes.begin(), bytes.end());
  // Where each entry of the sound image starts, by bucket.
  std::vector<std::vector<std::size_t>> entries(good[0] + 1);
  for (std::size_t k = 1; k <= good[0]; ++k) {
    const auto be32 = [&](std::size_t at) {
      return std::uint32_t{good[at]} << 24 | std::uint32_t{good[at + 1]} << 16 |
             std::uint32_t{good[at + 2]} << 8 | good[at + 3];
    };
    std::size_t at = be32(1 + 4 * (k - 1));
    const std::size_t stop = k < good[0] ? be32(1 + 4 * k) : good.size();
    for (; at + 6 <= stop; at += 6 + (good[at + 4] << 8 | good[at + 5])) entries[k].push_back(at);
  }

  std::mt19937 random(11);
  std::size_t found = 0, duplicated = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::uint8_t> image = good;
    const int kind = round % 4;
    if (kind == 0) {
      for (int n = 1 + round % 3; n > 0; --n) image[random() % image.size()] = random() % 256;
    } else if (kind == 1) {
      std::vector<std::size_t>& bucket = entries[1 + random() % good[0]];
      if (bucket.size() >= 2) {
        const std::size_t from = bucket[random() % bucket.size()];
        const std::size_t to = bucket[random() % bucket.size()];
        std::copy_n(good.begin() + from, 4, image.begin() + to);
        duplicated += from != to;
      }
    } else if (kind == 2) {
      image[1 + 4 * good[0] + random() % (image.size() - 1 - 4 * good[0])] = 0xFF;
    } else {
      image.resize(random() % image.size());
    }
    const WhiteDomains::Helper indexed(image);
    const WhiteDomains::Helper scanned(image, 0);
    ASSERT_TRUE(indexed.indexed() || kind == 0) << round;
    ASSERT_FALSE(scanned.indexed() && !image.empty() && image[0] != 0 && kind == 1) << round;
    for (const auto& [name, suffix] : domains) {
      for (const std::uint16_t checksum : {wd::SuffixChecksum(suffix), std::uint16_t{0x1234}}) {
        for (const bool dropped : {false, true}) {
          std::uint32_t greatest1 = 0, greatest2 = 0;
          wd::DomainResult r1, r2;
          const bool m1 = indexed.Match(name, checksum, dropped, greatest1, r1);
          const bool m2 = scanned.Match(name, checksum, dropped, greatest2, r2);
          ASSERT_EQ(m1, m2) << name << " round " << round;
          ASSERT_EQ(greatest1, greatest2) << name << " round " << round;
          ASSERT_EQ(r1.key, r2.key) << name << " round " << round;
          ASSERT_EQ(r1.partial_flag, r2.partial_flag) << name << " round " << round;
          ASSERT_EQ(r1.other_suffix_flag, r2.other_suffix_flag) << name << " round " << round;
          found += m1;
        }
      }
    }
  }
  EXPECT_GT(found, 100000u);
  EXPECT_GT(duplicated, 100u);
  // Buckets that overlap, or more entries than the index takes: scanned.
  EXPECT_FALSE(WhiteDomains::Helper(good, entries[good[0]].size()).indexed());
  std::vector<std::uint8_t> overlapping = good;
  std::copy_n(good.begin() + 1, 4, overlapping.begin() + 1 + 4 * (good[0] - 1));
  EXPECT_FALSE(WhiteDomains::Helper(overlapping).indexed());
}

TEST(WhiteDomainsHostile, EntryFaults) {
  // A failing read, and an entry that delivers less than its size: a set silently missing
  // domains would pass for a sound one.
  auto failing = kbdb_test::Entry(std::string(100, 'x'));
  failing->fail_after = 0;
  auto short_entry = kbdb_test::Entry(std::string(100, 'x'));
  short_entry->short_by = 5;
  for (const auto& entry : {failing, short_entry}) {
    EXPECT_EQ(pelmix::testing::ErrorOf([&] { WhiteDomains set(entry); }),
              "WhiteDomains: entry read failed");
  }
  auto huge = kbdb_test::Entry("x");
  huge->short_by = static_cast<std::int64_t>(wd::kMaxImageSize);
  EXPECT_EQ(pelmix::testing::ErrorOf([&] { WhiteDomains set(huge); }),
            "WhiteDomains: entry is too large");
}

}  // namespace
