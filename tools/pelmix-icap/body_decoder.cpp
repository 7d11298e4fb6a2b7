/*
 * Undoes a response's Content-Encoding chunk by chunk. EncodingOf maps the header value to an
 * Encoding, the constructor starts the matching zlib or brotli decoder, and each Feed runs new
 * bytes through it into the fixed out_ buffer, from which Emit passes pieces to the caller's sink.
 * decoded_ counts what was handed out, and once it reaches maxDecoded_ Feed decodes nothing more.
 * Fail keeps only the first error, and after any error every Feed returns false. Deflate decoding
 * starts late, once two bytes show whether the stream carries a zlib header.
 */
#include "tools/pelmix-icap/body_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace pelmix::icap {

Encoding EncodingOf(std::string_view value) {
  std::string name;
  // Blanks are dropped wherever they fall and letters are folded to lower case, so " Gzip " gives
  // "gzip", while a list such as "gzip, br" keeps its comma and ends as kUnknown.
  for (const char c : value) {
    if (c == ' ' || c == '\t') continue;
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name.empty() || name == "identity") return Encoding::kIdentity;
  if (name == "gzip" || name == "x-gzip") return Encoding::kGzip;
  if (name == "deflate") return Encoding::kDeflate;
  if (name == "br") return Encoding::kBrotli;
  return Encoding::kUnknown;
}

// Identity needs no decoder, and deflate waits for its first two bytes, so only gzip and brotli
// start one here.
BodyDecoder::BodyDecoder(Encoding encoding, std::size_t maxDecoded)
    : encoding_(encoding), maxDecoded_(maxDecoded) {
  if (encoding_ == Encoding::kGzip) {
    // 15 + 32: a gzip or a zlib header, told apart by zlib itself.
    zlibReady_ = inflateInit2(&zlib_, 15 + 32) == Z_OK;
    if (!zlibReady_) Fail("zlib cannot start");
  } else if (encoding_ == Encoding::kBrotli) {
    brotli_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (brotli_ == nullptr) Fail("brotli cannot start");
  } else if (encoding_ == Encoding::kUnknown) {
    Fail("an encoding this service does not decode");
  }
}

// zlibReady_ is true only after a successful inflateInit2, so inflateEnd is paired with a started
// stream.
BodyDecoder::~BodyDecoder() {
  if (zlibReady_) inflateEnd(&zlib_);
  if (brotli_ != nullptr) BrotliDecoderDestroyInstance(brotli_);
}

bool BodyDecoder::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

void BodyDecoder::Emit(std::size_t n, const Sink& sink) {
  const std::size_t room = maxDecoded_ - std::min(maxDecoded_, decoded_);
  const std::size_t given = std::min(n, room);
  decoded_ += given;
  if (given > 0) sink(std::string_view(out_.data(), given));
  if (given < n) decoded_ = maxDecoded_;  // what did not fit makes the body full
}

bool BodyDecoder::Feed(std::string_view encoded, const Sink& sink) {
  if (!error_.empty()) return false;
  // The cap is checked before decoding, and empty input touches no stream state.
  if (Full() || encoded.empty()) return true;
  switch (encoding_) {
    case Encoding::kIdentity: {
      // This cannot underflow because Full() already returned above when decoded_ reached
      // maxDecoded_.
      const std::size_t room = maxDecoded_ - decoded_;
      const std::string_view given = encoded.substr(0, room);
      decoded_ += given.size();
      if (given.size() < encoded.size()) decoded_ = maxDecoded_;
      sink(given);
      return true;
    }
    case Encoding::kDeflate:
      if (!zlibReady_) {
        // "deflate" is a zlib stream by the standard and raw deflate from some servers: a
        // zlib header is a CMF of method 8 whose two bytes make a multiple of 31.
        head_.append(encoded);
        // With one byte so far, it stays in head_ and the next Feed completes the pair.
        if (head_.size() < 2) return true;
        const auto cmf = static_cast<unsigned char>(head_[0]);
        const auto flg = static_cast<unsigned char>(head_[1]);
        // For example, CMF 0x78 with FLG 0x9C gives 120*256+156 = 30876 = 31*996 with method 8, so
        // it is read as wrapped; anything else is raw deflate (-15).
        const bool wrapped = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
        zlibReady_ = inflateInit2(&zlib_, wrapped ? 15 : -15) == Z_OK;
        if (!zlibReady_) return Fail("zlib cannot start");
        std::string first;
        first.swap(head_);
        return FeedZlib(first, sink);
      }
      return FeedZlib(encoded, sink);
    case Encoding::kGzip:
      return FeedZlib(encoded, sink);
    case Encoding::kBrotli:
      return FeedBrotli(encoded, sink);
    case Encoding::kUnknown:
      break;
  }
  return false;
}

bool BodyDecoder::FeedZlib(std::string_view encoded, const Sink& sink) {
  // zlib's next_in is not const, but inflate only reads through it.
  zlib_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
  zlib_.avail_in = static_cast<uInt>(encoded.size());
  // If the cap is reached mid-chunk, the input left over is dropped.
  while (zlib_.avail_in > 0 && !Full()) {
    if (streamEnded_) {
      // Another gzip member follows the one that ended.
      if (inflateReset(&zlib_) != Z_OK) return Fail("zlib cannot go on");
      streamEnded_ = false;
    }
    zlib_.next_out = reinterpret_cast<Bytef*>(out_.data());
    zlib_.avail_out = static_cast<uInt>(out_.size());
    // Each round fills at most the 16 KiB out_ buffer before Emit empties it.
    const int status = inflate(&zlib_, Z_NO_FLUSH);
    Emit(out_.size() - zlib_.avail_out, sink);
    if (status == Z_STREAM_END) {
      streamEnded_ = true;
      if (encoding_ == Encoding::kDeflate) return true;  // bytes after a deflate stream: none
    } else if (status == Z_BUF_ERROR) {
      // With space still free, no progress is possible until more input comes; with avail_out at 0
      // the loop runs again to drain more output.
      if (zlib_.avail_out != 0) break;  // all input taken
    } else if (status != Z_OK) {
      return Fail(std::string("the body does not inflate: ") +
                  (zlib_.msg != nullptr ? zlib_.msg : "zlib error"));
    }
  }
  return true;
}

bool BodyDecoder::FeedBrotli(std::string_view encoded, const Sink& sink) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(encoded.data());
  std::size_t available = encoded.size();
  // The loop repeats only while brotli has more output pending than out_ holds.
  while (!Full()) {
    auto* out = reinterpret_cast<std::uint8_t*>(out_.data());
    std::size_t room = out_.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(brotli_, &available, &in, &room, &out, nullptr);
    Emit(out_.size() - room, sink);
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      return Fail(std::string("the body does not decode as brotli: ") +
                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(brotli_)));
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    break;  // needs more input, or the stream ended
  }
  return true;
}

}  // namespace pelmix::icap
