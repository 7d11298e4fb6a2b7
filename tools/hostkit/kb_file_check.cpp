/*
 * Checks a file offered as a knowledge base by reading only its container framing: the size on
 * disk, the 11-byte header and a CRC-32 over the body. The function compares the header's marker
 * and total length against the file, then streams the body through the checksum in 64 KiB blocks.
 * It produces a message only for a provable fault (not a container, cut short, damaged) and null
 * otherwise. Every read failure along the way also yields null, so an unreadable file never gets a
 * misleading diagnosis.
 */
#include "tools/hostkit/kb_file_check.h"

#include <array>
#include <boost/crc.hpp>
#include <cstdint>
#include <fstream>

namespace pelmix::hostkit {
namespace {

// The container: the marker "PMK", total_length (4), body_crc (4), then the body that the
// checksum covers, from byte 11 to total_length. Integers are little-endian.
constexpr char kMarker[] = "PMK";
constexpr std::uint64_t kBodyOffset = 11;
// The 11 header bytes plus a 4-byte entry count, so a container whose declared total is below 15
// cannot hold even its header.
constexpr std::uint64_t kHeaderBytes = 15;  // with entry_count

// Assembles a little-endian 32-bit value; the top byte is widened first so that shifting it by 24
// happens in unsigned arithmetic. For example, bytes 0x10 0x00 0x00 0x00 give 16.
std::uint32_t Le32(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::optional<std::string> KnowledgeBaseFault(const std::string& path) {
  // The file is opened at its end so that tellg gives its size without a separate stat call.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(end);
  in.seekg(0);
  if (size == 0) return path + ": not a knowledge base (the file is empty)";
  // A file of 1 to 14 bytes cannot be a container, and reporting the byte count separates it from
  // a file with a wrong header.
  if (size < kHeaderBytes) {
    return path + ": not a knowledge base (" + std::to_string(size) +
           " bytes, fewer than a container's header)";
  }
  std::array<unsigned char, kBodyOffset> header{};
  in.read(reinterpret_cast<char*>(header.data()), header.size());
  if (!in) return std::nullopt;
  const bool marked = std::equal(header.begin(), header.begin() + 3, kMarker);
  // Each header field is read before the marker is judged, because a zero or too-small total is
  // reported the same way as a missing marker.
  const std::uint64_t total = Le32(header.data() + 3);
  const std::uint32_t stored = Le32(header.data() + 7);
  if (!marked || total < kHeaderBytes) {
    return path + ": not a knowledge base (no container header)";
  }
  // A total beyond the file size means bytes were lost. For example, a 4000-byte file whose header
  // gives 10000 is reported as truncated rather than damaged.
  if (total > size) {
    return path + ": truncated: " + std::to_string(size) + " bytes of the " +
           std::to_string(total) + " its header gives";
  }
  boost::crc_32_type crc;
  std::array<char, 64 * 1024> chunk;
  // The checksum covers bytes 11 up to total, so any bytes past total in a longer file are
  // ignored. A short read partway through returns null rather than a fault.
  for (std::uint64_t left = total - kBodyOffset; left > 0;) {
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
    in.read(chunk.data(), want);
    if (in.gcount() != want) return std::nullopt;
    crc.process_bytes(chunk.data(), static_cast<std::size_t>(want));
    left -= static_cast<std::uint64_t>(want);
  }
  if (crc.checksum() != stored) {
    return path + ": damaged: its checksum does not match its contents";
  }
  return std::nullopt;
}

}  // namespace pelmix::hostkit
