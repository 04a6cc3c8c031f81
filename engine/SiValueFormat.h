// Value text for the writer: escaping of TEXT values (RFC 2445 4.3.11) and the DURATION
// (4.3.6) and UTC-OFFSET (4.3.14) forms of a number of seconds.
//
// The writer puts a node's ValueText out unchanged, so whoever builds a tree for writing
// passes TEXT values through EscapeString first. Every text these operations produce reads
// back through the engine's own content-line parser and value converter as what went in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace si {

class SiValueFormat {
 public:
  // `text` escaped for a TEXT value: backslash, ',' and ';' get a backslash in front, LF
  // becomes "\n", CR is removed, and a '%' that the content-line parser would otherwise take
  // for the start of a "%x" hexadecimal escape (a '%' followed by 'x' or 'X') becomes "%x25".
  // Any other '%', colons and double quotes stay as they are.
  [[nodiscard]] static std::u16string EscapeString(std::u16string_view text);
  // The reverse, in one pass from left to right: "\\" gives a backslash, "\n" LF, "\," ','
  // "\;" ';' and "%x25" '%'; everything else is kept, so UnEscapeString(EscapeString(t)) is t
  // for every text t without CR.
  [[nodiscard]] static std::u16string UnEscapeString(std::u16string_view text);
  // The DURATION text of `seconds`: an optional '-', 'P', then either nW when the amount is a
  // whole, non-zero number of weeks, or nD (when there are days) followed by 'T' and nH, nM,
  // nS (each only when not zero). 0 gives "P"; 8 days give "P8D", 14 days "P2W".
  [[nodiscard]] static std::string SecondsToDuration(std::int32_t seconds);
  // The UTC-OFFSET text of `seconds`: '-' for a negative number, '+' otherwise, then hours and
  // minutes of the absolute value as two digits each; leftover seconds are dropped.
  [[nodiscard]] static std::u16string UTCOffset(std::int32_t seconds);
};

}  // namespace si
