/*
 * Writes each control byte and the backslash of a file name as an escape, leaving every other byte
 * as it is, so that each escaped name reads back to exactly one name.
 */
#include "tools/hostkit/text_escape.h"

namespace pelmix::hostkit {

std::string EscapeForText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // Bytes from 0x80 up also fall through to here but are above this range, so they are
        // copied. ESC (0x1B) becomes "\x1b" in lowercase hex.
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace pelmix::hostkit
