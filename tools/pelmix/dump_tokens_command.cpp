// pelmix dump tokens: every call the HTML tokenizer makes on a handler that wants everything.
#include <iostream>
#include <string_view>

#include "engine/html/tokenizer.h"
#include "tools/hostkit/json_lines.h"
#include "tools/pelmix/command.h"
#include "tools/pelmix/dump_input.h"

namespace pelmix::cli {
namespace {

// Not derived from any base: the tokenizer takes the handler as a template argument and calls
// these members by name.
class DumpTokensHandler {
 public:
  // All comments go to the one sink, so the lines of two comments are told apart only by the
  // "comment_end" between them.
  class CommentSink {
   public:
    void text(const char* data, std::size_t n) {
      JsonLine().Text("ev", "comment").Bytes("data", std::string_view(data, n)).Write(std::cout);
    }
    void end() { JsonLine().Text("ev", "comment_end").Write(std::cout); }
  };

  void text(const char* data, std::size_t n) {
    JsonLine().Text("ev", "text").Bytes("data", std::string_view(data, n)).Write(std::cout);
  }
  // Both openElement and startTagEnd answer true on every call after printing.
  bool openElement(std::string_view name) {
    JsonLine().Text("ev", "open").Bytes("name", name).Write(std::cout);
    return true;
  }
  bool startTagEnd() {
    JsonLine().Text("ev", "tagend").Write(std::cout);
    return true;
  }
  void closeElement(std::string_view name) {
    JsonLine().Text("ev", "close").Bytes("name", name).Write(std::cout);
  }
  // Answers kAttrCollect for every attribute, so each value reaches attributeValue and is printed
  // there.
  int attributeName(std::string_view name) {
    JsonLine().Text("ev", "attr").Bytes("name", name).Write(std::cout);
    return html::kAttrCollect;
  }
  void attributeValue(std::string_view value) {
    JsonLine().Text("ev", "value").Bytes("data", value).Write(std::cout);
  }
  void attributeChar(char) {}  // every attribute is collected
  CommentSink* commentSink() { return &comments_; }
  void scriptText(const char* data, std::size_t n) {
    JsonLine().Text("ev", "script").Bytes("data", std::string_view(data, n)).Write(std::cout);
  }

 private:
  CommentSink comments_;
};

// The finish step is empty: no call follows the last chunk, so the last line printed is the last
// event the tokenizer made while fed.
int RunDumpTokens(const std::vector<std::string>& args, const GlobalOptions&) {
  DumpTokensHandler handler;
  html::FastParserMachine<char, DumpTokensHandler> tokenizer(handler);
  return RunDumpOverInput(
      "dump tokens", args,
      [&](std::string_view chunk) { tokenizer.feed(chunk.data(), chunk.size()); }, [] {});
}

}  // namespace

PELMIX_COMMAND({"dump tokens", "[--chunk N] FILE|-",
                "print the HTML tokenizer's events as JSON Lines", RunDumpTokens})

}  // namespace pelmix::cli
