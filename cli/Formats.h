// The calendar file formats calfilter reads and writes: one table that gives each its name
// (for --format and the extension), its title for messages, the names of its filter services,
// and how its content is told from the first bytes of a file.
//
// A format the component offers joins by a value of `Format` and a row of kFormats; nothing
// else in the tool lists the formats.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace si::cli {

enum class Format { ICalendar, XML, CDE, XCal, JCal };

struct FormatInfo {
  Format format;
  std::string_view name;  // the --format name and the file extension, lower case
  // Other names taken for --format and as extensions, separated by blanks; may be empty.
  std::string_view otherNames;
  std::string_view title;
  // The services: com.kel.vorn.schedule.Schedule{Import|Export}{Event|Task}Filter<service>,
  // implemented by com.kel.vorn.schedule.<implementationPrefix>iCalendar.{Event|Task}{Import|Export}.V10.
  std::string_view service;
  std::string_view implementationPrefix;
  // True when `head` (the first bytes of a file, a byte order mark and leading white space
  // skipped) is this format's content.
  bool (*looksLike)(std::string_view head);
};

// Every format, in the order messages name them.
[[nodiscard]] std::span<const FormatInfo> formats();
[[nodiscard]] const FormatInfo& formatInfo(Format format);

// "ics", "xcs", "xcal", "jcs" (or "jcal", "json") or "tmp" (any case); nothing for another
// name.
[[nodiscard]] std::optional<Format> formatFromName(std::string_view name);
// The extension of a file name ("" when it has none), as written.
[[nodiscard]] std::string_view extensionOf(std::string_view path);
// The format a file name's extension names; nothing when it names none.
[[nodiscard]] std::optional<Format> formatFromPath(std::string_view path);
// The format whose content `head` (the first bytes of a file) is; nothing when it is none of
// them. Reading more than kSniffBytes never changes the answer.
[[nodiscard]] std::optional<Format> formatFromContent(std::string_view head);
inline constexpr std::size_t kSniffBytes = 4096;

[[nodiscard]] const char* formatExtension(Format format);
// "iCalendar text (.ics)", for messages.
[[nodiscard]] std::string formatTitle(Format format);
// "ics, xcs, xcal, jcs or tmp" (`dotted`: ".ics, .xcs, .xcal, .jcs or .tmp"; `last` joins the
// last two), for messages and help: each format by its first name.
[[nodiscard]] std::string formatNames(bool dotted = false, std::string_view last = " or ");

}  // namespace si::cli
