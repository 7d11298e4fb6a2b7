// What a person can check behind a verdict: the organisations a page or message names and
// where, the hosts it sends its links, forms and resources to (and whether each is that
// organisation's own site, a look-alike or a bare IP address), the words of the lexicon it
// matched with their weights and the text around them, and a message's dangerous
// attachments. Found by a second, in-process pass of the engine over the same bytes, with
// the knowledge base the module judged by; only for hosts that explain a verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class WebCheckerV3Data;

namespace pelmix::mail {
class MessageBuffer;
}

namespace pelmix::hostkit {

class LexiconIndex;

// Words of the lexicon listed, the weightiest first.
inline constexpr std::size_t kMaxEvidenceWords = 12;
// Hosts kept per page or message (the page's own first, then in order of first use).
inline constexpr std::size_t kMaxEvidenceHosts = 32;
// Text kept per place (page text, title, link text ...) to quote around matched words.
inline constexpr std::size_t kMaxQuotedTextBytes = 256 * 1024;
// Bytes quoted on each side of a matched word.
inline constexpr std::size_t kContextBytes = 48;

struct WordFound {
  std::string word;          // as the lexicon writes it, a phrase's words joined by blanks
  int weight = 0;            // the lexicon's weight
  std::string organisation;  // the organisation it names; empty for none
  std::string where;         // "title", "description", "link text", "text", "script", "subject"
  std::string context;       // the text around its first place, as the input has it
  std::uint32_t count = 0;   // matches
};

struct HostFound {
  std::string host;          // as looked up (ASCII form)
  std::string role;          // "page", "link", "form", "resource", "frame", "script"
  std::string organisation;  // the organisation the knowledge base says owns it; empty
  std::string readsAs;       // an organisation its name reads as, when not that one's site
  std::string orgClass;      // the owner's class: "financial", "account" or "other"; empty
  int linkClass = 0;         // 1: an absolute http(s) URL, 2: scheme-relative (//host/...)
  bool white = false;        // on a white domain (and not under a share link)
  bool ip = false;           // a bare IPv4 address
  bool lexemes = false;      // its name holds words of the lexicon (never for a white host)
  bool own = false;          // the page's own site (always false in mail: no page host)
  std::uint32_t count = 0;   // URLs of this host in this role
};

// One piece of evidence in plain words, and what it is about.
struct EvidenceItem {
  std::string kind;     // "host", "organisation", "form", "word", "attachment"
  std::string text;     // the sentence a report shows
  std::string subject;  // the host, organisation, word or file name
};

struct Evidence {
  std::vector<EvidenceItem> items;  // the most telling first
  std::vector<WordFound> words;
  std::vector<HostFound> hosts;
  std::vector<std::string> dangerousAttachments;
};

class EvidenceFinder {
 public:
  // `lexicon` may be null: words are then named by nothing and left out.
  EvidenceFinder(std::shared_ptr<const WebCheckerV3Data> knowledge,
                 std::shared_ptr<const LexiconIndex> lexicon);
  ~EvidenceFinder();

  // A page as it streams: Append its bytes in any chunks, then Finish once.
  class Page {
   public:
    Page(const EvidenceFinder& finder, const std::string& url);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    void Append(std::string_view chunk);
    Evidence Finish();

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

  // A whole message, walked as the mail hosts walk it.
  Evidence OfMessage(const mail::MessageBuffer& message) const;

 private:
  friend class Page;
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace pelmix::hostkit
