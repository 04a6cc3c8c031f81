// Helpers for the content-line tests: parse a byte string completely, and render lines as
// short readable strings with control and non-ASCII characters made visible.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/SiContentLine.h"
#include "engine/SiContentLineParser.h"
#include "platform/Streams.h"

namespace si::testing {

// ASCII stays, \n \r \t \0 are written so, other characters as \uXXXX.
inline std::string visible(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    switch (c) {
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        }
    }
  }
  return out;
}

// NAME;P=[v1],[v2];Q:[value] -- a parameter without values has no '='.
inline std::string render(const SiContentLine& line) {
  std::string out = visible(line.Name);
  for (const auto& p : line.Parameters) {
    out += ";" + visible(p.Name);
    for (std::size_t i = 0; i < p.Values.size(); ++i) out += (i ? ",[" : "=[") + visible(p.Values[i]) + "]";
  }
  return out + ":[" + visible(line.Value) + "]";
}

// Every line a reader gets from `bytes`: ParseLine until the stream has ended. A damaged line
// is followed by its fault, as in "X;A:[] <unterminated quote>".
inline std::vector<std::string> parseAll(std::string bytes) {
  SiContentLineParser parser(createMemoryInputStream(std::move(bytes)));
  std::vector<std::string> lines;
  while (!parser.isEndOfStream()) {
    parser.ParseLine();
    if (!parser.hasLine()) break;
    std::string text = render(parser.line());
    if (parser.fault() != SiLineFault::None) text += std::string(" <") + SiLineFaultReason(parser.fault()) + ">";
    lines.push_back(text);
  }
  return lines;
}

}  // namespace si::testing
