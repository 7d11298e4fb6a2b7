// The categorised hosts database: sections, digests, path prefixes, traces and faults.
#include "engine/kb/categorized_hosts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/common/error.h"
#include "engine/kb/md5.h"
#include "tests/support/kb_test_support.h"
#include "tests/support/kbdb_test_support.h"
#include "tools/kbtools/hpdb_writer.h"

namespace {

using hpdb::HashedCatHostsPathes;
using kbdb_test::Entry;
using kbdb_test::TraceCapture;

// Little-endian encoding of the low width bytes of value, lowest byte first: Le(0x0102, 2) gives
// "\x02\x01". Higher bytes are dropped, so a payload size above 65535 would wrap silently in
// Section.
std::string Le(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Every section is one type byte, a two-byte little-endian payload size, then the payload. The
// header is therefore 3 bytes, and the cut offsets in TruncatedAndDamagedEntries depend on that.
std::string Section(char type, const std::string& payload) {
  return std::string(1, type) + Le(payload.size(), 2) + payload;
}

// Payload is the two-byte category followed by the 16-byte MD5 of the host as given, 18 bytes in
// all. The whole section is 21 bytes, which is where the first boundary in the truncation test
// comes from.
std::string HostSection(const std::string& host, std::uint16_t category) {
  const ap::Md5Digest digest = ap::Md5Of(host);
  return Section('h', Le(category, 2) + std::string(digest.begin(), digest.end()));
}

// An 8-byte mask payload makes an 11-byte section. A host section followed by a mask section ends
// at byte 32.
std::string MaskSection(std::uint64_t mask) { return Section('m', Le(mask, 8)); }

// The path bytes follow the category with no length or terminator of their own, so the section
// size alone sets the path's length ("/p" gives a 4-byte payload).
std::string PathSection(const std::string& path, std::uint16_t category) {
  return Section('p', Le(category, 2) + path);
}

// "found category mask no_paths" or "absent".
std::string Ask(const HashedCatHostsPathes& db, const std::string& host, const std::string& path) {
  // Sentinels that a lookup is not expected to produce, so a failed lookup that still wrote its
  // outputs is reported as "absent but written" and not hidden.
  std::uint16_t category = 0xEEEE;
  std::uint64_t mask = 0xEEEE;
  bool no_paths = false;
  if (!db.lookup(host, path, category, mask, no_paths)) {
    return category == 0xEEEE && mask == 0xEEEE ? "absent" : "absent but written";
  }
  // For example, category 2 with no mask section gives "2 0"; a host without paths appends "
  // no_paths".
  return std::to_string(category) + " " + std::to_string(mask) + (no_paths ? " no_paths" : "");
}

// The database is built inside the helper's callable, so a throwing constructor turns into its
// message; a load that succeeds reads "no error".
std::string ErrorOf(const std::string& bytes) {
  return pelmix::testing::ErrorOf([&] { HashedCatHostsPathes db(Entry(bytes)); });
}

// Prefixes are tried in file order, so "/a/b" stops at "/a/" (2) before "/a/b" (3). Per these
// expectations, "/x" covers "/x" alone and not "/x/" or "/xy", while "/a/" covers everything under
// it. A path matching nothing falls back to the host's category, 1.
TEST(HashedCatHostsPathes, FirstMatchingPrefixInFileOrder) {
  const HashedCatHostsPathes db(Entry(HostSection("h.com", 1) + PathSection("/a/", 2) +
                                      PathSection("/a/b", 3) + PathSection("/x", 4)));
  EXPECT_EQ(Ask(db, "h.com", "/a/b"), "2 0");
  EXPECT_EQ(Ask(db, "h.com", "/a/bc"), "2 0");
  EXPECT_EQ(Ask(db, "h.com", "/a"), "1 0");
  EXPECT_EQ(Ask(db, "h.com", "/x"), "4 0");
  EXPECT_EQ(Ask(db, "h.com", "/x/"), "1 0");
  EXPECT_EQ(Ask(db, "h.com", "/xy"), "1 0");
  EXPECT_EQ(Ask(db, "other.com", "/a/"), "absent");
}

// Only ASCII letters are folded in host and path. A host whose non-ASCII bytes differ is absent,
// and a path whose non-ASCII bytes differ falls back to the host's category 5.
TEST(HashedCatHostsPathes, FoldsAsciiCaseOnly) {
  const HashedCatHostsPathes db(
      Entry(HostSection("h\xc3\x89.com", 5) + PathSection("/\xc3\x89t\xc3\xa9/", 6)));
  EXPECT_EQ(Ask(db, "H\xc3\x89.COM", "/\xc3\x89T\xc3\xa9/page"), "6 0");
  EXPECT_EQ(Ask(db, "h\xc3\xa9.com", "/"), "absent");
  EXPECT_EQ(Ask(db, "H\xc3\x89.com", "/\xc3\xa9t\xc3\xa9/"), "5 0");
}

// A host listed again counts once. Its later category (9) and later mask (0x30 = 48) replace the
// earlier ones, while the path taken from the first listing remains.
TEST(HashedCatHostsPathes, RepeatedHostKeepsMaskAndPaths) {
  const HashedCatHostsPathes db(Entry(HostSection("h.com", 1) + MaskSection(0x5) +
                                      PathSection("/p/", 2) + HostSection("g.com", 3) +
                                      HostSection("h.com", 9) + MaskSection(0x30)));
  EXPECT_EQ(db.host_count(), 2u);
  EXPECT_EQ(Ask(db, "h.com", "/"), "9 48");
  EXPECT_EQ(Ask(db, "h.com", "/p/q"), "2 48");
  EXPECT_EQ(Ask(db, "g.com", "/"), "3 0 no_paths");
  // Paths of a host listed twice, with another's between: all of them, first in file order.
  const HashedCatHostsPathes twice(
      Entry(HostSection("h.com", 1) + PathSection("/a/", 2) + HostSection("g.com", 3) +
            PathSection("/a/", 4) + HostSection("h.com", 5) + PathSection("/a/b/", 6) +
            PathSection("/z", 7) + HostSection("g.com", 8) + PathSection("/z", 9)));
  // "/a/" was read before "/a/b/", so it wins even though the longer prefix also matches.
  EXPECT_EQ(Ask(twice, "h.com", "/a/b/c"), "2 0");
  EXPECT_EQ(Ask(twice, "h.com", "/z"), "7 0");
  // No prefix matches "/y", so the category comes from h.com's second listing, 5.
  EXPECT_EQ(Ask(twice, "h.com", "/y"), "5 0");
  EXPECT_EQ(Ask(twice, "g.com", "/a/b/c"), "4 0");
  EXPECT_EQ(Ask(twice, "g.com", "/z"), "9 0");
}

// Mask and path sections before any host, and host, mask and path sections of the wrong size, are
// traced and skipped. The unknown 'z' section is passed over without a trace line, and loading
// then goes on. The 9-byte mask is refused, so h.com keeps mask 0.
TEST(HashedCatHostsPathes, TracesWhatItSkips) {
  TraceCapture trace;
  const HashedCatHostsPathes db(
      Entry(MaskSection(1) + PathSection("/early", 1) + Section('h', "short") +
            Section('m', "short") + Section('p', "x") + Section('z', std::string(3000, 'q')) +
            HostSection("h.com", 7) + Section('m', std::string(9, '\0'))));
  EXPECT_EQ(Ask(db, "h.com", "/"), "7 0 no_paths");
  const std::vector<TraceCapture::Line> expected = {{"HDBP: mask without host", 1},
                                                    {"HDBP: path without host", 1},
                                                    {"HPDB: host section size mismatch", 1},
                                                    {"HPDB: mask section size mismatch", 1},
                                                    {"HPDB: path section too small", 1},
                                                    {"HPDB: mask section size mismatch", 1},
                                                    {"HPDB: 1 hosts loaded", 0}};
  EXPECT_EQ(trace.lines(), expected);
}

TEST(HashedCatHostsPathes, MissingEntryIsAnEmptyDatabase) {
  TraceCapture trace;
  // A null entry is not an error: the database loads empty and traces once.
  const HashedCatHostsPathes db(nullptr);
  EXPECT_EQ(db.host_count(), 0u);
  EXPECT_EQ(Ask(db, "h.com", "/"), "absent");
  EXPECT_EQ(trace.lines(),
            (std::vector<TraceCapture::Line>{{"HPDB: null source results empty DB!", 1}}));
}

// good is 21 + 11 + 7 = 39 bytes, and every shorter prefix of it is tried.
TEST(HashedCatHostsPathes, TruncatedAndDamagedEntries) {
  const std::string good = HostSection("h.com", 1) + MaskSection(2) + PathSection("/p", 3);
  EXPECT_EQ(ErrorOf(good), "no error");
  // Every cut: inside a header's size, inside a payload, or right after a section.
  for (std::size_t size = 1; size < good.size(); ++size) {
    const std::string cut = good.substr(0, size);
    // Offset into the section the cut falls in. Size 21 or 32 gives 0, a clean end after a
    // section. Size 22 gives 1, inside the size bytes, which is an invalid format. Size 25 gives
    // 4, inside a payload, which is "Can't read".
    const std::size_t in_section = size < 21 ? size : size < 32 ? size - 21 : size - 32;
    std::string expected = "HDBP: Can't read";
    if (in_section == 0) expected = "no error";
    if (in_section == 1 || in_section == 2) expected = "HPDB: Invalid db format";
    EXPECT_EQ(ErrorOf(cut), expected) << size;
  }
  EXPECT_EQ(ErrorOf(Section('p', Le(3, 2))), "HDBP: Can't read");  // an empty path
  // A header that claims more bytes than follow is refused with a size error for both an unknown
  // and a host section type.
  EXPECT_EQ(ErrorOf(std::string("z") + Le(10, 2) + "abc"), "HPDB: invalid section size");
  EXPECT_EQ(ErrorOf(std::string("h") + Le(17, 2) + "abc"), "HPDB: invalid section size");
}

// A failing read is not the end of the entry.
TEST(HashedCatHostsPathes, ReadFailureIsAnError) {
  auto entry = Entry(HostSection("h.com", 1) + HostSection("g.com", 2));
  // The first host section is 21 bytes, so the read fails exactly at the second header. A clean
  // cut at 21 loads without error, but a failed read there is an error.
  entry->fail_after = 21;
  EXPECT_EQ(pelmix::testing::ErrorOf([&] { HashedCatHostsPathes db(entry); }), "HDBP: Can't read");
}

// A database several load buffers long: sections straddle every buffer edge, and an entry
// that hands out its bytes in small pieces gives the same database as one that reads whole.
TEST(HashedCatHostsPathes, LargeDatabaseWholeAndInPieces) {
  std::string bytes;
  std::size_t hosts = 0;
  // Each host adds 32 bytes, plus a path section for every fifth host, until the data is past
  // three load buffers.
  while (bytes.size() < 3 * hpdb::kLoadBufferSize + 17) {
    const std::string host = std::string("h") + std::to_string(hosts) + ".example";
    bytes += HostSection(host, static_cast<std::uint16_t>(hosts % 9)) + MaskSection(hosts);
    if (hosts % 5 == 0) bytes += PathSection(std::string("/p") + std::to_string(hosts) + "/", 100);
    ++hosts;
  }
  // The table is sized by the entry's size: also when that says nothing (it then grows past
  // several doublings as hosts come) or claims far more than there is (the room is bounded).
  const auto size = static_cast<std::int64_t>(bytes.size());
  // Each pair sets the entry's largest single read (0 taken as whole) and how far its reported
  // size is off from the real one. All of them must give the same database.
  for (const auto& [max_read, short_by] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {0, 0}, {1, 0}, {7, 0}, {1000, 0}, {65537, 0}, {0, -size}, {0, std::int64_t{1} << 40}}) {
    auto entry = Entry(bytes);
    entry->max_read = max_read;
    entry->short_by = short_by;
    const HashedCatHostsPathes db(entry);
    ASSERT_EQ(db.host_count(), hosts) << max_read << " " << short_by;
    // The first, middle and last host cover the buffer edges. For i = 10, the lookup gives
    // category 10 % 9 = 1 and mask 10, and "/p10/x" hits the path, giving "100 10".
    for (const std::size_t i : {std::size_t{0}, hosts / 2, hosts - 1}) {
      const std::string host = std::string("h") + std::to_string(i) + ".example";
      const std::string tail = i % 5 == 0 ? "" : " no_paths";
      EXPECT_EQ(Ask(db, host, "/"), std::to_string(i % 9) + " " + std::to_string(i) + tail);
      if (i % 5 == 0) {
        EXPECT_EQ(Ask(db, host, std::string("/p") + std::to_string(i) + "/x"),
                  std::string("100 ") + std::to_string(i));
      }
    }
  }
  // A failure after the first buffers is still an error, not a quiet end of the list.
  auto failing = Entry(bytes);
  // The failure comes past two full buffers, so hosts have already loaded; it must still throw
  // rather than leave a shorter list.
  failing->fail_after = static_cast<std::int64_t>(2 * hpdb::kLoadBufferSize + 5);
  EXPECT_EQ(pelmix::testing::ErrorOf([&] { HashedCatHostsPathes db(failing); }),
            "HDBP: Can't read");
}

// The digests are the file's bytes: hosts whose digests agree in every bit that a plain mask
// of them would take, or in their whole first half, still spread over the table, so that a
// look-up walks a few slots, not a run of tens of thousands.
TEST(HashedCatHostsPathes, ChosenDigestsDoNotCrowdTheTable) {
  // Writes the 16 digest bytes directly, without MD5, so that the test can choose them.
  const auto digestSection = [](std::uint64_t first, std::uint64_t second) {
    return Section('h', Le(1, 2) + Le(first, 8) + Le(second, 8));
  };
  std::string sameLowBits, sameFirstHalf;
  constexpr std::uint64_t kHosts = 50000;
  for (std::uint64_t i = 0; i < kHosts; ++i) {
    // Every digest has zero low 32 bits in its first half and the same second half; only the high
    // bits of the first half differ.
    sameLowBits += digestSection(i << 32, 7);
    // The first half is fixed, so digests differ only in their second half.
    sameFirstHalf += digestSection(42, i);
  }
  for (const std::string* bytes : {&sameLowBits, &sameFirstHalf}) {
    const HashedCatHostsPathes db(Entry(*bytes));
    ASSERT_EQ(db.host_count(), kHosts);
    EXPECT_LT(db.longest_probe(), 100u);
  }
  std::string real;
  for (std::uint64_t i = 0; i < 2000; ++i) real += HostSection("h" + std::to_string(i) + ".com", 1);
  const HashedCatHostsPathes db(Entry(real));
  EXPECT_EQ(Ask(db, "h1999.com", "/"), "1 0 no_paths");
  // With hashed real host names the longest probe is at least one slot and stays small.
  EXPECT_GE(db.longest_probe(), 1u);
  EXPECT_LT(db.longest_probe(), 100u);
}

TEST(HashedCatHostsPathes, EntriesAboveTheLimitAreRefused) {
  const std::string bytes = HostSection("h.com", 1) + MaskSection(2) + PathSection("/p", 3);
  // The second argument is a size limit in bytes. An entry exactly at the limit loads, and one
  // byte under its size is refused whether it is read whole or in 5-byte pieces.
  const HashedCatHostsPathes db(Entry(bytes), bytes.size());
  EXPECT_EQ(Ask(db, "h.com", "/p"), "3 2");
  for (const std::uint64_t max_read : {0, 5}) {
    auto entry = Entry(bytes);
    entry->max_read = max_read;
    EXPECT_EQ(pelmix::testing::ErrorOf([&] { HashedCatHostsPathes over(entry, bytes.size() - 1); }),
              "HPDB: entry is too large")
        << max_read;
  }
}

// The writer lower-cases hosts and paths, puts the mask section right after its host and omits it
// for a host without one.
TEST(HashedCatHostsPathes, ReadsWhatTheWriterWrites) {
  pelmix::kbtools::HpdbWriter writer;
  writer.AddHost("Phish.Example", 3, 0x8000000000000001ull);
  writer.AddPath("phish.example", "/Login/", 4);
  writer.AddHost("plain.example", 7);
  const std::string bytes = writer.Build();
  EXPECT_EQ(bytes, HostSection("phish.example", 3) + MaskSection(0x8000000000000001ull) +
                       PathSection("/login/", 4) + HostSection("plain.example", 7));
  const HashedCatHostsPathes db(Entry(bytes));
  // 0x8000000000000001 printed unsigned is 9223372036854775809, so the top bit of the mask
  // survives the round trip.
  EXPECT_EQ(Ask(db, "phish.example", "/login/x"), "4 9223372036854775809");
  EXPECT_EQ(Ask(db, "plain.example", "/"), "7 0 no_paths");
}

}  // namespace
