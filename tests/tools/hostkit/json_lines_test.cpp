#include "tools/hostkit/json_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using pelmix::hostkit::AppendJsonBytes;
using pelmix::hostkit::AppendJsonText;
using pelmix::hostkit::JsonLine;

// The quotes in each expected result come from AppendJsonText itself, since this helper adds
// nothing around what it appends.
std::string Text(std::string_view s) {
  std::string out;
  AppendJsonText(out, s);
  return out;
}

// Same as Text, for AppendJsonBytes.
std::string Bytes(std::string_view s) {
  std::string out;
  AppendJsonBytes(out, s);
  return out;
}

TEST(JsonText, KeepsUtf8TextAndEscapesWhatJsonNeeds) {
  EXPECT_EQ(Text("Cr\xC3\xA9"
                 "dit_Mutuel"),
            "\"Cr\xC3\xA9"
            "dit_Mutuel\"");
  // Two-, three- and four-byte sequences at the edges of their ranges.
  EXPECT_EQ(Text("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"),
            "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"");
  EXPECT_EQ(Text("a\"b\\c\n\t\x01\x7F"), "\"a\\\"b\\\\c\\u000a\\u0009\\u0001\\u007f\"");
  // The explicit length of three is needed because a plain literal would end at the NUL, and the
  // byte would never reach the escaper.
  EXPECT_EQ(Text(std::string_view("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(JsonText, EveryByteThatIsNotUtf8BecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(Text("caf\xE9"), "\"caf" + r + "\"");                    // Latin-1
  EXPECT_EQ(Text("\x80x"), "\"" + r + "x\"");                        // stray continuation
  EXPECT_EQ(Text("\xC3"), "\"" + r + "\"");                          // cut short at the end
  EXPECT_EQ(Text("\xE2\x82x"), "\"" + r + r + "x\"");                // cut short inside
  EXPECT_EQ(Text("\xC0\xAF"), "\"" + r + r + "\"");                  // overlong '/'
  EXPECT_EQ(Text("\xE0\x80\xAF"), "\"" + r + r + r + "\"");          // overlong, three bytes
  EXPECT_EQ(Text("\xED\xA0\x80"), "\"" + r + r + r + "\"");          // a surrogate
  EXPECT_EQ(Text("\xF4\x90\x80\x80"), "\"" + r + r + r + r + "\"");  // above U+10FFFF
  EXPECT_EQ(Text("\xFF\xFE"), "\"" + r + r + "\"");
}

TEST(JsonBytes, OneCodePointPerByte) {
  EXPECT_EQ(Bytes("Cr\xC3\xA9"
                  "d\"\\"),
            "\"Cr\\u00c3\\u00a9d\\\"\\\\\"");
  EXPECT_EQ(Bytes(std::string_view("\0\x7F\xFF", 3)), "\"\\u0000\\u007f\\u00ff\"");
}

TEST(JsonLine, TextAndByteFieldsSideBySide) {
  std::ostringstream out;
  JsonLine().Text("file", "pag\xC3\xA9.html").Bytes("data", "\xC3\xA9").Int("n", -3).Write(out);
  EXPECT_EQ(out.str(), "{\"file\":\"pag\xC3\xA9.html\",\"data\":\"\\u00c3\\u00a9\",\"n\":-3}\n");
}

}  // namespace
