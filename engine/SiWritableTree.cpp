/*
 * Walks a tree depth first and rewrites the texts of its leaves in place through SiValueFormat; a
 * second pass over the same tree would escape the escapes again.
 */
#include "engine/SiWritableTree.h"

#include "engine/SiValueFormat.h"

namespace si {

std::u16string SiEscapeValueText(std::u16string_view text) { return SiValueFormat::EscapeValueText(text, true); }

std::u16string SiWritableParameterText(std::u16string_view text, bool isName) {
  return SiValueFormat::WritableParameterText(text, isName);
}

void SiMakeWritable(SiPropertySequence& tree) {
  for (SiiCalendarProperty& node : tree.vector()) {
    // A BEGIN node's ValueText is the component name the writer looks up in the grammar, so it
    // must stay unescaped.
    if (SiPropertySequence* children = node.children()) {
      SiMakeWritable(*children);
      continue;
    }
    node.ValueText = SiEscapeValueText(node.ValueText);
    for (SiParameter& parameter : node.Parameters) {
      parameter.Name = SiWritableParameterText(parameter.Name, true);
      for (SiText& value : parameter.Values) value = SiWritableParameterText(value, false);
    }
  }
}

}  // namespace si
