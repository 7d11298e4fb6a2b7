/*
 * Reads a refresh value one byte at a time: blanks, digits, optional blanks, ';', then "url=" in
 * any case (blanks allowed before the 'u' and before the '='), blanks, and the target. Bytes read
 * before the target collect in raw_, capped at kMaxRefreshTextBytes. On an unexpected byte, raw_
 * becomes the fallback text and later bytes are appended to it. Once in the target, bytes are not
 * stored: feed answers kUrl and leaves them to the caller.
 */
#include "engine/html/refresh_parser.h"

#include <algorithm>

#include "engine/html/char_class.h"
#include "engine/html/decrunch_limits.h"

namespace html_decrunch {

void RefreshParser::reset() {
  state_ = State::kStart;
  matched_ = 0;
  raw_.clear();
}

RefreshParser::Step RefreshParser::feed(std::uint8_t b) {
  // Fallback bytes skip the grammar entirely, and target bytes are neither stored nor read.
  if (state_ == State::kGaveUp) {
    appendBounded(fallback_, b);
    return Step::kNone;
  }
  if (state_ == State::kTarget) return Step::kUrl;
  appendBounded(raw_, b);
  switch (advance(b)) {
    case Move::kGiveUp:
      giveUp();
      return Step::kNone;
    case Move::kTarget:
      return Step::kFirstUrl;
    case Move::kStay:
      break;
  }
  return Step::kNone;
}

RefreshParser::Move RefreshParser::advance(std::uint8_t b) {
  const bool blank = html::isWhitespace(b);
  switch (state_) {
    case State::kStart:
      if (blank) break;
      if (!html::isAsciiDigit(b)) return Move::kGiveUp;
      state_ = State::kDelay;
      break;
    case State::kDelay:
      if (html::isAsciiDigit(b)) break;
      if (blank) {
        state_ = State::kAfterDelay;
      } else if (b == ';') {
        state_ = State::kUrl;
      } else {
        return Move::kGiveUp;
      }
      break;
    case State::kAfterDelay:
      if (blank) break;
      if (b != ';') return Move::kGiveUp;
      state_ = State::kUrl;
      break;
    case State::kUrl: {
      static constexpr char kUrl[] = "url=";
      // For "5; URL =x", the blank after ';' passes at matched_ 0 and 'U' lowers to 'u'. The blank
      // before '=' passes at matched_ 3, and '=' brings matched_ to 4.
      if (blank && (matched_ == 0 || matched_ == 3)) break;
      const std::uint8_t wanted = static_cast<std::uint8_t>(kUrl[matched_]);
      if (html::toLowerAscii(b) != wanted) return Move::kGiveUp;
      if (++matched_ == 4) state_ = State::kValue;
      break;
    }
    case State::kValue:
      if (blank) break;
      state_ = State::kTarget;
      return Move::kTarget;
    case State::kTarget:
    case State::kGaveUp:
      break;
  }
  return Move::kStay;
}

std::size_t RefreshParser::feedUpToTarget(const char* data, std::size_t length) {
  if (state_ == State::kTarget || state_ == State::kGaveUp) return 0;
  // The bytes read go to raw_ in one piece, before a give-up hands raw_ over as text.
  std::size_t taken = 0;
  Move move = Move::kStay;
  while (taken < length && move == Move::kStay)
    move = advance(static_cast<std::uint8_t>(data[taken++]));
  // Room is zero once raw_ holds the cap, so later bytes are still counted as taken but not
  // stored.
  const std::size_t room = kMaxRefreshTextBytes - std::min(kMaxRefreshTextBytes, raw_.size());
  raw_.append(data, std::min(taken, room));
  if (move == Move::kGiveUp) giveUp();
  return taken;
}

void RefreshParser::addFallback(const char* data, std::size_t length) {
  const std::size_t room = kMaxRefreshTextBytes - std::min(kMaxRefreshTextBytes, fallback_.size());
  fallback_.append(data, std::min(length, room));
}

void RefreshParser::giveUp() {
  state_ = State::kGaveUp;
  // raw_ already holds the byte that broke the grammar, so the fallback reads exactly as written.
  fallback_ = std::move(raw_);
  raw_.clear();
}

void RefreshParser::appendBounded(std::string& text, std::uint8_t b) {
  if (text.size() < kMaxRefreshTextBytes) text.push_back(static_cast<char>(b));
}

}  // namespace html_decrunch
