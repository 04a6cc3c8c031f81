/*
 * Finds a calendar format from a name, a path or the first bytes of a file, and gives its texts
 * for messages, all from the kFormats table. A path is reduced to its extension, which is then
 * looked up like a --format name. Content is stripped of a byte order mark and leading white space
 * and then offered to each row's looksLike function. At most one of these accepts a given head, so
 * the order of the rows matters only to messages.
 */
#include "cli/Formats.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace si::cli {
namespace {

// Changes ASCII letters only, whatever the locale; bytes of multi-byte UTF-8 characters pass
// unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // std::equal reads prefix.size() characters of text, so a shorter text has to be turned away
  // first.
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

constexpr std::string_view kXCalNamespace = "urn:ietf:params:xml:ns:icalendar-2.0";

// RFC 5545 3.4: an iCalendar object begins with BEGIN:VCALENDAR (names are case-insensitive).
bool looksLikeICalendar(std::string_view head) { return startsWithNoCase(head, "BEGIN:VCALENDAR"); }
// RFC 6321: xCal is XML in its namespace.
bool looksLikeXCal(std::string_view head) { return head.starts_with('<') && head.find(kXCalNamespace) != std::string_view::npos; }
// The XML rendering: any other XML document (its root is <iCalendar>, after an optional
// declaration and comments).
bool looksLikeXml(std::string_view head) { return head.starts_with('<') && !looksLikeXCal(head); }
// A CDE appointment file starts with the header of its first block.
bool looksLikeCde(std::string_view head) { return head.starts_with("** Calendar Appointment **"); }
// RFC 7265 3.1: jCal is the array ["vcalendar", ...], or a list of such arrays.
bool looksLikeJCal(std::string_view head) {
  // Each pass takes off one '[' and the blanks after it. ["vcalendar" matches in the first pass,
  // [["vcalendar" in the second, and a third bracket gives false.
  for (int level = 0; level < 2; ++level) {
    if (!head.starts_with('[')) return false;
    const std::size_t at = head.find_first_not_of(" \t\r\n", 1);
    if (at == std::string_view::npos) return false;
    head.remove_prefix(at);
    if (startsWithNoCase(head, "\"vcalendar\"")) return true;
  }
  return false;
}

// A new row needs a lower-case name given as a string literal, since formatExtension hands out its
// data() as a C string.
constexpr FormatInfo kFormats[] = {
    {Format::ICalendar, "ics", "", "iCalendar text (.ics)", "ICalendar", "", looksLikeICalendar},
    {Format::XML, "xcs", "", "XML iCalendar (.xcs)", "XMLICalendar", "XML.", looksLikeXml},
    {Format::XCal, "xcal", "", "xCal, RFC 6321 (.xcal)", "XCalICalendar", "XCal.", looksLikeXCal},
    {Format::JCal, "jcs", "jcal json", "jCal, RFC 7265 (.jcs)", "JCalICalendar", "JCal.", looksLikeJCal},
    {Format::CDE, "tmp", "", "CDE appointment (.tmp)", "CDECalendar", "CDE.", looksLikeCde},
};

bool sameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// True when `name` is one of the blank-separated `names`.
bool among(std::string_view name, std::string_view names) {
  // For "jcal json" the first pass compares "jcal" and removes five characters; the second finds
  // no blank, so substr takes all of "json" and the loop ends.
  while (!names.empty()) {
    const std::size_t blank = names.find(' ');
    if (sameNoCase(name, names.substr(0, blank))) return true;
    if (blank == std::string_view::npos) break;
    names.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace

std::span<const FormatInfo> formats() { return kFormats; }

const FormatInfo& formatInfo(Format format) {
  const auto* it = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const FormatInfo& f) { return f.format == format; });
  assert(it != std::end(kFormats) && "every Format has a row in kFormats");
  return *it;
}

std::optional<Format> formatFromName(std::string_view name) {
  for (const FormatInfo& f : kFormats) {
    if (sameNoCase(name, f.name) || among(name, f.otherNames)) return f.format;
  }
  return std::nullopt;
}

std::string_view extensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // The dot has to be in the last path component and have something after it: "a.b/c" and "file."
  // give nothing, "x.tar.ics" gives "ics", and ".ics" gives "ics" too. The result is a view into
  // `path` and lives no longer than its text.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) || dot + 1 == path.size()) return {};
  return path.substr(dot + 1);
}

std::optional<Format> formatFromPath(std::string_view path) {
  const std::string_view extension = extensionOf(path);
  if (extension.empty()) return std::nullopt;
  return formatFromName(extension);
}

std::optional<Format> formatFromContent(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t at = head.find_first_not_of(" \t\r\n");
  // Empty or blank content names no format.
  if (at == std::string_view::npos) return std::nullopt;
  head.remove_prefix(at);
  for (const FormatInfo& f : kFormats) {
    if (f.looksLike(head)) return f.format;
  }
  return std::nullopt;
}

const char* formatExtension(Format format) { return formatInfo(format).name.data(); }

std::string formatTitle(Format format) { return std::string(formatInfo(format).title); }

std::string formatNames(bool dotted, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    // With the five rows, i = 1 to 3 put a comma before the name and i = 4 puts `last`.
    if (i > 0) text += i + 1 == std::size(kFormats) ? last : ", ";
    if (dotted) text += '.';
    text += kFormats[i].name;
  }
  return text;
}

}  // namespace si::cli
