// The body of an HTTP response as the page analysis must read it: its Content-Encoding
// (gzip, deflate or br) undone as the bytes arrive, through a fixed buffer, and no more
// decoded bytes handed out than a cap, whatever the compressed bytes would expand to.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct BrotliDecoderStateStruct;

namespace pelmix::icap {

enum class Encoding { kIdentity, kGzip, kDeflate, kBrotli, kUnknown };

// The encoding a Content-Encoding value names: none (or "identity") is kIdentity, "gzip" and
// "x-gzip" kGzip, "deflate" kDeflate, "br" kBrotli, letter case and blanks ignored; anything
// else, or more than one encoding, kUnknown.
Encoding EncodingOf(std::string_view contentEncoding);

class BodyDecoder {
 public:
  using Sink = std::function<void(std::string_view decoded)>;

  BodyDecoder(Encoding encoding, std::size_t maxDecoded);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Decodes the next encoded bytes and hands what they decode to to `sink`, in pieces. False
  // on bytes that do not decode (Error() says why); once Full(), later bytes are not decoded.
  bool Feed(std::string_view encoded, const Sink& sink);
  // The cap was reached: the rest of the body is not read.
  bool Full() const { return decoded_ >= maxDecoded_; }
  std::size_t Decoded() const { return decoded_; }
  const std::string& Error() const { return error_; }

 private:
  bool FeedZlib(std::string_view encoded, const Sink& sink);
  bool FeedBrotli(std::string_view encoded, const Sink& sink);
  // Hands out at most what the cap leaves of `n` bytes of the output buffer.
  void Emit(std::size_t n, const Sink& sink);
  bool Fail(std::string why);

  static constexpr std::size_t kBufferBytes = 16 * 1024;
  Encoding encoding_;
  std::size_t maxDecoded_;
  std::size_t decoded_ = 0;
  std::string error_;
  bool zlibReady_ = false;
  bool streamEnded_ = false;
  std::string head_;  // deflate: the first bytes, until they tell zlib-wrapped from raw
  z_stream zlib_{};
  BrotliDecoderStateStruct* brotli_ = nullptr;
  std::array<char, kBufferBytes> out_{};
};

}  // namespace pelmix::icap
