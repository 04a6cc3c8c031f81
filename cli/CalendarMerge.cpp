#include "cli/CalendarMerge.h"

#include <string_view>
#include <vector>

namespace si::cli {
namespace {

// How a format's document is laid out, as its writer writes it: one element or line per line.
struct Layout {
  std::string_view bodyOpens;  // the line after which the calendar's components begin
  bool bodyOpensAtFirstComponent;  // else: the components begin at the first line starting this way
  std::string_view calendarEnds;   // the line (the last one of its kind) before which they end
  std::string_view zoneOpens, zoneEnds;  // a time zone block
};

// iCalendar text: the components start at the first BEGIN after BEGIN:VCALENDAR.
constexpr Layout kText{"BEGIN:", true, "END:VCALENDAR", "BEGIN:VTIMEZONE", "END:VTIMEZONE"};
constexpr Layout kXml{"<ical", false, "</ical>", "<timezone>", "</timezone>"};
constexpr Layout kXCal{"<components>", false, "</components>", "<vtimezone>", "</vtimezone>"};

struct Line {
  std::size_t start, end;  // end: after its line break
  std::string_view text;   // without leading blanks and the line break
};

std::vector<Line> linesOf(const std::string& document) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < document.size()) {
    std::size_t next = document.find('\n', at);
    next = next == std::string::npos ? document.size() : next + 1;
    std::string_view text(document.data() + at, next - at);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    lines.push_back({at, next, text});
    at = next;
  }
  return lines;
}

// The index of the last line that is `text`; lines.size() when none is.
std::size_t lastLine(const std::vector<Line>& lines, std::string_view text) {
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].text == text) return i;
  }
  return lines.size();
}

std::optional<std::string> merge(const Layout& layout, const std::string& first, const std::string& second) {
  const std::vector<Line> a = linesOf(first);
  const std::vector<Line> b = linesOf(second);
  const std::size_t insertAt = lastLine(a, layout.calendarEnds);
  const std::size_t bodyEnds = lastLine(b, layout.calendarEnds);
  if (insertAt == a.size() || bodyEnds == b.size()) return std::nullopt;
  std::size_t bodyBegins = b.size();
  for (std::size_t i = layout.bodyOpensAtFirstComponent ? 1 : 0; i < bodyEnds; ++i) {
    if (b[i].text.starts_with(layout.bodyOpens)) {
      bodyBegins = layout.bodyOpensAtFirstComponent ? i : i + 1;
      break;
    }
  }
  if (bodyBegins > bodyEnds) return std::nullopt;
  std::string body;
  for (std::size_t i = bodyBegins; i < bodyEnds; ++i) {
    if (b[i].text == layout.zoneOpens) {
      std::size_t end = i;
      while (end < bodyEnds && b[end].text != layout.zoneEnds) ++end;
      if (end == bodyEnds) return std::nullopt;
      const std::string_view block(second.data() + b[i].start, b[end].end - b[i].start);
      if (first.find(block) == std::string::npos) body += block;
      i = end;
      continue;
    }
    body.append(second, b[i].start, b[i].end - b[i].start);
  }
  std::string merged = first.substr(0, a[insertAt].start);
  merged += body;
  merged.append(first, a[insertAt].start);
  return merged;
}

// The blanks a line of `document` starts with.
std::size_t indentOf(const std::string& document, const Line& line) {
  std::size_t n = 0;
  while (line.start + n < line.end && document[line.start + n] == ' ') ++n;
  return n;
}

// jCal (RFC 7265 3.2) as its writer lays it out: ["vcalendar", then its properties and its
// components as two arrays, each opening and closing on a line of two blanks, a component
// on lines of four; a component is followed by a comma unless it is the last.
std::optional<std::string> mergeJCal(const std::string& first, const std::string& second) {
  const std::vector<Line> a = linesOf(first);
  const std::vector<Line> b = linesOf(second);
  // The components array of a document: the line that opens it and the one that closes it.
  auto components = [](const std::string& document, const std::vector<Line>& lines) -> std::optional<std::pair<std::size_t, std::size_t>> {
    std::vector<std::size_t> outer;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (indentOf(document, lines[i]) == 2 && lines[i].text.starts_with('[')) outer.push_back(i);
      if (indentOf(document, lines[i]) == 2 && lines[i].text.starts_with(']')) outer.push_back(i);
    }
    if (outer.size() != 4 || lines[outer[2]].text != "[" || lines[outer[3]].text != "]") return std::nullopt;
    return std::pair{outer[2], outer[3]};
  };
  const auto into = components(first, a);
  const auto from = components(second, b);
  if (!into || !from) return std::nullopt;
  // The second document's components, its zones that the first holds already left out.
  std::vector<std::string> blocks;
  for (std::size_t i = from->first + 1; i < from->second;) {
    if (indentOf(second, b[i]) != 4 || !b[i].text.starts_with('[')) return std::nullopt;
    std::size_t end = i;
    while (end < from->second && !(indentOf(second, b[end]) == 4 && b[end].text.starts_with(']'))) ++end;
    if (end == from->second) return std::nullopt;
    std::string block(second, b[i].start, b[end].end - b[i].start);
    if (const std::size_t comma = block.rfind("],"); comma != std::string::npos && comma + 2 >= block.find_last_not_of("\r\n") + 1) {
      block.erase(comma + 1, 1);
    }
    const bool zone = b[i].text.starts_with("[\"vtimezone\"");
    std::string withoutBreak = block.substr(0, block.find_last_not_of("\r\n") + 1);
    if (!(zone && first.find(withoutBreak) != std::string::npos)) blocks.push_back(std::move(block));
    i = end + 1;
  }
  if (blocks.empty()) return first;
  // "    ]\n" becomes "    ],\n" before each block that follows another.
  auto withComma = [](const std::string& block) {
    const std::size_t last = block.find_last_not_of("\r\n");
    return block.substr(0, last + 1) + "," + block.substr(last + 1);
  };
  std::string merged = first.substr(0, a[into->second].start);
  const bool hadComponents = into->second > into->first + 1;
  if (hadComponents) {
    const Line& last = a[into->second - 1];
    merged = first.substr(0, last.start) + withComma(std::string(first, last.start, last.end - last.start));
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) merged += i + 1 < blocks.size() ? withComma(blocks[i]) : blocks[i];
  merged.append(first, a[into->second].start);
  return merged;
}

}  // namespace

std::optional<std::string> mergeCalendars(Format format, const std::string& first, const std::string& second) {
  switch (format) {
    case Format::ICalendar: return merge(kText, first, second);
    case Format::XML: return merge(kXml, first, second);
    case Format::XCal: return merge(kXCal, first, second);
    case Format::CDE: return first + second;
    case Format::JCal: return mergeJCal(first, second);
  }
  return std::nullopt;
}

}  // namespace si::cli
