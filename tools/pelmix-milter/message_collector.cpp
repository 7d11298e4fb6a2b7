/*
 * Rebuilds a message from the MTA's callbacks into a MessageBuffer, writing each CRLF as LF. Calls
 * go Header any number of times, then EndOfHeaders or the first Body, then Body chunks, then
 * Finish. A CR that ends one piece is held in a flag until the next bytes show whether an LF
 * follows. For body chunks the flag is bodyCr_, which carries a CRLF split across two chunks. The
 * counts of X-Pelmix header fields are used later to remove every incoming one.
 */
#include "tools/pelmix-milter/message_collector.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pelmix::milter {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  // Header names are compared ASCII case-insensitively, so "x-pelmix-verdict" is counted too.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

MessageCollector::MessageCollector(std::size_t maxBytes) : message_(maxBytes) {
  message_.index = 1;
}

void MessageCollector::Header(std::string_view name, std::string_view value) {
  // Counting comes before the inBody_ return, so the count matches every field the MTA reported,
  // even late ones.
  if (SameName(name, kVerdictHeader)) ++verdictHeaders_;
  if (SameName(name, kReasonsHeader)) ++reasonsHeaders_;
  if (inBody_) return;  // a field after the body began cannot belong to the header
  Keep(name);
  Keep(": ");
  bool cr = false;
  // A local flag is used because a header value ends with its field: a CR left at its end has no
  // LF to pair with and is written back.
  KeepLines(value, cr);
  if (cr) Keep("\r");
  Keep("\n");
}

void MessageCollector::EndOfHeaders() {
  // A second call, or a Body call after the blank line was written, adds no further blank line.
  if (inBody_) return;
  inBody_ = true;
  Keep("\n");
}

void MessageCollector::Body(std::string_view chunk) {
  EndOfHeaders();
  KeepLines(chunk, bodyCr_);
}

void MessageCollector::Finish() {
  // A CR still held when the message ends had no LF after it, so it is written back.
  if (bodyCr_) Keep("\r");
  bodyCr_ = false;
}

void MessageCollector::KeepLines(std::string_view bytes, bool& pendingCr) {
  if (bytes.empty()) return;
  if (pendingCr) {
    pendingCr = false;
    // A held CR is dropped when this piece starts with LF, so chunks "a\r" and "\nb" give "a\nb".
    // Before any other byte the CR is written back.
    if (bytes.front() != '\n') Keep("\r");
  }
  std::size_t start = 0;
  for (std::size_t cr = bytes.find('\r'); cr != std::string_view::npos;
       cr = bytes.find('\r', cr + 1)) {
    if (cr + 1 == bytes.size()) {
      Keep(bytes.substr(start, cr - start));
      pendingCr = true;
      return;
    }
    // For a CR followed by LF, the CR is skipped by starting the next piece at the LF. A lone CR
    // inside the bytes stays in the text.
    if (bytes[cr + 1] == '\n') {
      Keep(bytes.substr(start, cr - start));
      start = cr + 1;
    }
  }
  Keep(bytes.substr(start));
}

void MessageCollector::Keep(std::string_view bytes) { message_.Take(bytes); }

}  // namespace pelmix::milter
