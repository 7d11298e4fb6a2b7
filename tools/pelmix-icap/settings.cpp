/*
 * Turns the service's configuration directives into Settings fields and makes the per-response
 * decisions that follow from them. ApplySetting is called once per directive: it checks each
 * value's form and range and returns an error text, or an empty string when the value was taken.
 * The host lists grow across calls and are stored lower case with trailing dots removed.
 * HostListed normalises the host it is given in the same way, so the two must stay in step. HostOf
 * takes the host out of a URL, and IsJudgedType decides from the Content-Type alone.
 */
#include "tools/pelmix-icap/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pelmix::icap {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// from_chars must consume the whole text, so "2048k" stops at 'k' and fails, as do an empty
// string, a leading '+' or space, and a value that overflows long long.
bool Whole(const std::string& text, long long min, long long max, long long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= min && out <= max;
}

}  // namespace

std::string ApplySetting(Settings& s, std::string_view name,
                         const std::vector<std::string>& words) {
  const std::string key(name);
  // Yields the word only when exactly one was given, so a directive with no word or several words
  // fails the check that uses it.
  const auto one = [&]() -> const std::string* { return words.size() == 1 ? &words[0] : nullptr; };
  long long number = 0;
  if (key == "Module" || key == "KnowledgeBase") {
    // An empty word is refused as well as a wrong word count.
    if (!one() || one()->empty()) return key + " needs one file";
    (key == "Module" ? s.module : s.knowledgeBase) = *one();
  } else if (key == "Action") {
    if (one() && *one() == "block") {
      s.action = Action::kBlock;
    } else if (one() && *one() == "tag") {
      s.action = Action::kTag;
    } else {
      return "Action needs block or tag";
    }
  } else if (key == "OnError") {
    if (one() && (*one() == "open" || *one() == "closed")) {
      // "open" clears the flag rather than leaving it as it was, so the last OnError directive
      // wins.
      s.failClosed = *one() == "closed";
    } else {
      return "OnError needs open or closed";
    }
  } else if (key == "ScanBytes") {
    // The lower bound is 1024 and the upper bound is kMaxScanBytes; the same range holds for
    // HoldBytes below.
    if (!one() || !Whole(*one(), 1024, static_cast<long long>(kMaxScanBytes), number))
      return "ScanBytes needs a whole number from 1024 to " + std::to_string(kMaxScanBytes);
    s.scanBytes = static_cast<std::size_t>(number);
  } else if (key == "HoldBytes") {
    if (!one() || !Whole(*one(), 1024, static_cast<long long>(kMaxScanBytes), number))
      return "HoldBytes needs a whole number from 1024 to " + std::to_string(kMaxScanBytes);
    s.holdBytes = static_cast<std::size_t>(number);
  } else if (key == "Level") {
    if (!one() || !Whole(*one(), 1, 3, number)) return "Level needs 1, 2 or 3";
    s.level = static_cast<int>(number);
  } else if (key == "ReloadSeconds") {
    // Zero is accepted, and the message names it as never reloading.
    if (!one() || !Whole(*one(), 0, 86400, number))
      return "ReloadSeconds needs a whole number from 0 (never) to 86400";
    s.reloadSeconds = static_cast<int>(number);
  } else if (key == "AllowHosts" || key == "DenyHosts") {
    auto& list = key == "AllowHosts" ? s.allowHosts : s.denyHosts;
    for (const std::string& word : words) {
      // The limit counts both lists together and is checked before each word. With 9999 hosts
      // listed and a directive of two words, the first word is added and the second returns the
      // error, so the first one stays.
      if (s.allowHosts.size() + s.denyHosts.size() >= kMaxListedHosts)
        return "more than " + std::to_string(kMaxListedHosts) + " listed hosts";
      std::string host = Lower(word);
      while (!host.empty() && host.back() == '.') host.pop_back();
      // A word made only of dots, or one holding '/', ':' or a space, is refused; this keeps out
      // URLs and host:port forms.
      if (host.empty() || host.find_first_of("/: ") != std::string::npos)
        return key + " takes host names, not \"" + word + "\"";
      list.push_back(std::move(host));
    }
  } else {
    // An unknown name leaves the settings untouched.
    return "unknown setting " + key;
  }
  return {};
}

bool IsJudgedType(std::string_view contentType) {
  // Keeps the media type before any parameter, lower-cased with every space removed: "Text/HTML ;
  // charset=utf-8" becomes "text/html". Without a ';' the whole value is used.
  std::string type = Lower(contentType.substr(0, contentType.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }),
             type.end());
  return type == "text/html" || type == "application/xhtml+xml";
}

bool HostListed(std::string_view host, const std::vector<std::string>& hosts) {
  std::string h = Lower(host);
  while (!h.empty() && h.back() == '.') h.pop_back();
  for (const std::string& listed : hosts) {
    if (h == listed) return true;
    if (h.size() > listed.size() &&
        h.compare(h.size() - listed.size(), listed.size(), listed) == 0 &&
        h[h.size() - listed.size() - 1] == '.')
      return true;
  }
  // An empty list, or an empty host that matches no entry, gives false.
  return false;
}

std::string HostOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  // Any scheme is accepted; text without "://" yields an empty host.
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  // Cutting at the path, query or fragment first means an '@' inside them is never taken for user
  // information.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest = rest.substr(at + 1);
  // A bracketed IPv6 literal keeps its brackets and loses only the port: "[::1]:80" gives "[::1]".
  // With no ']', find gives npos, npos+1 wraps to 0 and the result is empty.
  if (!rest.empty() && rest.front() == '[') return Lower(rest.substr(0, rest.find(']') + 1));
  return Lower(rest.substr(0, rest.find(':')));
}

}  // namespace pelmix::icap
