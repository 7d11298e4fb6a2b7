/*
 * Reads the white-domain image into memory and answers host lookups from it. A WhiteDomains owns a
 * Helper that holds the image and, when the buckets are well formed and small enough, a sorted
 * index of entries built once at construction. Lookup splits the host into candidate suffixes and
 * the names before them, filters each suffix with SuffixPasses and reduces it with SuffixChecksum.
 * Helper::Match then finds entries by coded length and name code, through the index or by scanning
 * the bucket, and MatchEntry compares suffix checksums. The `greatest` counter and the result are
 * shared by all these calls for one host.
 */
#include "engine/kb/white_domains.h"

#include <algorithm>
#include <stdexcept>

#include "engine/common/error.h"
#include "engine/kb/fletcher16.h"

namespace wd {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters are folded, so the checksum ignores their case and leaves other bytes as they
// are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Big-endian reads from an image whose bounds the caller has checked.
std::uint32_t Be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

constexpr std::size_t kEntryHeader = 6;  // name_code and n
constexpr std::size_t kOrgHeader = 4;    // organisation and count
constexpr std::size_t kSuffixItem = 3;   // checksum and flag

std::vector<std::uint8_t> ReadImage(const std::shared_ptr<ap::ReadableFileI>& entry) {
  if (!entry) throw std::runtime_error("null pointer to readable in WhiteDomains");
  const std::int64_t size = entry->file_size();
  if (size < 0) ap::ThrowError("WhiteDomains: entry read failed");
  // The size is checked before allocating, so an oversized entry cannot demand that memory.
  if (static_cast<std::uint64_t>(size) > kMaxImageSize) {
    ap::ThrowError("WhiteDomains: entry is too large");
  }
  std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  // A read may return fewer bytes than asked, so the loop continues until the image is full,
  // stopping at zero or an error.
  while (filled < image.size()) {
    const std::int64_t got = entry->file_read(image.data() + filled, image.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // A short read would leave a set that silently lacks domains.
  if (filled != image.size()) ap::ThrowError("WhiteDomains: entry read failed");
  return image;
}

}  // namespace

bool SuffixPasses(std::string_view suffix) {
  bool digit_seen = false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = suffix[i];
    if (c == '.') {
      // Example: "co.uk" has its dot at 2 and passes; "1.com" fails because of the digit before
      // the dot; a dot past position 6 fails too.
      if (i > kMaxSuffixDotPosition || digit_seen) return false;
    } else if (IsAsciiDigit(c)) {
      digit_seen = true;
    } else if (!IsAsciiLetter(c) && c != '-') {
      return false;
    }
  }
  return true;
}

std::uint16_t SuffixChecksum(std::string_view suffix) {
  ap::Fletcher16 sum;
  for (const char c : suffix) sum.Add(static_cast<std::uint8_t>(LowerAscii(c)));
  return sum.Value();
}

WhiteDomains::Helper::Helper(std::vector<std::uint8_t> image, std::size_t max_indexed)
    : image_(std::move(image)) {
  BuildIndex(max_indexed);
}

bool WhiteDomains::Helper::BucketOf(std::size_t length, Bucket& bucket) const {
  // Bucket bounds from the offset table; a slot outside the image, or a bucket that does
  // not lie within the image, holds nothing.
  const std::size_t size = image_.size();
  // Precondition: the image is non-empty and length is at least 1; both callers check this first.
  const std::size_t largest = image_[0];
  // Length k's offset sits at 1 + 4(k - 1): length 3 reads bytes 9 to 12. Its end is the next
  // slot's offset at 13, except for the last length, whose bucket ends at the image's end.
  const std::size_t slot = 1 + 4 * (length - 1);
  if (slot + 4 > size) return false;
  bucket.start = Be32(&image_[slot]);
  bucket.stop = size;
  if (length < largest) {
    if (slot + 8 > size) return false;
    bucket.stop = Be32(&image_[slot + 4]);
  }
  return bucket.start <= bucket.stop && bucket.stop <= size;
}

void WhiteDomains::Helper::BuildIndex(std::size_t max_indexed) {
  // The index keeps offsets in 32 bits; a larger image (only one built in memory can be) is
  // scanned.
  if (image_.empty() || image_.size() > 0xFFFFFFFFu) return;
  std::vector<IndexEntry> index;
  std::size_t covered = 0;  // where the last bucket read ends: buckets must not overlap
  // Buckets are taken in increasing length. A start before the previous stop means overlap, and
  // the build gives up, leaving indexed_ false so that Match scans.
  for (std::size_t length = 1; length <= image_[0]; ++length) {
    Bucket bucket;
    if (!BucketOf(length, bucket) || bucket.start == bucket.stop) continue;
    if (bucket.start < covered) return;
    covered = bucket.stop;
    std::size_t at = bucket.start;
    while (bucket.stop - at >= kEntryHeader) {
      const std::size_t list_end = at + kEntryHeader + Be16(&image_[at + 4]);
      if (list_end > bucket.stop) break;  // the rest of the bucket is out of reach
      // Past max_indexed the set counts as too large and is left unindexed.
      if (index.size() == max_indexed) return;
      const std::uint64_t key = std::uint64_t{length} << 32 | Be32(&image_[at]);
      index.push_back(
          IndexEntry{key, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(list_end)});
      at = list_end;
    }
  }
  // stable_sort keeps entries with equal keys in offset order, so the index visits them in the
  // order a scan would, and the fallback organisation comes out the same.
  std::stable_sort(index.begin(), index.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
  index_ = std::move(index);
  indexed_ = true;
}

bool WhiteDomains::Helper::MatchEntry(std::size_t at, std::size_t list_end, std::uint16_t checksum,
                                      bool dropped_labels, std::uint32_t& greatest,
                                      DomainResult& result) const {
  const std::uint8_t* const data = image_.data();
  std::size_t item = at + kEntryHeader;
  // Walks the organisation items; an item whose suffix list runs past the entry ends the walk.
  while (list_end - item >= kOrgHeader) {
    const std::uint32_t org = Be16(data + item);
    const std::uint32_t count = Be16(data + item + 2);
    const std::size_t suffixes = item + kOrgHeader;
    if (count * kSuffixItem > list_end - suffixes) break;  // runs past its list: absent
    // Fallback: the first organisation with the most suffixes wins, and ties keep the earlier one.
    // Counts 3 then 5 leave the second. `greatest` carries over every entry, name and suffix tried
    // for one host.
    if (count > greatest) {
      greatest = count;
      result.key = static_cast<std::uint16_t>(org);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* suffix = data + suffixes + i * kSuffixItem;
      if (Be16(suffix) != checksum) continue;
      result.key = static_cast<std::uint16_t>(org);
      // Extra labels count only against a listing whose flag bit 0 is set.
      result.partial_flag = ((suffix[2] & 1) != 0 && dropped_labels) ? 1 : 0;
      result.other_suffix_flag = 0;
      return true;
    }
    item = suffixes + count * kSuffixItem;
  }
  // The name was found but no suffix matched; result.key keeps the fallback organisation, if there
  // is one.
  result.other_suffix_flag = 1;
  return false;
}

bool WhiteDomains::Helper::Match(std::string_view name, std::uint16_t checksum, bool dropped_labels,
                                 std::uint32_t& greatest, DomainResult& result) const {
  if (image_.empty()) return false;
  const CodedName coded = HuffmanSpooky::Code(name);
  // A code of length 0, a length beyond M, or a code equal to 0 is treated as absent.
  if (coded.length == 0 || coded.length > image_[0] || coded.code == 0) return false;

  if (indexed_) {
    const std::uint64_t key = std::uint64_t{coded.length} << 32 | coded.code;
    // lower_bound finds the first entry with this key; every entry sharing the key is tried in
    // turn.
    auto it = std::lower_bound(index_.begin(), index_.end(), key,
                               [](const IndexEntry& e, std::uint64_t k) { return e.key < k; });
    for (; it != index_.end() && it->key == key; ++it) {
      if (MatchEntry(it->at, it->list_end, checksum, dropped_labels, greatest, result)) return true;
    }
    return false;
  }

  Bucket bucket;
  if (!BucketOf(coded.length, bucket)) return false;
  std::size_t at = bucket.start;
  while (bucket.stop - at >= kEntryHeader) {
    const std::uint32_t name_code = Be32(&image_[at]);
    const std::size_t list_end = at + kEntryHeader + Be16(&image_[at + 4]);
    if (list_end > bucket.stop) return false;  // the entry claims more than its bucket holds
    if (name_code == coded.code &&
        MatchEntry(at, list_end, checksum, dropped_labels, greatest, result))
      return true;
    at = list_end;
  }
  return false;
}

// ReadImage raises before the Helper exists, so a failed read leaves no object.
WhiteDomains::WhiteDomains(std::shared_ptr<ap::ReadableFileI> entry) : helper_(ReadImage(entry)) {}

// The index is built here in the same way as for a file.
WhiteDomains::WhiteDomains(std::vector<std::uint8_t> image) : helper_(std::move(image)) {}

DomainResult WhiteDomains::Lookup(const char* begin, const char* end) const {
  DomainResult result;
  if (begin == nullptr || begin >= end) return result;
  // A trailing dot of a fully qualified name is dropped.
  if (end[-1] == '.') --end;
  if (begin == end || *begin == '.') return result;
  const std::string_view host(begin, static_cast<std::size_t>(end - begin));
  std::size_t dot = host.rfind('.');
  // A host without a dot has no suffix to try, and the result stays not found.
  if (dot == std::string_view::npos) return result;

  std::uint32_t greatest = 0;
  for (int round = 0; round < kMaxSuffixLabels; ++round) {
    const std::string_view suffix = host.substr(dot + 1);
    if (SuffixPasses(suffix)) {
      const std::uint16_t checksum = SuffixChecksum(suffix);
      const std::string_view before = host.substr(0, dot);
      // The names after each "." before the suffix, shortest last, then the whole text.
      for (std::size_t d = before.find('.');; d = before.find('.', d + 1)) {
        const bool whole = d == std::string_view::npos;
        const std::string_view name = whole ? before : before.substr(d + 1);
        if (helper_.Match(name, checksum, !whole, greatest, result)) return result;
        if (whole) break;
      }
    }
    if (dot == 0) break;
    const std::size_t previous = host.rfind('.', dot - 1);
    // A host with fewer labels than the round needs ends the search.
    if (previous == std::string_view::npos) break;
    dot = previous;
  }
  // With no match, the result holds whatever fallback the visits left, possibly key 0.
  return result;
}

}  // namespace wd
