/*
 * Percent-decodes a string view into a new or reused string. Each run between '%' signs is copied
 * whole, and each '%' followed by two hexadecimal digits becomes the byte they encode.
 */
#include "engine/html/percent_decoding.h"

#include <cstdint>

#include "engine/html/char_class.h"

namespace html_decrunch {

std::string percentDecode(std::string_view value) {
  std::string out;
  percentDecode(value, out);
  return out;
}

void percentDecode(std::string_view value, std::string& out) {
  out.clear();
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t percent = value.find('%', i);
    if (percent == std::string_view::npos) break;
    out.append(value, i, percent - i);
    // Two bytes must follow the '%'. In "a%2Fb" they are '2' and 'F', giving 2*16+15 = 47, which
    // is '/', so the result is "a/b".
    if (percent + 2 < value.size()) {
      const int high = html::hexDigitValue(static_cast<std::uint8_t>(value[percent + 1]));
      const int low = html::hexDigitValue(static_cast<std::uint8_t>(value[percent + 2]));
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i = percent + 3;
        continue;
      }
    }
    // Not an escape: the '%' and the byte after it stay as they are.
    const std::size_t keep = percent + 2 <= value.size() ? 2 : 1;
    // A '%' with one byte after it keeps both, so "%%41" stays "%%41" because the second '%' never
    // starts an escape. A '%' at the very end keeps only itself.
    out.append(value, percent, keep);
    i = percent + keep;
  }
  if (i < value.size()) out.append(value, i);
}

}  // namespace html_decrunch
