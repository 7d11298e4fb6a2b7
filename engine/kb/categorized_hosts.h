// The categorised hosts database, container entry "sb.db": hosts known by the MD5 digest of
// their lower-cased names, each with a category, a 64-bit mask and path prefixes with
// categories of their own.
//
// The entry is a sequence of sections until its end (integers little-endian): a type byte,
// a 16-bit payload size, the payload.
//   "h"  18 bytes: category (2), MD5 of the lower-cased host (16); becomes the current host
//   "m"   8 bytes: mask of the current host
//   "p"  2 + n bytes: category (2) and n > 0 bytes of lower-case path for the current host
//   any other type: skipped
// A host or mask section of the wrong size, a path section under 2 bytes, and a mask or
// path before any host are traced and skipped. Faults that end the load (ap::Error):
//   "HPDB: Invalid db format"      a section header cut inside its size
//   "HDBP: Can't read"             a payload cut short (an empty path counts), or a read
//                                  failure of the entry
//   "HPDB: invalid section size"   a payload to skip that runs past the end
//   "HPDB: entry is too large"     more than kMaxEntryBytes bytes
// A missing entry gives an empty database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/file_interfaces.h"

namespace ap {

class CategorizedHostsPathesDB {
 public:
  // Writes the outputs only when the host is found. `category` is the host's, or that of
  // its first path prefix (in file order) that matches `path`.
  virtual bool lookup(const std::string& host, const std::string& path, std::uint16_t& category,
                      std::uint64_t& mask, bool& no_paths) const = 0;
  virtual ~CategorizedHostsPathesDB() = default;
};

}  // namespace ap

namespace hpdb {

inline constexpr char kCategorisedHostsEntry[] = "sb.db";
inline constexpr std::uint8_t kHostSection = 'h';
inline constexpr std::uint8_t kMaskSection = 'm';
inline constexpr std::uint8_t kPathSection = 'p';
inline constexpr std::size_t kHostPayloadSize = 18;
inline constexpr std::size_t kMaskPayloadSize = 8;
inline constexpr std::size_t kPathCategorySize = 2;
// Unknown payloads are skipped through a stack buffer of this size.
inline constexpr std::size_t kSkipChunk = 1024;
// The entry is read whole into tables of its hosts and paths; real ones hold a few megabytes.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} << 20;
// The loader reads the entry through one buffer of this size: a database of real size holds
// tens of thousands of sections of a few bytes, and one host-file read per field made its
// load take hundreds of milliseconds.
inline constexpr std::size_t kLoadBufferSize = 64 * 1024;

class HashedCatHostsPathes final : public ap::CategorizedHostsPathesDB {
 public:
  // The digest as two 64-bit halves, each read little-endian.
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  // The loader's reading buffer over the entry (defined beside the loader).
  class BufferedEntry;
  // The table of hosts is sized once for as many hosts as an entry of the stated size can
  // hold, up to this many (8 MiB of slots); past it, it doubles as hosts come.
  static constexpr std::uint64_t kPresizedHosts = std::uint64_t{1} << 19;

  // Reads the entry, which may be null (traced, empty database), of up to `max_bytes` bytes.
  explicit HashedCatHostsPathes(std::shared_ptr<ap::ReadableFileI> entry,
                                std::uint64_t max_bytes = kMaxEntryBytes);

  bool lookup(const std::string& host, const std::string& path, std::uint16_t& category,
              std::uint64_t& mask, bool& no_paths) const override;

  std::size_t host_count() const { return hosts_.size(); }
  // The most slots a look-up of a listed host walks: what a file of hosts chosen to share
  // slots would drive up, so that every look-up and the load itself took time in their
  // number.
  std::size_t longest_probe() const;

 private:
  // Tens of thousands of hosts, each looked up by its digest alone, never in order. They are
  // kept flat, so that neither the load nor the release allocates or frees per host or per
  // path: the records side by side, found through a table of slots (open addressing), and
  // every path's text in one string. The digests are the file's bytes, not computed here, so
  // a slot is not taken from them directly: they are mixed with a seed drawn for each table,
  // and no file can choose digests that crowd into a few slots. Offsets and counts fit 32
  // bits: the entry is at most kMaxEntryBytes.
  struct HostRecord {
    Key key;
    std::uint64_t mask = 0;
    std::uint32_t first_path = 0;  // once loaded: its paths are paths_[first_path, + path_count)
    std::uint32_t path_count = 0;
    std::uint16_t category = 0;
  };
  struct PathRecord {
    std::uint32_t host = 0;    // the record it belongs to
    std::uint32_t offset = 0;  // its text in text_
    std::uint32_t length = 0;
    std::uint16_t category = 0;
  };
  static_assert(kMaxEntryBytes <= 0xFFFFFFFFu);
  std::size_t HomeSlot(const Key& key) const;
  // A free slot; the others hold a record's index + 1.
  static constexpr std::size_t kNoSlot = 0;

  void Load(BufferedEntry& entry);
  bool TakeInPlace(BufferedEntry& entry);
  // What a host section and a path section of the current host add; both readers use them.
  void TakeHost(const std::uint8_t* payload);
  void TakePath(const std::uint8_t* category, std::size_t offset);
  // The record of `key`, added (category, mask and no paths) when there is none.
  std::size_t FindOrAdd(const Key& key);
  const HostRecord* Find(const Key& key) const;
  void Grow();
  // Puts each host's paths side by side, in the order the entry lists them.
  void GroupPaths();

  std::vector<HostRecord> hosts_;
  std::vector<std::size_t> slots_;  // a power of two, at most half full
  std::vector<PathRecord> paths_;
  std::string text_;
  std::size_t current_ = 0;  // the host of the last host section, plus one, while loading
  std::uint64_t seed_ = 0;
};

// Opens "sb.db" in `container` (absent or not) and builds the database.
std::shared_ptr<HashedCatHostsPathes> LoadHashedCatHostsPathes(ap::FileSystemI& container);

}  // namespace hpdb
