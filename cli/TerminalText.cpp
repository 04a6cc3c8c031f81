#include "cli/TerminalText.h"

#include <cstdio>

#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

bool isInvisible(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == 0xFEFF ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || c == 0xFFFD;
}

const char* namedEscape(char16_t c) {
  switch (c) {
    case u'\n':
      return "\\n";
    case u'\r':
      return "\\r";
    case u'\t':
      return "\\t";
    case u'"':
      return "\\\"";
    case u'\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

}  // namespace

void appendEscaped(std::string& out, std::u16string_view text) {
  std::u16string plain;
  auto flushPlain = [&] {
    out += toUtf8(plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A surrogate pair is a visible character; only a lone half is escaped.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      plain += c;
      plain += text[++i];
      continue;
    }
    const char* named = namedEscape(c);
    if (named == nullptr && !isInvisible(c)) {
      plain += c;
      continue;
    }
    flushPlain();
    if (named != nullptr) {
      out += named;
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  flushPlain();
}

void appendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  appendEscaped(out, text);
  out += '"';
}

void appendParameters(std::string& out, std::span<const SiParameter> parameters) {
  for (const SiParameter& p : parameters) {
    out += "  ";
    appendEscaped(out, p.Name);
    for (std::size_t i = 0; i < p.Values.size(); ++i) {
      out += i == 0 ? "=" : ",";
      appendQuoted(out, p.Values[i]);
    }
  }
}

}  // namespace si::cli
