// Every property name the component asks the host for exists in the host's record types,
// with the type the component reads and writes it as.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "mapping/SiExportMapping.h"
#include "platform/Sequence.h"
#include "platform/schedule/XIndexFactoryContainer.h"
#include "service/SiiCalendarNames.h"

namespace si::host::test {
namespace {

// The types the mappings set and get, written out here (not taken from the host's tables).
Type expectedType(std::u16string_view name) {
  // Holds getters rather than types, so a type is looked up when its name is asked for. A name the
  // component starts to use needs a row here, or the first test stops at it.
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
      {u"Created", &TypeOf<DateTime>::get},
      {u"Status", &TypeOf<std::int16_t>::get},
      {u"Transparency", &TypeOf<std::int16_t>::get},
      {u"URL", &TypeOf<std::u16string>::get},
      {u"RecurrenceId", &TypeOf<DateTime>::get},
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
      {u"Extensions", &TypeOf<Reference<XIndexFactoryContainer>>::get},
  };
  for (const auto& t : kTypes) {
    if (t.name == name) return t.type();
  }
  // Void stands for "not in the table"; the caller checks for it, so a forgotten row is not
  // mistaken for a host property of the wrong type.
  return voidType();
}

// Runs through the component's own lists of event and task names and asks a record of the matching
// container about each. Presence, a known expected type and the type itself are checked in that
// order, as each step relies on the one before.
TEST(HostNames, EveryNameTheComponentAsksForHasItsType) {
  auto session = openSchedule("");
  struct Kind {
    const char16_t* container;
    const std::u16string* const* names;
    std::int32_t count;
  } kinds[] = {
      {kEventContainer, SiiCalendarNames::_EventNames, SiiCalendarNames::nEventNames},
      {kTaskContainer, SiiCalendarNames::_TaskNames, SiiCalendarNames::nTaskNames},
  };
  for (const Kind& k : kinds) {
    // The property info comes from the record of a new update cursor; nothing is inserted, so an
    // empty schedule is enough.
    auto info = updateCursor(session, k.container)->getRecord()->getPropertySetInfo();
    for (std::int32_t i = 0; i < k.count; ++i) {
      const std::u16string& name = *k.names[i];
      SCOPED_TRACE(std::string(name.begin(), name.end()));
      // ASSERT and not EXPECT, because getPropertyByName below needs a name that exists.
      ASSERT_TRUE(info->hasPropertyByName(name));
      Type expected = expectedType(name);
      ASSERT_FALSE(expected.isVoid()) << "no expected type written in this test";
      EXPECT_EQ(info->getPropertyByName(name).ValueType, expected);
    }
  }
  // The zone names are names of the zone record or of its observances.
  auto zone = readCursor(session, kTimeZoneContainer)->getRecord();
  auto zoneInfo = zone->getPropertySetInfo();
  // The names of an observance can be had only from an element, so the zone record has to come
  // with at least one in TimeZoneInfos.
  auto observance = elementAt(collectionOf(zone, u"TimeZoneInfos"), 0)->getPropertySetInfo();
  // This list mixes names of both levels, so either may hold the name. The list after it is for
  // observances alone and is checked against them only.
  for (const std::u16string* name : SiExportMapping::_TimeZoneNames) {
    SCOPED_TRACE(std::string(name->begin(), name->end()));
    EXPECT_TRUE(zoneInfo->hasPropertyByName(*name) || observance->hasPropertyByName(*name));
  }
  for (const std::u16string* name : SiExportMapping::_TimeZoneInfoNames) EXPECT_TRUE(observance->hasPropertyByName(*name));
}

// Names are found through each schema's table of names: every property at its own index,
// and nothing for a name that differs in length, case, its first, middle or last letter.
TEST(HostNames, EverySchemaFindsItsOwnNamesAndNoOthers) {
  // A schema is checked only if it is listed, so a new one has to be added here.
  const ElementSchema* schemas[] = {&schema::kEvent, &schema::kTask, &schema::kParticipant, &schema::kLink,
                                    &schema::kReminder, &schema::kAttachment, &schema::kRecurrence,
                                    &schema::kTimeZone, &schema::kTimeZoneInfo, &schema::kDescriptor,
                                    &schema::kFilterElement, &schema::kSortElement, &schema::kGroupElement,
                                    &schema::kConfiguration};
  for (const ElementSchema* s : schemas) {
    SCOPED_TRACE(std::string(s->name));
    // The size is checked on its own because find could give the right answers by going through
    // the properties one after another, and the checks below would not notice.
    EXPECT_EQ(s->byName.size(), kNameSlots) << "searched in order";
    EXPECT_EQ(s->find(u""), -1);
    for (std::size_t i = 0; i < s->properties.size(); ++i) {
      const std::u16string name(s->properties[i].name);
      SCOPED_TRACE(std::string(name.begin(), name.end()));
      EXPECT_EQ(s->find(name), static_cast<int>(i));
      // Near misses of the real name. For "Title" they are "Titles", "itle", "Titl", "title",
      // "Ti#le" and "Titl#", so a lookup that compares just the length or a few letters is caught.
      std::u16string others[] = {name + u"s", name.substr(1), name.substr(0, name.size() - 1), name, name, name};
      // Flipping bit 0x20 changes the case of an ASCII letter: 'T' is 0x54 and becomes 0x74, 't'.
      others[3].front() = static_cast<char16_t>(others[3].front() ^ 0x20);
      others[4][name.size() / 2] = u'#';
      others[5].back() = u'#';
      for (const std::u16string& other : others) {
        // A changed name may happen to be another real property, so the right answer is worked out
        // by a plain search through the properties, independent of the table under test.
        int expected = -1;  // another property of that name, if the schema has one
        for (std::size_t j = 0; j < s->properties.size(); ++j) {
          if (s->properties[j].name == other) expected = static_cast<int>(j);
        }
        EXPECT_EQ(s->find(other), expected) << std::string(other.begin(), other.end());
      }
    }
  }
}

}  // namespace
}  // namespace si::host::test
