// Tags read whole. When the text state meets a '<' whose tag ends within the same chunk, the
// tokenizer reads the tag in one go instead of pushing a state for each of its parts (the
// name, each attribute name, the '=' and the value). The handler hears exactly what the states
// would have told it, call for call and byte for byte, and the flag of a self-closing tag
// ends the same. Tags the states are left to: raw-text elements (script, style, noscript),
// names starting with '!' (comments, declarations), "<>", and any tag cut by the end of the
// chunk or longer than kMaxWholeTagBytes, which also keeps every name and value inside the
// states' own limits.
//
// Included at the end of tokenizer.h; not a header of its own.
#pragma once

namespace html {

// Where the '>' that ends a start tag is, from the first byte after its name's whitespace, or
// `end`. The answers of the handler change what is reported, never where the tag ends: names
// run up to whitespace, '=' or '>', an '=' starts a value, a value in quotes runs to its
// closing quote whatever it holds, and an unquoted value up to whitespace or '>'.
template <typename Char, typename Handler, typename Config>
auto FastParserMachine<Char, Handler, Config>::findStartTagEnd(const Byte* p, const Byte* end)
    -> const Byte* {
  static constexpr ByteSet kBetweenStops{">="};
  while (p < end) {
    // Between values: names and blanks up to an '=' or the '>'.
    p = kBetweenStops.find(p, end);
    if (p == end) return end;
    if (*p == '>') return p;
    // After '=': blanks, then a value in quotes or an unquoted one (or the '>').
    ++p;
    while (p < end && isWhitespace(*p)) ++p;
    if (p == end) return end;
    const Byte b = *p;
    if (b == '"' || b == '\'') {
      p = findByte(p + 1, end, b);
      if (p == end) return end;
      ++p;
    } else if (b == '>') {
      return p;
    } else {
      p = kUnquotedEnd.find(p, end);
      if (p == end) return end;
      if (*p == '>') return p;
    }
  }
  return end;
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
    for (std::size_t i = 0; i < n; ++i) name[i] = static_cast<Char>(toLowerAscii(p[i]));
    flushText();
    const StringView tagName(name, n);
    if (!isVoidElement(tagName)) Config::closeElement(h, tagName);
    return close + 1;
  }
  if (*p == '>' || *p == '!') return nullptr;

  const Byte* nameEnd = kTagNameEnd.find(p, limit);
  if (nameEnd == limit) return nullptr;
  const std::size_t n = static_cast<std::size_t>(nameEnd - p);
  for (std::size_t i = 0; i < n; ++i) name[i] = static_cast<Char>(toLowerAscii(p[i]));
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
  const Byte* close = findStartTagEnd(nameEnd + 1, limit);
  if (close == limit) return nullptr;
  flushText();
  selfClosing_ = false;
  if (Config::openElement(h, tagName)) {
    reportedAttributes(nameEnd + 1, close);
  } else if (findByte(nameEnd + 1, close, '/') != close) {
    // Attributes nobody asks about leave only the flag, which a '/' somewhere among them may
    // set; where none is, they need no reading.
    skippedAttributes(nameEnd + 1, close);
  }
  Config::startTagEnd(h);
  if (selfClosing_) Config::closeElement(h, tagName);
  return close + 1;
}

// The attributes of a start tag up to its '>' at `close` when the handler asks about each name
// (AttrName and the value states after it), read front to back: the same calls as the states,
// without a state to dispatch on for every run.
template <typename Char, typename Handler, typename Config>
void FastParserMachine<Char, Handler, Config>::reportedAttributes(const Byte* p,
                                                                  const Byte* close) {
  Handler& h = handler();
  Char name[kMaxWholeTagBytes];
  Char value[kMaxWholeTagBytes];
  auto lowerName = [&name](const Byte* from, const Byte* stop) {
    std::size_t n = 0;
    for (; from != stop; ++from) name[n++] = static_cast<Char>(toLowerAscii(*from));
    return n;
  };
  for (;;) {
    // Between attributes (AttributesState, or AttrName before its first byte).
    while (isWhitespace(*p)) ++p;
    if (*p == '>') return;
    int mode;
    if (*p == '=') {
      mode = Config::attributeName(h, StringView(name, 0));
    } else {
      const Byte* stop = kAttrNameEnd.find(p, close);
      std::size_t n = lowerName(p, stop);
      p = stop;
      if (*p == '>') {
        if (name[n - 1] == '/') {
          selfClosing_ = true;
          --n;
        }
        if (n > 0) Config::attributeName(h, StringView(name, n));
        return;
      }
      mode = Config::attributeName(h, StringView(name, n));
      // AttrValueWait: blanks, then an '=' or the next name (or the '>').
      while (isWhitespace(*p)) ++p;
      if (*p != '=') continue;
    }
    // AttrValueStart, after the '='.
    ++p;
    while (isWhitespace(*p)) ++p;
    const Byte b = *p;
    if (b == '>') return;
    if (b == '"' || b == '\'') {
      const Byte* stop = findByte(p + 1, close, b);
      if (stop == close) return;   // never: the tag's end was found past the closing quote
      if (mode == kAttrCollect) {  // AttrValueQuoted: line feeds dropped
        std::size_t n = 0;
        for (const Byte* run = p + 1; run != stop;) {
          const Byte* cut = findByte(run, stop, '\n');
          std::memcpy(value + n, run, static_cast<std::size_t>(cut - run));
          n += static_cast<std::size_t>(cut - run);
          run = cut == stop ? stop : cut + 1;
        }
        Config::attributeValue(h, StringView(value, n));
      } else if (mode == kAttrStream) {  // AttrStreamQuoted: runs between line feeds
        for (const Byte* run = p + 1; run != stop;) {
          const Byte* cut = findByte(run, stop, '\n');
          if (cut != run)
            Config::attributeChars(h, reinterpret_cast<const Char*>(run),
                                   static_cast<std::size_t>(cut - run));
          run = cut == stop ? stop : cut + 1;
        }
      }
      p = stop + 1;
      continue;
    }
    if (mode == kAttrCollect) {  // AttrValue: a trailing '/' before the '>' closes the tag
      const Byte* stop = kUnquotedEnd.find(p, close);
      std::size_t n = static_cast<std::size_t>(stop - p);
      std::memcpy(value, p, n);
      if (*stop == '>' && value[n - 1] == '/') {
        selfClosing_ = true;
        --n;
      }
      Config::attributeValue(h, StringView(value, n));
      if (*stop == '>') return;
      p = stop + 1;
    } else if (mode == kAttrStream) {  // AttrStreamValue and AttrStreamSlash
      for (;;) {
        const Byte* stop = kStreamedEnd.find(p, close);
        if (stop != p)
          Config::attributeChars(h, reinterpret_cast<const Char*>(p),
                                 static_cast<std::size_t>(stop - p));
        p = stop;
        if (*p == '>') return;
        if (*p != '/') break;  // a blank ends the value
        if (p[1] == '>') {
          selfClosing_ = true;
          return;
        }
        Config::attributeChar(h, static_cast<Char>('/'));
        ++p;
      }
      ++p;
    } else {  // AttrSkipValue
      const Byte* stop = kUnquotedEnd.find(p, close);
      if (*stop == '>') {
        selfClosing_ = stop[-1] == '/';
        return;
      }
      p = stop + 1;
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
