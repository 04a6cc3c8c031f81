// calfilter list: the stored events or tasks of a schedule, as a table, JSON lines or CSV,
// optionally within a range of days with every recurrence expanded into its occurrences.
//
// Times: an all-day event is a span of days and never moves with a zone; a floating time
// (a record without "TimeZoneUid") is shown as written; a time in UTC or in a zone is shown
// in the listing's zone. A recurrence repeats in its event's own zone and keeps its wall clock
// there across daylight-saving changes; its occurrences are then shown in the listing's zone.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/TimeZones.h"
#include "platform/schedule/Schedule.h"

namespace si::cli {

// YYYY-MM-DD.
std::string dateText(const Date& d);

// The recurrence of a host recurrence element in words ("every 2 weeks on Mon, Fri until
// 2010-03-15"); empty for none.
std::string recurrenceInWords(const Reference<XPropertySet>& recurrence);

// A day as --from and --to take it: YYYY-MM-DD, "today", "tomorrow", "yesterday", or a
// number of days or weeks from today ("+7d", "-2w", "3d"). Nothing for another text.
std::optional<Date> parseDay(std::string_view text, const Date& today);

enum class ListFormat { Table, Json, Csv, Ics };

// UTF-8 `text` (a whole calendar) as a terminal may show it: line ends and tabs kept, every
// other control character (C0, DEL, C1) written as \u{XX}, so that it cannot move the
// cursor, retitle the window or write the clipboard.
std::string terminalSafe(std::string_view text);

// The most occurrences of one record a listing shows; the rest are left out and counted.
inline constexpr std::size_t kMaxOccurrencesPerRecord = 10'000;

struct ListOptions {
  bool tasks = false;
  // The range, in days of the listing's zone, both inclusive. With a range every recurrence
  // is expanded into its occurrences that overlap it; without one each record is one row.
  std::optional<Date> from;
  std::optional<Date> to;
  // Keeps records whose summary, location, description or categories contain this text
  // (UTF-8; letters A-Z in either case).
  std::string search;
  ListFormat format = ListFormat::Table;
  // The columns of the terminal the table is shown on; 0 when the output is not a terminal,
  // and then the table is plain: columns as wide as their widest cell, nothing cut.
  std::size_t width = 0;
  // CSV escapes control characters only when it goes to a terminal.
  bool terminal = false;
};

struct ListResult {
  std::size_t records = 0;  // records that matched
  // A damaged store: records that raised when read (the listing went on after them), and
  // why the walk ended early ("" when it reached the end). Nothing raises for either.
  std::size_t unreadable = 0;
  std::string stopped;
  std::size_t rows = 0;     // rows printed (occurrences with a range)
  std::size_t cutRecords = 0;  // records whose occurrences reached kMaxOccurrencesPerRecord
};

// Lists the records of `session` (any zone: its stored values are read in UTC) with times in
// `zone` (null: UTC) to `out`. With ListFormat::Ics nothing is printed: each matching record
// is copied whole into `copies` (a session of another store) for the caller to export.
ListResult listRecords(const Reference<XScheduleSession>& session, const host::Zone* zone, const ListOptions& options,
                       std::FILE* out, const Reference<XScheduleSession>& copies = {});

// The widths of the table's summary, location and repeats columns for `width` terminal
// columns (0: the natural widths), given the natural widths of the three; a width of 0 leaves
// the column out. The start and end columns take 16 columns each.
struct TableWidths {
  std::size_t summary = 0;
  std::size_t location = 0;
  std::size_t repeats = 0;
};
TableWidths fitTable(std::size_t width, const TableWidths& natural);

}  // namespace si::cli
