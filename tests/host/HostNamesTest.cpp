// Every property name the component asks the host for exists in the host's record types,
// with the type the component reads and writes it as.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "mapping/SiiCalendar.h"
#include "platform/Sequence.h"
#include "platform/schedule/XIndexFactoryContainer.h"
#include "service/SiiCalendarNames.h"

namespace si::host::test {
namespace {

// The types the mappings set and get, written out here (not taken from the host's tables).
Type expectedType(std::u16string_view name) {
  static const struct {
    std::u16string_view name;
    Type (*type)();
  } kTypes[] = {
      {u"DayEvent", &TypeOf<bool>::get},
      {u"Archived", &TypeOf<bool>::get},
      {u"StartDate", &TypeOf<DateTime>::get},
      {u"EndDate", &TypeOf<DateTime>::get},
      {u"DueDate", &TypeOf<DateTime>::get},
      {u"CompletionDate", &TypeOf<DateTime>::get},
      {u"CloseDate", &TypeOf<DateTime>::get},
      {u"LastModified", &TypeOf<DateTime>::get},
      {u"BusyType", &TypeOf<std::int16_t>::get},
      {u"Type", &TypeOf<std::int16_t>::get},
      {u"Priority", &TypeOf<std::int16_t>::get},
      {u"AccessLevel", &TypeOf<std::int16_t>::get},
      {u"Method", &TypeOf<std::int16_t>::get},
      {u"TaskState", &TypeOf<std::int16_t>::get},
      {u"CompletionPercentage", &TypeOf<std::int16_t>::get},
      {u"OwnerVersion", &TypeOf<std::int32_t>::get},
      {u"Location", &TypeOf<std::u16string>::get},
      {u"TimeZoneUid", &TypeOf<std::u16string>::get},
      {u"Title", &TypeOf<std::u16string>::get},
      {u"Description", &TypeOf<std::u16string>::get},
      {u"Categories", &TypeOf<std::u16string>::get},
      {u"Uid", &TypeOf<std::u16string>::get},
      {u"RelatedObjects", &TypeOf<Sequence<std::u16string>>::get},
      {u"References", &TypeOf<Sequence<std::u16string>>::get},
      {u"Owner", &TypeOf<Reference<XPropertySet>>::get},
      {u"Reminders", &TypeOf<Reference<XIndexFactoryContainer>>::get},
      {u"Recurrences", &TypeOf<Reference<XIndexFactoryContainer>>::get},
      {u"Participants", &TypeOf<Reference<XIndexFactoryContainer>>::get},
      {u"Attachments", &TypeOf<Reference<XIndexFactoryContainer>>::get},
      {u"Links", &TypeOf<Reference<XIndexFactoryContainer>>::get},
  };
  for (const auto& t : kTypes) {
    if (t.name == name) return t.type();
  }
  return voidType();
}

TEST(HostNames, EveryNameTheComponentAsksForHasItsType) {
  auto session = openSchedule("");
  struct Kind {
    const char16_t* container;
    const std::u16string_view* names;
    std::int32_t count;
  } kinds[] = {
      {kEventContainer, SiiCalendarNames::_EventNames, SiiCalendarNames::nEventNames},
      {kTaskContainer, SiiCalendarNames::_TaskNames, SiiCalendarNames::nTaskNames},
  };
  for (const Kind& k : kinds) {
    auto info = updateCursor(session, k.container)->getRecord()->getPropertySetInfo();
    for (std::int32_t i = 0; i < k.count; ++i) {
      std::u16string name(k.names[i]);
      SCOPED_TRACE(std::string(name.begin(), name.end()));
      ASSERT_TRUE(info->hasPropertyByName(name));
      Type expected = expectedType(name);
      ASSERT_FALSE(expected.isVoid()) << "no expected type written in this test";
      EXPECT_EQ(info->getPropertyByName(name).ValueType, expected);
    }
  }
  // The zone names are names of the zone record or of its observances.
  auto zone = readCursor(session, kTimeZoneContainer)->getRecord();
  auto zoneInfo = zone->getPropertySetInfo();
  auto observance = elementAt(collectionOf(zone, u"TimeZoneInfos"), 0)->getPropertySetInfo();
  for (const char16_t* name : SiiCalendar::_TimeZoneNames) {
    SCOPED_TRACE(std::string(std::u16string_view(name).begin(), std::u16string_view(name).end()));
    EXPECT_TRUE(zoneInfo->hasPropertyByName(name) || observance->hasPropertyByName(name));
  }
  for (const char16_t* name : SiiCalendar::_TimeZoneInfoNames) EXPECT_TRUE(observance->hasPropertyByName(name));
}

}  // namespace
}  // namespace si::host::test
