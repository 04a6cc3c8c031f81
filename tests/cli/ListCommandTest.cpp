#include "cli/ListCommand.h"

#include <gtest/gtest.h>

#include "host/ScheduleHost.h"

namespace si::cli {
namespace {

struct Field {
  const char16_t* name;
  Any value;
};

class RecurrenceWords : public ::testing::Test {
 protected:
  // A new host recurrence element with `fields` set.
  Reference<XPropertySet> recurrence(std::initializer_list<Field> fields) {
    auto cursors = Reference<XScheduleCursorFactory>::query(session);
    cursor = Reference<XScheduleUpdateCursor>::query(
        cursors->createCursor(host::createContainerDescriptor(session, host::kEventContainer), host::kUpdateCursor));
    cursor->moveToNewRecord();
    Any collection = cursor->getRecord()->getPropertyValue(u"Recurrences");
    Any element = (*collection.get<Reference<XIndexFactoryContainer>>())->createByIndex(0);
    Reference<XPropertySet> r = *element.get<Reference<XPropertySet>>();
    for (const Field& f : fields) r->setPropertyValue(f.name, f.value);
    return r;
  }

  Reference<XScheduleSession> session = host::openSchedule("");
  Reference<XScheduleUpdateCursor> cursor;
};

TEST_F(RecurrenceWords, EachKindOfRule) {
  using S = std::int16_t;
  struct Case {
    const char* expected;
    std::initializer_list<Field> fields;
  };
  const Case cases[] = {
      {"daily", {{u"Type", Any(S(1))}}},
      {"every 3 days until 2010-03-15", {{u"Type", Any(S(1))}, {u"Frequency", Any(S(3))}, {u"EndDate", Any(Date(15, 3, 2010))}}},
      {"every 2 weeks on Mon, Fri",
       {{u"Type", Any(S(2))}, {u"Frequency", Any(S(2))}, {u"WeekDays", Any(Sequence<S>{1, 5})}}},
      {"monthly on the 2nd Tue", {{u"Type", Any(S(3))}, {u"ByWeekDay", Any(true)}, {u"WeekNumber", Any(S(2))}, {u"WeekDay", Any(S(2))}}},
      {"monthly on the last Fri", {{u"Type", Any(S(3))}, {u"ByWeekDay", Any(true)}, {u"WeekNumber", Any(S(-1))}, {u"WeekDay", Any(S(5))}}},
      {"monthly on day 15", {{u"Type", Any(S(3))}, {u"ByWeekDay", Any(false)}, {u"DayOfMonth", Any(S(15))}}},
      {"yearly on the 4th Thu of Nov",
       {{u"Type", Any(S(4))}, {u"ByWeekDay", Any(true)}, {u"WeekNumber", Any(S(4))}, {u"WeekDay", Any(S(4))}, {u"Month", Any(S(11))}}},
      {"yearly on 15 Mar, 2 exceptions",
       {{u"Type", Any(S(4))}, {u"DayOfMonth", Any(S(15))}, {u"Month", Any(S(3))},
        {u"Exceptions", Any(Sequence<Date>{Date(15, 3, 2011), Date(15, 3, 2012)})}}},
      {"", {{u"Type", Any(S(0))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(recurrenceInWords(recurrence(c.fields)), c.expected);
  }
  EXPECT_EQ(recurrenceInWords(nullptr), "");
}

}  // namespace
}  // namespace si::cli
