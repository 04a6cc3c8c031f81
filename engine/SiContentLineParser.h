// Splits a UTF-8 host byte stream into content lines (RFC 2445 4.1).
//
// Each ParseLine() call reads the next line into line(): it unfolds continuation lines (a line
// end followed by a space or a tab), splits the line into name, parameters and value, resolves
// quoted parameter values, the backslash escapes (\; \, \\ and \n or \N everywhere, \: in
// parameters) and the two "%x" escapes this system's writer makes ("%x22" for a double
// quote, "%x25" for a '%'; any other "%x" is text), and upper-cases the line and parameter
// names. A value that takes no backslash escapes (a URI or CAL-ADDRESS, RFC 5545 3.3.3,
// 3.3.13, or the value of a property kept verbatim) keeps its backslashes as they stand: the
// owner tells which (setVerbatimValues); so do the parameter values of a line the owner names
// (setVerbatimParameters).
//
// Line ends. LF ends a line, and CR LF does; a stream whose first line end is a lone CR (old Mac
// files) has lone CRs as line ends, otherwise a CR not followed by LF is an ordinary
// character. Blank lines are skipped. The last line of the stream is delivered whole however
// the stream ends (CR LF, LF, or no line end at all).
//
// Damaged lines. A line always ends at its line end, so a damaged line costs only itself. Such
// a line comes back with fault() set and is meant to be dropped by the reader:
//   NoColon            the line has no ':' after its name and parameters (MalformedLine)
//   UnterminatedQuote  a double-quoted parameter value is still open at the line end
//   TooLong            the line holds more than maxLineLength() characters; its text is not
//                      kept (reading skips to its end), so a stream without line ends costs no
//                      more memory than one line of that length
// Parameters without a name and empty parameter values (runs of ';' or ',') are left out;
// they hold nothing. A line keeps at most kMaxLineParameters parameters and a parameter at most
// kMaxParameterValues values; droppedParameters() counts what a line lost to these bounds.
//
// Invalid UTF-8 gives the characters of SiUTF8InputStream's decoding. lineNumber() is the
// number of the physical line where the current content line starts (1-based). Host
// exceptions pass through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/SiContentLine.h"
#include "engine/SiUTF8InputStream.h"
#include "platform/Casing.h"
#include "platform/DiagnosticKind.h"
#include "platform/InputLimits.h"
#include "platform/Interface.h"
#include "platform/Streams.h"

namespace si {

enum class SiLineFault : std::uint8_t { None, NoColon, UnterminatedQuote, TooLong };

// The diagnostic kind of a fault (MalformedLine, UnterminatedQuote, LineTooLong); not to be
// asked for None.
[[nodiscard]] DiagnosticKind SiLineFaultKind(SiLineFault fault) noexcept;
// The description of that kind, for listings; empty for None.
[[nodiscard]] const char* SiLineFaultReason(SiLineFault fault) noexcept;

class SiContentLineParser {
 public:

  explicit SiContentLineParser(Reference<XInputStream> stream);
  SiContentLineParser(const SiContentLineParser&) = delete;
  SiContentLineParser& operator=(const SiContentLineParser&) = delete;

  // Reads the next content line into line(); returns 0. When the stream holds no more line,
  // hasLine() is false and line() is empty.
  int ParseLine();
  // Appends the character buffer to the token and empties the buffer; returns 0.
  int FlushBuffer();
  // For '0'..'9', 'A'..'F' and 'a'..'f' stores the digit's value in `digit` and answers true;
  // otherwise (any other character, also one whose low byte is a digit) answers false.
  static bool isHex(char16_t c, int& digit);

  [[nodiscard]] const SiContentLine& line() const noexcept { return line_; }
  [[nodiscard]] SiContentLine& line() noexcept { return line_; }
  // False when the last ParseLine found no line before the end of the stream.
  [[nodiscard]] bool hasLine() const noexcept { return hasLine_; }
  [[nodiscard]] SiLineFault fault() const noexcept { return fault_; }
  [[nodiscard]] std::uint64_t lineNumber() const noexcept { return lineNumber_; }
  [[nodiscard]] std::size_t droppedParameters() const noexcept { return droppedParameters_; }
  // True when every character of the stream has been read.
  [[nodiscard]] bool isEndOfStream() const noexcept { return input_.exhausted(); }

  void setMaxLineLength(std::uint64_t characters) noexcept { maxLineLength_ = characters; }

  // Answers true when the value of `line` (its name as written, not yet upper-cased, and its
  // parameters) keeps its backslashes as they stand. Asked at most once per line, at the
  // first backslash of its value, so lines without one cost nothing.
  using VerbatimQuery = bool (*)(void* context, const SiContentLine& line);
  // Who answers the query; null (the default): every value takes the backslash escapes.
  void setVerbatimValues(VerbatimQuery query, void* context) noexcept {
    verbatimQuery_ = query;
    verbatimContext_ = context;
  }
  // The same for the backslashes of unquoted parameter values (asked at the first one, with
  // the context of setVerbatimValues): a property kept verbatim keeps its parameters as the
  // line wrote them.
  void setVerbatimParameters(VerbatimQuery query) noexcept { parameterQuery_ = query; }
  [[nodiscard]] std::uint64_t maxLineLength() const noexcept { return maxLineLength_; }

 private:
  enum class State : std::uint8_t { Name, ParameterName, ParameterValue, QuotedValue, Value, Discard, Complete };
  enum class LineEnds : std::uint8_t { Unknown, Lf, Cr };
  static constexpr std::uint16_t kBufferSize = 8096;

  char16_t read() {
    std::uint16_t bytes = 0;  // nothing here needs the byte count
    return input_.readWChar(bytes);
  }
  void append(char16_t c) {
    buffer_[count_++] = c;
    if (count_ == kBufferSize) FlushBuffer();
  }
  [[nodiscard]] std::uint64_t physicalLine() const noexcept { return 1 + lineEnds_ + input_.foldsSkipped(); }
  void countCharacters(std::uint64_t n) {
    length_ += n;
    if (length_ > maxLineLength_) [[unlikely]] lineTooLong();
  }
  void lineTooLong();
  bool lineEnd();
  void endOfStream();
  void completeLine();
  void skipFolds();
  void decodeHexEscape(char16_t& c);
  char16_t peekUnfolded(int& k);
  bool takeEscaped(bool inParameter);
  bool verbatimValue();
  bool verbatimParameters();
  void handle(char16_t c);
  void handleName(char16_t c);
  void handleParameter(char16_t c);
  void handleValue(char16_t c);
  void parameterDelimiter(char16_t c);
  void takeToken(std::u16string& target);
  [[nodiscard]] bool tokenEmpty() const noexcept { return count_ == 0 && token_.empty(); }
  void finishName();
  void upperName(std::u16string& name) const;

  State state_ = State::Name;
  bool skipBlanks_ = false;
  std::uint16_t count_ = 0;
  std::unique_ptr<char16_t[]> buffer_;
  std::u16string token_;
  std::u16string parameterName_;  // the name being upper-cased before the tree's text is made
  SiUTF8InputStream input_;
  Casing casing_;
  // The line being read. Its name and parameters are built in place: a parameter is added at
  // its name's delimiter and taken back off when the line ends inside its values.
  SiContentLine line_;
  LineEnds lineEndKind_ = LineEnds::Unknown;
  bool hasLine_ = false;
  SiLineFault fault_ = SiLineFault::None;
  std::uint64_t lineEnds_ = 0;  // line ends and folds read so far
  std::uint64_t lineNumber_ = 1;
  std::uint64_t length_ = 0;  // characters of the current line
  std::uint64_t maxLineLength_ = kMaxContentLineLength;
  std::size_t droppedParameters_ = 0;
  bool parameterOpen_ = false;  // the last parameter of line_ is still taking values
  VerbatimQuery verbatimQuery_ = nullptr;
  void* verbatimContext_ = nullptr;
  std::int8_t verbatim_ = -1;  // the query's answer for the current line; -1 not yet asked
  VerbatimQuery parameterQuery_ = nullptr;
  std::int8_t verbatimParameters_ = -1;  // its answer for the current line
};

}  // namespace si
