// A verdict as the value of a header field that mail and web hosts add (X-Pelmix-Verdict):
// printable ASCII only, so that nothing a page or a message put into the target can end the
// field, start another one or fake a parameter.
#pragma once

#include <cstddef>
#include <string>

#include "tools/hostkit/judging.h"

namespace pelmix::hostkit {

// A target longer than this is cut in the header (the knowledge base's names are short).
inline constexpr std::size_t kMaxTargetBytes = 256;

// `text` as printable ASCII with other bytes and ';', '%' and '"' written %XX (a blank stays),
// at most `limit` bytes of input.
std::string HeaderSafe(const std::string& text, std::size_t limit);

// "clean" or "phishing; weight=W; target=T": W with six decimals, T header-safe and cut at
// kMaxTargetBytes.
std::string VerdictValue(const Judgement& judgement);

}  // namespace pelmix::hostkit
