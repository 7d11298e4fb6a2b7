/*
 * Turns an engine judgement into the milter's answer: the verdict and reasons header values, the
 * SMTP reply, quarantine and a one-line log reason. Decide checks three cases in order. An engine
 * error yields a tempfail or an "unchecked" header, as onError says. A judged phishing message is
 * handled as the action says. A clean message that was cut becomes "unchecked; reason=too-large".
 */
#include "tools/pelmix-milter/decision.h"

#include <cstdio>

namespace pelmix::milter {

std::string ReasonsValue(const hostkit::Judgement& judgement) {
  std::string value;
  if (!judgement.reasons) return value;
  for (const hostkit::Reason& reason : *judgement.reasons) {
    char effect[32];
    // Signed with four decimals, so an effect of 0.5 is written "+0.5000".
    std::snprintf(effect, sizeof effect, "%+.4f", reason.effect);
    const std::string one = HeaderSafe(reason.name, kMaxReasonsBytes) + " " + effect;
    // The two separator bytes are counted even for the first reason. The loop stops at the first
    // reason that does not fit, so the reasons kept are whole and in order, and no later, shorter
    // one is tried.
    if (value.size() + 2 + one.size() > kMaxReasonsBytes) break;
    value += (value.empty() ? "" : ", ") + one;
  }
  return value;
}

Decision Decide(const hostkit::Judgement& judgement, bool cut, const Options& options) {
  Decision d;
  if (!judgement.error.empty()) {
    // rfind with position 0 acts as a prefix test.
    const bool unreadable = judgement.error.rfind("unreadable message", 0) == 0;
    d.reason = "not judged: " + HeaderSafe(judgement.error, 512);
    if (options.onError == OnError::kTempfail) {
      d.reply = Reply::kTempfail;
    } else {
      d.header = std::string("unchecked; reason=") + (unreadable ? "unreadable" : "engine-error");
    }
    return d;
  }
  d.judged = true;
  d.header = VerdictValue(judgement);
  if (options.reasons) d.reasonsHeader = ReasonsValue(judgement);
  if (judgement.phishing) {
    // The log reason quotes the verdict header from its weight= field to the end.
    d.reason = "phishing, " + d.header.substr(d.header.find("weight="));
    if (cut) d.reason += ", judged on its first " + std::to_string(options.maxMessage) + " bytes";
    if (options.action == Action::kReject) {
      d.reply = Reply::kReject;
      // A rejected message gets no header changes, since Answer returns before making any.
      d.header.clear();
      d.reasonsHeader.clear();
    } else if (options.action == Action::kQuarantine) {
      d.quarantine = true;
    }
  } else if (cut) {
    // A clean verdict on part of the message does not count as a verdict on the whole of it.
    d.judged = false;
    d.header = "unchecked; reason=too-large";
    d.reasonsHeader.clear();
    d.reason = "larger than max-message (" + std::to_string(options.maxMessage) +
               " bytes): the rest was not judged";
  }
  return d;
}

}  // namespace pelmix::milter
