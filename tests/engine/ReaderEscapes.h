// The escaping that undoes what the content-line parser resolves in a value: for putting a
// tree that was read back into the form the writer expects. Shared by the engine tests and
// the reader fuzz target (no test framework here).
#pragma once

#include <string>

namespace si::testing {

// What the content-line parser resolves in a value, put back: a backslash before '\', ','
// and ';', LF as "\n", and "%x25" for a '%' in front of 'x' or 'X'. A CR stays, as the parser
// keeps a CR not followed by LF.
inline std::u16string escapeForReader(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\' || c == u',' || c == u';') {
      out += u'\\';
      out += c;
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'%' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
      out += u"%x25";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace si::testing
