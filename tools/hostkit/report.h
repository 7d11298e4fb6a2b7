// One explained verdict as a self-contained HTML page: the verdict and its target, a bar
// chart of the reasons' effects (inline SVG), the evidence with the text around each matched
// word, the hosts in a table, and the knowledge base's stamp. Nothing of the judged input is
// rendered: every byte of it is escaped text. The page has no script and loads nothing, and
// its Content-Security-Policy forbids both, should a browser ever be handed anything else.
#pragma once

#include <string>

#include "tools/hostkit/judging.h"

namespace pelmix::hostkit {

struct ReportInput {
  std::string name;  // the file judged, as the user named it
  std::string url;   // the page's URL; empty for a message or a page without one
  bool mail = false;
  const Judgement* judgement = nullptr;  // with reasons and evidence
};

std::string ReportHtml(const ReportInput& input);

// `text` with &, <, >, " and ' written as character references, and every byte that is not
// printable ASCII or valid UTF-8 written as U+FFFD, so that it is shown as the text it is.
std::string EscapeHtml(std::string_view text);

}  // namespace pelmix::hostkit
