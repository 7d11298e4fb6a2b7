#include "engine/kb/categorized_hosts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string_view>

#include "engine/common/error.h"
#include "engine/common/trace.h"
#include "engine/kb/md5.h"

namespace hpdb {
namespace {

// A little-endian integer of `width` bytes (up to 8). A whole word is loaded where the
// machine is little-endian itself: the loader reads three of them per section.
std::uint64_t Le(const std::uint8_t* p, int width) {
  if constexpr (std::endian::native == std::endian::little) {
    if (width == 8) {
      std::uint64_t value;
      std::memcpy(&value, p, 8);
      return value;
    }
    if (width == 2) {
      std::uint16_t value;
      std::memcpy(&value, p, 2);
      return value;
    }
  }
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

HashedCatHostsPathes::Key KeyOf(const std::uint8_t* digest) {
  return {Le(digest, 8), Le(digest + 8, 8)};
}

std::string LowerAscii(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

// The entry's bytes in kLoadBufferSize pieces. file_read gives what the entry itself would
// give for the same request: the bytes asked for, fewer at its end, or the entry's failure
// (a negative count) when nothing was buffered before it.
class HashedCatHostsPathes::BufferedEntry {
 public:
  BufferedEntry(ap::ReadableFileI& entry, std::uint64_t max_bytes)
      : entry_(entry), buffer_(kLoadBufferSize), max_bytes_(max_bytes) {}

  // The buffered bytes not read yet, to be read in place; skip() passes over them.
  const std::uint8_t* buffered() const { return buffer_.data() + next_; }
  std::size_t buffered_size() const { return end_ - next_; }
  void skip(std::size_t count) { next_ += count; }

  std::int64_t file_read(void* out, std::size_t count) {
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < count) {
      if (next_ == end_) {
        const std::int64_t got = entry_.file_read(buffer_.data(), buffer_.size());
        if (got <= 0) return done != 0 ? static_cast<std::int64_t>(done) : got;
        taken_ += static_cast<std::uint64_t>(got);
        if (taken_ > max_bytes_) ap::ThrowError("HPDB: entry is too large");
        next_ = 0;
        end_ = static_cast<std::size_t>(got);
      }
      const std::size_t take = std::min(count - done, end_ - next_);
      std::memcpy(to + done, buffer_.data() + next_, take);
      next_ += take;
      done += take;
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  ap::ReadableFileI& entry_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::uint64_t taken_ = 0;  // bytes read from the entry so far
  const std::uint64_t max_bytes_;
};

namespace {

// Reads exactly `count` bytes; anything else (a zero count asked for included) fails.
void ReadPayload(HashedCatHostsPathes::BufferedEntry& entry, void* buffer, std::size_t count) {
  const std::int64_t got = entry.file_read(buffer, count);
  if (count == 0 || got != static_cast<std::int64_t>(count)) ap::ThrowError("HDBP: Can't read");
}

void Skip(HashedCatHostsPathes::BufferedEntry& entry, std::size_t count) {
  std::uint8_t chunk[kSkipChunk];
  while (count != 0) {
    const std::size_t want = count < kSkipChunk ? count : kSkipChunk;
    const std::int64_t got = entry.file_read(chunk, want);
    if (got <= 0) ap::ThrowError("HPDB: invalid section size");
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace

HashedCatHostsPathes::HashedCatHostsPathes(std::shared_ptr<ap::ReadableFileI> entry,
                                           std::uint64_t max_bytes) {
  std::random_device random;
  seed_ = std::uint64_t{random()} << 32 | random();
  if (!entry) {
    AP_TRACE(ap::kSeverityWarning) << "HPDB: null source results empty DB!";
    return;
  }
  // Room for as many hosts as the entry can hold (a host section takes 21 bytes), up to a
  // bound beyond which the table grows as hosts come: a hostile size claims no memory.
  const std::int64_t size = entry->file_size();
  if (size > 0) {
    const auto hosts = std::min<std::uint64_t>(
        std::min(static_cast<std::uint64_t>(size), max_bytes) / 21, kPresizedHosts);
    std::size_t room = 1024;
    while (room < 2 * hosts) room *= 2;
    slots_.assign(room, kNoSlot);
  }
  BufferedEntry buffered(*entry, max_bytes);
  Load(buffered);
  current_ = 0;
  GroupPaths();
  AP_TRACE(ap::kSeverityMessage) << "HPDB: " << hosts_.size() << " hosts loaded";
}

// A host listed again keeps its mask and paths and takes the new category.
void HashedCatHostsPathes::TakeHost(const std::uint8_t* payload) {
  const std::size_t host = FindOrAdd(KeyOf(payload + 2));
  hosts_[host].category = static_cast<std::uint16_t>(Le(payload, 2));
  current_ = host + 1;
}

// A path of the current host, its text already at `offset` of text_ to the end.
void HashedCatHostsPathes::TakePath(const std::uint8_t* category, std::size_t offset) {
  paths_.push_back(PathRecord{static_cast<std::uint32_t>(current_ - 1),
                              static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(text_.size() - offset),
                              static_cast<std::uint16_t>(Le(category, 2))});
  ++hosts_[current_ - 1].path_count;
}

// A host, mask or path section that lies whole in the buffer, and that the loader would
// take without a trace, is read in place; false leaves it to the general reader.
bool HashedCatHostsPathes::TakeInPlace(BufferedEntry& entry) {
  const std::size_t available = entry.buffered_size();
  if (available < 3) return false;
  const std::uint8_t* section = entry.buffered();
  const std::size_t size = static_cast<std::size_t>(Le(section + 1, 2));
  if (available - 3 < size) return false;
  const std::uint8_t* payload = section + 3;
  if (section[0] == kHostSection && size == kHostPayloadSize) {
    TakeHost(payload);
  } else if (section[0] == kMaskSection && size == kMaskPayloadSize && current_ != 0) {
    hosts_[current_ - 1].mask = Le(payload, 8);
  } else if (section[0] == kPathSection && size > kPathCategorySize && current_ != 0) {
    const std::size_t offset = text_.size();
    text_.append(reinterpret_cast<const char*>(payload + kPathCategorySize),
                 size - kPathCategorySize);
    TakePath(payload, offset);
  } else {
    return false;
  }
  entry.skip(3 + size);
  return true;
}

void HashedCatHostsPathes::Load(BufferedEntry& entry) {
  for (;;) {
    if (TakeInPlace(entry)) continue;
    std::uint8_t type = 0;
    const std::int64_t got = entry.file_read(&type, 1);
    if (got == 0) break;  // the end of the entry
    // A failing read is not the end: the rest of the database would be lost unnoticed.
    if (got < 0) ap::ThrowError("HDBP: Can't read");
    std::uint8_t size_bytes[2];
    if (entry.file_read(size_bytes, 2) != 2) ap::ThrowError("HPDB: Invalid db format");
    const std::size_t size = static_cast<std::size_t>(Le(size_bytes, 2));

    if (type == kHostSection) {
      if (size != kHostPayloadSize) {
        AP_TRACE(ap::kSeverityWarning) << "HPDB: "
                                       << "host"
                                       << " section size mismatch";
        Skip(entry, size);
        continue;
      }
      std::uint8_t payload[kHostPayloadSize];
      ReadPayload(entry, payload, size);
      TakeHost(payload);
    } else if (type == kMaskSection) {
      if (size != kMaskPayloadSize) {
        AP_TRACE(ap::kSeverityWarning) << "HPDB: "
                                       << "mask"
                                       << " section size mismatch";
        Skip(entry, size);
        continue;
      }
      std::uint8_t payload[kMaskPayloadSize];
      ReadPayload(entry, payload, size);
      if (current_ == 0) {
        AP_TRACE(ap::kSeverityWarning) << "HDBP: mask without host";
        continue;
      }
      hosts_[current_ - 1].mask = Le(payload, 8);
    } else if (type == kPathSection) {
      if (size < kPathCategorySize) {
        AP_TRACE(ap::kSeverityWarning) << "HPDB: path section too small";
        Skip(entry, size);
        continue;
      }
      std::uint8_t category[kPathCategorySize];
      ReadPayload(entry, category, kPathCategorySize);
      const std::size_t offset = text_.size();
      const std::size_t length = size - kPathCategorySize;
      text_.resize(offset + length);
      ReadPayload(entry, text_.data() + offset, length);
      if (current_ == 0) {
        text_.resize(offset);
        AP_TRACE(ap::kSeverityWarning) << "HDBP: path without host";
        continue;
      }
      TakePath(category, offset);
    } else {
      Skip(entry, size);
    }
  }
}

namespace {

// The finaliser of SplitMix64: every bit of the result depends on every bit of `x`.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// Both halves of the digest, the second mixed with what the seed made of the first: without
// the seed, no choice of digests lands on chosen slots.
std::size_t HashedCatHostsPathes::HomeSlot(const Key& key) const {
  return static_cast<std::size_t>(Mix(Mix(key.first ^ seed_) ^ key.second));
}

std::size_t HashedCatHostsPathes::longest_probe() const {
  std::size_t longest = 0;
  if (slots_.empty()) return longest;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot] == kNoSlot) continue;
    const std::size_t home = HomeSlot(hosts_[slots_[slot] - 1].key) & mask;
    longest = std::max(longest, ((slot - home) & mask) + 1);
  }
  return longest;
}

std::size_t HashedCatHostsPathes::FindOrAdd(const Key& key) {
  if (2 * (hosts_.size() + 1) > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HomeSlot(key) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == kNoSlot) {
      hosts_.push_back(HostRecord{key});
      slots_[slot] = hosts_.size();
      return hosts_.size() - 1;
    }
    if (hosts_[slots_[slot] - 1].key == key) return slots_[slot] - 1;
  }
}

const HashedCatHostsPathes::HostRecord* HashedCatHostsPathes::Find(const Key& key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HomeSlot(key) & mask; slots_[slot] != kNoSlot; slot = (slot + 1) & mask) {
    if (hosts_[slots_[slot] - 1].key == key) return &hosts_[slots_[slot] - 1];
  }
  return nullptr;
}

void HashedCatHostsPathes::Grow() {
  std::vector<std::size_t> slots(slots_.empty() ? 1024 : 2 * slots_.size(), kNoSlot);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    std::size_t slot = HomeSlot(hosts_[i].key) & mask;
    while (slots[slot] != kNoSlot) slot = (slot + 1) & mask;
    slots[slot] = i + 1;
  }
  slots_ = std::move(slots);
}

void HashedCatHostsPathes::GroupPaths() {
  std::uint32_t next = 0;
  for (HostRecord& host : hosts_) {
    host.first_path = next;
    next += host.path_count;
  }
  std::vector<PathRecord> grouped(paths_.size());
  std::vector<std::uint32_t> filled(hosts_.size(), 0);
  for (const PathRecord& path : paths_) {
    grouped[hosts_[path.host].first_path + filled[path.host]++] = path;
  }
  paths_ = std::move(grouped);
}

bool HashedCatHostsPathes::lookup(const std::string& host, const std::string& path,
                                  std::uint16_t& category, std::uint64_t& mask,
                                  bool& no_paths) const {
  const std::string lower_host = LowerAscii(host);
  const ap::Md5Digest digest = ap::Md5Of(lower_host);
  const HostRecord* record = Find(KeyOf(digest.data()));
  if (record == nullptr) return false;
  category = record->category;
  mask = record->mask;
  no_paths = record->path_count == 0;
  const std::string lower_path = LowerAscii(path);
  const std::string_view texts(text_);
  for (std::size_t p = record->first_path; p < record->first_path + record->path_count; ++p) {
    const std::string_view prefix = texts.substr(paths_[p].offset, paths_[p].length);
    if (!std::string_view(lower_path).starts_with(prefix)) continue;
    if (prefix.size() == lower_path.size() || prefix.back() == '/') {
      category = paths_[p].category;
      break;
    }
  }
  return true;
}

std::shared_ptr<HashedCatHostsPathes> LoadHashedCatHostsPathes(ap::FileSystemI& container) {
  return std::make_shared<HashedCatHostsPathes>(container.open(kCategorisedHostsEntry));
}

}  // namespace hpdb
