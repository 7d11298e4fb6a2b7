// Response bodies decoded as they arrive: every encoding gives the page back whatever the
// chunks, the cap holds against bombs, and bytes that do not decode are an error.
#include "tools/pelmix-icap/body_decoder.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

using pelmix::icap::BodyDecoder;
using pelmix::icap::Encoding;
using pelmix::icap::EncodingOf;

// A fixed seed gives the same page on every run, large enough to span many chunks of every size
// tried.
std::string Page() {
  std::string page = "<html><head><title>PayPal: Log in</title></head><body>";
  std::mt19937 random(7);
  for (int i = 0; i < 4000; ++i) page += "<p>word" + std::to_string(random() % 997) + "</p>";
  return page + "</body></html>";
}

// windowBits 31: gzip; 15: zlib; -15: raw deflate.
std::string Deflate(const std::string& data, int windowBits) {
  // Sizing the output from deflateBound plus slack lets a single Z_FINISH call finish the stream,
  // after which the output is trimmed to total_out.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Brotli(const std::string& data) {
  // size goes in as the room available and comes back as the bytes written, which is why the
  // resize follows the call. Quality 5 and window 22 are passed as they stand.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Feed is evaluated before the &&, so every chunk is still fed after an earlier failure, and fine
// records whether any call failed. No finishing call is made: the decoded output is whatever the
// Feed calls handed out.
std::string Decode(Encoding encoding, const std::string& body, std::size_t chunk,
                   std::size_t cap = 1u << 30, bool* ok = nullptr) {
  BodyDecoder decoder(encoding, cap);
  std::string out;
  bool fine = true;
  for (std::size_t at = 0; at < body.size(); at += chunk)
    fine = decoder.Feed(std::string_view(body).substr(at, chunk), [&](std::string_view d) {
      out.append(d);
    }) && fine;
  if (ok != nullptr) *ok = fine;
  return out;
}

// Surrounding spaces and letter case are ignored, and a list of several codings is kUnknown rather
// than its first entry.
TEST(EncodingOf, NamesWhatIsDecodedAndNothingElse) {
  EXPECT_EQ(EncodingOf(""), Encoding::kIdentity);
  EXPECT_EQ(EncodingOf(" Identity "), Encoding::kIdentity);
  EXPECT_EQ(EncodingOf("GZIP"), Encoding::kGzip);
  EXPECT_EQ(EncodingOf("x-gzip"), Encoding::kGzip);
  EXPECT_EQ(EncodingOf("deflate"), Encoding::kDeflate);
  EXPECT_EQ(EncodingOf("br"), Encoding::kBrotli);
  EXPECT_EQ(EncodingOf("zstd"), Encoding::kUnknown);
  EXPECT_EQ(EncodingOf("gzip, br"), Encoding::kUnknown);
}

// Every encoding, in chunks of any size, gives back exactly the page.
TEST(BodyDecoder, EveryEncodingAndChunkGivesThePage) {
  // Chunks of 1, 2 and 3 bytes split every stream header and trailer across Feed calls.
  const std::string page = Page();
  const std::pair<Encoding, std::string> bodies[] = {
      {Encoding::kIdentity, page},
      {Encoding::kGzip, Deflate(page, 31)},
      {Encoding::kGzip, Deflate(page, 15)},  // a zlib stream sent as gzip still reads
      {Encoding::kDeflate, Deflate(page, 15)},
      {Encoding::kDeflate, Deflate(page, -15)},  // raw deflate, as some servers send it
      {Encoding::kBrotli, Brotli(page)},
  };
  for (const auto& [encoding, body] : bodies) {
    for (const std::size_t chunk : {1u, 2u, 3u, 777u, 65536u}) {
      bool ok = false;
      EXPECT_EQ(Decode(encoding, body, chunk, 1u << 30, &ok), page)
          << static_cast<int>(encoding) << " chunk " << chunk;
      EXPECT_TRUE(ok);
    }
  }
}

// Two gzip members back to back must decode to both pages joined, not stop at the end of the first
// member.
TEST(BodyDecoder, GzipMembersFollowEachOther) {
  const std::string page = Page();
  EXPECT_EQ(Decode(Encoding::kGzip, Deflate(page, 31) + Deflate("<p>more</p>", 31), 100),
            page + "<p>more</p>");
}

// 512 MB of zeros compress to half a megabyte; the decoder stops at its cap.
TEST(BodyDecoder, TheCapHoldsAgainstACompressionBomb) {
  // 64 MiB of zeros against a 2 MiB cap. The loop stops once Full is true, and exactly 2097152
  // bytes must have been handed out, never more.
  const std::string zeros(64u << 20, '\0');
  const std::string bomb = Deflate(zeros, 31);
  BodyDecoder decoder(Encoding::kGzip, 2u << 20);
  std::size_t handed = 0;
  for (int round = 0; round < 8 && !decoder.Full(); ++round)
    EXPECT_TRUE(decoder.Feed(bomb, [&](std::string_view d) { handed += d.size(); }));
  EXPECT_TRUE(decoder.Full());
  EXPECT_EQ(handed, 2u << 20);
  EXPECT_EQ(decoder.Decoded(), 2u << 20);
  // Bytes after the cap are not decoded at all.
  EXPECT_TRUE(decoder.Feed(bomb, [&](std::string_view d) { handed += d.size(); }));
  EXPECT_EQ(handed, 2u << 20);
  const std::string big = Brotli(zeros);
  // The brotli case reaches its 1 MiB cap within one Feed call.
  BodyDecoder brotli(Encoding::kBrotli, 1u << 20);
  std::size_t out = 0;
  EXPECT_TRUE(brotli.Feed(big, [&](std::string_view d) { out += d.size(); }));
  EXPECT_EQ(out, 1u << 20);
  EXPECT_TRUE(brotli.Full());
  // Plain bodies are cut at the cap too.
  EXPECT_EQ(Decode(Encoding::kIdentity, std::string(5000, 'a'), 64, 1024).size(), 1024u);
}

TEST(BodyDecoder, BytesThatDoNotDecodeAreAnError) {
  for (const Encoding encoding : {Encoding::kGzip, Encoding::kBrotli, Encoding::kDeflate}) {
    BodyDecoder decoder(encoding, 1u << 20);
    // 300 bytes of 0xFF are rejected by each compressed decoder, and each must leave a message in
    // Error.
    EXPECT_FALSE(decoder.Feed(std::string(300, '\xff'), [](std::string_view) {}))
        << static_cast<int>(encoding);
    EXPECT_FALSE(decoder.Error().empty());
  }
  BodyDecoder unknown(Encoding::kUnknown, 100);
  // An unknown encoding fails on its first byte instead of passing the bytes through.
  EXPECT_FALSE(unknown.Feed("x", [](std::string_view) {}));
  EXPECT_FALSE(unknown.Error().empty());
}

}  // namespace
