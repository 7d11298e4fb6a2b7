// The tag table of the HTML handler: for the 22 elements it cares about, which attributes it
// keeps (collected whole or streamed byte by byte; every other attribute is skipped unread)
// and what happens at the '>' of the start tag.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "engine/html/char_class.h"
#include "engine/html/decrunch.h"
#include "engine/html/html_handler.h"
#include "engine/html/meta_url_decoder.h"
#include "engine/html/percent_decoding.h"
#include "engine/html/script_text_extractor.h"
#include "engine/html/script_text_handler.h"

namespace html_decrunch {
namespace {

// Lowers the value in place, byte by byte through html::toLowerAscii, so inputEnd and linkEnd can
// compare a type or rel written in any case ("IMAGE", "StyleSheet") against lower-case literals.
void lowerAscii(std::string& text) {
  for (char& c : text) c = static_cast<char>(html::toLowerAscii(static_cast<std::uint8_t>(c)));
}

// Only `text` is folded, so `lower` must already be lower case. The four-iterator std::equal is
// false when the lengths differ: "Description" matches "description", but "descriptions" does not.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return html::toLowerAscii(static_cast<std::uint8_t>(a)) == static_cast<std::uint8_t>(b);
  });
}

}  // namespace

// Maps a packed start-tag name to its row, or null for the many names that have none. The tables
// below are built once at compile time, so a lookup costs one multiply, one load and one compare.
const HtmlHandler::TagRow* HtmlHandler::findTag(std::uint64_t key) {
  using H = HtmlHandler;
  static constexpr TagRow kTags[] = {
      {"a", &H::anchorAttribute, &H::anchorEnd},
      {"applet", &H::skipAttributes, nullptr},
      {"area", &H::areaAttribute, nullptr},
      {"body", &H::skipAttributes, nullptr},
      {"br", nullptr, &H::flushTextEnd},
      {"button", &H::skipAttributes, nullptr},
      {"div", &H::skipAttributes, &H::flushTextEnd},
      {"embed", &H::embedAttribute, nullptr},
      {"form", &H::formAttribute, nullptr},
      {"frame", &H::frameAttribute, nullptr},
      {"iframe", &H::iframeAttribute, nullptr},
      {"img", &H::imgAttribute, &H::flushTextEnd},
      {"input", &H::inputAttribute, &H::inputEnd},
      {"link", &H::linkAttribute, &H::linkEnd},
      {"map", nullptr, nullptr},
      {"meta", &H::metaAttribute, &H::metaEnd},
      {"object", &H::embedAttribute, nullptr},
      {"option", nullptr, &H::optionEnd},
      {"script", &H::scriptAttribute, &H::scriptEnd},
      {"select", nullptr, &H::selectEnd},
      {"style", nullptr, &H::styleEnd},
      {"title", nullptr, &H::titleEnd},
  };
  static_assert(std::size(kTags) == 22);
  static_assert(std::is_sorted(std::begin(kTags), std::end(kTags),
                               [](const TagRow& a, const TagRow& b) { return a.name < b.name; }));
  // Looked up packed: every start tag of a page comes here.
  static constexpr auto kKeys = [] {
    std::array<std::uint64_t, std::size(kTags)> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = html::packName(kTags[i].name);
    return keys;
  }();
  // A multiplicative hash that gives each row's key a slot of its own among 64, the
  // multiplier found when this is compiled: one multiply and one compare a tag, where most
  // names (p, span, li ...) are no row.
  static constexpr int kSlotBits = 6;
  // Keeps the top kSlotBits bits of the product: a shift by 58 gives a slot from 0 to 63.
  static constexpr auto slotOf = [](std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (64 - kSlotBits));
  };
  // Tries multipliers from the first constant onward, each step adding the second, until the 22
  // keys land in 22 distinct slots. A slot already marked used sets `clash`, and that multiplier
  // is dropped.
  static constexpr std::uint64_t kMultiplier = [] {
    for (std::uint64_t m = 0x9E3779B97F4A7C15ull;; m += 0x2545F4914F6CDD1Eull) {
      std::array<bool, 1 << kSlotBits> used{};
      bool clash = false;
      for (const std::uint64_t key : kKeys) {
        clash = clash || used[slotOf(key, m)];
        used[slotOf(key, m)] = true;
      }
      if (!clash) return m;
    }
  }();
  // -1 marks a slot no row's key hashes to; an int8_t is wide enough for row indices 0 to 21.
  static constexpr auto kSlots = [] {
    std::array<std::int8_t, 1 << kSlotBits> slots{};
    slots.fill(-1);
    for (std::size_t i = 0; i < kKeys.size(); ++i)
      slots[slotOf(kKeys[i], kMultiplier)] = static_cast<std::int8_t>(i);
    return slots;
  }();
  // Proves at compile time that each row's key leads back to that same row.
  static_assert([] {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
      if (kSlots[slotOf(kKeys[i], kMultiplier)] != static_cast<std::int8_t>(i)) return false;
    return true;
  }());
  // A name too long to pack gives key 0, which is no row's.
  const std::int8_t row = kSlots[slotOf(key, kMultiplier)];
  // The key compare is needed because a name with no row, such as "p", can still hash to an
  // occupied slot.
  return row >= 0 && kKeys[static_cast<std::size_t>(row)] == key ? &kTags[row] : nullptr;
}

// --- what an attribute is for -------------------------------------------------------------

int HtmlHandler::collectUrl(html::UrlKind kind) {
  // Only records the kind here. The tokenizer collects the whole value, and attributeValue then
  // calls reportUrl with it. attributeName clears valueSlot_ before each attribute, so the slot is
  // set only for this one.
  urlKind_ = kind;
  valueSlot_ = &HtmlHandler::reportUrl;
  return html::kAttrCollect;
}

// valueTarget_ points at one of strings_ until the next collectInto. Whether the value is
// percent-decoded is chosen once, here, per attribute.
int HtmlHandler::collectInto(ElementString& target, bool percentDecoded) {
  valueTarget_ = &target;
  valueSlot_ = percentDecoded ? &HtmlHandler::storeDecodedValue : &HtmlHandler::storeValue;
  return html::kAttrCollect;
}

// Alternative text is page text, delivered byte by byte as it streams in.
int HtmlHandler::streamText() {
  // Text read before this attribute is flushed first, with its break, so the streamed alt or
  // placeholder bytes do not run on into it.
  collector_.flush();
  charSlot_ = &HtmlHandler::textByte;
  return html::kAttrStream;
}

void HtmlHandler::storeValue(std::string_view value) { valueTarget_->assign(value); }

void HtmlHandler::storeDecodedValue(std::string_view value) { valueTarget_->assignDecoded(value); }

void HtmlHandler::reportUrl(std::string_view value) {
  percentDecode(value, decodedUrl_);
  receiver_.url(decodedUrl_, urlKind_);
}

// Each streamed byte is handed over at once, so it reaches the sinks that are open while the
// attribute streams.
void HtmlHandler::textByte(std::uint8_t byte) {
  collector_.add(byte);
  collector_.handOver();
}

// Reached only through the charSlot_ that metaAttribute sets after getting a non-null
// description_.
void HtmlHandler::descriptionByte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  description_->text(&c, 1);
}

void HtmlHandler::refreshByte(std::uint8_t byte) {
  switch (refresh_.feed(byte)) {
    // The byte that starts the refresh target opens the decoder and is fed to it as its first
    // byte.
    case RefreshParser::Step::kFirstUrl:
      refreshTargetBegins(byte);
      break;
    case RefreshParser::Step::kUrl:
      if (metaUrl_ != nullptr && metaUrl_->open()) metaUrl_->feed(byte);
      break;
    case RefreshParser::Step::kNone:
      break;
  }
}

void HtmlHandler::refreshTargetBegins(std::uint8_t first) {
  // At the nesting limit no decoder is ever made, so a refresh target read at that depth is
  // dropped. start() restarts the one decoder for each new target.
  if (depth_ < html::kMaxDecrunchNesting) {
    // One decoder serves every refresh of the page.
    if (metaUrl_ == nullptr) metaUrl_ = std::make_unique<DecrunchMetaUrl>(receiver_, depth_);
    metaUrl_->start();
  }
  if (metaUrl_ != nullptr && metaUrl_->open()) metaUrl_->feed(first);
}

// A refresh value in runs: the parser reads up to the target; once it has reached the target
// (or given up) the rest of the run goes on as a whole.
void HtmlHandler::refreshRun(const char* data, std::size_t length) {
  // feedUpToTarget returns how many bytes it consumed. Once it reaches the target, the last
  // consumed byte, data[-1], is the target's first byte, and the loop hands it to
  // refreshTargetBegins.
  while (length > 0) {
    if (refresh_.inTarget()) {
      if (metaUrl_ != nullptr && metaUrl_->open()) metaUrl_->feed(data, length);
      return;
    }
    if (refresh_.gaveUp()) {
      // Bytes after the parser gives up are kept as fallback, and metaEnd writes that to an open
      // description sink.
      refresh_.addFallback(data, length);
      return;
    }
    const std::size_t taken = refresh_.feedUpToTarget(data, length);
    data += taken;
    length -= taken;
    if (refresh_.inTarget()) refreshTargetBegins(static_cast<std::uint8_t>(data[-1]));
  }
}

// --- attribute callbacks --------------------------------------------------------------------

int HtmlHandler::skipAttributes(std::string_view) { return html::kAttrSkip; }

int HtmlHandler::anchorAttribute(std::string_view name) {
  return name == "href" ? collectInto(strings_[0], true) : html::kAttrSkip;
}

int HtmlHandler::areaAttribute(std::string_view name) {
  return name == "href" ? collectUrl(html::kUrlArea) : html::kAttrSkip;
}

int HtmlHandler::embedAttribute(std::string_view name) {
  return name == "src" ? collectUrl(html::kUrlEmbedded) : html::kAttrSkip;
}

int HtmlHandler::formAttribute(std::string_view name) {
  return name == "action" ? collectUrl(html::kUrlFormAction) : html::kAttrSkip;
}

int HtmlHandler::frameAttribute(std::string_view name) {
  return name == "src" ? collectUrl(html::kUrlFrame) : html::kAttrSkip;
}

int HtmlHandler::iframeAttribute(std::string_view name) {
  return name == "src" ? collectUrl(html::kUrlIframe) : html::kAttrSkip;
}

int HtmlHandler::imgAttribute(std::string_view name) {
  if (name == "alt") return streamText();
  if (name == "src") return collectUrl(html::kUrlImage);
  return html::kAttrSkip;
}

// The type and value are kept as written (inputEnd lowers the type), the src is percent-decoded,
// and a placeholder streams as page text.
int HtmlHandler::inputAttribute(std::string_view name) {
  if (name == "type") return collectInto(strings_[0], false);
  if (name == "src") return collectInto(strings_[1], true);
  if (name == "value") return collectInto(strings_[2], false);
  if (name == "placeholder") return streamText();
  return html::kAttrSkip;
}

int HtmlHandler::linkAttribute(std::string_view name) {
  if (name == "rel") return collectInto(strings_[1], false);
  if (name == "href") return collectInto(strings_[0], true);
  return html::kAttrSkip;
}

int HtmlHandler::metaAttribute(std::string_view name) {
  if (name == "http-equiv") return collectInto(strings_[0], false);
  if (name == "name") return collectInto(strings_[1], false);
  if (name != "content") return html::kAttrSkip;
  // This works only when name came before content in the tag. With `<meta content=...
  // name=description>`, the content is read as a refresh value.
  if (strings_[1].seen && equalsIgnoringAsciiCase(strings_[1].value, "description")) {
    // A second content of the same description goes to the sink already open.
    if (description_ == nullptr) description_ = receiver_.descriptionSink();
    if (description_ == nullptr) return html::kAttrSkip;
    charSlot_ = &HtmlHandler::descriptionByte;
    return html::kAttrStream;
  }
  // Each content attribute starts the parser afresh.
  refresh_.reset();
  charSlot_ = &HtmlHandler::refreshByte;
  return html::kAttrStream;
}

int HtmlHandler::scriptAttribute(std::string_view name) {
  return name == "src" ? collectInto(strings_[0], true) : html::kAttrSkip;
}

// --- start-tag-end callbacks ----------------------------------------------------------------

bool HtmlHandler::anchorEnd() {
  // An anchor without href changes nothing. strings_[0] is cleared only after anchorSink has been
  // called, so the receiver can still read first().
  if (!strings_[0].seen) return false;
  collector_.handOver();
  // Only an anchor the element tracker has forgotten can still be open here.
  if (anchorNode_.linked()) closeNode(anchorNode_);
  // A null sink leaves the node unlinked, so elementClosed for "a" does not try to close it.
  openNode(anchorNode_, receiver_.anchorSink(*this));
  strings_[0].clear();
  return false;
}

bool HtmlHandler::flushTextEnd() {
  collector_.flush();
  return false;
}

// An image input reports its decoded src, and a hidden input reports nothing. A radio or submit
// input with a value flushes that value as page text before receiver_.input sees the strings,
// which are cleared afterwards.
bool HtmlHandler::inputEnd() {
  std::string& type = strings_[0].value;
  lowerAscii(type);
  if (type == "image") {
    receiver_.url(strings_[1].value, html::kUrlImage);
  } else if (type != "hidden") {
    if (strings_[2].seen && (type == "radio" || type == "submit")) {
      collector_.add(strings_[2].value.data(), strings_[2].value.size());
      collector_.flush();
    }
    receiver_.input(*this);
  }
  clearStrings();
  return false;
}

bool HtmlHandler::linkEnd() {
  lowerAscii(strings_[1].value);
  const std::string& rel = strings_[1].value;
  // The whole lower-cased rel must match, so "icon" on its own or "shortcut  icon" with two spaces
  // reports nothing.
  if (rel == "shortcut icon") {
    receiver_.url(strings_[0].value, html::kUrlIcon);
  } else if (rel == "stylesheet") {
    receiver_.url(strings_[0].value, html::kUrlStyleSheet);
  }
  strings_[0].clear();
  strings_[1].clear();
  return false;
}

bool HtmlHandler::metaEnd() {
  if (description_ != nullptr) {
    // description_ is cleared before the sink is called, so a throw from text or end leaves no
    // pointer to a sink that has been ended.
    TextHandler* description = description_;
    description_ = nullptr;
    const std::string& fallback = refresh_.fallback();
    if (!fallback.empty()) description->text(fallback.data(), fallback.size());
    description->end();
  }
  refresh_.clearFallback();
  // Each meta start tag ends the decoder's current target, if there is one.
  if (metaUrl_ != nullptr) metaUrl_->finish();
  return false;
}

bool HtmlHandler::optionEnd() {
  if (!selectNode_.linked()) return false;
  collector_.handOver();
  chain_.breakTextFrom(selectNode_);
  // The first option after a select leaves the chain as it is. Each later option moves the select
  // node to the tail and makes it current.
  if (firstOptionPending_) {
    // The first option is also page text.
    firstOptionPending_ = false;
  } else {
    chain_.moveToTail(selectNode_);
    chain_.makeCurrent(selectNode_);
  }
  return false;
}

bool HtmlHandler::scriptEnd() {
  // The old extractor is dropped before its text handler is replaced, because the extractor refers
  // to that handler. Returning true asks for the script body as raw text.
  scriptExtractor_.reset();
  scriptTextHandler_ = std::make_unique<ScriptTextHandler>(*this);
  scriptExtractor_ = std::make_unique<ScriptTextExtractor>(*scriptTextHandler_, receiver_);
  return true;
}

// A select still open closes first. Text is flushed before the new select sink is appended, so
// earlier text never reaches it.
bool HtmlHandler::selectEnd() {
  collector_.handOver();
  if (selectNode_.linked()) closeNode(selectNode_);
  firstOptionPending_ = true;
  collector_.flush();
  openNode(selectNode_, receiver_.selectSink());
  return false;
}

// The style text is read (so that its markup is not taken for tags) and dropped.
bool HtmlHandler::styleEnd() { return true; }

bool HtmlHandler::titleEnd() {
  // Text read so far goes to the chain as it stood. From here the title sink is current, until
  // elementClosed for "title" makes the head current again.
  collector_.handOver();
  if (titleNode_.linked()) closeNode(titleNode_);
  if (TextHandler* sink = receiver_.titleSink()) {
    chain_.append(titleNode_, *sink);
    chain_.makeCurrent(titleNode_);
  }
  return false;
}

}  // namespace html_decrunch
