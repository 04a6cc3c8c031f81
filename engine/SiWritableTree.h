// Turning a tree that a reader made into the form the writer takes (see the text contract in
// SiiCalendarProperty.h): tests, fuzzers, tools and mappings that write a read tree back use
// this, so that no one unescapes or escapes reader output by a rule of their own.
#pragma once

#include <string>
#include <string_view>

#include "engine/SiiCalendarProperty.h"

namespace si {

// A value as the reader left it (escapes resolved), escaped again so that the content-line
// parser reads it back as the same text: a backslash before '\', ',' and ';', a line break as
// "\n", and "%x25" for a '%' in front of 'x' or 'X'. A lone CR stays (the writer turns it into
// "\n").
[[nodiscard]] std::u16string SiEscapeValueText(std::u16string_view text);

// A parameter name or value in the form the writer can carry: the parameter syntax has no
// form for a backslash that the parser would take for an escape, for a CR or an LF, or (in a
// name) for ':' and ';', so those are dropped; a '%' in front of 'x' or 'X' becomes "%x25".
[[nodiscard]] std::u16string SiWritableParameterText(std::u16string_view text, bool isName);

// Every leaf of `tree` (components recursively) made writable in place: its ValueText escaped
// with SiEscapeValueText, its parameter names and values with SiWritableParameterText. Value
// and the component nodes are left as they are.
void SiMakeWritable(SiPropertySequence& tree);

}  // namespace si
