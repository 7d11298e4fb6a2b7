// The normaliser in front of a word finder: decodes UTF-8 and character references, folds
// case as the lexeme database's loader does (one folding, engine/kb/case_fold.h), and ends
// words at delimiters, at the punctuation blocks of Unicode and after every CJK ideograph.
// Malformed text is never refused: stray bytes become part of the current word.
//
// Invisible format characters (zero-width space, joiners, word joiner, invisible operators,
// byte-order mark, soft hyphen) are dropped: "Pay\u200BPal" reads as "PayPal". One that
// stands between two characters of a word is told to the finder (hiddenInWord()) when the
// word goes on after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/html/entities.h"
#include "engine/kb/case_fold.h"

namespace lex {

// Code points a reader does not see and that only hide words: dropped by the normaliser.
constexpr bool IsInvisibleFormat(char32_t cp) {
  return cp == 0x00AD || (cp >= 0x200B && cp <= 0x200D) || (cp >= 0x2060 && cp <= 0x2064) ||
         cp == 0xFEFF;
}

// ASCII controls, blank, the marks !"#$%&'()*+,-./ :;<=>? [\]^_` and {|}~ DEL end a word.
struct DefaultDelimeters {
  static constexpr bool isDelimiter(unsigned char c) {
    return c <= 47 || (c >= 58 && c <= 63) || (c >= 91 && c <= 96) || (c >= 123 && c <= 127);
  }
};

template <class Finder, class Delimeters = DefaultDelimeters>
class UTF8Normalizer {
 public:
  // Longest character reference held while it is read ("&" not counted).
  static constexpr std::size_t kReferenceBytes = 11;

  explicit UTF8Normalizer(Finder& finder) : finder_(finder) {}

  void text(const char* data, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + length;
    while (p != end) {
      // Plain ASCII outside a reference or a sequence, the bulk of most text, is read here:
      // what byte() would do for it, without its tests.
      if (!inReference_ && pending_ == 0 && !afterHidden_) {
        if constexpr (kFinderTakesRuns) {
          // A finder that takes whole runs of word bytes (the lexeme word finder) gets them
          // so; a word end on a finder outside a word does nothing, so a run of delimiters
          // (the blanks that indent markup) ends the word once.
          while (p != end) {
            const std::uint8_t kind = kAscii[*p];
            if (kind == kWordEnd) {
              if (finder_.inWord()) finder_.wordEnd();
              p = delimitersEnd(p + 1, end);
            } else if (kind != kOther) {
              p = finder_.feedRun(p, end, kAscii.data(), wordBytesEnd);
            } else {
              break;
            }
          }
        } else {
          for (; p != end; ++p) {
            const std::uint8_t kind = kAscii[*p];
            if (kind == kWordEnd) {
              finder_.wordEnd();
            } else if (kind != kOther) {
              finder_.feed(kind);
            } else {
              break;
            }
          }
        }
        if (p == end) break;
      }
      byte(*p++);
    }
  }

  // The per-byte reader alone, without the ASCII path of text(): the reference that path
  // is tested against.
  void textByteByByte(const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) byte(static_cast<unsigned char>(data[i]));
  }

  // A word break from outside (a block boundary). A reference or sequence still open is
  // given up first, so its bytes belong to the word they started in.
  void wordEnd() {
    if (inReference_) giveUpReference();
    flushSequence();
    afterHidden_ = false;
    finder_.wordEnd();
  }

  Finder& finder() { return finder_; }

 private:
  void byte(unsigned char c) {
    if (inReference_) {
      if (c == ';') {
        std::size_t count = refCount_;
        char buffer[kReferenceBytes + html::kMaxDecodedReferenceBytes];
        std::memcpy(buffer, reference_, refCount_);
        inReference_ = false;
        if (count > 0 && html::decodeReference(buffer, count)) {
          refCount_ = 0;
          for (std::size_t i = 0; i < count; ++i) decoded(static_cast<unsigned char>(buffer[i]));
          return;
        }
        inReference_ = true;
        giveUpReference();
        decoded(c);
        return;
      }
      const bool fits =
          c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (fits && refCount_ < kReferenceBytes) {
        reference_[refCount_++] = static_cast<char>(c);
        return;
      }
      giveUpReference();
      // fall through: the byte that ended the attempt is read as text
    }
    if (c == '&') {
      flushSequence();
      inReference_ = true;
      refCount_ = 0;
      return;
    }
    decoded(c);
  }

  // The attempt failed: the word ends at the '&', and the held bytes are plain text.
  void giveUpReference() {
    inReference_ = false;
    afterHidden_ = false;
    finder_.wordEnd();
    for (std::size_t i = 0; i < refCount_; ++i) decoded(static_cast<unsigned char>(reference_[i]));
    refCount_ = 0;
  }

  // A byte of text, after character references.
  void decoded(unsigned char c) {
    if (pending_ > 0) {
      if (c >= 0x80 && c <= 0xBF) {
        sequence_[seqCount_++] = c;
        codePoint_ = codePoint_ << 6 | (c & 0x3F);
        if (--pending_ == 0) completeSequence();
        return;
      }
      flushSequence();  // cut short: its bytes stay as they were
    }
    if (afterHidden_ && (c < 0xC0 || c > 0xF7)) {
      // What comes right after a hidden character tells whether the word goes on; a lead
      // byte waits for its code point (completeSequence).
      afterHidden_ = false;
      if (c >= 0x80 || !Delimeters::isDelimiter(c)) hiddenInWord();
    }
    if (c < 0x80) {
      if (Delimeters::isDelimiter(c)) {
        finder_.wordEnd();
      } else {
        finder_.feed(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c);
      }
      return;
    }
    if (c >= 0xC0 && c <= 0xF7) {
      pending_ = c <= 0xDF ? 1 : c <= 0xEF ? 2 : 3;
      codePoint_ = c & (c <= 0xDF ? 0x1F : c <= 0xEF ? 0x0F : 0x07);
      sequence_[0] = c;
      seqCount_ = 1;
      return;
    }
    finder_.feed(c);  // a stray continuation byte, or 0xF8-0xFF
  }

  void completeSequence() {
    const char32_t cp = static_cast<char32_t>(codePoint_);
    const std::size_t count = seqCount_;
    seqCount_ = 0;
    if (IsInvisibleFormat(cp)) {
      // Only inside a word is it hiding anything; a finder that cannot say is asked later.
      if constexpr (requires(Finder & f) { f.inWord(); }) {
        afterHidden_ = finder_.inWord();
      } else {
        afterHidden_ = true;
      }
      return;
    }
    const bool afterHidden = afterHidden_;
    afterHidden_ = false;
    if ((cp >= 0x80 && cp <= 0xA1) || (cp >= 0x2000 && cp <= 0x20CF) ||
        (cp >= 0x3000 && cp <= 0x303F)) {
      finder_.wordEnd();
      return;
    }
    if (afterHidden) hiddenInWord();
    if (const auto folded = FoldCodePoint(cp)) {
      if (*folded < 0x80) {
        finder_.feed(static_cast<unsigned char>(*folded));
      } else {
        // Every folded range maps below U+0800: two bytes.
        finder_.feed(static_cast<unsigned char>(0xC0 | (*folded >> 6 & 0x1F)));
        finder_.feed(static_cast<unsigned char>(0x80 | (*folded & 0x3F)));
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) finder_.feed(sequence_[i]);
    }
    if (cp >= 0x3400 && cp <= 0xA0AF) finder_.wordEnd();
  }

  void hiddenInWord() {
    if constexpr (requires(Finder & f) { f.hiddenInWord(); }) finder_.hiddenInWord();
  }

  void flushSequence() {
    for (std::size_t i = 0; i < seqCount_; ++i) finder_.feed(sequence_[i]);
    seqCount_ = 0;
    pending_ = 0;
  }

  // What a byte means on the ASCII path: the byte to feed (lower-cased), a word end, or
  // kOther for '&' and every byte from 0x80 on, which take the per-byte path.
  static constexpr std::uint8_t kWordEnd = 0;
  static constexpr std::uint8_t kOther = 0xFF;
  static constexpr auto kAscii = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
      const auto b = static_cast<unsigned char>(c);
      if (c >= 0x80 || c == '&' || (c == 0 && !Delimeters::isDelimiter(b))) {
        table[c] = kOther;
      } else if (Delimeters::isDelimiter(b)) {
        table[c] = kWordEnd;
      } else {
        table[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
    }
    return table;
  }();

  // With the default delimiters the bytes of a word are ASCII digits, '@' and letters, and
  // every other byte below 0x80 but '&' ends one; the runs of either kind are then found
  // sixteen bytes at a time. Checked here against the table, byte for byte.
  static constexpr bool kDefaultWords = std::is_same_v<Delimeters, DefaultDelimeters>;
  static constexpr bool IsDefaultWordByte(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  static_assert(!kDefaultWords || [] {
    for (unsigned c = 0; c < 256; ++c) {
      const std::uint8_t kind = kAscii[c];
      const bool word = kind != kWordEnd && kind != kOther;
      const bool ends = kind == kWordEnd;
      if (word != IsDefaultWordByte(c)) return false;
      if (ends != (c < 0x80 && c != '&' && !IsDefaultWordByte(c))) return false;
    }
    return true;
  }());

#if defined(__SSE2__)
  // Bits of the word bytes, and of the bytes that end no word, among sixteen.
  static unsigned WordByteBits(__m128i x) {
    // A range moved to the bottom of the signed bytes: one compare each.
    const auto in = [x](char low, int count) {
      return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                            _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(in('0', 10), in('@', 27)), in('a', 26))));
  }
  static unsigned NonDelimiterBits(__m128i x) {
    return WordByteBits(x) |
           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('&')))) |
           static_cast<unsigned>(_mm_movemask_epi8(x));  // from 0x80 on
  }
#endif

  // The first byte from p on that is not a byte of a word (the rest of a word the trie has
  // left), or end.
  static const unsigned char* wordBytesEnd(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    if constexpr (kDefaultWords) {
      // A word that left the trie at its last byte or the one before needs no step.
      for (int i = 0; i < 2; ++i, ++p)
        if (p == end || kAscii[*p] == kWordEnd || kAscii[*p] == kOther) return p;
      for (; end - p >= 16; p += 16) {
        const unsigned stops =
            ~WordByteBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFF;
        if (stops != 0) return p + __builtin_ctz(stops);
      }
    }
#endif
    while (p != end && kAscii[*p] != kWordEnd && kAscii[*p] != kOther) ++p;
    return p;
  }

  // The first byte from p on that does not end a word (a run of blanks and marks), or end.
  static const unsigned char* delimitersEnd(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    if constexpr (kDefaultWords) {
      // Most words are followed by one blank or mark: no step for those.
      if (p == end || kAscii[*p] != kWordEnd) return p;
      for (; end - p >= 16; p += 16) {
        const unsigned stops =
            NonDelimiterBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (stops != 0) return p + __builtin_ctz(stops);
      }
    }
#endif
    while (p != end && kAscii[*p] == kWordEnd) ++p;
    return p;
  }

 public:
  // Whether the finder takes whole runs of word bytes (feedRun), as the lexeme word finder
  // does; other finders are fed byte by byte.
  static constexpr bool kFinderTakesRuns = requires(Finder & f, const unsigned char* p) {
    f.feedRun(p, p, static_cast<const std::uint8_t*>(nullptr), wordBytesEnd);
  };

 private:
  Finder& finder_;
  bool inReference_ = false;
  char reference_[kReferenceBytes] = {};
  std::size_t refCount_ = 0;
  unsigned char sequence_[4] = {};
  std::size_t seqCount_ = 0;
  int pending_ = 0;
  std::uint64_t codePoint_ = 0;
  bool afterHidden_ = false;  // an invisible character was dropped inside the current word
};

}  // namespace lex
