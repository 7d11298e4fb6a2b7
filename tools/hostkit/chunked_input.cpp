/*
 * Turns a dump tool's arguments into a chunk size and an input path, then streams that input to a
 * callback in chunks of exactly that size, with only the last chunk shorter. ParseChunkedInput
 * fills the options that ReadChunks consumes. ReadChunks reads with plain read calls into a
 * per-thread buffer that is reused from call to call and only ever grows.
 */
#include "tools/hostkit/chunked_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pelmix::hostkit {

bool ParseChunkedInput(const std::vector<std::string>& args, ChunkedInputOptions* options,
                       std::vector<std::string>* rest, std::string* error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The argument after --chunk is always taken as its value, even when it starts with a dash.
    if (args[i] == "--chunk") {
      if (i + 1 >= args.size()) {
        *error = "--chunk needs a size";
        return false;
      }
      const std::string& value = args[++i];
      std::size_t size = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
      // from_chars on an unsigned type takes no sign. The pointer check rejects trailing text:
      // "4k" parses 4 but stops short of the end. Out-of-range values set ec. Zero is refused, and
      // so is anything above kMaxChunk.
      if (ec != std::errc() || ptr != value.data() + value.size() || size == 0 ||
          size > kMaxChunk) {
        *error = "--chunk needs a size from 1 to " + std::to_string(kMaxChunk) + ": " + value;
        return false;
      }
      options->chunk = size;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      rest->push_back(args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.empty()) {
    *error = "an input file (or - for stdin) is needed";
    return false;
  }
  // The last positional argument is the input. Earlier ones go to `rest` after the flags, so for
  // "a --x b" the path is "b" and rest is {"--x", "a"}.
  options->path = positional.back();
  positional.pop_back();
  rest->insert(rest->end(), positional.begin(), positional.end());
  return true;
}

bool ReadChunks(const ChunkedInputOptions& options,
                const std::function<void(std::string_view)>& sink, std::string* error) {
  const bool useStdin = options.path == "-";
  const int fd = useStdin ? STDIN_FILENO : ::open(options.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = options.path + ": " + std::strerror(errno);
    return false;
  }
  // One buffer per thread, kept from input to input: a run over thousands of small pages
  // allocates it once, and reads go straight into it, not through a stdio buffer first.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t capacity = 0;
  // The buffer only grows: a later, smaller chunk size reuses the larger buffer.
  if (capacity < options.chunk) {
    // The bytes are left uninitialised; only the n bytes actually read are ever handed to the
    // sink.
    buffer = std::make_unique_for_overwrite<char[]>(options.chunk);
    capacity = options.chunk;
  }
  bool ok = true;
  for (bool end = false; !end;) {
    // Each chunk is whole but the last, however the reads fall.
    std::size_t n = 0;
    // The inner loop keeps reading until the chunk is full. A pipe that delivers 100 bytes at a
    // time still yields whole 4096-byte chunks.
    while (n < options.chunk) {
      const ssize_t got = ::read(fd, buffer.get() + n, options.chunk - n);
      // A read interrupted by a signal is retried rather than treated as an error.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *error = options.path + ": read error: " + std::strerror(errno);
        ok = false;
      }
      // Zero means end of input. An error also ends the loop, and because ok is then false, bytes
      // already gathered into that chunk are dropped.
      if (got <= 0) {
        end = true;
        break;
      }
      n += static_cast<std::size_t>(got);
    }
    // An empty tail is not sent. When the input size is an exact multiple of the chunk, the final
    // pass reads nothing; an empty input calls the sink never.
    if (n > 0 && ok) sink(std::string_view(buffer.get(), n));
  }
  // Standard input is left open for the caller.
  if (!useStdin) ::close(fd);
  return ok;
}

}  // namespace pelmix::hostkit
