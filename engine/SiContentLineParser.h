// Splits a UTF-8 host byte stream into content lines (RFC 2445 4.1).
//
// Each ParseLine() call reads the next line into line(): it unfolds continuation lines (CR LF
// followed by a space or a tab), splits the line into name, parameters and value, resolves
// quoted parameter values, the backslash escapes (\; \, \\ and \n or \N everywhere, \: in
// parameters) and the "%xHH" hexadecimal escapes, and upper-cases the line and parameter
// names. A line ends at LF; a CR not followed by LF is an ordinary character. Lines have no
// length limit.
//
// There is no error result: malformed text gives a line with an odd name or value, which the
// reader ignores, and invalid UTF-8 gives the characters of SiUTF8InputStream's decoding.
// At the end of the stream, a line that was cut off keeps its name (when the name's delimiter
// had been read) and its completed parameters, with an empty value: a value is only taken at
// its LF. The look-ahead after a final CR LF reaches the end too, so the last line of a
// well-formed file (its END:VCALENDAR) comes back with an empty value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/SiContentLine.h"
#include "engine/SiUTF8InputStream.h"
#include "platform/Casing.h"
#include "platform/Interface.h"
#include "platform/Streams.h"

namespace si {

class SiContentLineParser {
 public:
  explicit SiContentLineParser(Reference<XInputStream> stream);
  SiContentLineParser(const SiContentLineParser&) = delete;
  SiContentLineParser& operator=(const SiContentLineParser&) = delete;

  // Reads the next content line into line(); returns 0.
  int ParseLine();
  // Appends the character buffer to the token and empties the buffer; returns 0.
  int FlushBuffer();
  // For '0'..'9', 'A'..'F' and 'a'..'f' (only the low 8 bits of `c` are tested) stores the
  // digit's value in `digit` and answers true; otherwise answers false.
  static bool isHex(char16_t c, int& digit);

  [[nodiscard]] const SiContentLine& line() const noexcept { return line_; }
  [[nodiscard]] SiContentLine& line() noexcept { return line_; }
  [[nodiscard]] bool isEndOfStream() const noexcept { return input_.isEndOfStream(); }

 private:
  enum class State : std::uint8_t { Name, ParameterName, ParameterValue, QuotedValue, Value, Complete };
  static constexpr std::uint16_t kBufferSize = 8096;

  char16_t read() {
    std::uint16_t bytes = 0;  // nothing here needs the byte count
    return input_.readWChar(bytes);
  }
  void append(char16_t c) {
    buffer_[count_++] = c;
    if (count_ == kBufferSize) FlushBuffer();
  }
  void skipFolds();
  bool decodeHexEscape(char16_t& c);
  bool takeEscaped(bool inParameter);
  void handle(char16_t c);
  void handleName(char16_t c);
  void handleParameter(char16_t c);
  void handleValue(char16_t c);
  void parameterDelimiter(char16_t c);
  void takeToken(std::u16string& target);
  void finishName();

  State state_ = State::Name;
  bool skipBlanks_ = false;
  std::uint16_t count_ = 0;
  std::unique_ptr<char16_t[]> buffer_;
  std::u16string token_;
  SiUTF8InputStream input_;
  Casing casing_;
  // The line being read. Its name and parameters are built in place: a parameter is added at
  // its name's '=' and taken back off when the line ends before its ':' or ';'.
  SiContentLine line_;
};

}  // namespace si
