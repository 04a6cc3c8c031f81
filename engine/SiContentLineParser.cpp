#include "engine/SiContentLineParser.h"

#include <string_view>
#include <utility>

namespace si {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The ASCII characters that a state does not simply append (CR, LF and '%' in every state), as a
// table with one entry per ASCII character, so that the common case costs one load.
struct CharSet {
  bool special[128] = {};
  constexpr CharSet(std::u16string_view chars) {
    for (char16_t c : chars) special[c] = true;
  }
  [[nodiscard]] constexpr bool has(char16_t c) const { return c < 128 && special[c]; }
  // For a byte below 0x80.
  [[nodiscard]] constexpr bool hasAscii(std::uint8_t b) const { return special[b]; }
};

constexpr CharSet kSpecial[] = {
    CharSet(u"\r\n%;:"),        // name
    CharSet(u"\r\n%\\:;="),     // parameter name
    CharSet(u"\r\n%\\:;,\""),  // parameter value
    CharSet(u"\r\n%\""),        // quoted value
    CharSet(u"\r\n%\\"),       // value
    CharSet(u""),              // complete: never reached
};

}  // namespace

SiContentLineParser::SiContentLineParser(Reference<XInputStream> stream)
    : buffer_(new char16_t[kBufferSize]), input_(std::move(stream)), casing_(Casing::kEnglishUS) {}

int SiContentLineParser::FlushBuffer() {
  token_.append(buffer_.get(), count_);
  count_ = 0;
  return 0;
}

bool SiContentLineParser::isHex(char16_t c, int& digit) {
  auto b = static_cast<std::uint8_t>(c & 0xFF);
  if (b >= '0' && b <= '9') {
    digit = b - '0';
  } else if (b >= 'A' && b <= 'F') {
    digit = b - 'A' + 10;
  } else if (b >= 'a' && b <= 'f') {
    digit = b - 'a' + 10;
  } else {
    return false;
  }
  return true;
}

int SiContentLineParser::ParseLine() {
  count_ = 0;
  state_ = State::Name;
  skipBlanks_ = false;
  line_.Clear();
  token_.clear();

  // The end-of-stream flag stays set once a read (a look-ahead included) has found the end,
  // so testing it after each read also stops the loop after a look-ahead that reached it.
  for (;;) {
    if (!skipBlanks_) {
      // The common case: a run of characters the current state only appends.
      const CharSet& special = kSpecial[static_cast<int>(state_)];
      count_ = static_cast<std::uint16_t>(
          count_ + input_.readOrdinaryRun(&buffer_[count_], kBufferSize - count_,
                                          [&special](std::uint8_t b) { return !special.hasAscii(b); }));
      if (count_ == kBufferSize) FlushBuffer();
      if (input_.isEndOfStream()) break;
    }
    char16_t c = read();
    if (input_.isEndOfStream()) break;
    if (!skipBlanks_ && !kSpecial[static_cast<int>(state_)].has(c)) {
      append(c);
      continue;
    }
    if (c == u'\r') {
      // RFC 2445 4.1: CR LF ends a line, CR LF and one blank is a fold.
      if (input_.peekWChar(0) == u'\n') {
        if (isBlank(input_.peekWChar(1))) {
          read();
          read();
        }
        continue;
      }
    } else if (c == u'\n') {
      // Many programs end lines with LF alone and fold them with LF and a blank. Taking that
      // fold for a line end would make the continuation the start of the next line's name
      // and hide that line (an END line, say) from the reader. A bare LF is never part of a
      // line's text, so LF and a blank is always a fold.
      if (isBlank(input_.peekWChar(0))) {
        read();
        continue;
      }
      // The look-ahead may have reached the end; the LF itself was read and still counts.
      skipBlanks_ = false;
      handle(c);
      if (state_ == State::Complete) {
        token_.clear();
        break;
      }
      continue;
    } else if (c == u'%') {
      if (!decodeHexEscape(c)) continue;
      // "%x22" is how a double quote inside a parameter value is written (maybeDoubleQuote);
      // read as a quote delimiter it would end or open a quoted part, split the value or run
      // on over the following lines. It stands for the character itself.
      if (c == u'"' && !input_.isEndOfStream()) {
        skipBlanks_ = false;
        append(c);
        continue;
      }
    }
    if (input_.isEndOfStream()) break;
    if (skipBlanks_ && isBlank(c)) continue;
    skipBlanks_ = false;
    handle(c);
    if (state_ == State::Complete) {
      token_.clear();
      break;
    }
  }
  finishName();
  return 0;
}

// The escapes below look at the characters after '%' or a backslash. Writers fold anywhere
// (every 75 octets, or after so many characters), also inside an escape, and RFC 5545 3.1
// unfolds before anything else is read; so a fold in front of those characters goes first.
// Outside escapes the main loop drops folds itself.
void SiContentLineParser::skipFolds() {
  for (;;) {
    if (input_.peekWChar(0) == u'\r' && input_.peekWChar(1) == u'\n' && isBlank(input_.peekWChar(2))) {
      read();
      read();
      read();
    } else if (input_.peekWChar(0) == u'\n' && isBlank(input_.peekWChar(1))) {
      read();
      read();
    } else {
      return;
    }
  }
}

// After a '%': "%xHH" becomes the character HH; "%x" and a non-digit drops the two and keeps
// the '%'; "%xH" and a non-digit drops all four. Answers false when nothing is left to handle.
bool SiContentLineParser::decodeHexEscape(char16_t& c) {
  skipFolds();
  char16_t x = input_.peekWChar(0);
  if (x != u'x' && x != u'X') return true;
  read();
  skipFolds();
  int high = 0;
  if (!isHex(read(), high)) return true;
  skipFolds();
  int low = 0;
  if (!isHex(read(), low)) return false;
  c = static_cast<char16_t>(high * 16 + low);
  return true;
}

// After a backslash: takes and appends the escaped character of a known escape and answers
// true; answers false (consuming nothing) for any other character.
bool SiContentLineParser::takeEscaped(bool inParameter) {
  skipFolds();
  char16_t next = input_.peekWChar(0);
  if (next == u';' || next == u',' || next == u'\\' || (inParameter && next == u':')) {
    append(read());
    return true;
  }
  if (next == u'n' || next == u'N') {
    read();
    append(u'\n');
    return true;
  }
  return false;
}

void SiContentLineParser::handle(char16_t c) {
  switch (state_) {
    case State::Name:
      handleName(c);
      break;
    case State::ParameterName:
    case State::ParameterValue:
      handleParameter(c);
      break;
    case State::QuotedValue:
      if (c == u'"') {
        state_ = State::ParameterValue;
      } else {
        append(c);
      }
      break;
    case State::Value:
      handleValue(c);
      break;
    case State::Complete:
      break;
  }
}

void SiContentLineParser::handleName(char16_t c) {
  if (c != u';' && c != u':') {
    append(c);
    return;
  }
  takeToken(line_.Name);
  state_ = c == u';' ? State::ParameterName : State::Value;
  skipBlanks_ = true;
}

void SiContentLineParser::handleParameter(char16_t c) {
  bool inValue = state_ == State::ParameterValue;
  if (c == u'\\') {
    if (!takeEscaped(true)) append(c);
  } else if (c == u':' || c == u';' || (inValue && c == u',') || (!inValue && c == u'=')) {
    parameterDelimiter(c);
  } else if (inValue && c == u'"') {
    state_ = State::QuotedValue;
  } else {
    append(c);
  }
}

void SiContentLineParser::parameterDelimiter(char16_t c) {
  if (state_ == State::ParameterName) {
    SiParameter& parameter = line_.Parameters.emplace_back();
    takeToken(parameter.Name);
    casing_.toUpperInPlace(parameter.Name);
  } else if (token_.empty()) {
    // Made at its exact size, as the tree keeps it (a string assigned into grows by doubling).
    line_.Parameters.back().Values.emplace_back(buffer_.get(), count_);
    count_ = 0;
  } else {
    FlushBuffer();
    line_.Parameters.back().Values.emplace_back(token_);
    token_.clear();
  }
  switch (c) {
    case u',':
      state_ = State::ParameterValue;
      skipBlanks_ = true;
      break;
    case u'=':
      state_ = State::ParameterValue;
      break;
    default:  // ':' or ';' end the parameter
      state_ = c == u':' ? State::Value : State::ParameterName;
      skipBlanks_ = true;
      break;
  }
}

// Moves the text read since the last delimiter (the token and the character buffer) into
// `target`, leaving both empty. Mostly the whole text is still in the buffer.
void SiContentLineParser::takeToken(std::u16string& target) {
  if (token_.empty()) {
    target.assign(buffer_.get(), count_);
    count_ = 0;
    return;
  }
  FlushBuffer();
  target.swap(token_);
  token_.clear();
}

void SiContentLineParser::handleValue(char16_t c) {
  if (c == u'\n') {
    takeToken(line_.Value);
    state_ = State::Complete;
  } else if (c != u'\\' || !takeEscaped(false)) {
    append(c);
  }
}

// A blank line leaves its LF at the front of the next name; a lone CR may stand there too.
// A line that ended inside a parameter's values (at the end of the stream) drops that
// parameter: only completed parameters are kept.
void SiContentLineParser::finishName() {
  if (state_ == State::ParameterValue || state_ == State::QuotedValue) line_.Parameters.pop_back();
  std::u16string& name = line_.Name;
  if (!name.empty() && (name.front() == u'\n' || name.front() == u'\r')) {
    name.erase(0, name.find_first_not_of(u'\n'));
    name.erase(0, name.find_first_not_of(u'\r'));
  }
  casing_.toUpperInPlace(name);
}

}  // namespace si
