/*
 * Splits a request target at its first '?', percent-decodes the path and each '&'-separated query
 * pair, and keeps the pairs in their order. Has, Get and WithControl scan those pairs from the
 * front, so with a repeated name the first one wins.
 */
#include "tools/pelmixd/request_target.h"

namespace pelmix::pelmixd {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '%' is decoded only when two hex digits follow it; otherwise the '%' is copied as it
    // stands and the next characters are read as plain ones, so "%4G" stays "%4G".
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // The two digits make one byte: "%2F" gives 2*16+15 = 47, which is '/'.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

bool HasControl(const std::string& text) {
  for (const char c : text) {
    // Cast to unsigned so that bytes from 0x80 up are not read as negative and taken for control
    // bytes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

RequestTarget::RequestTarget(std::string_view target) {
  const std::size_t question = target.find('?');
  path_ = Decode(target.substr(0, question), false);
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // "a=1&&b" or a trailing '&' leaves empty pairs, which are skipped.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // The name ends at the first '=', so the value may hold more '='; a pair without '=' gets an
    // empty value, which Has still finds.
    params_.emplace_back(
        Decode(pair.substr(0, equals), true),
        equals == std::string_view::npos ? std::string{} : Decode(pair.substr(equals + 1), true));
  }
}

bool RequestTarget::Has(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return true;
  }
  return false;
}

std::string RequestTarget::Get(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

const std::string* RequestTarget::WithControl() const {
  for (const auto& [key, value] : params_) {
    if (HasControl(key) || HasControl(value)) return &key;
  }
  return nullptr;
}

}  // namespace pelmix::pelmixd
