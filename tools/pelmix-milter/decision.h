// What the milter does with a judged message: the X-Pelmix-Verdict it adds and the answer to
// the MTA. Kept apart from libmilter so that every case can be tested as a plain function.
#pragma once

#include <string>

#include "tools/hostkit/judging.h"
#include "tools/hostkit/verdict_header.h"
#include "tools/pelmix-milter/options.h"

namespace pelmix::milter {

using hostkit::HeaderSafe;
using hostkit::kMaxTargetBytes;
using hostkit::VerdictValue;

// X-Pelmix-Reasons holds whole reasons up to this many bytes.
inline constexpr std::size_t kMaxReasonsBytes = 400;

enum class Reply {
  kAccept,    // after the header changes (and the quarantine, when asked)
  kReject,    // 550 5.7.1
  kTempfail,  // 451 4.7.1
};

struct Decision {
  Reply reply = Reply::kAccept;
  // The value of the X-Pelmix-Verdict added; incoming ones are removed whenever it is added.
  std::string header;
  // The value of the X-Pelmix-Reasons added beside it; empty for none. Incoming ones are
  // removed whenever the verdict header is added, whether or not this one is.
  std::string reasonsHeader;
  bool quarantine = false;
  std::string reason;   // why: the quarantine reason and the log line, one line of ASCII
  bool judged = false;  // false when the engine gave no verdict on the message
};

// `cut`: bytes past --max-message were not judged. A phishing verdict on the bytes that were
// judged stands; a clean one does not speak for the rest, so the message is "unchecked".
Decision Decide(const hostkit::Judgement& judgement, bool cut, const Options& options);

// "FEATURE EFFECT, FEATURE EFFECT, ...": the judgement's reasons in their order, each name
// header-safe, whole reasons up to kMaxReasonsBytes; empty when it has none.
std::string ReasonsValue(const hostkit::Judgement& judgement);

inline constexpr char kRejectCode[] = "550";
inline constexpr char kRejectStatus[] = "5.7.1";
inline constexpr char kRejectText[] = "Message refused: it was judged to be phishing";
inline constexpr char kTempfailCode[] = "451";
inline constexpr char kTempfailStatus[] = "4.7.1";
inline constexpr char kTempfailText[] = "Message could not be checked, please try again later";

}  // namespace pelmix::milter
