// Import, export, import again: the second store holds what the first one did.
#include <gtest/gtest.h>

#include "ImportSupport.h"
#include "mapping/SiExportMapping.h"

namespace si::test {
namespace {

// Tries one type after another and renders the first that fits, so a value's type shapes its text.
// An unset value gives "-", which keeps it apart from text that is stored but empty. A type
// outside the list gives "?".
std::string text(const Any& a) {
  if (!a.hasValue()) return "-";
  if (const auto* s = a.get<std::u16string>()) return utf8(*s);
  if (const auto* b = a.get<bool>()) return *b ? "true" : "false";
  if (const auto* i = a.get<std::int16_t>()) return std::to_string(*i);
  if (const auto* i = a.get<std::int32_t>()) return std::to_string(*i);
  auto date = [](const Date& d) {
    // Month and day are not padded: 4 July 2024 reads "2024-7-4".
    return std::to_string(d.Year) + "-" + std::to_string(d.Month) + "-" + std::to_string(d.Day);
  };
  if (const auto* d = a.get<Date>()) return date(*d);
  if (const auto* t = a.get<DateTime>()) {
    return date(t->date) + "T" + std::to_string(t->time.Hours) + ":" + std::to_string(t->time.Minutes);
  }
  if (const auto* s = a.get<Sequence<std::int16_t>>()) {
    std::string out;
    // Each number ends in a comma, so 1 and 3 give "1,3,", and a sequence without elements still
    // differs from an unset value.
    for (std::int16_t v : *s) out += std::to_string(v) + ",";
    return out;
  }
  if (const auto* s = a.get<Sequence<Date>>()) {
    std::string out;
    for (const Date& d : *s) out += date(d) + ",";
    return out;
  }
  return "?";
}

// One line per stored value of every record, its collections included.
std::vector<std::string> describe(const Reference<XScheduleSession>& session) {
  // These lists decide what the round trip compares; a property left out of them can change
  // unnoticed.
  static const char16_t* const kRecord[] = {u"Uid", u"Title", u"Description", u"Location", u"StartDate", u"EndDate",
                                            u"DayEvent", u"TimeZoneUid", u"Priority", u"AccessLevel", u"BusyType",
                                            u"Categories", u"OwnerVersion"};
  static const char16_t* const kParticipant[] = {u"Address", u"Name", u"Role", u"State", u"UpdateCalendar"};
  static const char16_t* const kReminder[] = {u"Type", u"Offset", u"Action", u"Summary", u"Description"};
  static const char16_t* const kRecurrence[] = {u"Type", u"Frequency", u"WeekDays", u"ByWeekDay", u"WeekNumber",
                                                u"WeekDay", u"DayOfMonth", u"Month", u"EndDate", u"Exceptions"};
  std::vector<std::string> lines;
  auto cursor = host::test::readCursor(session);
  // Fetched once, before the cursor moves: the same object shows whichever record the cursor
  // stands on.
  auto r = cursor->getRecord();
  for (bool on = cursor->first(); on; on = cursor->next(1)) {
    const std::string uid = text(r->getPropertyValue(u"Uid"));
    for (const char16_t* n : kRecord) lines.push_back(uid + " " + utf8(n) + " " + text(r->getPropertyValue(n)));
    // The names come in as a reference to the array, because a decayed pointer would lose the
    // length the inner loop needs.
    auto each = [&](const char16_t* list, auto& names) {
      auto c = collectionOf(r, list);
      // A record without this collection yields a null reference and simply adds no lines.
      for (std::int32_t i = 0; c && i < c->getCount(); ++i) {
        auto e = elementAt(c, i);
        for (const char16_t* n : names) {
          // The index is part of the line, so elements that come back in another order make the
          // comparison fail.
          lines.push_back(uid + " " + utf8(list) + std::to_string(i) + " " + utf8(n) + " " + text(e->getPropertyValue(n)));
        }
      }
    };
    each(u"Participants", kParticipant);
    each(u"Reminders", kReminder);
    each(u"Recurrences", kRecurrence);
    // The owner is a single property set rather than a collection, and the query gives null when
    // the record has none.
    if (auto owner = r->getPropertyValue(u"Owner").queryInterface<XPropertySet>()) {
      for (const char16_t* n : kParticipant) lines.push_back(uid + " Owner " + utf8(n) + " " + text(owner->getPropertyValue(n)));
    }
  }
  return lines;
}

TEST_F(ImportTest, ExportedRecordsImportAsTheyWere) {
  // Each event writes its times in another form: zoned, UTC, date only and floating. In the first,
  // DESCRIPTION reaches the parser as C:\\new\nline, where the escaped backslash must not join the
  // "n" of "new" to make a line break. Its EXDATE, 14:30 UTC on Wednesday 17 January, is the 09:30
  // New York occurrence.
  ASSERT_TRUE(import(calendarOf(
      "BEGIN:VEVENT\nUID:weekly\nSUMMARY:Stand-up\\, daily\nDESCRIPTION:C:\\\\new\\nline\n"
      "DTSTART;TZID=America/New_York:20240108T093000\nDTEND;TZID=America/New_York:20240108T094500\n"
      "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20240301T045959Z\nEXDATE:20240117T143000Z\n"
      "ATTENDEE;CN=Anna;ROLE=OPT-PARTICIPANT;PARTSTAT=ACCEPTED:mailto:anna@example.org\n"
      "ORGANIZER;CN=Boss:mailto:boss@example.org\nPRIORITY:3\nCLASS:PRIVATE\nLOCATION:Room 2\n"
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nEND:VALARM\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:utc\nDTSTART:20240301T120000Z\nDURATION:PT90M\n"
      "RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=4\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:allday\nDTSTART;VALUE=DATE:20240704\nDTEND;VALUE=DATE:20240705\n"
      "RRULE:FREQ=YEARLY\nEXDATE;VALUE=DATE:20250704,20260704\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:floating\nDTSTART:20240510T080000\nDTEND:20240510T090000\n"
      "RRULE:FREQ=DAILY;INTERVAL=2;COUNT=3\nEND:VEVENT\n")));
  ASSERT_EQ(count(), 4);
  const std::vector<std::string> first = describe(session);
  // Keeps two nearly empty lists from passing as equal. Four records give 4 x 13 = 52 lines, and
  // owners add at most 20, so more than 80 needs lines from the collections too.
  ASSERT_GT(first.size(), 80u);

  SiExportMapping exporter;
  SiPropertySequence tree;
  ASSERT_TRUE(exporter.ReadItemsFrom(session, host::test::readCursor(session), tree, ScheduleImportType::Events));
  Reference<XOutputStream> out = createMemoryOutputStream();
  // Hides the helper function of the same name for the rest of this test.
  SiTextFormat text;
  ASSERT_TRUE(text.WriteICalendarTo(out, tree, nullptr));
  const std::string exported = memoryStreamBytes(out);

  Reference<XScheduleSession> second = host::openSchedule("");
  // A new importer with its own context and session, so nothing remembered from the first import
  // can help the second.
  TestCalendar importer;
  TestContext secondContext;
  importer.setService(&secondContext);
  ASSERT_TRUE(importer.WriteICalendarTo(second, host::test::updateCursor(second), readIcs(exported),
                                        ScheduleImportType::Events));
  const std::vector<std::string> again = describe(second);
  EXPECT_EQ(again, first) << exported;
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list. The si:: prefix is needed because the describe above hides the other one.
  EXPECT_TRUE(secondContext.diagnostics.entries.empty())
      << si::describe(secondContext.diagnostics.entries.front().Kind) << " " << utf8(secondContext.diagnostics.entries.front().Detail);
}

}  // namespace
}  // namespace si::test
