/*
 * Turns a judgement into the value of a verdict header field, percent-writing each byte that could
 * end the field or fake a parameter.
 */
#include "tools/hostkit/verdict_header.h"

#include <algorithm>
#include <cstdio>

namespace pelmix::hostkit {

std::string HeaderSafe(const std::string& text, std::size_t limit) {
  std::string out;
  // The limit counts input bytes, so the output can reach three times the limit when every byte is
  // written as %XX.
  const std::size_t end = std::min(limit, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The blank (0x20) falls outside this range and is kept by the next branch. ';' becomes "%3B",
    // with uppercase hex.
    if (c > 0x20 && c < 0x7f && c != ';' && c != '%' && c != '"') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += ' ';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string VerdictValue(const Judgement& judgement) {
  if (!judgement.phishing) return "clean";
  char weight[32];
  // A weight of 0.5 is written as "0.500000".
  std::snprintf(weight, sizeof weight, "%.6f", judgement.weight);
  return std::string("phishing; weight=") + weight +
         "; target=" + HeaderSafe(judgement.target, kMaxTargetBytes);
}

}  // namespace pelmix::hostkit
