/*
 * Writes JSON strings in two escapings and builds one JSON object at a time in JsonLine. Between
 * calls, text_ is kept open, with no closing brace. Each field method writes its key through Key,
 * which adds the comma separator, and then writes its value. Write closes the object, emits it
 * with a line feed and resets text_ to "{", so the same JsonLine can build the next line.
 */
#include "tools/hostkit/json_lines.h"

namespace pelmix::hostkit {

void AppendJsonBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
  out += '"';
}

std::size_t Utf8Length(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = at(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // The second byte's range narrows here. For E0 and F0 the lower bound rises to reject overlong
    // forms. For ED the upper bound falls to reject surrogates, and for F4 it falls to reject code
    // points above U+10FFFF.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size check comes before bytes past the first are read, so a sequence cut short returns 0
  // instead of reading past the view.
  if (s.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

void AppendJsonText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  out += '"';
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text[0]);
    const std::size_t length = Utf8Length(text);
    // An invalid byte is replaced on its own and the scan resumes at the next byte, so "a", 0xFF,
    // "b" gives a, U+FFFD, b.
    if (length == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20 || b == 0x7F) {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
      out.append(escape, sizeof escape);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
}

void JsonLine::Key(std::string_view key) {
  // text_ holds only "{" until the first key, so a size above 1 means a field comes before and
  // needs a comma.
  if (text_.size() > 1) text_ += ',';
  AppendJsonText(text_, key);
  text_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonText(text_, value);
  return *this;
}

JsonLine& JsonLine::Bytes(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonBytes(text_, value);
  return *this;
}

JsonLine& JsonLine::Int(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
  Key(key);
  text_ += json;
  return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
  Key(key);
  text_.append(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

JsonLine& JsonLine::Strings(std::string_view key, const std::vector<std::string_view>& values) {
  Key(key);
  text_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    AppendJsonText(text_, values[i]);
  }
  text_ += ']';
  return *this;
}

void JsonLine::Write(std::ostream& out) {
  text_.push_back('}');
  text_.push_back('\n');
  out << text_;
  text_.clear();
  text_.push_back('{');
}

}  // namespace pelmix::hostkit
