// Subcommands of the pelmix CLI. Each lives in its own file and registers itself with
// PELMIX_COMMAND; main() only parses the global options and dispatches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/hostkit/exit_codes.h"
#include "tools/hostkit/module_host.h"
#include "tools/hostkit/service_loader.h"

namespace pelmix::cli {

// The CLI is a host app: it speaks hostkit's vocabulary (judgements, JSON lines, loading a
// service, exit codes) without spelling out the namespace in every command.
using namespace ::pelmix::hostkit;

using GlobalOptions = HostOptions;

struct Command {
  std::string name;
  std::string usage;    // arguments after the name, for --help
  std::string summary;  // one line
  std::function<int(const std::vector<std::string>& args, const GlobalOptions& options)> run;
};

// Registers a command; returns true so that it can initialise a static.
bool RegisterCommand(Command command);
const std::vector<Command>& Commands();

// Prints "pelmix: " and the message to stderr; returns kExitUsage.
int UsageError(const std::string& message);

// Loads the module and a service on `kb` (empty: the default knowledge base) for `command`;
// returns kExitOk, or reports the failure as "pelmix COMMAND: ..." and returns its exit code.
int LoadCommandService(const std::string& command, const std::string& kb,
                       const GlobalOptions& options, LoadedService& out);

}  // namespace pelmix::cli

#define PELMIX_CLI_CONCAT_INNER(a, b) a##b
#define PELMIX_CLI_CONCAT(a, b) PELMIX_CLI_CONCAT_INNER(a, b)
#define PELMIX_COMMAND(...)                                              \
  namespace {                                                            \
  [[maybe_unused]] const bool PELMIX_CLI_CONCAT(registered_, __LINE__) = \
      ::pelmix::cli::RegisterCommand(__VA_ARGS__);                       \
  }
