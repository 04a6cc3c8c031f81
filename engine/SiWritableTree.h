// Turning a tree that a reader made into writable form (see the text contract in
// SiiCalendarProperty.h), for the callers that still hand the writer writable trees. A read
// tree is better written as it stands, with SiTreeText::Read (SiiCalendarContainer.h), which
// escapes each value by its type; these remain until the last such caller has moved over.
#pragma once

#include <string>
#include <string_view>

#include "engine/SiiCalendarProperty.h"

namespace si {

// A value as the reader left it (escapes resolved), escaped again as a TEXT value so that the
// content-line parser reads it back as the same text: SiValueFormat::EscapeValueText.
[[nodiscard]] std::u16string SiEscapeValueText(std::u16string_view text);

// A parameter name or value in the form the writer can carry: SiValueFormat::WritableParameterText.
[[nodiscard]] std::u16string SiWritableParameterText(std::u16string_view text, bool isName);

// Every leaf of `tree` (components recursively) made writable in place: its ValueText escaped
// with SiEscapeValueText, its parameter names and values with SiWritableParameterText. Value
// and the component nodes are left as they are.
void SiMakeWritable(SiPropertySequence& tree);

}  // namespace si
