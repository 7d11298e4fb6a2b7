// Text output's escapes: every control byte and the backslash, nothing else.
#include "tools/hostkit/text_escape.h"

#include <gtest/gtest.h>

namespace pelmix::hostkit {
namespace {

TEST(EscapeForText, ControlBytesAndBackslashesOnly) {
  EXPECT_EQ(EscapeForText("plain name.html"), "plain name.html");
  EXPECT_EQ(EscapeForText("a.html: clean\nb.html"), "a.html: clean\\nb.html");
  EXPECT_EQ(EscapeForText("\r\t\\"), "\\r\\t\\\\");
  EXPECT_EQ(EscapeForText(std::string("\x00\x1b\x7f", 3)), "\\x00\\x1b\\x7f");
  // UTF-8 and stray high bytes are left alone.
  EXPECT_EQ(EscapeForText("cr\xC3\xA9"
                          "dit \xE9"),
            "cr\xC3\xA9"
            "dit \xE9");
  // A backslash written by the escape cannot be told from one in the name but by its own
  // escape: "\\n" in a name stays apart from a newline.
  EXPECT_NE(EscapeForText("\\n"), EscapeForText("\n"));
}

}  // namespace
}  // namespace pelmix::hostkit
