// pelmix version: the CLI's version and whether the module loads and builds its factory.
#include <iostream>

#include "tools/hostkit/module_host.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

constexpr char kVersion[] = "0.1.0";

// The version line is printed first, so it appears even when the module fails. Every module
// message also goes to stdout.
int RunVersion(const std::vector<std::string>& args, const GlobalOptions& options) {
  if (!args.empty()) return UsageError("version takes no arguments");
  std::cout << "pelmix " << kVersion << "\n";
  // Constructing ModuleHost can throw, and the exception text is reported as a module failure.
  try {
    ModuleHost host(options);
    uvo::Ptr<cf::services::anti_phishing::IAntiPhishingServiceFactory> factory;
    // A negative result means the factory could not be created.
    const uvo::result_t result = host.CreateServiceFactory(&factory);
    if (result < 0) {
      std::cout << "module " << options.modulePath << ": service factory failed, "
                << DescribeResult(result) << "\n";
      return kExitModule;
    }
    std::cout << "module " << options.modulePath << ": ok\n";
  } catch (const std::exception& e) {
    std::cout << "module " << options.modulePath << ": " << e.what() << "\n";
    return kExitModule;
  }
  return kExitOk;
}

}  // namespace

PELMIX_COMMAND({"version", "", "print the version and check that the module loads", RunVersion})

}  // namespace pelmix::cli
