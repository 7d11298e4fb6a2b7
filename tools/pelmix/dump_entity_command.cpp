// pelmix dump entity NAME: what a character reference (the bytes between '&' and ';')
// decodes to.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

#include "engine/html/entities.h"
#include "tools/hostkit/json_lines.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

// Copies NAME into a buffer the decoder can write its result over, then prints the first count
// bytes of that buffer as the decoded text.
int RunDumpEntity(const std::vector<std::string>& args, const GlobalOptions&) {
  if (args.size() != 1) return UsageError("dump entity needs exactly one NAME");
  std::string buffer = args[0];
  std::size_t count = buffer.size();
  // Grows the buffer to at least kMaxDecodedReferenceBytes so the decoded bytes fit even when NAME
  // is shorter: "amp" is 3 bytes, but the buffer gets max(3, kMaxDecodedReferenceBytes).
  buffer.resize(std::max(count, html::kMaxDecodedReferenceBytes));
  if (html::decodeReference(buffer.data(), count)) {
    JsonLine()
        .Bool("ok", true)
        .Bytes("data", std::string_view(buffer.data(), count))
        .Write(std::cout);
  } else {
    // A name the decoder does not know prints {"ok":false} and still exits kExitOk.
    JsonLine().Bool("ok", false).Write(std::cout);
  }
  return kExitOk;
}

}  // namespace

PELMIX_COMMAND({"dump entity", "NAME",
                "decode the character reference &NAME; (NAME as in &amp; or &#233;)",
                RunDumpEntity})

}  // namespace pelmix::cli
