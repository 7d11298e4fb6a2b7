/*
 * Writes each line to stderr under one mutex, after the program name held in a function-local
 * static, and flushes it before the next call can write.
 */
#include "tools/servekit/log.h"

#include <cstdio>
#include <mutex>

namespace pelmix::servekit {
namespace {

std::string& Name() {
  static std::string name = "pelmix";
  return name;
}

}  // namespace

void SetLogName(std::string name) { Name() = std::move(name); }

void Log(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stderr, "%s: %s\n", Name().c_str(), line.c_str());
  std::fflush(stderr);
}

}  // namespace pelmix::servekit
