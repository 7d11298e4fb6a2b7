// The ICAP service's settings (the "pelmix.*" directives of c-icap's configuration) and
// the pure decisions made from them before a byte of the body is read: which responses are
// judged and which hosts the lists settle.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix::icap {

// A page's body judged at most this many decoded bytes (the rest passes unjudged).
inline constexpr std::size_t kDefaultScanBytes = 2u << 20;
inline constexpr std::size_t kMaxScanBytes = 64u << 20;
// Raw body bytes held before the verdict. Squid 5.7 sends a service about 64 KB of a body
// and no more until the service starts answering, so a verdict cannot wait for more there.
inline constexpr std::size_t kDefaultHoldBytes = 60u << 10;
// Hosts in the allow and deny lists together.
inline constexpr std::size_t kMaxListedHosts = 10000;

enum class Action { kBlock, kTag };

struct Settings {
  std::string module;         // libpelmix.so
  std::string knowledgeBase;  // the .kb file
  Action action = Action::kBlock;
  bool failClosed = false;  // a response that cannot be judged is blocked, not passed
  std::size_t scanBytes = kDefaultScanBytes;
  std::size_t holdBytes = kDefaultHoldBytes;
  int level = 2;
  int reloadSeconds = 5;  // how often the knowledge base file is checked for a new one
  std::vector<std::string> allowHosts;  // never judged
  std::vector<std::string> denyHosts;   // always blocked
};

// Applies one directive (its name without "pelmix." and its words); the error says what is
// wrong, empty when it was taken.
std::string ApplySetting(Settings& settings, std::string_view name,
                         const std::vector<std::string>& words);

// Whether a response of this Content-Type is a page the engine judges: text/html or
// application/xhtml+xml, parameters and letter case aside.
bool IsJudgedType(std::string_view contentType);

// Whether `host` (ASCII, any case) is one of `hosts` or below one of them: "example.com"
// lists "www.example.com" too.
bool HostListed(std::string_view host, const std::vector<std::string>& hosts);

// The host of an absolute http(s) URL, lower case, without port or user; empty when none.
std::string HostOf(std::string_view url);

}  // namespace pelmix::icap
