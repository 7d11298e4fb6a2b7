/*
 * Exercises the CRC-32 routine against its bitwise definition and the container writer's exact
 * byte layout, then reads the writer's containers back through PackedFile. Bytes go from
 * ContainerWriter::Build through OpenPacked, which checks the whole-container checksum, to
 * open(name), which returns an entry with its own read position and checks that entry's CRC on
 * each call. Several tests patch bytes and call Reseal before opening, so the container check
 * passes and only a later check sees the damage. Enumeration, seeking, exact name matching and
 * entries that outlive their container are covered too.
 */
#include "engine/kb/packed_file.h"

#include <gtest/gtest.h>

#include <boost/function/function_base.hpp>
#include <random>

#include "engine/common/error.h"
#include "engine/kb/crc32.h"
#include "framework/uvo/exception.h"
#include "tests/support/kb_test_support.h"
#include "tools/kbtools/container_writer.h"

namespace {

using pelmix::kbtools::ContainerWriter;
using pelmix::testing::GetLe32;
using pelmix::testing::OpenPacked;
using pelmix::testing::PutLe;
using pelmix::testing::RecordAt;
using pelmix::testing::Reseal;

// Deterministic bytes for a given seed, each taken from the low byte of one mt19937 output.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

using pelmix::testing::ErrorOf;

// Records names and sizes in the order enumerate visits them; tests compare this against a sorted
// list, so the order is part of what they check.
std::vector<std::pair<std::string, std::uint64_t>> Listing(ap::PackedFile& packed) {
  std::vector<std::pair<std::string, std::uint64_t>> listing;
  packed.enumerate(
      [&](const std::string& name, std::uint64_t size) { listing.emplace_back(name, size); });
  return listing;
}

// Stops at the first return of zero or less, so a failed read looks like the end of the data here.
std::string ReadAll(ap::ReadableFileI& file, std::size_t chunk) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    const std::int64_t got = file.file_read(buffer.data(), chunk);
    if (got <= 0) break;
    out.append(buffer, 0, static_cast<std::size_t>(got));
  }
  return out;
}

// Three small entries: "a" (10 bytes), "b" (1 byte), "v3.cfg".
std::string SmallContainer() {
  ContainerWriter writer;
  writer.Add("v3.cfg", "dbstamp=7;\n");
  writer.Add("a", "0123456789");
  writer.Add("b", "x");
  return writer.Build();
}

// The definition, one bit at a time: what any faster way must give.
std::uint32_t BitwiseCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for a one bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(Crc32, IsTheIsoHdlcChecksum) {
  // 0xCBF43926 is the standard check value of CRC-32/ISO-HDLC for "123456789".
  EXPECT_EQ(ap::Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ap::Crc32Of("", 0), 0u);
  const std::string bytes = Pattern(10000, 1);
  EXPECT_EQ(ap::Crc32Of(bytes.data(), bytes.size()), BitwiseCrc32(bytes));
  // Summed in pieces of every size from nothing to more than a few words at a time, at
  // every alignment.
  for (std::size_t piece = 0; piece <= 17; ++piece) {
    ap::Crc32 pieces;
    std::size_t at = 0;
    // Sizes cycle upward from piece and wrap past 17 to 1: piece 16 gives 16, 17, 1, 2 and so on.
    // Piece 0 starts with an empty update.
    for (std::size_t n = piece; at < bytes.size(); n = n % 17 + 1) {
      const std::size_t take = std::min(n, bytes.size() - at);
      pieces.Update(bytes.data() + at, take);
      at += take;
    }
    EXPECT_EQ(pieces.Value(), BitwiseCrc32(bytes)) << "pieces from " << piece;
  }
}

TEST(ContainerWriter, LaysOutHeaderTableRecordsThenData) {
  ContainerWriter writer;
  writer.Add("bb", "xyz");
  writer.Add("a", "");
  const std::string bytes = writer.Build();
  // header 15, table 8, records 23 and 24, data 3
  ASSERT_EQ(bytes.size(), 73u);
  EXPECT_EQ(bytes.substr(0, 3), "PMK");
  // The total length at offset 3 is the whole container, 73 bytes.
  EXPECT_EQ(GetLe32(bytes, 3), 73u);
  // The checksum covers bytes 11 to the end (62 bytes): count, table, records and data, but not
  // the marker, the length or itself.
  EXPECT_EQ(GetLe32(bytes, 7), pelmix::testing::ZlibCrc(bytes.data() + 11, 62));
  EXPECT_EQ(GetLe32(bytes, 11), 2u);
  EXPECT_EQ(GetLe32(bytes, 15), 0u) << "record of \"a\" first: names are sorted";
  // Table entries are offsets from the start of the records, which begins at 23, so the second
  // record sits at 46.
  EXPECT_EQ(GetLe32(bytes, 19), 23u);
  // Record layout: 8-byte size, 8-byte data offset (0x46 = 70, where the data starts), 4-byte CRC
  // (0 for no bytes), 2-byte name length, then the name. The empty entry still points at offset
  // 70.
  const std::string record_a(
      "\0\0\0\0\0\0\0\0"
      "\x46\0\0\0\0\0\0\0"
      "\0\0\0\0"
      "\x01\0"
      "a",
      23);
  EXPECT_EQ(bytes.substr(23, 23), record_a);
  EXPECT_EQ(bytes.substr(46, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(54, 8), std::string("\x46\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(GetLe32(bytes, 62), pelmix::testing::ZlibCrc("xyz", 3));
  EXPECT_EQ(bytes.substr(66, 4), std::string("\x02\0"
                                             "bb",
                                             4));
  EXPECT_EQ(bytes.substr(70), "xyz");
}

TEST(ContainerWriter, RefusesWhatAReaderCouldNotSee) {
  ContainerWriter writer;
  writer.Add("name", "1");
  // Names must be unique, and the name length has to fit its two-byte field, so 65535 bytes is the
  // largest accepted.
  EXPECT_THROW(writer.Add("name", "2"), std::invalid_argument);
  EXPECT_THROW(writer.Add(std::string(65536, 'n'), ""), std::invalid_argument);
  EXPECT_NO_THROW(writer.Add(std::string(65535, 'n'), ""));
}

TEST(PackedFile, RoundTripInOddChunks) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"one", Pattern(1, 2)},
      {"page", Pattern(4096, 3)},
      {"page+1", Pattern(4097, 4)},
      {"mebi", Pattern(1 << 20, 5)},
      {"empty", ""},
      {"dir/nested name", Pattern(777, 6)},
  };
  ContainerWriter writer;
  for (const auto& [name, data] : entries) writer.Add(name, data);
  const auto packed = OpenPacked(writer.Build());

  EXPECT_EQ(packed->entry_count(), entries.size());
  const auto listing = Listing(*packed);
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  for (const auto& [name, data] : entries) expected.emplace_back(name, data.size());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing, expected);

  for (const auto& [name, data] : entries) {
    // Chunks of 4095 and 4097 read across the 4096 edge, and 65537 reads more than any entry
    // except "mebi" holds in one call.
    for (const std::size_t chunk : {1u, 7u, 4095u, 4097u, 65537u}) {
      if (data.size() > 100000 && chunk < 4095) continue;  // byte steps over 1 MiB: slow, no gain
      const auto entry = packed->open(name);
      if (data.empty()) {
        EXPECT_EQ(entry, nullptr) << "an empty entry opens as nothing";
        continue;
      }
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->file_size(), static_cast<std::int64_t>(data.size()));
      EXPECT_EQ(ReadAll(*entry, chunk), data) << name << " in chunks of " << chunk;
    }
  }
}

TEST(PackedFile, MarkerIsSkippedAndNamesMatchExactly) {
  std::string bytes = SmallContainer();
  // The first three bytes lie outside the checksum, so a container with other marker bytes still
  // opens.
  bytes.replace(0, 3, "\xff\x00Z", 3);
  const auto packed = OpenPacked(bytes);
  EXPECT_NE(packed->open("v3.cfg"), nullptr);
  EXPECT_EQ(packed->open("V3.cfg"), nullptr);
  EXPECT_EQ(packed->open("v3.cfg "), nullptr);
  EXPECT_EQ(packed->open("v3.cf"), nullptr);
  EXPECT_EQ(packed->open(""), nullptr);
}

TEST(PackedFile, AnyDamagedBodyByteIsRefused) {
  const std::string good = SmallContainer();
  // Starts at byte 3, after the marker that the previous test shows is not checked. A flip of one
  // low bit and a flip of one high bit are tried at every byte.
  for (std::size_t at = 3; at < good.size(); ++at) {
    for (const char flip : {'\x01', '\x80'}) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ flip);
      std::string outcome;
      try {
        OpenPacked(bad);
        outcome = "opened";
      } catch (const ap::Error& e) {
        outcome = e.what();
      } catch (const uvo::CheckFailedException& e) {
        outcome = "past the end";
      }
      if (at >= 7) {
        EXPECT_EQ(outcome, "Control summ is invalid") << "byte " << at;
      } else {
        // total_length: a shorter one sums other bytes; a longer one runs past the file,
        // which the adapter refuses before the sum is compared.
        EXPECT_TRUE(outcome == "Control summ is invalid" || outcome == "past the end")
            << "byte " << at << ": " << outcome;
      }
    }
  }
}

TEST(PackedFile, DamagedEntryFailsOnlyWhenOpened) {
  std::string bytes = SmallContainer();
  // Names are sorted, so record 0 is "a". Its data offset shows which byte to damage.
  const ap::PackedFile::Record a = OpenPacked(bytes)->record(0);
  ASSERT_EQ(a.name, "a");
  const auto data_of_a = static_cast<std::size_t>(a.data_offset);
  bytes[data_of_a + 3] ^= 0x20;
  // Restores the container checksum over the edited bytes, so only "a"'s own CRC can catch the
  // change.
  Reseal(bytes);
  const auto packed = OpenPacked(bytes);
  EXPECT_EQ(ErrorOf([&] { packed->open("a"); }), "Failed to create ReadableFile crc error");
  EXPECT_NE(packed->open("b"), nullptr);
  EXPECT_NE(packed->open("v3.cfg"), nullptr);
  // Every open checks again.
  EXPECT_EQ(ErrorOf([&] { packed->open("a"); }), "Failed to create ReadableFile crc error");
}

TEST(PackedFile, DuplicateNamesOpenTheFirstInTableOrder) {
  ContainerWriter writer;
  writer.Add("dup1", "first");
  writer.Add("dup2", "second");
  std::string bytes = writer.Build();
  // Name bytes begin 22 bytes into a record (8 + 8 + 4 + 2), so second + 25 is the final '2' of
  // "dup2".
  const std::size_t second = RecordAt(bytes, 1);
  ASSERT_EQ(bytes.substr(second + 22, 4), "dup2");
  bytes[second + 25] = '1';
  Reseal(bytes);
  const auto packed = OpenPacked(bytes);
  const auto entry = packed->open("dup1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(ReadAll(*entry, 64), "first");
  EXPECT_EQ(Listing(*packed),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"dup1", 5}, {"dup1", 6}}));
}

TEST(PackedFile, OpenedEntrySeekAndRead) {
  const auto packed = OpenPacked(SmallContainer());
  auto entry = packed->open("a");
  ASSERT_NE(entry, nullptr);
  char out[100] = {};
  EXPECT_EQ(entry->file_size(), 10);
  EXPECT_EQ(entry->file_seek(9), 9);
  // A position equal to the size (10) or below zero is refused with -1; 9, the last byte, is the
  // largest position accepted.
  EXPECT_EQ(entry->file_seek(10), -1);
  EXPECT_EQ(entry->file_seek(-1), -1);
  EXPECT_EQ(entry->file_read(out, 100), 1) << "refused seeks must leave the position at 9";
  EXPECT_EQ(out[0], '9');
  EXPECT_EQ(entry->file_seek(4), 4);
  EXPECT_EQ(entry->file_read(out, 100), 6);
  EXPECT_EQ(std::string(out, 6), "456789");
  // At the end a read gives 0, and a zero-byte request also gives 0 without moving.
  EXPECT_EQ(entry->file_read(out, 100), 0);
  EXPECT_EQ(entry->file_seek(0), 0);
  EXPECT_EQ(entry->file_read(out, 0), 0);
  EXPECT_EQ(entry->file_read(out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "012");
}

TEST(PackedFile, EntriesAreIndependentAndOutliveTheContainer) {
  auto packed = OpenPacked(SmallContainer());
  const auto a = packed->open("a");
  const auto b = packed->open("b");
  const auto a2 = packed->open("a");
  packed.reset();
  char out[4];
  // Each entry keeps its own position: a reads "01", b reads "x", a2 starts over at "0", then a
  // goes on with "2". That leaves out as "21x0".
  ASSERT_EQ(a->file_read(out, 2), 2);
  ASSERT_EQ(b->file_read(out + 2, 1), 1);
  ASSERT_EQ(a2->file_read(out + 3, 1), 1);
  ASSERT_EQ(a->file_read(out, 1), 1);
  EXPECT_EQ(out[0], '2');
  EXPECT_EQ(std::string(out + 1, 3), "1x0");
}

TEST(PackedFile, EnumerateVisitsEveryEntryOnce) {
  const auto packed = OpenPacked(SmallContainer());
  int calls = 0;
  bool found = false;
  packed->enumerate([&](const std::string& name, std::uint64_t) {
    ++calls;
    if (name == "a") found = true;  // a caller that found what it wanted cannot stop the walk
  });
  EXPECT_TRUE(found);
  EXPECT_EQ(calls, 3);
  // An empty callback fails on the first entry it is called for, with the library's
  // bad_function_call.
  EXPECT_EQ(pelmix::testing::ErrorOf<boost::bad_function_call>([&] { packed->enumerate({}); }),
            "call to empty boost::function");
}

}  // namespace
