/*
 * Builds a self-contained HTML report for one judgement. ReportHtml writes the page from top to
 * bottom: a coloured verdict box, a line naming the input and the knowledge-base stamp, then the
 * model's reasons, both as an inline SVG bar chart from Chart and as a table. Next comes the
 * evidence: the items other than words, a table of lexicon words with their context marked by
 * Marked, a host table described by HostKind, and dangerous attachments. Every piece of judged
 * input passes through EscapeHtml before it reaches the page.
 */
#include "tools/hostkit/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/hostkit/json_lines.h"

namespace pelmix::hostkit {
namespace {

// Bars of the reasons' chart.
constexpr int kChartWidth = 720;
// The label column is 300 wide and each bar row is 22 high, with an 8-unit gap between rows.
constexpr int kLabelWidth = 300;
constexpr int kBarHeight = 22;
constexpr int kBarGap = 8;

// An inline stylesheet: the page's Content-Security-Policy forbids every other source, so styles
// cannot come from a file.
constexpr char kStyle[] = R"(
body{font:15px/1.45 system-ui,sans-serif;margin:2em auto;max-width:60em;color:#1d1d1f;padding:0 1em}
h1{font-size:1.2em;margin:0 0 .2em}
.verdict{padding:1em 1.2em;border-radius:6px;color:#fff}
.verdict.phishing{background:#b00020}
.verdict.clean{background:#1b7a3a}
.verdict.error{background:#6b6b6b}
.verdict big{font-size:2em;font-weight:700;letter-spacing:.04em;display:block}
table{border-collapse:collapse;width:100%;margin:.5em 0 1.5em}
th,td{border-bottom:1px solid #ddd;padding:.3em .5em;text-align:left;vertical-align:top}
th{background:#f3f3f3}
td.n{text-align:right;font-variant-numeric:tabular-nums}
code,.q{font-family:ui-monospace,monospace;font-size:.92em;overflow-wrap:anywhere}
mark{background:#ffe58a}
.meta{color:#555;font-size:.9em}
)";

// The formatted number is limited to 47 characters, which is ample for the formats used here.
std::string Number(double value, const char* format) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// `context` escaped, with the first whole or partial place of `word` (ASCII case ignored)
// marked.
std::string Marked(const std::string& context, const std::string& word) {
  // Only the context is lowercased before the search; `word` is searched for exactly as given.
  std::string lower = context;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The whole phrase, else its first word (other words may stand within its gaps).
  std::string sought = word;
  std::size_t at = sought.empty() ? std::string::npos : lower.find(sought);
  if (at == std::string::npos) {
    // For example, the word "log in password" with the context "Please Log in now" is not found
    // whole; its first word "log" is found at offset 7, so the original "Log" is the part marked.
    sought = word.substr(0, word.find(' '));
    at = sought.empty() ? std::string::npos : lower.find(sought);
  }
  // Each of the three pieces is escaped on its own, so the inserted mark tags are the only markup
  // added.
  if (at == std::string::npos) return EscapeHtml(context);
  return EscapeHtml(context.substr(0, at)) + "<mark>" +
         EscapeHtml(context.substr(at, sought.size())) + "</mark>" +
         EscapeHtml(context.substr(at + sought.size()));
}

std::string Chart(const std::vector<Reason>& reasons) {
  double largest = 0;
  for (const Reason& r : reasons) largest = std::max(largest, std::fabs(r.effect));
  // If every effect is zero, or there are no reasons, the scale is set to 1 to avoid dividing by
  // zero.
  if (largest <= 0) largest = 1;
  // Each row takes 30 units plus one extra gap at the bottom. For example, 3 reasons give 98.
  const int height = static_cast<int>(reasons.size()) * (kBarHeight + kBarGap) + kBarGap;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                    std::to_string(kChartWidth) + "\" height=\"" + std::to_string(height) +
                    "\" aria-label=\"the reasons' effects\">";
  int y = kBarGap;
  // The space left for a bar after the label column and 90 units for the number is 330 units.
  const int room = kChartWidth - kLabelWidth - 90;
  for (const Reason& r : reasons) {
    // Bars scale with absolute effect against the largest one. For example, an effect of -0.2 with
    // a largest of 0.4 gives 165 units; any bar is at least 2 units wide so it stays visible.
    const int width =
        std::max(2, static_cast<int>(std::lround(std::fabs(r.effect) / largest * room)));
    // Positive effects are drawn red, and zero and negative effects green.
    const char* colour = r.effect > 0 ? "#b00020" : "#1b7a3a";
    // The labels are right-aligned to end 8 units before the bars, with their baseline 6 units
    // above the row's bottom.
    svg += "<text x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" +
           std::to_string(y + kBarHeight - 6) +
           "\" text-anchor=\"end\" font-family=\"monospace\" font-size=\"13\">" +
           EscapeHtml(r.name) + "</text>";
    svg += "<rect x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y) +
           "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(kBarHeight) +
           "\" fill=\"" + colour + "\"/>";
    svg += "<text x=\"" + std::to_string(kLabelWidth + width + 6) + "\" y=\"" +
           std::to_string(y + kBarHeight - 6) + "\" font-size=\"13\">" + Number(r.effect, "%+.4f") +
           "</text>";
    y += kBarHeight + kBarGap;
  }
  return svg + "</svg>";
}

std::string HostKind(const HostFound& h) {
  // The checks run in priority order, so a bare IP address is described as such even when it is
  // also white or the page's own site.
  if (h.ip) return "bare IP address";
  if (!h.readsAs.empty()) return "reads as " + h.readsAs + ", not its site";
  if (h.white) return "white";
  if (h.own) return "the page's own site";
  if (!h.organisation.empty()) return "a site of " + h.organisation;
  return h.lexemes ? "unknown, its name holds lexicon words" : "unknown";
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  // An extra eighth of the input size is reserved to leave room for entities.
  out.reserve(text.size() + text.size() / 8);
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    const std::size_t length = Utf8Length(text);
    // Whether a sequence is valid is decided by Utf8Length. An invalid sequence is replaced by a
    // single U+FFFD and skipped one byte at a time. Control characters other than tab, newline and
    // carriage return, and DEL, are also replaced, so the page text never carries them.
    if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      text.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The single quote is escaped too, so the output is also safe inside single-quoted attribute
      // values.
      case '\'':
        out += "&#39;";
        break;
      default:
        // A whole multi-byte sequence is copied unchanged.
        out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string ReportHtml(const ReportInput& input) {
  const Judgement& j = *input.judgement;
  // The Content-Security-Policy allows nothing but inline styles, so no script, image or fetch can
  // run from the report even if it contains hostile text.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>pelmix: " +
      EscapeHtml(input.name) + "</title>\n<style>" + kStyle + "</style></head>\n<body>\n";
  // An error takes precedence over the phishing flag for both the box's colour class and its
  // heading.
  const std::string kind = !j.error.empty() ? "error" : j.phishing ? "phishing" : "clean";
  html += "<section class=\"verdict " + kind + "\" id=\"verdict\"><big>" +
          (!j.error.empty() ? std::string("NOT JUDGED")
           : j.phishing     ? "PHISHING"
                            : "CLEAN") +
          "</big>";
  if (!j.error.empty()) {
    html += EscapeHtml(j.error);
  } else {
    html += "weight " + Number(j.weight, "%.6f");
    if (!j.target.empty()) html += " &middot; target <code>" + EscapeHtml(j.target) + "</code>";
  }
  html += "</section>\n<p class=\"meta\">" + std::string(input.mail ? "Message" : "Page") +
          " <code>" + EscapeHtml(input.name) + "</code>";
  if (!input.url.empty()) html += " at <code>" + EscapeHtml(input.url) + "</code>";
  html += " &middot; knowledge base stamp " + std::to_string(j.dbstamp) + "</p>\n";

  // A judgement without reasons that also has no error gets an explanatory paragraph instead of
  // the chart.
  if (j.reasons && !j.reasons->empty()) {
    html +=
        "<h2>Reasons</h2>\n<p>How far each feature moved the model towards this verdict: "
        "its effect is the change of the model's distance from the phishing corner when "
        "the feature takes its neutral value.</p>\n" +
        Chart(*j.reasons) +
        "\n<table><tr><th>feature</th><th>what it means</th><th>value</th><th>effect</th>"
        "</tr>\n";
    for (const Reason& r : *j.reasons) {
      html += "<tr><td><code>" + EscapeHtml(r.name) + "</code></td><td>" + EscapeHtml(r.meaning) +
              "</td><td class=\"n\">" + Number(r.value, "%.9g") + "</td><td class=\"n\">" +
              Number(r.effect, "%+.4f") + "</td></tr>\n";
    }
    html += "</table>\n";
  } else if (j.error.empty()) {
    html +=
        "<h2>Reasons</h2>\n<p>The model did not decide this verdict (a trusted or listed "
        "address): there are no reasons.</p>\n";
  }
  if (j.evidence) {
    const Evidence& e = *j.evidence;
    html += "<h2>Evidence</h2>\n<ul>\n";
    for (const EvidenceItem& item : e.items) {
      // Word items are skipped from this list because the same words appear in the table below.
      if (item.kind == "word") continue;  // the words have their own table
      html += "<li>" + EscapeHtml(item.text) + "</li>\n";
    }
    html += "</ul>\n";
    if (!e.words.empty()) {
      html +=
          "<h3>Words of the lexicon</h3>\n<table><tr><th>word</th><th>weight</th>"
          "<th>names</th><th>where</th><th>times</th><th>the text around it</th></tr>\n";
      for (const WordFound& w : e.words) {
        html += "<tr><td><code>" + EscapeHtml(w.word) + "</code></td><td class=\"n\">" +
                std::to_string(w.weight) + "</td><td>" + EscapeHtml(w.organisation) + "</td><td>" +
                EscapeHtml(w.where) + "</td><td class=\"n\">" + std::to_string(w.count) +
                "</td><td class=\"q\">" + Marked(w.context, w.word) + "</td></tr>\n";
      }
      html += "</table>\n";
    }
    if (!e.hosts.empty()) {
      html +=
          "<h3>Hosts</h3>\n<table><tr><th>host</th><th>as</th><th>link class</th>"
          "<th>owner's class</th><th>what it is</th><th>times</th></tr>\n";
      for (const HostFound& h : e.hosts) {
        html += "<tr><td><code>" + EscapeHtml(h.host) + "</code></td><td>" + EscapeHtml(h.role) +
                "</td><td class=\"n\">" + std::to_string(h.linkClass) + "</td><td>" +
                EscapeHtml(h.orgClass) + "</td><td>" + EscapeHtml(HostKind(h)) +
                "</td><td class=\"n\">" + std::to_string(h.count) + "</td></tr>\n";
      }
      html += "</table>\n";
    }
    if (!e.dangerousAttachments.empty()) {
      html += "<h3>Dangerous attachments</h3>\n<ul>\n";
      for (const std::string& name : e.dangerousAttachments)
        html += "<li><code>" + EscapeHtml(name) + "</code></li>\n";
      html += "</ul>\n";
    }
  }
  html +=
      "<p class=\"meta\">Written by pelmix report. Nothing of the judged input is shown but "
      "as escaped text.</p>\n</body></html>\n";
  return html;
}

}  // namespace pelmix::hostkit
