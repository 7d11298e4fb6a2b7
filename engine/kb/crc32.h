// CRC-32 in its ISO-HDLC / IEEE 802.3 form (reflected polynomial 0x04C11DB7, initial value
// and final XOR 0xFFFFFFFF): the checksum of the knowledge-base container and its entries.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace ap {

// zlib's CRC-32, which is this CRC and reads several bytes a step: the container is summed
// twice at every load (the whole body, then each entry), and a table walked byte by byte
// was a third of a load's instructions. Sums may be taken in pieces of any size.
class Crc32 {
 public:
  void Update(const void* data, std::size_t size) {
    crc_ = crc32_z(crc_, static_cast<const Bytef*>(data), size);
  }
  std::uint32_t Value() const { return static_cast<std::uint32_t>(crc_); }

 private:
  uLong crc_ = 0;  // zlib's sum of no bytes
};

inline std::uint32_t Crc32Of(const void* data, std::size_t size) {
  Crc32 crc;
  crc.Update(data, size);
  return crc.Value();
}

}  // namespace ap
