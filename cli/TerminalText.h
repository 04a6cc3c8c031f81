// Text as the show command prints it: readable on a terminal, with every character that would
// not show (controls, format characters, lone surrogates, a byte-order mark, U+FFFD) written
// as an escape, so that a reader can see why a line was read the way it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sequence.h"
#include "platform/schedule/XCalendarTreeReader.h"

namespace si::cli {

// Appends `text` as UTF-8 with \n \r \t \" \\ for those characters and \u{XXXX} for the
// invisible ones.
void appendEscaped(std::string& out, std::u16string_view text);
// The same, in double quotes.
void appendQuoted(std::string& out, std::u16string_view text);
// Each parameter as two blanks, its name and "=" with its values quoted and separated by ","
// (a parameter without values shows its name alone).
void appendParameters(std::string& out, const Sequence<CalendarTreeParameter>& parameters);

}  // namespace si::cli

namespace si::cli {

// The columns a terminal gives `c`: 0 for combining marks, zero-width characters and
// variation selectors, 2 for East Asian wide and fullwidth characters and emoji, else 1.
[[nodiscard]] int terminalColumns(char32_t c) noexcept;

// `text` (UTF-8) fitted to exactly `width` terminal columns: line breaks and tabs become
// blanks, text that is too wide is cut on a character boundary and ends in "...", and blanks
// fill the rest. A wide character that would straddle the edge is left out. Invalid bytes
// count as one column each, as a terminal shows them.
[[nodiscard]] std::string fitColumns(std::string text, std::size_t width);

}  // namespace si::cli
