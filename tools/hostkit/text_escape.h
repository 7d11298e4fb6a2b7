// Text output names files, and a file name may hold any byte but '/' and NUL: a name with a
// newline in it could print a line that reads like another file's verdict. In text output
// every control byte is written as an escape, and so is the backslash, so the escaped text
// reads back to exactly one name:
//   \n \r \t      for LF, CR and TAB
//   \xHH          for the other bytes below 0x20 and for 0x7F
//   \\            for the backslash itself
// Bytes from 0x80 up (UTF-8 or not) pass as they are; JSON output is exact and escapes as JSON.
#pragma once

#include <string>
#include <string_view>

namespace pelmix::hostkit {

std::string EscapeForText(std::string_view text);

}  // namespace pelmix::hostkit
