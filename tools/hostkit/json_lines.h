// JSON Lines output. Strings are written one of two ways:
// - text (names, targets, subjects, messages): valid UTF-8 stands for itself, so that a JSON
//   reader gets the text back; a byte that is not part of a valid UTF-8 sequence becomes
//   U+FFFD; '"', '\' and control characters are escaped.
// - bytes (the dump commands' data fields, whose exact bytes matter): printable ASCII other
//   than '"' and '\' stands for itself, those two are escaped as \" and \\, and every other
//   byte b is one \u00XX escape, so that each code point below 256 is one byte of the input.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix::hostkit {

// The length of the valid UTF-8 sequence at the start of `s` (not empty), or 0 when it does
// not start with one (a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code point above U+10FFFF).
std::size_t Utf8Length(std::string_view s);

// Appends `bytes` as a quoted JSON string of one code point per byte.
void AppendJsonBytes(std::string& out, std::string_view bytes);
// Appends `text` as a quoted JSON string of its UTF-8 text.
void AppendJsonText(std::string& out, std::string_view text);

// Builds one JSON object line: JsonLine().Text("ev", "text").Bytes("data", d).Write(out).
class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view value);   // UTF-8 text
  JsonLine& Bytes(std::string_view key, std::string_view value);  // one code point per byte
  JsonLine& Int(std::string_view key, std::int64_t value);
  JsonLine& Bool(std::string_view key, bool value);
  JsonLine& Strings(std::string_view key, const std::vector<std::string_view>& values);  // of text
  // `json` written as it is: a number, an array, null ...
  JsonLine& Raw(std::string_view key, std::string_view json);
  // Writes the object and a line feed.
  void Write(std::ostream& out);
  // The object, closed, for nesting in another one.
  std::string Object() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace pelmix::hostkit
