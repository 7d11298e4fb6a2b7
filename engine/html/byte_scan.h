// Finding the end of a run of bytes that a scanner state takes without a transition: the next
// occurrence of one or two given bytes, or of any byte of a small class. And copying a short
// run (a tag's name) with its ASCII letters lower-cased.
//
// Where SSE2 is there (every x86-64), sixteen bytes are looked at in one step, inline: most
// runs in a page are a few dozen bytes long, where a call to memchr costs more than the
// search. A run that goes on past its first 64 bytes is left to memchr, which is faster
// still on long ones; a byte among fewer than sixteen is found in two overlapping words.
// Elsewhere memchr and a table do the work.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PELMIX_SCAN_SSE2 1
#endif

namespace html {

using ScanByte = unsigned char;

#if PELMIX_SCAN_SSE2
namespace scan_detail {
inline __m128i Load16(const ScanByte* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline unsigned Mask(__m128i matches) { return static_cast<unsigned>(_mm_movemask_epi8(matches)); }

// The place of the first `c` among the bytes of `w` (little-endian, as every SSE2 machine
// is), or sizeof(Word) when there is none: the bytes equal to `c` become zero, and the
// lowest zero byte of a word is found exactly by subtracting one from each byte.
template <typename Word>
inline unsigned FirstInWord(Word w, ScanByte c) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  const Word x = w ^ static_cast<Word>(kOnes * c);
  const Word zeros = static_cast<Word>((x - kOnes) & ~x & (kOnes << 7));
  return zeros != 0 ? static_cast<unsigned>(std::countr_zero(zeros)) / 8 : sizeof(Word);
}

// findByte for fewer than sixteen bytes: two overlapping loads of eight (or of four) bytes
// and no loop, whose end text does not let the branch predictor learn. Only [p, end) is
// read.
template <typename Word>
inline const ScanByte* FindInTwoWords(const ScanByte* p, const ScanByte* end, ScanByte c) {
  Word head;
  Word tail;
  std::memcpy(&head, p, sizeof head);
  std::memcpy(&tail, end - sizeof tail, sizeof tail);
  const unsigned inHead = FirstInWord(head, c);
  const unsigned inTail = FirstInWord(tail, c);
  if (inHead < sizeof head) return p + inHead;
  return inTail < sizeof tail ? end - sizeof tail + inTail : end;
}

inline const ScanByte* FindByteShort(const ScanByte* p, const ScanByte* end, ScanByte c) {
  const auto n = end - p;
  if (n >= 8) return FindInTwoWords<std::uint64_t>(p, end, c);
  if (n >= 4) return FindInTwoWords<std::uint32_t>(p, end, c);
  while (p < end && *p != c) ++p;
  return p;
}
}  // namespace scan_detail
#endif

// The first `c` in [p, end), or end.
inline const ScanByte* findByte(const ScanByte* p, const ScanByte* end, ScanByte c) {
#if PELMIX_SCAN_SSE2
  using namespace scan_detail;
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  for (int block = 0; block < 4 && end - p >= 16; ++block, p += 16) {
    if (const unsigned m = Mask(_mm_cmpeq_epi8(Load16(p), wanted))) return p + __builtin_ctz(m);
  }
  if (end - p < 16) return FindByteShort(p, end, c);
#endif
  const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return hit != nullptr ? static_cast<const ScanByte*>(hit) : end;
}

// The first `a` or `b` in [p, end), or end. Without SSE2 it looks through windows of
// kScanWindow bytes, so that a run full of `b` costs no more than its length (one memchr for
// `a` over the whole rest on every stop would cost the square of it).
inline constexpr std::size_t kScanWindow = 256;
inline const ScanByte* findEither(const ScanByte* p, const ScanByte* end, ScanByte a, ScanByte b) {
#if PELMIX_SCAN_SSE2
  using namespace scan_detail;
  const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
  for (; end - p >= 16; p += 16) {
    const __m128i x = Load16(p);
    if (const unsigned m = Mask(_mm_or_si128(_mm_cmpeq_epi8(x, wantA), _mm_cmpeq_epi8(x, wantB))))
      return p + __builtin_ctz(m);
  }
  while (p < end && *p != a && *p != b) ++p;
  return p;
#else
  while (p < end) {
    const ScanByte* windowEnd =
        end - p > static_cast<std::ptrdiff_t>(kScanWindow) ? p + kScanWindow : end;
    const ScanByte* stop = findByte(p, findByte(p, windowEnd, a), b);
    if (stop != windowEnd) return stop;
    p = windowEnd;
  }
  return end;
#endif
}

// A set of bytes, for runs that end at any byte of a class (whitespace, '>' ...).
class ByteSet {
 public:
  // Bytes above the blank that the sixteen-byte search compares against one by one; a set
  // with more of them is searched a byte at a time.
  static constexpr std::size_t kMaxWideBytes = 4;

  constexpr explicit ByteSet(std::string_view bytes, bool whitespace = false) : in_{} {
    for (const char c : bytes) in_[static_cast<ScanByte>(c)] = true;
    if (whitespace) {
      for (ScanByte b = 9; b <= 13; ++b) in_[b] = true;
      in_[32] = true;
    }
    bool blanksOnly = true;  // the members up to the blank are the blanks exactly
    for (unsigned b = 0; b <= 32; ++b) {
      const bool blank = (b >= 9 && b <= 13) || b == 32;
      if (in_[b]) low_ = true;
      if (in_[b] != blank) blanksOnly = false;
    }
    exact_ = !low_ || blanksOnly;
    for (unsigned b = 33; b < 256; ++b) {
      if (!in_[b]) continue;
      if (wideCount_ < kMaxWideBytes) {
        wide_[wideCount_++] = static_cast<ScanByte>(b);
      } else {
        wideCount_ = kMaxWideBytes + 1;
      }
    }
    // Unused comparisons repeat a member, or the blank, so they find nothing new where the
    // compares are exact (an empty set is left to the table).
    for (std::size_t i = wideCount_; i < kMaxWideBytes; ++i)
      wide_[i] = wideCount_ == 0 ? ScanByte{32} : wide_[0];
    if (wideCount_ == 0 && !low_) exact_ = false;
  }
  constexpr bool contains(ScanByte b) const { return in_[b]; }

  // The first byte of the set in [p, end), or end.
  const ScanByte* find(const ScanByte* p, const ScanByte* end) const {
#if PELMIX_SCAN_SSE2
    if (wideCount_ <= kMaxWideBytes) {
      using namespace scan_detail;
      const __m128i w0 = _mm_set1_epi8(static_cast<char>(wide_[0]));
      const __m128i w1 = _mm_set1_epi8(static_cast<char>(wide_[1]));
      const __m128i w2 = _mm_set1_epi8(static_cast<char>(wide_[2]));
      const __m128i w3 = _mm_set1_epi8(static_cast<char>(wide_[3]));
      const __m128i blank = _mm_set1_epi8(32);
      const __m128i tab = _mm_set1_epi8(9);
      const __m128i four = _mm_set1_epi8(4);
      for (; end - p >= 16; p += 16) {
        const __m128i x = Load16(p);
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, w0), _mm_cmpeq_epi8(x, w1)),
                                    _mm_or_si128(_mm_cmpeq_epi8(x, w2), _mm_cmpeq_epi8(x, w3)));
        if (low_ && exact_) {
          // The blanks exactly: the blank itself, and 9 to 13 (at most 4 once 9 is taken off).
          const __m128i fromTab = _mm_sub_epi8(x, tab);
          hits = _mm_or_si128(hits,
                              _mm_or_si128(_mm_cmpeq_epi8(x, blank),
                                           _mm_cmpeq_epi8(_mm_min_epu8(fromTab, four), fromTab)));
        } else if (low_) {
          // Other bytes up to the blank: every one is a candidate, and the table decides.
          hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(x, blank), x));
        }
        unsigned m = Mask(hits);
        if (exact_) {
          if (m != 0) return p + __builtin_ctz(m);
          continue;
        }
        for (; m != 0; m &= m - 1) {
          const ScanByte* at = p + __builtin_ctz(m);
          if (in_[*at]) return at;
        }
      }
    }
#endif
    while (p < end && !in_[*p]) ++p;
    return p;
  }

 private:
  std::array<bool, 256> in_;
  std::array<ScanByte, kMaxWideBytes> wide_{};
  std::size_t wideCount_ = 0;
  bool low_ = false;    // some member is at most the blank
  bool exact_ = false;  // the sixteen-byte compares find the members and nothing else
};

// Copies [from, from + n) to `to` with ASCII letters lower-cased. Sixteen bytes a step where
// the source may be read, and `to` written, up to n rounded up to a multiple of sixteen:
// `readable` is where the source may no longer be read, and `to` must have that room.
inline void copyLowerAscii(const ScanByte* from, std::size_t n, const ScanByte* readable,
                           char* to) {
  std::size_t i = 0;
#if PELMIX_SCAN_SSE2
  using namespace scan_detail;
  if (static_cast<std::size_t>(readable - from) >= ((n + 15) & ~std::size_t{15})) {
    // 'A'..'Z' moved to the bottom of the signed range: one compare finds them.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i below = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i < n; i += 16) {
      const __m128i bytes = Load16(from + i);
      const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), below);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_or_si128(bytes, _mm_and_si128(upper, caseBit)));
    }
    return;
  }
#endif
  for (; i < n; ++i) {
    const ScanByte b = from[i];
    to[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
}

}  // namespace html
