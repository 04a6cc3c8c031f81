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
  rawEdits_.clear();
  parameterEdits_.clear();
  rawParameterValues_.clear();
  token_.clear();
  hasLine_ = false;
  fault_ = SiLineFault::None;
  length_ = 0;
  droppedParameters_ = 0;
  parameterOpen_ = false;
  lineNumber_ = physicalLine();

  for (;;) {
    if (skipBlanks_) {
      // After a delimiter blanks are skipped, also behind a fold and as "%x20"; any other
      // character ends the skipping, and is then read with the run.
      const char16_t next = input_.peekWChar(0);
      if (!isBlank(next) && next != u'\r' && next != u'\n' && next != u'%') skipBlanks_ = false;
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
      const bool inValue = state_ == State::Value;
      const bool inParameterValue = state_ == State::ParameterValue || state_ == State::QuotedValue;
      const std::size_t at = valueSize();
      escapeLength_ = 0;
      const bool decoded = decodeHexEscape(c);
      // What the escape stood as in the line, for rawValue() and rawParameters(): the
      // characters it took and what it resolved to (its text stays in the line as it is when
      // nothing was taken).
      if (inValue && escapeLength_ > 0) {
        handleEscapeInValue(decoded, c, at);
        if (state_ == State::Complete) {
          hasLine_ = true;
          break;
        }
        continue;
      }
      if (inParameterValue && escapeLength_ > 0) {
        const State before = state_;
        RawEdit edit;
        edit.at = at;
        edit.raw[edit.rawLength++] = u'%';
        for (std::uint8_t k = 0; k < escapeLength_; ++k) edit.raw[edit.rawLength++] = escape_[k];
        if (decoded) {
          skipBlanks_ = false;
          if (c == u'"') {
            append(c);
          } else {
            handle(c);
          }
        }
        // A decoded delimiter ends the value: its raw text is then the resolved one.
        if (state_ == before && valueSize() >= at) {
          edit.resolvedLength = static_cast<std::uint8_t>(valueSize() - at);
          parameterEdits_.push_back(edit);
        }
        continue;
      }
      if (!decoded) continue;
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

// After a '%': "%xHH" becomes the character HH; "%x" and a non-digit drops the two and keeps
// the '%'; "%xH" and a non-digit drops all four. Answers false when nothing is left to handle.
// The characters taken after the '%' are kept in escape_ (escapeLength_ of them).
bool SiContentLineParser::decodeHexEscape(char16_t& c) {
  auto take = [this] {
    const char16_t t = read();
    escape_[escapeLength_++] = t;
    return t;
  };
  skipFolds();
  char16_t x = input_.peekWChar(0);
  if (x != u'x' && x != u'X') return true;
  take();
  skipFolds();
  int high = 0;
  if (!isHex(take(), high)) return true;
  skipFolds();
  int low = 0;
  if (!isHex(take(), low)) return false;
  c = static_cast<char16_t>(high * 16 + low);
  return true;
}

// A "%x" escape in a value, from its '%' at `at` of the value: handled as the main loop
// handles any other, and noted for rawValue().
void SiContentLineParser::handleEscapeInValue(bool decoded, char16_t c, std::size_t at) {
  RawEdit edit;
  edit.at = at;
  edit.raw[edit.rawLength++] = u'%';
  for (std::uint8_t k = 0; k < escapeLength_; ++k) edit.raw[edit.rawLength++] = escape_[k];
  const std::size_t edits = rawEdits_.size();
  if (decoded && c == u'"') {
    skipBlanks_ = false;
    append(c);
  } else if (decoded && !(skipBlanks_ && isBlank(c))) {
    skipBlanks_ = false;
    handle(c);
  }
  if (state_ != State::Value) return;  // the escape stood for a line end (or the line ended)
  rawEdits_.resize(edits);  // an escape the decoded character began is part of this one
  edit.resolvedLength = static_cast<std::uint8_t>(valueSize() - at);
  rawEdits_.push_back(edit);
}

namespace {

// `resolved` with each escape put back as it stood.
template <class Edits>
std::u16string withEscapes(std::u16string_view resolved, const Edits& edits) {
  std::u16string raw;
  raw.reserve(resolved.size() + 4 * edits.size());
  std::size_t from = 0;
  for (const auto& e : edits) {
    if (e.at < from || e.at + e.resolvedLength > resolved.size()) break;  // not a text this one holds
    raw.append(resolved.substr(from, e.at - from));
    raw.append(e.raw, e.rawLength);
    from = e.at + e.resolvedLength;
  }
  if (from <= resolved.size()) raw.append(resolved.substr(from));
  return raw;
}

}  // namespace

std::u16string SiContentLineParser::rawValue() const {
  if (rawEdits_.empty()) return line_.Value;
  return withEscapes(line_.Value, rawEdits_);
}

std::vector<SiParameter> SiContentLineParser::rawParameters() const {
  std::vector<SiParameter> out = line_.Parameters;
  for (const RawParameterValue& r : rawParameterValues_) {
    if (r.parameter < out.size() && r.value < out[r.parameter].Values.size()) out[r.parameter].Values[r.value] = SiText(r.raw);
  }
  return out;
}

// After a backslash: takes and appends the escaped character of a known escape and answers
// true; answers false (consuming nothing) for any other character.
bool SiContentLineParser::takeEscaped(bool inParameter) {
  skipFolds();
  char16_t next = input_.peekWChar(0);
  escaped_ = next;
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
    const std::size_t at = valueSize();
    if (!takeEscaped(true)) {
      append(c);
    } else if (inValue) {
      RawEdit edit;  // for rawParameters()
      edit.at = at;
      edit.resolvedLength = 1;
      edit.raw[edit.rawLength++] = u'\\';
      edit.raw[edit.rawLength++] = escaped_;
      parameterEdits_.push_back(edit);
    }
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
    if (values != nullptr && !parameterEdits_.empty()) {
      rawParameterValues_.push_back({line_.Parameters.size() - 1, values->size() - 1,
                                     withEscapes(values->back().view(), parameterEdits_)});
    }
  }
  parameterEdits_.clear();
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
    return;
  }
  if (c == u'\\') {
    const std::size_t at = valueSize();
    if (takeEscaped(false)) {
      // The escape as it stood, for rawValue() (a fold inside it is no part of the value).
      RawEdit edit;
      edit.at = at;
      edit.resolvedLength = 1;
      edit.raw[edit.rawLength++] = u'\\';
      edit.raw[edit.rawLength++] = escaped_;
      rawEdits_.push_back(edit);
      return;
    }
  }
  append(c);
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
