/*
 * Shared by the chunked dump commands: parses the chunk option and one input, feeds every chunk
 * read to the command's sink, then runs the command's finish step, flushes stdout and turns a read
 * error into kExitFailure.
 */
#include "tools/pelmix/dump_input.h"

#include <iostream>

#include "tools/hostkit/chunked_input.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {

int RunDumpOverInput(const std::string& command, const std::vector<std::string>& args,
                     const std::function<void(std::string_view)>& sink,
                     const std::function<void()>& finish) {
  ChunkedInputOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!ParseChunkedInput(args, &options, &rest, &error)) return UsageError(command + ": " + error);
  if (!rest.empty()) return UsageError(command + ": unexpected argument " + rest.front());
  const bool ok = ReadChunks(options, sink, &error);
  // Runs even when reading failed, so what was decoded before the failure is still printed ahead
  // of the error.
  finish();
  std::cout.flush();
  if (!ok) {
    std::cerr << "pelmix: " << command << ": " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace pelmix::cli
