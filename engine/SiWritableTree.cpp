#include "engine/SiWritableTree.h"

namespace si {
namespace {

bool isHexEscapeStart(std::u16string_view text, std::size_t i) {
  return text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X');
}

}  // namespace

std::u16string SiEscapeValueText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\' || c == u',' || c == u';') {
      out += u'\\';
      out += c;
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (isHexEscapeStart(text, i)) {
      out += u"%x25";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string SiWritableParameterText(std::u16string_view text, bool isName) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\' || c == u'\r' || c == u'\n' || (isName && (c == u':' || c == u';'))) continue;
    if (isHexEscapeStart(text, i)) {
      out += u"%x25";
    } else {
      out += c;
    }
  }
  return out;
}

void SiMakeWritable(SiPropertySequence& tree) {
  for (SiiCalendarProperty& node : tree.vector()) {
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
