// pelmix dump mail: what the mail walk hands a mail session, message by message, as JSON Lines:
// the subject, each text part (type, charset, length and first bytes), each attachment and
// image (name, type, size) and each link of the plain-text parts, then the limits and GMime
// warnings the message ran into. An mbox (first line "From ") gives one block per message.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "tools/hostkit/json_lines.h"
#include "tools/mail/message_reader.h"
#include "tools/mail/message_walk.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

// Bytes of a text part shown in its "head".
constexpr std::size_t kHeadBytes = 64;

// Prints each walk callback as one JSON line as it arrives, so the lines of a message fall between
// its "message" line and its "end" or "error" line.
class DumpSink : public mail::MessageSink {
 public:
  void Subject(std::string_view subject, int depth) override {
    JsonLine().Text("ev", "subject").Int("depth", depth).Text("data", subject).Write(std::cout);
  }
  // The line carries the part's full length but only its first kHeadBytes (64) bytes; a 1000-byte
  // part prints length 1000 and a 64-byte head.
  void Text(std::string_view data, const mail::PartInfo& part) override {
    JsonLine line;
    line.Text("ev", "text").Text("type", part.contentType).Int("depth", part.depth);
    // Charset and converted appear only for a part that named a charset.
    if (!part.charset.empty()) line.Text("charset", part.charset).Bool("converted", part.converted);
    line.Int("length", static_cast<std::int64_t>(data.size()))
        .Bytes("head", data.substr(0, kHeadBytes));
    Finish(line, part);
  }
  void Image(std::string_view data, const mail::PartInfo& part) override {
    JsonLine line;
    line.Text("ev", "image").Text("type", part.contentType).Int("depth", part.depth);
    line.Int("size", static_cast<std::int64_t>(data.size()));
    Finish(line, part);
  }
  void Attachment(std::string_view name, std::string_view data,
                  const mail::PartInfo& part) override {
    JsonLine line;
    line.Text("ev", "attachment").Text("name", name).Text("type", part.contentType);
    line.Int("depth", part.depth).Int("size", static_cast<std::int64_t>(data.size()));
    Finish(line, part);
  }
  void Url(std::string_view url) override {
    JsonLine().Text("ev", "url").Text("data", url).Write(std::cout);
  }

 private:
  // Adds "cut" only when the part was cut, so lines of whole parts carry no such key.
  static void Finish(JsonLine& line, const mail::PartInfo& part) {
    if (part.cut) line.Bool("cut", true);
    line.Write(std::cout);
  }
};

// Takes exactly one argument, a path or "-" for stdin; more than one is a usage error.
int RunDumpMail(const std::vector<std::string>& args, const GlobalOptions&) {
  std::string path;
  for (const std::string& arg : args) {
    // Checks size above 1 so a lone "-" is taken as stdin rather than as an option.
    if (arg.size() > 1 && arg[0] == '-') return UsageError("dump mail: unknown option " + arg);
    if (!path.empty()) return UsageError("dump mail takes one input file");
    path = arg;
  }
  if (path.empty()) return UsageError("dump mail needs an input file (or - for stdin)");

  const bool useStdin = path == "-";
  // O_CLOEXEC keeps the descriptor from leaking into any child process.
  const int fd = useStdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "pelmix: " << path << ": " << std::strerror(errno) << "\n";
    return kExitFailure;
  }
  DumpSink sink;
  bool unreadable = false;
  // The callback runs once per message: once for a single message, once for each message of an
  // mbox.
  const mail::ReadResult read = mail::ReadMessages(fd, [&](mail::MessageBuffer& message) {
    JsonLine head;
    head.Text("ev", "message").Int("index", static_cast<std::int64_t>(message.index));
    head.Int("bytes", static_cast<std::int64_t>(message.inputBytes()));
    head.Write(std::cout);
    const mail::WalkReport report = mail::WalkMessage(message, sink);
    JsonLine end;
    // An unreadable message does not stop the run; it is marked and the remaining messages are
    // still walked.
    if (report.readable) {
      end.Text("ev", "end").Int("parts", static_cast<std::int64_t>(report.parts));
      end.Int("links", static_cast<std::int64_t>(report.links));
    } else {
      unreadable = true;
      end.Text("ev", "error").Text("reason", report.error);
    }
    // Limits and warnings are written on both the "end" and the "error" line.
    end.Strings("limits", mail::LimitNames(report.limits))
        .Strings("warnings", mail::WarningNames(report.warnings))
        .Write(std::cout);
  });
  // Standard input is left open; only a file this command opened is closed.
  if (!useStdin) ::close(fd);
  std::cout.flush();
  // A failure while reading the input outranks any unreadable message.
  if (!read.ok) {
    std::cerr << "pelmix: " << path << ": " << read.error << "\n";
    return kExitFailure;
  }
  // Every message being readable is required for kExitOk.
  return unreadable ? kExitFailure : kExitOk;
}

}  // namespace

PELMIX_COMMAND({"dump mail", "FILE|-",
                "print what the MIME walk hands a mail session (subject, texts, attachments, "
                "images, links) as JSON Lines; an mbox gives every message",
                RunDumpMail})

}  // namespace pelmix::cli
