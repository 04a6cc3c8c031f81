// Text as the show command prints it: readable on a terminal, with every character that would
// not show (controls, format characters, lone surrogates, a byte-order mark, U+FFFD) written
// as an escape, so that a reader can see why a line was read the way it was.
#pragma once

#include <string>

namespace si::cli {

// Appends `text` as UTF-8 with \n \r \t \" \\ for those characters and \u{XXXX} for the
// invisible ones.
void appendEscaped(std::string& out, const std::u16string& text);
// The same, in double quotes.
void appendQuoted(std::string& out, const std::u16string& text);

}  // namespace si::cli
