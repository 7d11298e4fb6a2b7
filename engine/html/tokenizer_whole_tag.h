// Tags read whole. When the text state meets a '<' whose tag ends within the same chunk, the
// tokenizer reads the tag in one go instead of pushing a state for each of its parts (the
// name, each attribute name, the '=' and the value). The handler hears exactly what the states
// would have told it, call for call and byte for byte, and the flag of a self-closing tag
// ends the same. Tags the states are left to: raw-text elements (script, style, noscript),
// names starting with '!' (comments, declarations), "<>", and any tag cut by the end of the
// chunk or longer than kMaxWholeTagBytes, which also keeps every name and value inside the
// states' own limits. A start tag's attributes are read once to find where its names and
// values lie and where it ends; the handler hears of them only when that end is in the chunk.
//
// Included at the end of tokenizer.h; not a header of its own.
#pragma once

namespace html {

// Reads a start tag's attributes from the first byte after its name's blank up to the '>'
// that ends the tag, telling the handler nothing: where each name and value is, and whether
// the last name runs into the '>'. Answers that '>', or `limit` when the tag does not end
// before it. Names run up to a blank, '=' or '>', an '=' starts a value, a value in quotes
// runs to its closing quote whatever it holds, and an unquoted one up to a blank or '>'; what
// the handler will answer about the names changes what is reported, never where the tag
// ends.
template <typename Char, typename Handler, typename Config>
auto FastParserMachine<Char, Handler, Config>::layOutAttributes(const Byte* p, const Byte* limit,
                                                                TagLayout& layout) -> const Byte* {
  const Byte* const base = p;
  auto offset = [base](const Byte* q) { return static_cast<std::uint16_t>(q - base); };
  auto skipBlanks = [limit](const Byte* q) {
    while (q != limit && isWhitespace(*q)) ++q;
    return q;
  };
  layout.count = 0;
  layout.nameAtClose = false;
  for (;;) {
    p = skipBlanks(p);
    if (p == limit) return limit;
    if (*p == '>') return p;
    if (layout.count == kMaxLaidOutAttributes) return limit;  // the states read it
    LaidOutAttribute& a = layout.attributes[layout.count++];
    a.value = kNoValue;
    a.nameAt = offset(p);
    a.nameSize = 0;
    if (*p != '=') {
      const Byte* stop = kAttrNameEnd.find(p, limit);
      if (stop == limit) return limit;
      a.nameSize = static_cast<std::uint16_t>(stop - p);
      if (*stop == '>') {
        layout.nameAtClose = true;
        return stop;
      }
      p = skipBlanks(stop);
      if (p == limit) return limit;
      if (*p != '=') continue;  // a name without a value
    }
    p = skipBlanks(p + 1);
    if (p == limit) return limit;
    const Byte b = *p;
    if (b == '>') return p;
    if (b == '"' || b == '\'') {
      const Byte* stop = findByte(p + 1, limit, b);
      if (stop == limit) return limit;
      a.value = kQuotedValue;
      a.valueAt = offset(p + 1);
      a.valueSize = static_cast<std::uint16_t>(stop - (p + 1));
      p = stop + 1;
      continue;
    }
    const Byte* stop = kUnquotedEnd.find(p, limit);
    if (stop == limit) return limit;
    a.value = kUnquotedValue;
    a.valueAt = offset(p);
    a.valueSize = static_cast<std::uint16_t>(stop - p);
    if (*stop == '>') return stop;
    p = stop + 1;
  }
}

template <typename Char, typename Handler, typename Config>
template <typename FlushText>
auto FastParserMachine<Char, Handler, Config>::wholeTag(const Byte* lt, const Byte* end,
                                                        FlushText&& flushText) -> const Byte* {
  const Byte* const limit =
      static_cast<std::size_t>(end - lt) > kMaxWholeTagBytes ? lt + kMaxWholeTagBytes : end;
  const Byte* p = lt + 1;
  if (p >= limit) return nullptr;
  Handler& h = handler();
  Char name[kMaxWholeTagBytes];

  if (*p == '/') {  // an end tag: its name, then anything up to '>'
    ++p;
    const Byte* nameEnd = kTagNameEnd.find(p, limit);
    if (nameEnd == limit) return nullptr;
    const Byte* close = *nameEnd == '>' ? nameEnd : findByte(nameEnd, limit, '>');
    if (close == limit) return nullptr;
    const std::size_t n = static_cast<std::size_t>(nameEnd - p);
    lowerName(p, n, end, name);
    flushText();
    const StringView tagName(name, n);
    if (!isVoidElement(tagName)) Config::closeElement(h, tagName);
    return close + 1;
  }
  if (*p == '>' || *p == '!') return nullptr;

  const Byte* nameEnd = kTagNameEnd.find(p, limit);
  if (nameEnd == limit) return nullptr;
  const std::size_t n = static_cast<std::size_t>(nameEnd - p);
  lowerName(p, n, end, name);
  const StringView tagName(name, n);
  if (rawTextKind(tagName) != 0) return nullptr;
  if (*nameEnd == '>') {  // no attributes
    flushText();
    if (n > 0 && name[n - 1] == '/') {  // "<br/>"
      const StringView shorter(name, n - 1);
      Config::openElement(h, shorter);
      Config::startTagEnd(h);
      Config::closeElement(h, shorter);
    } else {
      Config::openElement(h, tagName);
      Config::startTagEnd(h);
    }
    return nameEnd + 1;
  }
  TagLayout layout;
  const Byte* close = layOutAttributes(nameEnd + 1, limit, layout);
  if (close == limit) return nullptr;
  flushText();
  selfClosing_ = false;
  if (Config::openElement(h, tagName)) {
    if (!Config::skipsEveryAttribute(h)) {
      reportAttributes(nameEnd + 1, close, layout);
    } else if (layout.count > 0 && close[-1] == '/') {
      // Every name skipped: only a '/' that ends the last name, or the last unquoted value,
      // right at the '>' closes the element.
      const LaidOutAttribute& last = layout.attributes[layout.count - 1];
      selfClosing_ = layout.nameAtClose || (last.value == kUnquotedValue &&
                                            nameEnd + 1 + last.valueAt + last.valueSize == close);
    }
  } else if (findByte(nameEnd + 1, close, '/') != close) {
    // Attributes nobody asks about leave only the flag, which a '/' somewhere among them may
    // set; where none is, they need no reading.
    skippedAttributes(nameEnd + 1, close);
  }
  Config::startTagEnd(h);
  if (selfClosing_) Config::closeElement(h, tagName);
  return close + 1;
}

// The attributes laid out from `base` up to the '>' at `close`, told to a handler that asks
// about each name (AttrName and the value states after it): the same calls as the states.
template <typename Char, typename Handler, typename Config>
void FastParserMachine<Char, Handler, Config>::reportAttributes(const Byte* base, const Byte* close,
                                                                const TagLayout& layout) {
  Handler& h = handler();
  Char name[kMaxWholeTagBytes];
  Char value[kMaxWholeTagBytes];
  for (std::size_t i = 0; i < layout.count; ++i) {
    const LaidOutAttribute& a = layout.attributes[i];
    std::size_t n = a.nameSize;
    lowerName(base + a.nameAt, n, close + 1, name);
    if (layout.nameAtClose && i + 1 == layout.count) {  // "name>" or "name/>"
      if (name[n - 1] == '/') {
        selfClosing_ = true;
        --n;
      }
      if (n > 0) Config::attributeName(h, StringView(name, n));
      return;
    }
    const int mode = Config::attributeName(h, StringView(name, n));
    if (a.value == kNoValue) continue;
    const Byte* p = base + a.valueAt;
    const Byte* const stop = p + a.valueSize;
    if (a.value == kQuotedValue) {
      if (mode == kAttrCollect) {  // AttrValueQuoted: line feeds dropped
        std::size_t length = 0;
        while (p != stop) {
          const Byte* cut = findByte(p, stop, '\n');
          std::memcpy(value + length, p, static_cast<std::size_t>(cut - p));
          length += static_cast<std::size_t>(cut - p);
          p = cut == stop ? stop : cut + 1;
        }
        Config::attributeValue(h, StringView(value, length));
      } else if (mode == kAttrStream) {  // AttrStreamQuoted: runs between line feeds
        while (p != stop) {
          const Byte* cut = findByte(p, stop, '\n');
          if (cut != p)
            Config::attributeChars(h, reinterpret_cast<const Char*>(p),
                                   static_cast<std::size_t>(cut - p));
          p = cut == stop ? stop : cut + 1;
        }
      }
      continue;
    }
    // Unquoted: it ends at a blank or at the tag's '>', where a last '/' closes the element.
    const bool atClose = stop == close;
    if (mode == kAttrCollect) {  // AttrValue
      std::size_t length = a.valueSize;
      std::memcpy(value, p, length);
      if (atClose && value[length - 1] == '/') {
        selfClosing_ = true;
        --length;
      }
      Config::attributeValue(h, StringView(value, length));
    } else if (mode == kAttrStream) {  // AttrStreamValue and AttrStreamSlash
      for (;;) {
        const Byte* slash = findByte(p, stop, '/');
        if (slash != p)
          Config::attributeChars(h, reinterpret_cast<const Char*>(p),
                                 static_cast<std::size_t>(slash - p));
        if (slash == stop) break;
        if (atClose && slash + 1 == stop) {
          selfClosing_ = true;
          break;
        }
        Config::attributeChar(h, static_cast<Char>('/'));
        p = slash + 1;
      }
    } else if (atClose) {  // AttrSkipValue
      selfClosing_ = stop[-1] == '/';
    }
  }
}

// The attributes of a start tag up to its '>' at `close` when nobody asks about them
// (AttrNameSkip and the skipping value states): only whether the tag closes itself matters.
// The states of the attribute list are kept as a small stack of their kinds.
template <typename Char, typename Handler, typename Config>
void FastParserMachine<Char, Handler, Config>::skippedAttributes(const Byte* p, const Byte* close) {
  enum Kind : std::uint8_t {
    kList,        // AttributesState
    kName,        // AttrNameSkip
    kWait,        // AttrValueWait
    kStart,       // AttrValueStart
    kSkipValue,   // AttrSkipValue
    kSkipQuoted,  // AttrSkipQuoted
  };
  Kind stack[8];
  int top = 0;
  stack[0] = kList;
  Byte quote = 0;
  // AttrNameSkip's last byte and whether it is between names.
  Byte skipLast = 0;
  bool skipAtStart = true;
  // A skipped unquoted value's last byte.
  Byte valueLast = 0;

  for (;; ++p) {
    const Byte b = *p;
    bool again;
    do {
      again = false;
      switch (stack[top]) {
        case kList:
          if (b == '>') return;  // the tag state takes the '>'
          if (isWhitespace(b)) break;
          stack[++top] = kName;
          skipLast = 0;
          skipAtStart = true;
          again = true;
          break;
        case kName:
          if (isWhitespace(b)) {
            if (skipAtStart) break;
            stack[++top] = kWait;
          } else if (b == '=') {
            skipLast = 0;
            skipAtStart = true;
            stack[++top] = kWait;
            again = true;
          } else if (b == '>') {
            if (skipLast == '/') selfClosing_ = true;
            --top;
            again = true;
          } else {
            p = kAttrNameEnd.find(p, close) - 1;
            skipLast = *p;
            skipAtStart = false;
          }
          break;
        case kWait:
          if (isWhitespace(b)) break;
          if (b == '=') {
            stack[++top] = kStart;
          } else {
            --top;
            again = true;
          }
          break;
        case kStart:
          if (isWhitespace(b)) break;
          valueLast = 0;
          if (b == '"' || b == '\'') {
            quote = b;
            stack[++top] = kSkipQuoted;
          } else if (b == '>') {
            --top;
            again = true;
          } else {
            stack[++top] = kSkipValue;
            again = true;
          }
          break;
        case kSkipValue:
          if (isWhitespace(b)) {
            top -= 3;
          } else if (b == '>') {
            selfClosing_ = valueLast == '/';
            --top;
            again = true;
          } else {
            const Byte* stop = kUnquotedEnd.find(p, close);
            valueLast = stop[-1];
            p = stop - 1;
          }
          break;
        case kSkipQuoted:
          if (b == quote) {
            top -= 3;
          } else {
            p = findByte(p, close, quote) - 1;
          }
          break;
      }
    } while (again);
  }
}

}  // namespace html
