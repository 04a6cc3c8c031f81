#include "engine/SiContentLineParser.h"

#include <cassert>
#include <string_view>
#include <utility>

namespace si {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// How far after a first lone CR the parser looks for an LF to tell the stream's line ends.
constexpr std::size_t kLineEndProbe = 4096;

// The ASCII characters that a state does not simply append (CR, LF and '%' in every state but
// the discarding one); the runs of every other character are read in one go.
constexpr SiRunStops kSpecial[] = {
    SiRunStops("\r\n%;:"),        // name
    SiRunStops("\r\n%\\:;="),     // parameter name
    SiRunStops("\r\n%\\:;,\""),  // parameter value
    SiRunStops("\r\n%\""),        // quoted value
    SiRunStops("\r\n%\\"),       // value
    SiRunStops("\r\n"),          // discard: only the line end matters
    SiRunStops(""),              // complete: never reached
};

}  // namespace

DiagnosticKind SiLineFaultKind(SiLineFault fault) noexcept {
  switch (fault) {
    case SiLineFault::NoColon:
      break;
    case SiLineFault::UnterminatedQuote:
      return DiagnosticKind::UnterminatedQuote;
    case SiLineFault::TooLong:
      return DiagnosticKind::LineTooLong;
    case SiLineFault::None:
      assert(false && "a line without fault has no diagnostic kind");
      break;
  }
  return DiagnosticKind::MalformedLine;
}

const char* SiLineFaultReason(SiLineFault fault) noexcept {
  // The descriptions are literals: their views end in NUL.
  return fault == SiLineFault::None ? "" : describe(SiLineFaultKind(fault)).data();
}

SiContentLineParser::SiContentLineParser(Reference<XInputStream> stream)
    : buffer_(new char16_t[kBufferSize]), input_(std::move(stream)), casing_(Casing::kEnglishUS) {}

int SiContentLineParser::FlushBuffer() {
  token_.append(buffer_.get(), count_);
  count_ = 0;
  return 0;
}

bool SiContentLineParser::isHex(char16_t c, int& digit) {
  if (c >= u'0' && c <= u'9') {
    digit = c - u'0';
  } else if (c >= u'A' && c <= u'F') {
    digit = c - u'A' + 10;
  } else if (c >= u'a' && c <= u'f') {
    digit = c - u'a' + 10;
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
  hasLine_ = false;
  fault_ = SiLineFault::None;
  length_ = 0;
  droppedParameters_ = 0;
  parameterOpen_ = false;
  verbatim_ = -1;
  verbatimParameters_ = -1;
  lineNumber_ = physicalLine();

  for (;;) {
    if (skipBlanks_) {
      // After a delimiter blanks are skipped, also behind a fold; any other character ends
      // the skipping, and is then read with the run.
      const char16_t next = input_.peekWChar(0);
      if (!isBlank(next) && next != u'\r' && next != u'\n') skipBlanks_ = false;
    }
    char16_t c = 0;  // set by the run when it ends at a stop byte it took
    if (!skipBlanks_) {
      // The common case: a run of characters the current state only appends.
      const std::size_t run =
          input_.readOrdinaryRun(&buffer_[count_], kBufferSize - count_, kSpecial[static_cast<int>(state_)], c);
      count_ = static_cast<std::uint16_t>(count_ + run);
      if (state_ == State::Discard) count_ = 0;
      if (count_ == kBufferSize) FlushBuffer();
      countCharacters(run);
      if (c == 0 && input_.exhausted()) break;
    }
    if (c == 0 && !input_.next(c)) break;
    countCharacters(1);
    if (!skipBlanks_ && !kSpecial[static_cast<int>(state_)].stops(c)) {
      if (state_ != State::Discard) append(c);
      continue;
    }
    if (c == u'\r') {
      // RFC 2445 4.1: CR LF ends a line, CR LF and one blank is a fold; the LF decides.
      if (input_.peekWChar(0) == u'\n') {
        c = read();
        countCharacters(1);
      } else if (lineEndKind_ == LineEnds::Unknown) {
        // The first line end of the stream is a CR alone. An LF soon after it means a stray CR
        // in a file of CR LF or LF line ends; none means the file ends its lines with CR.
        lineEndKind_ = input_.lineFeedAhead(kLineEndProbe) ? LineEnds::Lf : LineEnds::Cr;
      }
      if (c == u'\r' && lineEndKind_ == LineEnds::Cr) {
        // Old Mac files end their lines with CR alone, and fold them with CR and a blank.
        if (isBlank(input_.peekWChar(0))) {
          read();
          ++lineEnds_;
          continue;
        }
        if (lineEnd()) break;
        continue;
      }
      // A CR inside a line of a file that ends its lines otherwise is an ordinary character.
    }
    if (c == u'\n') {
      if (lineEndKind_ == LineEnds::Unknown) lineEndKind_ = LineEnds::Lf;
      // Many programs end lines with LF alone and fold them with LF and a blank.
      if (isBlank(input_.peekWChar(0))) {
        read();
        ++lineEnds_;
        continue;
      }
      if (lineEnd()) break;
      continue;
    } else if (c == u'%') {
      decodeHexEscape(c);
      // "%x22" is how a double quote inside a parameter value is written (maybeDoubleQuote);
      // read as a quote delimiter it would end or open a quoted part, split the value or run
      // on over the following lines. It stands for the character itself.
      if (c == u'"') {
        skipBlanks_ = false;
        if (state_ != State::Discard) append(c);
        continue;
      }
    }
    if (skipBlanks_ && isBlank(c)) continue;
    skipBlanks_ = false;
    handle(c);
    if (state_ == State::Complete) {
      hasLine_ = true;
      break;
    }
  }
  if (state_ != State::Complete) endOfStream();
  token_.clear();
  finishName();
  return 0;
}

// A line longer than the bound keeps nothing of its text; the rest of it is read and dropped.
void SiContentLineParser::lineTooLong() {
  if (state_ == State::Discard || state_ == State::Complete) return;
  fault_ = SiLineFault::TooLong;
  if (state_ == State::Name) line_.Name.clear();
  line_.Value.clear();
  line_.Parameters.clear();
  token_.clear();
  token_.shrink_to_fit();
  count_ = 0;
  skipBlanks_ = false;
  state_ = State::Discard;
}

// The line end that was just read: completes the line (true), or skips a blank line (false).
bool SiContentLineParser::lineEnd() {
  ++lineEnds_;
  skipBlanks_ = false;
  if (state_ == State::Name && tokenEmpty()) {
    lineNumber_ = physicalLine();
    length_ = 0;
    return false;
  }
  completeLine();
  return true;
}

// The stream ended inside a line: the line is delivered as it stands, its value included.
void SiContentLineParser::endOfStream() {
  if (state_ == State::Name && tokenEmpty()) return;  // no line at all
  completeLine();
}

// Ends the line being read wherever it stands: a line that never reached its ':' or whose
// quote never closed is delivered with its fault, so that the reader drops it alone.
void SiContentLineParser::completeLine() {
  switch (state_) {
    case State::Name:
      fault_ = SiLineFault::NoColon;
      takeToken(line_.Name);
      break;
    case State::ParameterName:
    case State::ParameterValue:
      fault_ = SiLineFault::NoColon;
      break;
    case State::QuotedValue:
      fault_ = SiLineFault::UnterminatedQuote;
      break;
    case State::Value:
      takeToken(line_.Value);
      break;
    case State::Discard:
    case State::Complete:
      break;
  }
  state_ = State::Complete;
  hasLine_ = true;
}

// The escapes below look at the characters after '%' or a backslash. Writers fold anywhere
// (every 75 octets, or after so many characters), also inside an escape, and RFC 5545 3.1
// unfolds before anything else is read; so a fold in front of those characters goes first.
// Outside escapes the main loop drops folds itself.
void SiContentLineParser::skipFolds() {
  for (;;) {
    const char16_t first = input_.peekWChar(0);
    if (first == u'\r' && input_.peekWChar(1) == u'\n' && isBlank(input_.peekWChar(2))) {
      read();
      read();
      read();
    } else if ((first == u'\n' || (first == u'\r' && lineEndKind_ == LineEnds::Cr)) &&
               isBlank(input_.peekWChar(1))) {
      read();
      read();
    } else {
      return;
    }
    ++lineEnds_;
  }
}

// After a '%': "%x22" becomes a double quote and "%x25" a '%' (the two escapes this system's
// writer makes: a quote inside a parameter value, and a '%' that would otherwise start one of
// them); the characters of any other "%x" stay text, as other programs read them.
void SiContentLineParser::decodeHexEscape(char16_t& c) {
  int k = 0;
  const char16_t x = peekUnfolded(k);
  if (x != u'x' && x != u'X') return;
  ++k;
  if (peekUnfolded(k) != u'2') return;
  ++k;
  const char16_t low = peekUnfolded(k);
  if (low != u'2' && low != u'5') return;
  for (int i = 0; i < 3; ++i) {
    skipFolds();
    read();
  }
  c = low == u'2' ? u'"' : u'%';
}

// The character at look-ahead position `k` or, where folds stand there, the one after them;
// `k` moves past the folds. Nothing is consumed.
char16_t SiContentLineParser::peekUnfolded(int& k) {
  for (;;) {
    const char16_t first = input_.peekWChar(k);
    if (first == u'\r' && input_.peekWChar(k + 1) == u'\n' && isBlank(input_.peekWChar(k + 2))) {
      k += 3;
    } else if ((first == u'\n' || (first == u'\r' && lineEndKind_ == LineEnds::Cr)) && isBlank(input_.peekWChar(k + 1))) {
      k += 2;
    } else {
      return first;
    }
  }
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

bool SiContentLineParser::verbatimParameters() {
  if (verbatimParameters_ < 0) {
    verbatimParameters_ = parameterQuery_ != nullptr && parameterQuery_(verbatimContext_, line_) ? 1 : 0;
  }
  return verbatimParameters_ == 1;
}

bool SiContentLineParser::verbatimValue() {
  if (verbatim_ < 0) verbatim_ = verbatimQuery_ != nullptr && verbatimQuery_(verbatimContext_, line_) ? 1 : 0;
  return verbatim_ == 1;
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
    case State::Discard:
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
    if ((inValue && verbatimParameters()) || !takeEscaped(true)) append(c);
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
    parameterOpen_ = false;
    if (tokenEmpty()) {
      // ";;" or ";=": a parameter without a name holds nothing to keep.
      if (c == u'=') ++droppedParameters_;
    } else if (line_.Parameters.size() >= kMaxLineParameters) {
      ++droppedParameters_;
      count_ = 0;
      token_.clear();
    } else {
      SiParameter& parameter = line_.Parameters.emplace_back();
      takeToken(parameterName_);
      upperName(parameterName_);
      parameter.Name = SiText::name(parameterName_);
      parameterOpen_ = true;
    }
  } else if (!tokenEmpty()) {
    SiParameterValues* values = parameterOpen_ ? &line_.Parameters.back().Values : nullptr;
    if (values != nullptr && values->size() >= kMaxParameterValues) {
      ++droppedParameters_;
      values = nullptr;
    }
    if (values == nullptr) {
      count_ = 0;
      token_.clear();
    } else if (token_.empty()) {
      // Made at its exact size, as the tree keeps it (a string assigned into grows by doubling).
      values->emplace_back(buffer_.get(), count_);
      count_ = 0;
    } else {
      FlushBuffer();
      values->emplace_back(token_);
      token_.clear();
    }
  }
  count_ = 0;
  token_.clear();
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
  } else if (c != u'\\' || verbatimValue() || !takeEscaped(false)) {
    append(c);
  }
}

// Names are nearly always ASCII: their letters are upper-cased here, in a loop the compiler
// can widen; only a name with other characters goes to the casing rules.
void SiContentLineParser::upperName(std::u16string& name) const {
  // Most names are upper-case letters only: those are only looked at.
  std::size_t i = 0;
  const std::size_t n = name.size();
  while (i < n && static_cast<char16_t>(name[i] - u'A') < 26) ++i;
  if (i == n) return;
  char16_t any = 0;
  for (; i < n; ++i) {
    char16_t& c = name[i];
    any |= c;
    c = static_cast<char16_t>(c - (static_cast<char16_t>(c - u'a') < 26 ? 32 : 0));
  }
  if (any >= 0x80) casing_.toUpperInPlace(name);
}

// A lone CR may stand at the front of a name in a file of LF line ends.
void SiContentLineParser::finishName() {
  std::u16string& name = line_.Name;
  if (!name.empty() && name.front() == u'\r') name.erase(0, name.find_first_not_of(u'\r'));
  upperName(name);
}

}  // namespace si
