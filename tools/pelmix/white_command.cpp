// pelmix white: asks the module, through its exports, whether domains are on the white list.
#include <iostream>

#include "framework/uvo/anti_phishing.h"
#include "tools/hostkit/module_host.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

using cf::services::anti_phishing::IAntiPhishingService;

// Each domain is asked in the order given and gets one tab-separated line. A failed query sets
// exit failure, but the remaining domains are still asked.
int RunWhite(const std::vector<std::string>& args, const GlobalOptions& options) {
  std::string kbPath;
  std::vector<std::string> domains;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kb") {
      if (i + 1 >= args.size()) return UsageError("--kb needs a file");
      kbPath = args[++i];
      // "--kb" followed by an empty string is refused just like a missing value.
      if (kbPath.empty()) return UsageError("--kb needs a file");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError("white: unknown option " + args[i]);
    } else {
      domains.push_back(args[i]);
    }
  }
  if (domains.empty()) return UsageError("white needs at least one domain");
  LoadedService loaded;
  if (const int status = LoadCommandService("white", kbPath, options, loaded); status != kExitOk) {
    return status;
  }
  IAntiPhishingService* service = loaded.service.Get();

  int status = kExitOk;
  for (const std::string& domain : domains) {
    bool white = false;
    // The c_str() pointer stays valid for the whole call because domain outlives it.
    const uvo::result_t asked = service->IsDomainWhite(domain.c_str(), &white);
    if (asked < 0) {
      std::cout << domain << "\terror " << DescribeResult(asked) << "\n";
      status = kExitFailure;
      continue;
    }
    std::cout << domain << '\t' << (white ? "white" : "not white") << "\n";
  }
  return status;
}

}  // namespace

PELMIX_COMMAND({"white", "[--kb FILE] DOMAIN...",
                "ask the module whether each DOMAIN is white (default knowledge base: $PELMIX_KB, "
                "else default.kb of the installation or the build tree)",
                RunWhite})

}  // namespace pelmix::cli
