/*
 * Checks the field names that SiiCalendarNames supplies for events and tasks, both through the
 * sequence CreateNames builds for a kind and through the two static lists of string pointers.
 */
#include "service/SiiCalendarNames.h"

#include <gtest/gtest.h>

#include <set>

namespace si {
namespace {

TEST(SiiCalendarNamesTest, CreateNamesByKind) {
  Sequence<std::u16string> events = SiiCalendarNames::CreateNames(ScheduleImportType::Events);
  ASSERT_EQ(events.getLength(), 31);
  EXPECT_EQ(events[0], u"DayEvent");
  EXPECT_EQ(events[8], u"TimeZoneUid");
  EXPECT_EQ(events[24], u"Method");

  Sequence<std::u16string> tasks = SiiCalendarNames::CreateNames(ScheduleImportType::Tasks);
  ASSERT_EQ(tasks.getLength(), 29);
  EXPECT_EQ(tasks[0], u"TaskState");
  EXPECT_EQ(tasks[1], u"CompletionPercentage");
  EXPECT_EQ(tasks[23], u"Method");
  EXPECT_EQ(events[25], u"RecurrenceId");
  EXPECT_EQ(tasks[24], u"RecurrenceId");

  // A value that is neither kind gives a sequence holding one empty string, not an empty sequence.
  for (auto other : {2, -1, 100}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(SiiCalendarNames::CreateNames(static_cast<ScheduleImportType>(other)),
              (Sequence<std::u16string>{std::u16string()}));
  }
}

TEST(SiiCalendarNamesTest, ListsHaveNoDuplicatesAndShareTheCommonTail) {
  std::set<std::u16string_view> events;
  for (const std::u16string* name : SiiCalendarNames::_EventNames) events.insert(*name);
  std::set<std::u16string_view> tasks;
  for (const std::u16string* name : SiiCalendarNames::_TaskNames) tasks.insert(*name);
  EXPECT_EQ(events.size(), 31u);
  EXPECT_EQ(tasks.size(), 29u);
  // From "OwnerVersion" on, both lists name the same fields in the same order.
  for (int i = 0; i < 19; ++i) {
    // The events list has one more name ahead of this tail, hence 7 against 6: i runs from 0 to 18
    // and pairs events 7 to 25 with tasks 6 to 24.
    EXPECT_EQ(*SiiCalendarNames::_EventNames[7 + i], *SiiCalendarNames::_TaskNames[6 + i]) << i;
  }
}

}  // namespace
}  // namespace si
