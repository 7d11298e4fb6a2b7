/*
 * Explains a verdict by running the engine's web or mail checker over the same bytes a second
 * time. An observer counts every lexicon match by lexicon line, while a decrunch pipeline collects
 * the texts by place and the URLs by role. Once the input ends, the URLs' hosts are looked up into
 * a table, the matched words are ranked and located in the collected texts, and Compose turns all
 * of it into sentences. For a page, Page::State keeps these objects alive across Append calls
 * until Finish. For mail, OfMessage builds them per call and walks the message through
 * EvidenceSink. Shared holds the knowledge base and lexicon index that all of them read.
 */
#include "tools/hostkit/evidence.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "engine/checkers/cached_white_domains.h"
#include "engine/checkers/mail_checker_v3.h"
#include "engine/checkers/web_checker_v3.h"
#include "engine/features/text_sinks.h"
#include "engine/features/url_record.h"
#include "engine/html/decrunch.h"
#include "engine/kb/web_checker_v3_data.h"
#include "tools/hostkit/lexicon_index.h"
#include "tools/mail/message_walk.h"

namespace pelmix::hostkit {
namespace {

// The places text is quoted from, in the order a match is looked for.
enum Place : std::size_t { kTitle, kSubject, kDescription, kLinkText, kText, kScript, kPlaces };
// Indexed by Place, so the names must stay in the enum's order.
constexpr std::array<const char*, kPlaces> kPlaceNames = {"title",     "subject", "description",
                                                          "link text", "text",    "script"};

// The verdict's clock only draws loud verdicts, which no evidence depends on.
std::uint64_t NoClock() { return 0; }

// Bytes of 0x80 and above count as word bytes, so a match that touches a non-ASCII letter is not a
// whole word.
bool IsWordByte(unsigned char c) { return c >= 0x80 || std::isalnum(c) != 0; }

// `text` around [at, at + length): whole UTF-8 characters, each run of white space as one blank.
std::string Around(std::string_view text, std::size_t at, std::size_t length) {
  // The window reaches kContextBytes on each side: at = 100 and length = 5 give [52, 153), clamped
  // to the text. The two loops that follow widen it past UTF-8 continuation bytes (10xxxxxx) so
  // that no character is cut.
  std::size_t begin = at > kContextBytes ? at - kContextBytes : 0;
  std::size_t end = std::min(text.size(), at + length + kContextBytes);
  while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  std::string out;
  bool blank = false;
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      // The flag is set only once something has been output, so leading white space is dropped.
      // Trailing white space is dropped too, because a blank is written only before a following
      // character.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  return out;
}

// Where `word` (lower case) first stands as a whole word in `text`, ASCII letters compared
// without case; the first place it stands at all when never whole; npos when nowhere.
std::size_t FindWord(std::string_view text, std::string_view word) {
  // Only the text is lowered, so `word` must already be lower case. For "bank" in "banking bank",
  // offset 0 matches but is followed by 'i', so first = 0; offset 8 is whole and is returned.
  if (word.empty() || text.size() < word.size()) return std::string_view::npos;
  std::size_t first = std::string_view::npos;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                  static_cast<unsigned char>(word[k]))
      ++k;
    if (k < word.size()) continue;
    const bool whole =
        (i == 0 || !IsWordByte(static_cast<unsigned char>(text[i - 1]))) &&
        (i + k == text.size() || !IsWordByte(static_cast<unsigned char>(text[i + k])));
    if (whole) return i;
    if (first == std::string_view::npos) first = i;
  }
  return first;
}

// "log(1)in(3)password" as a person reads it: "log in password".
std::string Readable(std::string_view lexiconText) {
  // The text inside each pair of parentheses is dropped and the whole gap becomes one blank.
  std::string out;
  bool inGap = false;
  for (const char c : lexiconText) {
    if (c == '(') {
      inGap = true;
      out += ' ';
    } else if (c == ')') {
      inGap = false;
    } else if (!inGap) {
      out += c;
    }
  }
  return out;
}

// Appends to a text kept for quoting, up to its cap.
void Keep(std::string& place, const char* data, std::size_t n) {
  // Once a place reaches its cap, any further text for it is silently lost.
  if (place.size() < kMaxQuotedTextBytes)
    place.append(data, std::min(n, kMaxQuotedTextBytes - place.size()));
}

// Counts every lexicon match the extractor hears, by lexicon line.
class WordCounter final : public html_features::LexemeObserverI {
 public:
  WordCounter(const html_features::LexemeDB& db, const LexiconIndex* index)
      : db_(db), index_(index) {}
  void lexeme(const lex::LexemeStats& stats) override {
    // Without an index nothing is counted, so the word list comes out empty.
    if (index_ != nullptr) Count(index_->TermLine(db_.TermOfStats(&stats)), stats);
  }
  void phrase(const html_features::LexemeDB::Phrase& p) override {
    if (index_ != nullptr) Count(index_->PhraseLine(LexiconIndex::PhraseIndex(db_, p)), p.stats);
  }
  struct Hit {
    lex::LexemeStats stats;
    std::uint32_t count = 0;
  };
  std::map<std::size_t, Hit> hits;  // by line

 private:
  void Count(std::size_t line, const lex::LexemeStats& stats) {
    if (line == 0) return;
    Hit& hit = hits[line];
    // The stats are replaced by the latest match's stats, while the count adds up every match.
    hit.stats = stats;
    ++hit.count;
  }
  const html_features::LexemeDB& db_;
  const LexiconIndex* index_;
};

struct Link {
  std::string url;
  // Always points at a string literal, so it needs no owner.
  const char* role;
};

// Takes what a decrunch pipeline hands the page analysis: the texts, for quoting, and the
// URLs with the role each plays.
class Collector final : public html::Decrunch::Handler {
 public:
  // Routes the text of one kind of element into one place's buffer.
  class Sink final : public html::Decrunch::TextHandler {
   public:
    Sink(Collector& owner, Place place) : owner_(owner), place_(place) {}
    void text(const char* data, std::size_t n) override { Keep(owner_.texts[place_], data, n); }
    // A blank at each break and at the end keeps neighbouring texts apart, which FindWord relies
    // on to see word boundaries.
    void breakText() override { Keep(owner_.texts[place_], " ", 1); }
    void end() override { Keep(owner_.texts[place_], " ", 1); }

   private:
    Collector& owner_;
    Place place_;
  };
  // Swallows text that is never quoted; it serves the comment sink.
  class Drop final : public html::Decrunch::TextHandler {
   public:
    void text(const char*, std::size_t) override {}
    void breakText() override {}
    void end() override {}
  };

  // Text outside any special sink goes to the page text.
  void text(const char* data, std::size_t n) override { Keep(texts[kText], data, n); }
  void breakText() override { Keep(texts[kText], " ", 1); }
  void end() override {}
  // Only form actions, areas and frames get roles of their own; every other URL kind counts as a
  // resource.
  void url(std::string_view value, html::UrlKind kind) override {
    switch (kind) {
      case html::kUrlFormAction:
        AddLink(value, "form");
        break;
      case html::kUrlArea:
        AddLink(value, "link");
        break;
      case html::kUrlIframe:
      case html::kUrlFrame:
        AddLink(value, "frame");
        break;
      default:
        AddLink(value, "resource");
        break;
    }
  }
  void scriptUrl(std::string_view text) override {
    if (links.size() < kMaxLinks) links.push_back({"http://" + std::string(text), "script"});
  }
  TextHandler* commentSink() override { return &drop_; }
  TextHandler* titleSink() override { return &title_; }
  TextHandler* descriptionSink() override { return &description_; }
  TextHandler* selectSink() override { return &select_; }
  // Records the value of the anchor's first attribute, as handler.first() returns it, as a link.
  // The anchor's inner text is then quoted as link text.
  TextHandler* anchorSink(const html_decrunch::HtmlHandler& handler) override {
    AddLink(handler.first().value, "link");
    return &linkText_;
  }
  TextHandler* scriptSink(const html_decrunch::HtmlHandler&) override { return &script_; }
  void input(const html_decrunch::HtmlHandler&) override {}
  void beginNested() override {}
  void endNested() override {}

  void AddLink(std::string_view url, const char* role) {
    // URLs beyond kMaxLinks are dropped.
    if (links.size() < kMaxLinks) links.push_back({std::string(url), role});
  }

  // URLs kept per page: past this many the hosts table has long been full.
  static constexpr std::size_t kMaxLinks = 4096;
  std::array<std::string, kPlaces> texts;
  std::vector<Link> links;

 private:
  Sink title_{*this, kTitle};
  Sink description_{*this, kDescription};
  Sink linkText_{*this, kLinkText};
  // Text of a select element is filed with the page text.
  Sink select_{*this, kText};
  Sink script_{*this, kScript};
  Drop drop_;
};

std::string OrgName(easy3_impl::CachedWhiteDomains& lookup, std::uint64_t key) {
  // A key of 0 means no organisation; a failed lookup also yields an empty name.
  if (key == 0) return {};
  ap::OrgResult org;
  return lookup.find_org(key, org) ? std::string(org.name) : std::string();
}

// The hosts of the collected URLs (and the page's own, first), looked up as the analysis
// looks them up.
class HostTable {
 public:
  HostTable(const WebCheckerV3Data& knowledge, easy3_impl::CachedWhiteDomains& lookup)
      : knowledge_(knowledge), lookup_(lookup) {}

  // Must run before any AddUrl so that the page host heads the table and pageDomain_ is set for
  // the `own` test. Without a host, pageDomain_ stays empty and no host is marked own.
  void SetPage(const std::string& url) {
    if (url.empty()) return;
    html_features::UrlRecord record;
    html_features::AnalyseUrl(url, lookup_, knowledge_.lexemes, false, record);
    if (!record.parts.hasHost) return;
    pageDomain_ = std::string(html_features::RegistrableDomain(record.parts.host));
    pageKey_ = record.key;
    Add(record, "page");
  }
  void AddUrl(const std::string& url, const char* role) {
    html_features::UrlRecord record;
    html_features::AnalyseUrl(url, lookup_, knowledge_.lexemes, false, record, &memo_);
    if (record.parts.hasHost) Add(record, role);
  }
  std::vector<HostFound> hosts;

 private:
  // Entries are keyed by host and role together, so a host used both as a link and as a form gets
  // two entries.
  void Add(const html_features::UrlRecord& record, const char* role) {
    const std::string& host = record.parts.host;
    for (HostFound& known : hosts) {
      if (known.host == host && known.role == role) {
        ++known.count;
        return;
      }
    }
    // Once the table holds kMaxEvidenceHosts entries, new pairs are dropped, but known pairs keep
    // counting.
    if (hosts.size() >= kMaxEvidenceHosts) return;
    HostFound found;
    found.host = host;
    found.role = role;
    found.organisation = OrgName(lookup_, record.key);
    if (!found.organisation.empty()) {
      const int linkClass = html_features::LinkClassOf(record.category);
      // Class 0 reads as "financial", 1 as "account", and any other value as "other".
      found.orgClass = linkClass == 0 ? "financial" : linkClass == 1 ? "account" : "other";
    }
    found.linkClass = static_cast<int>(record.parts.linkClass);
    found.white = record.white;
    found.ip = record.ip;
    found.lexemes = record.hostLexemes;
    // A host is the page's own when it shares the page's registrable domain or its nonzero
    // organisation key. The page host itself is therefore always own.
    found.own = !pageDomain_.empty() && (html_features::RegistrableDomain(host) == pageDomain_ ||
                                         (record.key != 0 && record.key == pageKey_));
    // A name that reads as an organisation whose site this is not.
    for (std::size_t i = 0; i < record.hostKeyCount && !record.white; ++i) {
      if (record.hostKeys[i] != 0 && record.hostKeys[i] != record.key) {
        found.readsAs = OrgName(lookup_, record.hostKeys[i]);
        if (!found.readsAs.empty()) break;
      }
    }
    found.count = 1;
    hosts.push_back(std::move(found));
  }

  const WebCheckerV3Data& knowledge_;
  easy3_impl::CachedWhiteDomains& lookup_;
  html_features::HostMemo memo_;
  std::string pageDomain_;
  std::uint32_t pageKey_ = 0;
};

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string Times(std::uint32_t count, const char* one, const char* many) {
  return count == 1 ? std::string(one) : std::to_string(count) + " " + many;
}

// The sentences, most telling first: the page's host, the organisations named and where,
// forms, the link hosts that look like someone else or are bare addresses, other sites
// linked, the words, the attachments.
void Compose(Evidence& e, bool mail) {
  // SetPage adds at most one "page" entry, so at most one sentence comes from here, and none for
  // mail.
  for (const HostFound& h : e.hosts) {
    if (h.role != "page") continue;
    std::string text = "the page is on " + h.host;
    if (h.ip) {
      // A bare IP address replaces the whole sentence, whatever else is known about the host.
      text = "the page is on a bare IP address, " + h.host;
    } else if (!h.readsAs.empty()) {
      text += ", whose name reads as " + h.readsAs + " but is not " + h.readsAs + "'s site";
    } else if (!h.organisation.empty()) {
      text += ", a site of " + h.organisation;
    } else {
      text += ", a site the knowledge base does not know";
    }
    e.items.push_back({"host", text, h.host});
  }
  // Organisations by the places their words were found in.
  std::map<std::string, std::set<std::string>> named;
  for (const WordFound& w : e.words)
    if (!w.organisation.empty()) named[w.organisation].insert(w.where.empty() ? "text" : w.where);
  for (const auto& [org, places] : named) {
    std::string list;
    std::size_t i = 0;
    for (const std::string& place : places)
      list += (i++ == 0 ? "" : i == places.size() ? " and the " : ", the ") + place;
    e.items.push_back({"organisation", org + " is named in the " + list, org});
  }
  for (const HostFound& h : e.hosts) {
    if (h.role != "form") continue;
    std::string text = "a form sends what is typed to " + h.host;
    if (h.ip) {
      text += ", a bare IP address";
    } else if (h.own) {
      text += ", the page's own site";
    } else if (!h.readsAs.empty()) {
      text += ", whose name reads as " + h.readsAs + " but is not its site";
    } else {
      text += mail ? ", a site on the web" : ", another site than the page's";
    }
    e.items.push_back({"form", text, h.host});
  }
  for (const HostFound& h : e.hosts) {
    const std::string& role = h.role;
    // Page and form hosts were covered above, and the page's own hosts are never reported as
    // links.
    if (role == "page" || role == "form" || h.own) continue;
    const std::string what =
        role == "link" ? Times(h.count, "a link goes", "links go")
        : role == "resource"
            ? Times(h.count, "a resource (an image, a style sheet) comes", "resources come")
        : role == "frame" ? Times(h.count, "a frame shows", "frames show")
                          : Times(h.count, "a script names", "scripts name");
    // Resources come from a host; links, frames and scripts point to one.
    const bool from = role == "resource";
    std::string text = what + (from ? " from " : " to ") + h.host;
    if (h.ip) {
      text += ", a bare IP address";
    } else if (!h.readsAs.empty()) {
      text += ", whose name reads as " + h.readsAs + " but is not " + h.readsAs + "'s site";
    } else if (!h.organisation.empty()) {
      text += ", a site of " + h.organisation;
    } else if (h.lexemes) {
      text += ", an unknown site whose name holds words of the lexicon";
    } else {
      continue;  // an unknown site says little on its own; the hosts table lists it
    }
    e.items.push_back({"host", text, h.host});
  }
  // Every kept word gets a sentence, in the weight order that Words gave.
  for (const WordFound& w : e.words) {
    std::string text = Quoted(w.word) + " (weight " + std::to_string(w.weight);
    if (!w.organisation.empty()) text += ", names " + w.organisation;
    text += ")";
    if (!w.where.empty()) text += " in the " + w.where;
    if (w.count > 1) text += ", " + std::to_string(w.count) + " times";
    if (!w.context.empty()) text += ": " + Quoted(w.context);
    e.items.push_back({"word", text, w.word});
  }
  for (const std::string& name : e.dangerousAttachments)
    e.items.push_back(
        {"attachment", "the attachment " + Quoted(name) + " has the name of a program", name});
}

}  // namespace

struct EvidenceFinder::Shared {
  std::shared_ptr<const WebCheckerV3Data> knowledge;
  std::shared_ptr<const LexiconIndex> lexicon;

  // The words matched, weightiest first, with where each stands in the collected texts.
  std::vector<WordFound> Words(const WordCounter& counter, const Collector& texts,
                               easy3_impl::CachedWhiteDomains& lookup) const {
    // Walks the hits in lexicon-line order, so the stable sort below keeps that order among equal
    // weights and counts.
    std::vector<WordFound> words;
    for (const auto& [line, hit] : counter.hits) {
      WordFound w;
      w.word = Readable(lexicon->LineText(line));
      w.weight = hit.stats.first_value;
      w.organisation = OrgName(lookup, hit.stats.second_value);
      w.count = hit.count;
      // Drops a line the index has no text for, and a word with zero weight that names no
      // organisation.
      if (w.word.empty() || (w.weight == 0 && w.organisation.empty())) continue;
      words.push_back(std::move(w));
    }
    std::stable_sort(words.begin(), words.end(), [](const WordFound& a, const WordFound& b) {
      return a.weight != b.weight ? a.weight > b.weight : a.count > b.count;
    });
    // The list is trimmed before the search below, so only kept words are looked for.
    if (words.size() > kMaxEvidenceWords) words.resize(kMaxEvidenceWords);
    // A phrase is looked for as written, then by its first word (other words may stand
    // within its gaps).
    for (WordFound& w : words) {
      // With no blank, npos takes the whole string, so first equals the word and the check at the
      // end of the loop stops after a single pass.
      const std::string first = w.word.substr(0, w.word.find(' '));
      for (const std::string& sought : {w.word, first}) {
        // Places are tried in enum order, and the first place with a match gives both where and
        // the context. FindWord also returns a match inside a longer word when no whole one
        // exists.
        for (std::size_t p = 0; p < kPlaces && w.where.empty(); ++p) {
          const std::size_t at = FindWord(texts.texts[p], sought);
          if (at == std::string_view::npos) continue;
          w.where = kPlaceNames[p];
          w.context = Around(texts.texts[p], at, sought.size());
        }
        if (!w.where.empty() || sought == first) break;
      }
    }
    return words;
  }
};

// The Pages hold a reference to this Shared, so the finder must outlive every Page made from it.
EvidenceFinder::EvidenceFinder(std::shared_ptr<const WebCheckerV3Data> knowledge,
                               std::shared_ptr<const LexiconIndex> lexicon)
    : shared_(new Shared{std::move(knowledge), std::move(lexicon)}) {}
EvidenceFinder::~EvidenceFinder() = default;

struct EvidenceFinder::Page::State {
  // The members are built in declaration order. That matters because the pipeline takes the
  // collector and the host table takes the lookup, so each must be declared before the one that
  // uses it.
  State(const Shared& s, const std::string& url)
      : shared(s),
        lookup(*s.knowledge->whiteDomains, s.knowledge->shareLinks, s.knowledge->categorisedHosts),
        counter(s.knowledge->lexemes, s.lexicon.get()),
        checker(s.knowledge, url, NoClock),
        pipeline(collector, false),
        hosts(*s.knowledge, lookup) {
    // The observer is attached before any bytes arrive, so every match is counted.
    checker.SetLexemeObserver(&counter);
    // The page host goes into the table first, before any of the collected links.
    hosts.SetPage(url);
  }
  const Shared& shared;
  easy3_impl::CachedWhiteDomains lookup;
  WordCounter counter;
  easy3_impl::WebCheckerV3 checker;
  Collector collector;
  html::Decrunch pipeline;
  HostTable hosts;
};

EvidenceFinder::Page::Page(const EvidenceFinder& finder, const std::string& url)
    : state_(std::make_unique<State>(*finder.shared_, url)) {}
EvidenceFinder::Page::~Page() = default;

void EvidenceFinder::Page::Append(std::string_view chunk) {
  // The same bytes feed both the checker and the collecting pipeline.
  state_->checker.AppendData(chunk.data(), chunk.size());
  state_->pipeline.feed(chunk.data(), chunk.size());
}

Evidence EvidenceFinder::Page::Finish() {
  State& s = *state_;
  ap::easy2::EngineVerdict verdict;
  s.checker.GetVerdict(verdict);  // ends the page: its last words are heard
  // Detached so the checker keeps no pointer to the counter once the words are read.
  s.checker.SetLexemeObserver(nullptr);
  // Finishing the pipeline flushes its trailing text and URLs before the links are read.
  s.pipeline.finish();
  for (const Link& link : s.collector.links) s.hosts.AddUrl(link.url, link.role);
  Evidence e;
  // The host table is moved out, leaving it empty afterwards.
  e.hosts = std::move(s.hosts.hosts);
  e.words = s.shared.Words(s.counter, s.collector, s.lookup);
  Compose(e, false);
  return e;
}

namespace {

// Hands every part to the mail checker as the mail hosts do, and keeps what evidence needs.
class EvidenceSink final : public mail::MessageSink {
 public:
  EvidenceSink(easy3_impl::MailCheckerV3& checker, Collector& collector)
      : checker_(checker), collector_(collector) {}
  void Subject(std::string_view subject, int depth) override {
    // Only the outer message's subject is used; nested messages' subjects are ignored.
    if (depth != 0) return;
    checker_.SetSubject(std::string(subject));
    Keep(collector_.texts[kSubject], subject.data(), subject.size());
  }
  void Text(std::string_view data, const mail::PartInfo&) override {
    checker_.AddText(data.data(), data.size());
    // A fresh pipeline parses each text part, but all of them share one collector, so texts and
    // links add up across parts.
    html::Decrunch pipeline(collector_, false);
    pipeline.feed(data.data(), data.size());
    pipeline.finish();
    // Separates this part's text from the next part's text.
    collector_.breakText();
  }
  void Image(std::string_view, const mail::PartInfo&) override {}
  void Attachment(std::string_view name, std::string_view data,
                  const mail::PartInfo& part) override {
    checker_.AddAttachment(std::string(name), std::string(part.contentType), data.data(),
                           data.size());
    // Dangerous names are capped at the same limit as hosts.
    if (easy3_impl::IsDangerousAttachmentName(std::string(name)) &&
        dangerous.size() < kMaxEvidenceHosts)
      dangerous.emplace_back(name);
  }
  void Url(std::string_view url) override {
    if (url.empty()) return;
    checker_.AddUrl(std::string(url));
    // Every URL the walk reports is filed under the "link" role.
    collector_.AddLink(url, "link");
  }
  std::vector<std::string> dangerous;

 private:
  easy3_impl::MailCheckerV3& checker_;
  Collector& collector_;
};

}  // namespace

// Everything is built per call, so the method is const. SetPage is never called, so no host is own
// and Compose gets no page sentence.
Evidence EvidenceFinder::OfMessage(const mail::MessageBuffer& message) const {
  const Shared& s = *shared_;
  easy3_impl::CachedWhiteDomains lookup(*s.knowledge->whiteDomains, s.knowledge->shareLinks,
                                        s.knowledge->categorisedHosts);
  WordCounter counter(s.knowledge->lexemes, s.lexicon.get());
  easy3_impl::MailCheckerV3 checker(s.knowledge, NoClock);
  checker.SetLexemeObserver(&counter);
  Collector collector;
  EvidenceSink sink(checker, collector);
  mail::WalkMessage(message, sink);
  ap::easy2::EngineVerdict verdict;
  // The verdict ends the checker's input; only after it are the counts complete.
  checker.GetVerdict(verdict);
  checker.SetLexemeObserver(nullptr);
  HostTable hosts(*s.knowledge, lookup);
  for (const Link& link : collector.links) hosts.AddUrl(link.url, link.role);
  Evidence e;
  e.hosts = std::move(hosts.hosts);
  e.words = s.Words(counter, collector, lookup);
  e.dangerousAttachments = std::move(sink.dangerous);
  Compose(e, true);
  return e;
}

}  // namespace pelmix::hostkit
