#include "cli/ShowCommand.h"

#include "engine/SiContentLineParser.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// Characters that would not show, or would show as something else, on a terminal.
bool isInvisible(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == 0xFEFF ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || c == 0xFFFD;
}

void appendEscaped(std::string& out, const std::u16string& text) {
  std::u16string plain;
  auto flushPlain = [&] {
    out += toUtf8(plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) {
      plain += c;
      plain += text[++i];
      continue;
    }
    const char* named = c == u'\n' ? "\\n" : c == u'\r' ? "\\r" : c == u'\t' ? "\\t" : c == u'"' ? "\\\"" : c == u'\\' ? "\\\\" : nullptr;
    if (!named && !isInvisible(c)) {
      plain += c;
      continue;
    }
    flushPlain();
    if (named) {
      out += named;
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  flushPlain();
}

void appendQuoted(std::string& out, const std::u16string& text) {
  out += '"';
  appendEscaped(out, text);
  out += '"';
}

// 12  DTSTART  TZID="Europe/Berlin"  RSVP  CN="a","b"  value "20250622T110000"
std::string describe(std::size_t number, const SiContentLine& line) {
  std::string out = std::to_string(number) + "\t";
  if (line.Name.empty()) {
    out += "(no name)";
  } else {
    appendEscaped(out, line.Name);
  }
  for (const SiParameter& p : line.Parameters) {
    out += "  ";
    appendEscaped(out, p.Name);
    for (std::size_t i = 0; i < p.Values.size(); ++i) {
      out += i == 0 ? "=" : ",";
      appendQuoted(out, p.Values[i]);
    }
  }
  out += "  value ";
  appendQuoted(out, line.Value);
  out += '\n';
  return out;
}

Reference<XInputStream> openInput(const std::string& path) {
  return path == "-" ? createStdInputStream() : createFileInputStream(path);
}

}  // namespace

int runShow(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string name = path == "-" ? "standard input" : path;
  try {
    SiContentLineParser parser(openInput(path));
    std::size_t number = 0;
    while (!parser.isEndOfStream()) {
      parser.ParseLine();
      std::string text = describe(++number, parser.line());
      if (std::fputs(text.c_str(), out) == EOF) break;
    }
  } catch (const Exception& e) {
    std::string message = toUtf8(e.Message);
    if (message.find(name) == std::string::npos) message = name + ": " + message;
    std::fprintf(err, "calfilter: %s\n", message.c_str());
    return 1;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "calfilter: cannot write the output\n");
    return 1;
  }
  return 0;
}

}  // namespace si::cli
