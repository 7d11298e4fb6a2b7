/*
 * Turns the parser's callbacks into feature counts. Words and URLs of every kind become event
 * codes added at the current text position, and organisation keys are tallied twice over: in
 * domains_, a first-come list of up to kDomains keys with hit counts, and in kinds_, a bounded map
 * of per-kind counters and a kind mask. The page URL is analysed once in the constructor, and
 * every later URL is judged foreign or own against it. In mail mode, set by passing a link
 * consumer, every URL is foreign and each link and anchor is reported to the consumer as a float
 * record. The vector itself is built from this state by Impl::vector, which GetVector calls with
 * the pipeline's byte count.
 */
#include "engine/features/html_features.h"

#include <algorithm>

#include "engine/features/feature_layout.h"
#include "engine/features/html_features_impl.h"
#include "engine/html/html_handler.h"

namespace ap {

using namespace html_features;

namespace {

// An input counts as near a sensitive word at most this many positions after it.
constexpr std::int64_t kSensitiveWindow = 2;
// Flags (third number) of a lexeme that announces a credential input.
constexpr std::uint16_t kSensitiveFlags = 0x1 | 0x8;

float Weight(std::uint16_t w) { return static_cast<float>(w); }

}  // namespace

// The text sinks are chained: page text feeds pageFinder_, which reports to pageHandler_. Script
// text is normalised before scriptFinder_ sees it. An empty URL, or one without a host, leaves
// pageRegistrable_ empty and skips the categorised lookup.
HTMLFeatures::Impl::Impl(HTMLFeatures& owner, const std::string& pageUrl, WhiteDomainI& lookup,
                         const LexemeDB& lexemes, TagAFeaturesI* consumer)
    : owner_(owner),
      mail_(consumer != nullptr),
      consumer_(consumer),
      lexemes_(lexemes),
      lookup_(lookup),
      pageFinder_(lexemes, pageHandler_),
      pageText_(pageFinder_),
      scriptFinder_(lexemes, scriptHandler_),
      scriptNormalizer_(scriptFinder_),
      scriptText_(scriptNormalizer_),
      title_(lexemes, [this](const TitleLexer& t) { titleEnd(t); }),
      description_(lexemes,
                   [this](const TitleLexer& t) {
                     // The OR keeps the flag set once any description names an organisation, even
                     // if a later one names none.
                     descriptionNamesOrg_ = descriptionNamesOrg_ || !t.summary().keys.empty();
                   }),
      anchorText_([this](const std::string& text) { anchorEnd(text); }) {
  domains_.reserve(kDomains);
  if (pageUrl.empty()) return;
  AnalyseUrl(pageUrl, lookup_, lexemes_, true, page_);
  if (!page_.parts.hasHost) return;
  pageRegistrable_ = std::string(RegistrableDomain(page_.parts.host));
  // Page-host kind is recorded for the page's own key; mark ignores key 0, so an unknown host
  // leaves no entry.
  mark(page_.key, kKindPageHost, 1.0f);
  const std::string& host = page_.parts.host;
  const std::string& path = page_.parts.path;
  pageCategorised_ = lookup_.IsCategorised(host.data(), host.data() + host.size(), path.data(),
                                           path.data() + path.size());
}

// Each call counts a hit, so callers that only want the tally, as styleSheet does, call it and
// drop the index. Keys keep their first-seen slot. Once kDomains keys are held, every new key
// shares the index kDomains and is counted in overflow_.
int HTMLFeatures::Impl::domainIndex(std::uint32_t key) {
  for (std::size_t i = 0; i < domains_.size(); ++i) {
    if (domains_[i].key == key) {
      ++domains_[i].hits;
      return static_cast<int>(i);
    }
  }
  if (domains_.size() < kDomains) {
    domains_.push_back(DomainRecord{key, 1, static_cast<std::uint32_t>(domains_.size())});
    return static_cast<int>(domains_.size() - 1);
  }
  ++overflow_;
  return static_cast<int>(kDomains);
}

// Key 0 means no organisation and is skipped. Once kMaxDomainKinds keys are held, new keys are
// dropped, while known keys still count. The mask byte holds one bit per kind, so kinds must stay
// below 8.
void HTMLFeatures::Impl::mark(std::uint32_t key, DomainKind kind, float n) {
  if (key == 0) return;
  auto it = kinds_.find(key);
  if (it == kinds_.end()) {
    if (kinds_.size() >= kMaxDomainKinds) return;
    it = kinds_.emplace(key, Kinds{}).first;
  }
  it->second.counters[kind] += n;
  it->second.mask |= static_cast<std::uint8_t>(1u << kind);
}

// In mail mode, or when the page has no host, nothing counts as own.
bool HTMLFeatures::Impl::foreign(const UrlRecord& r) const {
  if (mail_ || !page_.parts.hasHost) return true;
  if (page_.key != 0 && r.key == page_.key) return false;
  const std::string& host = r.parts.host;
  // The registrable domain of a host is a tail of the host (or the host itself), so a host
  // that does not end in the page's registrable domain is another site without asking the
  // suffix list.
  if (!std::string_view(host).ends_with(pageRegistrable_)) return true;
  // For example, with page domain "example.com", "login.example.com" resolves to the same
  // registrable domain and is own, while "badexample.com" passes the tail test but resolves to
  // itself and is foreign.
  if (const auto known = foreignHosts_.find(host); known != foreignHosts_.end())
    return known->second;
  const bool answer = RegistrableDomain(host) != pageRegistrable_;
  // The cache stops growing at kMaxForeignHosts; later hosts are resolved again on each call.
  if (foreignHosts_.size() < kMaxForeignHosts) foreignHosts_.emplace(host, answer);
  return answer;
}

// --- words --------------------------------------------------------------------------------

void HTMLFeatures::Impl::nestedWord() {
  // Every word advances the position whether or not it is nested; only words inside at least one
  // nested element add the nested-word event.
  events_.advance();
  if (depth_ > 0) events_.add(kEvNestedWord);
}

void HTMLFeatures::Impl::sensitive(const lex::LexemeStats& s) {
  // Remembers where the latest credential-announcing word fell, for inputElement.
  if ((s.third_value & kSensitiveFlags) != 0) lastSensitive_ = events_.position();
}

// second_value is the organisation key; a word without one adds no organisation event.
void HTMLFeatures::Impl::organisationText(const lex::LexemeStats& s) {
  if (s.second_value == 0) return;
  // A brand word of no weight still names its organisation.
  const float w = s.first_value != 0 ? Weight(s.first_value) : 1.0f;
  events_.add(kEvTextOrg + domainIndex(s.second_value), w);
  mark(s.second_value, kKindText, w);
}

void HTMLFeatures::Impl::PageText::word() { f.nestedWord(); }
void HTMLFeatures::Impl::PageText::hiddenInWord() { f.events_.add(kEvHiddenInWord); }

void HTMLFeatures::Impl::PageText::lexeme(const lex::LexemeStats& s) {
  if (f.observer_ != nullptr) f.observer_->lexeme(s);
  // The base code of the weight band is passed; addWeighted chooses the band from the weight.
  f.events_.addWeighted(kEvLexeme, Weight(s.first_value));
  f.organisationText(s);
  f.sensitive(s);
}

void HTMLFeatures::Impl::PageText::phrase(const LexemeDB::Phrase& p, std::uint16_t items) {
  if (f.observer_ != nullptr) f.observer_->phrase(p);
  f.events_.addWeighted(kEvPhrase, Weight(p.stats.first_value));
  f.events_.add(kEvPhraseItems, items);
  f.organisationText(p.stats);
  f.sensitive(p.stats);
}

void HTMLFeatures::Impl::ScriptText::word() { f.nestedWord(); }
void HTMLFeatures::Impl::ScriptText::hiddenInWord() { f.events_.add(kEvHiddenInWord); }

// Script lexemes add no text-organisation event and never arm the sensitive-input check; they only
// feed the script-text kind counter, which mark skips for key 0.
void HTMLFeatures::Impl::ScriptText::lexeme(const lex::LexemeStats& s) {
  if (f.observer_ != nullptr) f.observer_->lexeme(s);
  f.events_.addWeighted(kEvScriptLexeme, Weight(s.first_value));
  // Each hit adds one to the organisation's script-text counter.
  f.mark(s.second_value, kKindScriptText, 1.0f);
}

void HTMLFeatures::Impl::ScriptText::phrase(const LexemeDB::Phrase& p, std::uint16_t items) {
  if (f.observer_ != nullptr) f.observer_->phrase(p);
  // A zero-weight script phrase adds no phrase event, but its items are still counted.
  if (p.stats.first_value != 0) f.events_.add(kEvScriptPhrase, Weight(p.stats.first_value));
  f.events_.add(kEvScriptPhraseItems, items);
  f.mark(p.stats.second_value, kKindScriptText, 1.0f);
}

// --- URLs ---------------------------------------------------------------------------------

void HTMLFeatures::Impl::resourceUrl(std::string_view value) {
  // Every resource counts once; then it is own (including relative URLs), foreign of a known
  // organisation, or foreign and unknown, which adds nothing more.
  events_.add(kEvResource);
  analyse(value);
  if (!scratch_.parts.hasHost || !foreign(scratch_)) {
    events_.add(kEvResourceOwn);
    return;
  }
  if (knownOrg(scratch_)) {
    events_.add(kEvResourceForeignOrg);
    mark(scratch_.key, kKindResource, 1.0f);
  }
}

void HTMLFeatures::Impl::styleSheet(std::string_view value) {
  analyse(value);
  if (!scratch_.parts.hasHost) return;
  // Each stylesheet with a host overwrites the flag, so the last such stylesheet decides it.
  styleSheetOrg_ = knownOrg(scratch_);
  if (styleSheetOrg_) {
    domainIndex(scratch_.key);
    mark(scratch_.key, kKindResource, 1.0f);
  }
}

void HTMLFeatures::Impl::formAction(std::string_view value) {
  analyse(value);
  if (scratch_.parts.hasHost && foreign(scratch_)) events_.add(kEvFormForeign);
}

void HTMLFeatures::Impl::frame(std::string_view value) {
  // An empty frame URL still gets its lexemes looked for, but adds no frame event.
  if (!value.empty()) events_.add(kEvFrame);
  analyse(value);
  if (!unparsable(scratch_)) urlLexemes(scratch_);
}

// Codes 2 and 13-20: the lexemes of a link's host, or failing that of its path.
// The host's were found when the URL was analysed, unless its host channels were computed.
void HTMLFeatures::Impl::urlLexemes(const UrlRecord& r) {
  // Host keys found during analysis are reused when present; otherwise the host is scanned here.
  // The path is read only when the host gives no lexemes, and then into the local buffer. Lexemes
  // without organisation keys add the plain event once; otherwise each key adds one organisation
  // event and one domain hit.
  constexpr std::size_t kMaxKeys = UrlRecord::kMaxHostLexemeKeys;
  std::uint32_t keys[kMaxKeys];
  const std::uint32_t* found = keys;
  std::size_t count = 0;
  bool any = false;
  if (r.parts.hasHost && r.hostKeysKnown) {
    any = r.hostLexemes;
    found = r.hostKeys.data();
    count = r.hostKeyCount;
  } else if (r.parts.hasHost) {
    any = TextLexemes(r.parts.unicodeHost, lexemes_, keys, kMaxKeys, count);
  }
  if (!any) {
    found = keys;
    any = TextLexemes(r.parts.path, lexemes_, keys, kMaxKeys, count);
  }
  if (!any) return;
  if (count == 0) {
    events_.add(kEvUrlPlainLexeme);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) events_.add(kEvUrlOrgLexeme + domainIndex(found[i]));
}

void HTMLFeatures::Impl::scriptUrl(std::string_view value) {
  // The script scanner hands over what followed "://": the host comes first.
  scriptUrl_.assign("http://");
  // scriptUrl_ is a reused member buffer, so each call overwrites the previous script URL.
  scriptUrl_.append(value);
  analyse(scriptUrl_);
  if (!scratch_.parts.hasHost) return;
  if (knownOrg(scratch_)) {
    // A known organisation whose link class is 3, or whose category is 10 or more, is counted only
    // as "other" and gets no domain slot.
    if (LinkClassOf(scratch_.category) != 3 && scratch_.category < 10) {
      events_.add(kEvScriptUrlDomain + domainIndex(scratch_.key));
      mark(scratch_.key, kKindScriptUrl, 1.0f);
    } else {
      events_.add(kEvScriptUrlOther);
    }
  } else if (scratch_.key == 0 && foreign(scratch_)) {
    events_.add(kEvScriptUrlUnknown);
  }
}

void HTMLFeatures::Impl::scriptSource(std::string_view src) {
  if (src.empty()) return;
  analyse(src);
  // Only script sources of class 0, the financial class in the layout's names, are counted, as
  // both the financial event and a link-domain hit.
  if (!scratch_.parts.hasHost || !knownOrg(scratch_) || LinkClassOf(scratch_.category) != 0) return;
  events_.add(kEvScriptSrcFinancial);
  events_.add(kEvLinkDomain + domainIndex(scratch_.key));
  mark(scratch_.key, kKindLink, 1.0f);
}

bool HTMLFeatures::Impl::anchor(std::string_view href) {
  analyse(href);
  const UrlRecord& r = scratch_;
  if (unparsable(r)) return false;
  // Hosts without a link class, and hostless references, never count as links, though their
  // lexemes are still read below.
  const bool webLink = r.parts.linkClass != LinkClass::kNone && r.parts.hasHost;
  if (webLink && foreign(r)) {
    if (knownOrg(r)) {
      // The link class itself is the event code: 0, 1 or 3 per the layout, since 2 is the
      // plain-lexeme code.
      events_.add(LinkClassOf(r.category));
      events_.add(kEvLinkDomain + domainIndex(r.key));
      mark(r.key, kKindLink, 1.0f);
    } else if (r.key == 0 && !mail_) {
      events_.add(kEvAnchorUnknownHost);
    }
  }
  urlLexemes(r);
  // Kept for the mail record sent when the anchor's text ends.
  anchorFive_ = r.five();
  inAnchor_ = true;
  anchorText_.start();
  return true;
}

void HTMLFeatures::Impl::anchorEnd(const std::string& text) {
  // Guards against a second end for the same anchor, and against an anchor whose href failed to
  // parse.
  if (!inAnchor_) return;
  inAnchor_ = false;
  // The anchor's own lexemes: their weights and the organisations they name.
  LexemeSummary summary;
  summary.observer = observer_;
  {
    // A private finder scans the anchor text on its own. The scope ends it before the summary is
    // read, and wordEnd flushes the last word.
    lex::WordsFinder<LexemeDB, LexemeSummary> finder(lexemes_, summary);
    lex::UTF8Normalizer<lex::WordsFinder<LexemeDB, LexemeSummary>> normalizer(finder);
    normalizer.text(text.data(), text.size());
    normalizer.wordEnd();
  }
  const bool namesOrg = !summary.keys.empty();
  if (namesOrg) events_.add(kEvAnchorTextOrg);

  std::string_view t(text);
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 0x20) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 0x20) t.remove_suffix(1);

  bool looksLikeHost = false;
  // A text ends in a host name when its last dot is among the last six bytes and the lower-cased
  // ending is a top-level domain. For "Visit Example.COM", the dot is at 13 of 17, so "com" is
  // tested.
  if (t.size() >= 6) {
    const std::size_t dot = t.rfind('.');
    if (dot != std::string_view::npos && dot >= t.size() - 6) {
      std::string ending(t.substr(dot + 1));
      for (char& c : ending) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      looksLikeHost = IsTopLevelDomain(ending);
    }
  }
  if (looksLikeHost) events_.add(kEvAnchorTextHost);

  // Anchor text that reads as an address of a known organisation: with a scheme, or a bare
  // host name followed by an optional path.
  bool textUrl = false;
  if (!t.empty() && t.size() <= 2048 && t.find(' ') == std::string_view::npos) {
    analyse(t);
    if (!scratch_.parts.hasHost && t.find('.') != std::string_view::npos &&
        t.find(':') == std::string_view::npos)
      analyse("http://" + std::string(t));
    if (scratch_.parts.hasHost && knownOrg(scratch_)) {
      textUrl = true;
      events_.add(kEvAnchorTextUrl);
      events_.add(kEvUrlOrgLexeme + domainIndex(scratch_.key));
    }
  }

  // Ten floats per anchor: the five URL values, the lexeme and phrase totals, and three flags.
  // Once the consumer returns false, no further anchors are reported.
  if (mail_ && consumerOpen_) {
    std::vector<float> v(anchorFive_.begin(), anchorFive_.end());
    v.push_back(static_cast<float>(summary.lexemeTotal()));
    v.push_back(static_cast<float>(summary.phraseTotal()));
    v.push_back(namesOrg ? 1.0f : 0.0f);
    v.push_back(looksLikeHost ? 1.0f : 0.0f);
    v.push_back(textUrl ? 1.0f : 0.0f);
    consumerOpen_ = (*consumer_)(v);
  }
}

void HTMLFeatures::Impl::inputElement() {
  // An input takes a position of its own but ends no word: only delimiters and block breaks
  // do, so text around a placeholder reads as it is shown.
  nestedWord();
  events_.add(kEvInput);
  // An input within two positions after a sensitive word counts once. Clearing the mark stops one
  // word from crediting several inputs.
  if (lastSensitive_ >= 0 &&
      static_cast<std::int64_t>(events_.position()) - lastSensitive_ <= kSensitiveWindow) {
    events_.add(kEvInputAfterSensitive);
    lastSensitive_ = -1;
  }
}

void HTMLFeatures::Impl::titleEnd(const TitleLexer& title) {
  const LexemeSummary& s = title.summary();
  // Zero totals add no event, so a title without lexemes leaves both bins untouched.
  if (s.lexemeTotal() != 0) events_.add(kEvTitleLexemes, static_cast<float>(s.lexemeTotal()));
  if (s.phraseTotal() != 0) events_.add(kEvTitlePhrases, static_cast<float>(s.phraseTotal()));
  // Each organisation key named in the title adds weight 1 and a domain hit, whatever the word's
  // weight.
  for (std::uint32_t key : s.keys) {
    titleNamesOrg_ = true;
    events_.add(kEvTextOrg + domainIndex(key), 1.0f);
  }
}

// --- the interface ------------------------------------------------------------------------

HTMLFeatures::HTMLFeatures(const std::string& pageUrl, WhiteDomainI& lookup,
                           const LexemeDB& lexemes, TagAFeaturesI* linkConsumer)
    : impl_(std::make_unique<Impl>(*this, pageUrl, lookup, lexemes, linkConsumer)) {}

HTMLFeatures::~HTMLFeatures() = default;

void HTMLFeatures::setLexemeObserver(html_features::LexemeObserverI* observer) {
  impl_->observer_ = observer;
  impl_->title_.setObserver(observer);
  impl_->description_.setObserver(observer);
}

// Both flags are fixed by the constructor's URL analysis and never change as data arrives.
bool HTMLFeatures::trusted() const { return impl_->page_.trusted; }
bool HTMLFeatures::pageCategorised() const { return impl_->pageCategorised_; }

void HTMLFeatures::GetVector(std::string& target, std::vector<float>& vector,
                             std::uint32_t byteCount) const {
  impl_->vector(target, vector, byteCount);
}

bool HTMLFeatures::analyseLink(const std::string& url) {
  impl_->analyse(url);
  const UrlRecord& r = impl_->scratch_;
  // White links with a host are neither reported nor counted.
  if (r.parts.hasHost && r.white) return true;
  if (impl_->consumer_ != nullptr) {
    const auto five = r.five();
    std::vector<float> v(five.begin(), five.end());
    // The five URL values are padded with zeros to the ten floats of an anchor record; the
    // consumer's answer is not used here.
    v.resize(2 * kUrlRecordSize, 0.0f);
    (*impl_->consumer_)(v);
  }
  return false;
}

bool HTMLFeatures::categorised(const std::string& url) {
  UrlParts parts;
  SplitUrl(url, parts);
  // A URL without a host is never categorised.
  if (!parts.hasHost) return false;
  return impl_->lookup_.IsCategorised(parts.host.data(), parts.host.data() + parts.host.size(),
                                      parts.path.data(), parts.path.data() + parts.path.size());
}

void HTMLFeatures::text(const char* data, std::size_t length) {
  impl_->pageText_.text(data, length);
}
void HTMLFeatures::breakText() { impl_->pageText_.wordEnd(); }
// Nothing is flushed at the end; the checker's pipeline finish and GetVector do the rest.
void HTMLFeatures::end() {}

void HTMLFeatures::url(std::string_view value, html::UrlKind kind) {
  switch (kind) {
    case html::kUrlUnspecified:
    case html::kUrlImage:
    case html::kUrlOtherResource:
    case html::kUrlArea:
    case html::kUrlEmbedded:
      impl_->resourceUrl(value);
      break;
    case html::kUrlStyleSheet:
      impl_->styleSheet(value);
      break;
    case html::kUrlFormAction:
      impl_->formAction(value);
      break;
    case html::kUrlIframe:
    case html::kUrlFrame:
      impl_->frame(value);
      break;
    case html::kUrlIcon:     // icons say nothing
    case html::kUrlPdfLink:  // they reach the vector as mail links
      break;
  }
}

void HTMLFeatures::scriptUrl(std::string_view text) { impl_->scriptUrl(text); }
// Comment text is not read.
HTMLFeatures::TextHandler* HTMLFeatures::commentSink() { return nullptr; }

HTMLFeatures::TextHandler* HTMLFeatures::titleSink() {
  // Marks that the page has a title element, whether or not any text follows.
  impl_->hasTitle_ = true;
  return &impl_->title_;
}

HTMLFeatures::TextHandler* HTMLFeatures::descriptionSink() { return &impl_->description_; }

HTMLFeatures::TextHandler* HTMLFeatures::selectSink() {
  // A select element counts as an input, and no text sink is returned for it.
  impl_->inputElement();
  return nullptr;
}

HTMLFeatures::TextHandler* HTMLFeatures::anchorSink(const html_decrunch::HtmlHandler& handler) {
  // An anchor whose host does not parse is no link at all: its text is page text only.
  return impl_->anchor(handler.first().value) ? &impl_->anchorText_ : nullptr;
}

HTMLFeatures::TextHandler* HTMLFeatures::scriptSink(const html_decrunch::HtmlHandler& handler) {
  // The source is counted first, and the script's text is read whether or not the source
  // qualified.
  impl_->scriptSource(handler.first().value);
  return &impl_->scriptText_;
}

void HTMLFeatures::input(const html_decrunch::HtmlHandler&) { impl_->inputElement(); }
void HTMLFeatures::beginNested() { ++impl_->depth_; }
void HTMLFeatures::endNested() {
  // Unbalanced ends are ignored, so the depth never drops below zero.
  if (impl_->depth_ > 0) --impl_->depth_;
}

}  // namespace ap
