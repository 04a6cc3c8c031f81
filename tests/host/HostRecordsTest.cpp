// Records, collections, cursors and descriptors of the reference host.
#include <gtest/gtest.h>

#include <string>

#include "HostTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/ServiceManager.h"
#include "platform/TextEncoding.h"

namespace si::host::test {
namespace {

// GoogleTest builds a new fixture for each test, so each test opens a session of its own. The
// tests count on finding only the records they insert themselves.
class HostRecords : public ::testing::Test {
 protected:
  Reference<XScheduleSession> session = openSchedule("");
};

TEST_F(HostRecords, InsertedRecordReadsBackWithItsCollections) {
  auto cursor = updateCursor(session);
  ASSERT_TRUE(cursor);
  // This is the cursor's edit buffer, not a copy of one record. It is fetched once and stays
  // usable after moveToNewRecord, which starts a new record in it.
  auto record = cursor->getRecord();
  cursor->moveToNewRecord();
  record->setPropertyValue(u"Title", Any(u"Planning"));
  record->setPropertyValue(u"Priority", Any(std::int16_t{3}));
  record->setPropertyValue(u"OwnerVersion", Any(std::int32_t{7}));
  record->setPropertyValue(u"DayEvent", Any(false));
  // The last field of the time, 25, has to survive storage along with the hours and minutes. It is
  // compared below as part of the whole DateTime.
  record->setPropertyValue(u"StartDate", Any(DateTime(Date(15, 3, 2000), Time(9, 30, 0, 25))));
  auto p = append(record, u"Participants");
  p->setPropertyValue(u"Address", Any(u"mailto:a@example.org"));
  p->setPropertyValue(u"UpdateCalendar", Any(true));
  append(record, u"Participants")->setPropertyValue(u"Name", Any(u"B"));
  auto reminder = append(record, u"Reminders");
  reminder->setPropertyValue(u"Offset", Any(std::int32_t{900}));
  // The attachment is appended to the reminder, not to the record, which makes it a collection
  // nested two levels deep.
  auto att = append(reminder, u"Attachments");
  att->setPropertyValue(u"Data", Any(Sequence<std::int8_t>{1, 0, -1}));
  auto rec = append(record, u"Recurrences");
  rec->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{1, 3, 5}));
  rec->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(22, 3, 2000), Date(1, 4, 2000)}));
  rec->setPropertyValue(u"EndDate", Any(Date(31, 12, 2000)));
  // The owner is an object that the record hands out. Setting its address changes the record in
  // place, so nothing is written back to the Owner property, but it must happen before
  // insertRecord.
  auto owner = record->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  ASSERT_TRUE(owner);
  owner->setPropertyValue(u"Address", Any(u"mailto:boss@example.org"));
  cursor->insertRecord();

  // A second cursor reads the record, so the values come from the store and not from the buffer
  // they were written to.
  auto read = readCursor(session);
  ASSERT_TRUE(read->first());
  auto r = read->getRecord();
  EXPECT_EQ(*r->getPropertyValue(u"Title").get<std::u16string>(), u"Planning");
  EXPECT_EQ(*r->getPropertyValue(u"Priority").get<std::int16_t>(), 3);
  EXPECT_EQ(*r->getPropertyValue(u"OwnerVersion").get<std::int32_t>(), 7);
  EXPECT_EQ(*r->getPropertyValue(u"StartDate").get<DateTime>(), DateTime(Date(15, 3, 2000), Time(9, 30, 0, 25)));
  // A property that was never set reads back as an Any without a value, not as an empty string.
  EXPECT_FALSE(r->getPropertyValue(u"Location").hasValue());
  // The test never sets LastModified, so a value here shows that storing the record filled it in.
  EXPECT_TRUE(r->getPropertyValue(u"LastModified").get<DateTime>());
  auto parts = collectionOf(r, u"Participants");
  ASSERT_EQ(parts->getCount(), 2);
  // Elements keep the order in which they were appended, so index 0 is the participant with the
  // address and index 1 the one with only a name.
  EXPECT_EQ(*elementAt(parts, 0)->getPropertyValue(u"Address").get<std::u16string>(), u"mailto:a@example.org");
  EXPECT_EQ(*elementAt(parts, 0)->getPropertyValue(u"UpdateCalendar").get<bool>(), true);
  EXPECT_EQ(*elementAt(parts, 1)->getPropertyValue(u"Name").get<std::u16string>(), u"B");
  auto rems = collectionOf(r, u"Reminders");
  ASSERT_EQ(rems->getCount(), 1);
  EXPECT_EQ(*elementAt(rems, 0)->getPropertyValue(u"Offset").get<std::int32_t>(), 900);
  auto atts = collectionOf(elementAt(rems, 0), u"Attachments");
  ASSERT_EQ(atts->getCount(), 1);
  EXPECT_EQ(*elementAt(atts, 0)->getPropertyValue(u"Data").get<Sequence<std::int8_t>>(),
            (Sequence<std::int8_t>{1, 0, -1}));
  auto recs = collectionOf(r, u"Recurrences");
  ASSERT_EQ(recs->getCount(), 1);
  EXPECT_EQ(*elementAt(recs, 0)->getPropertyValue(u"WeekDays").get<Sequence<std::int16_t>>(),
            (Sequence<std::int16_t>{1, 3, 5}));
  EXPECT_EQ(*elementAt(recs, 0)->getPropertyValue(u"Exceptions").get<Sequence<Date>>(),
            (Sequence<Date>{Date(22, 3, 2000), Date(1, 4, 2000)}));
  EXPECT_EQ(*elementAt(recs, 0)->getPropertyValue(u"EndDate").get<Date>(), Date(31, 12, 2000));
  auto o = r->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  ASSERT_TRUE(o);
  EXPECT_EQ(*o->getPropertyValue(u"Address").get<std::u16string>(), u"mailto:boss@example.org");
  // Exactly one record was stored: the elements of its collections must not turn up as records of
  // their own.
  EXPECT_FALSE(read->next(1));
}

// Walks that select some records only: their collections are fetched for runs whose records
// lie close together (with unselected records between them) or far apart, and each record
// gets its own elements, nested ones included, and no element of a record between.
TEST_F(HostRecords, SelectedRecordsGetTheirOwnCollections) {
  constexpr int kRecords = 400;
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  // Numbers 0, 10, 20 and so on get one uid and the rest the other. Of 400 records, 40 are "tenth"
  // and 360 "other", which gives one walk with wide gaps and one with narrow gaps.
  auto uidOf = [](int i) { return i % 10 == 0 ? u"tenth" : u"other"; };
  for (int i = 0; i < kRecords; ++i) {
    cursor->moveToNewRecord();
    record->setPropertyValue(u"Uid", Any(uidOf(i)));
    // Seven priorities repeat over the records, so a walk sorted by priority jumps through the
    // insertion order: for "other" the priority 0 records are 7, 14, 21 and so on.
    record->setPropertyValue(u"Priority", Any(static_cast<std::int16_t>(i % 7)));
    // The title carries the record's number. The reading loop gets i back from it and derives from
    // i what the record must hold, whatever order the walk takes.
    record->setPropertyValue(u"Title", Any(fromUtf8(std::to_string(i))));
    // Records have zero, one or two participants. The address i * 10 + k is unique over all
    // records, such as 50 and 51 for record 5, so an element given to the wrong record is noticed.
    for (int k = 0; k < i % 3; ++k) {
      append(record, u"Participants")->setPropertyValue(u"Address", Any(fromUtf8(std::to_string(i * 10 + k))));
    }
    // Records 1, 5, 9 and so on get no reminder, so records without elements lie between records
    // that have them.
    if (i % 4 != 1) {
      auto reminder = append(record, u"Reminders");
      reminder->setPropertyValue(u"Offset", Any(std::int32_t{i}));
      // The remainder keeps the byte within 0 to 99, which fits a signed 8-bit value.
      append(reminder, u"Attachments")->setPropertyValue(u"Data", Any(Sequence<std::int8_t>{static_cast<std::int8_t>(i % 100)}));
    }
    cursor->insertRecord();
  }
  struct Case {
    const char* name;
    const char16_t* uid;
    bool sorted;
  };
  const Case cases[] = {
      {"nine records of ten", u"other", false},
      {"one record of ten", u"tenth", false},
      {"nine records of ten, sorted by priority", u"other", true},
  };
  auto factory = Reference<XScheduleCursorFactory>::query(session);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = createContainerDescriptor(session, kEventContainer);
    auto f = append(d, u"Filter");
    // The filter compares the Uid property with the value below. Operator 2 keeps the records
    // whose uid is equal to it.
    f->setPropertyValue(u"PropertyName", Any(u"Uid"));
    f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
    f->setPropertyValue(u"Value", Any(c.uid));
    if (c.sorted) append(d, u"Sorting")->setPropertyValue(u"PropertyName", Any(u"Priority"));
    auto walk = factory->createCursor(d, kReadCursor);
    ASSERT_TRUE(walk);
    int seen = 0;
    // first() and next(1) return false when there is no record to stand on, so the loop also ends
    // properly for a walk that selects nothing.
    for (bool more = walk->first(); more; more = walk->next(1)) {
      auto r = walk->getRecord();
      const int i = std::stoi(toUtf8(*r->getPropertyValue(u"Title").get<std::u16string>()));
      SCOPED_TRACE(i);
      EXPECT_EQ(*r->getPropertyValue(u"Uid").get<std::u16string>(), uidOf(i));
      auto parts = collectionOf(r, u"Participants");
      // This is an ASSERT because the loop below reads elements by index and would go out of
      // bounds if some were absent.
      ASSERT_EQ(parts->getCount(), i % 3);
      for (int k = 0; k < i % 3; ++k) {
        EXPECT_EQ(*elementAt(parts, k)->getPropertyValue(u"Address").get<std::u16string>(),
                  fromUtf8(std::to_string(i * 10 + k)));
      }
      auto rems = collectionOf(r, u"Reminders");
      ASSERT_EQ(rems->getCount(), i % 4 != 1 ? 1 : 0);
      if (i % 4 != 1) {
        EXPECT_EQ(*elementAt(rems, 0)->getPropertyValue(u"Offset").get<std::int32_t>(), i);
        // The nested collection is reached through the reminder, so this checks that attachments
        // follow their own reminder and not just the record.
        auto atts = collectionOf(elementAt(rems, 0), u"Attachments");
        ASSERT_EQ(atts->getCount(), 1);
        EXPECT_EQ(*elementAt(atts, 0)->getPropertyValue(u"Data").get<Sequence<std::int8_t>>(),
                  (Sequence<std::int8_t>{static_cast<std::int8_t>(i % 100)}));
      }
      ++seen;
    }
    int expected = 0;
    // The comparison goes through a string view because comparing the two pointers would compare
    // addresses. Counting the expected records catches a walk that ends early, which the checks
    // inside the loop cannot see.
    for (int i = 0; i < kRecords; ++i) expected += std::u16string_view(uidOf(i)) == c.uid ? 1 : 0;
    EXPECT_EQ(seen, expected);
  }
}

// The buffer's collections hand out the elements of the record before again once emptied:
// nothing of that record shows in the next, and an element someone still holds is left as it is.
TEST_F(HostRecords, ElementsOfTheRecordBeforeCarryNothingOver) {
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  cursor->moveToNewRecord();
  record->setPropertyValue(u"Title", Any(u"first"));
  // The first record's participants fill Name, Role and Notes, which the second record leaves
  // unset. A value carried over would therefore show up in the second record.
  for (const char16_t* who : {u"a0", u"a1"}) {
    auto p = append(record, u"Participants");
    p->setPropertyValue(u"Address", Any(who));
    p->setPropertyValue(u"Name", Any(std::u16string(who) + u" name"));
    p->setPropertyValue(u"Role", Any(std::int16_t{2}));
    p->setPropertyValue(u"Notes", Any(u"notes"));
  }
  auto reminder = append(record, u"Reminders");
  reminder->setPropertyValue(u"Summary", Any(u"summary"));
  append(reminder, u"Attachments")->setPropertyValue(u"MimeType", Any(u"text/plain"));
  // Dropping this reference leaves the test without a hold on the reminder. The second participant
  // is held on purpose in the next line, so both situations are covered.
  reminder = {};
  Reference<XPropertySet> kept = elementAt(collectionOf(record, u"Participants"), 1);
  cursor->insertRecord();

  cursor->moveToNewRecord();
  record->setPropertyValue(u"Title", Any(u"second"));
  // Three participants follow two, so this record needs more elements than the one before had, and
  // each sets only its address.
  for (const char16_t* who : {u"b0", u"b1", u"b2"}) append(record, u"Participants")->setPropertyValue(u"Address", Any(who));
  append(record, u"Reminders")->setPropertyValue(u"Offset", Any(std::int32_t{-60}));
  cursor->insertRecord();
  // The held element belongs to the first record. It must still carry that record's name after the
  // buffer was emptied, refilled and stored again.
  EXPECT_EQ(*kept->getPropertyValue(u"Name").get<std::u16string>(), u"a1 name") << "a held element is not reused";

  auto read = readCursor(session);
  ASSERT_TRUE(read->first());
  ASSERT_TRUE(read->next(1));
  auto r = read->getRecord();
  EXPECT_EQ(*r->getPropertyValue(u"Title").get<std::u16string>(), u"second");
  auto parts = collectionOf(r, u"Participants");
  ASSERT_EQ(parts->getCount(), 3);
  for (std::int32_t k = 0; k < 3; ++k) {
    auto p = elementAt(parts, k);
    // The expected address is built from the index: k = 2 gives "b2".
    EXPECT_EQ(*p->getPropertyValue(u"Address").get<std::u16string>(), std::u16string(u"b") + char16_t(u'0' + k));
    // Role and Notes were set in the record before, while ResourceUid was set in neither record.
    // All three must read as having no value.
    for (const char16_t* name : {u"Role", u"Notes", u"ResourceUid"}) EXPECT_FALSE(p->getPropertyValue(name).hasValue());
  }
  auto rems = collectionOf(r, u"Reminders");
  ASSERT_EQ(rems->getCount(), 1);
  EXPECT_FALSE(elementAt(rems, 0)->getPropertyValue(u"Summary").hasValue());
  // The reminder of the record before had an attachment. The new one has none, so emptying must
  // reach the nested collections too.
  EXPECT_EQ(collectionOf(elementAt(rems, 0), u"Attachments")->getCount(), 0);
}

TEST_F(HostRecords, CursorRecordFollowsMovesAndDirectPositions) {
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  auto direct = Reference<XScheduleDirectCursor>::query(cursor);
  ASSERT_TRUE(direct);
  // Positions are asked for only after this call. With no record stored yet, the position is
  // 0xFFFF, the value for standing on no record.
  cursor->prepareDirectAccess();
  EXPECT_EQ(direct->getDirectPosition(), 0xFFFF);
  for (const char16_t* t : {u"one", u"two", u"three"}) {
    cursor->moveToNewRecord();
    record->setPropertyValue(u"Title", Any(t));
    cursor->insertRecord();
  }
  auto read = readCursor(session);
  auto r = read->getRecord();  // taken before any move: it follows the cursor
  auto d = Reference<XScheduleDirectCursor>::query(read);
  read->prepareDirectAccess();
  // The cursor stands on the first record although the test has not called first() on it, and
  // positions count from 0.
  EXPECT_EQ(d->getDirectPosition(), 0);
  EXPECT_EQ(*r->getPropertyValue(u"Title").get<std::u16string>(), u"one");
  EXPECT_TRUE(read->next(1));
  EXPECT_EQ(*r->getPropertyValue(u"Title").get<std::u16string>(), u"two");
  EXPECT_EQ(d->getDirectPosition(), 1);
  EXPECT_TRUE(read->next(1));
  EXPECT_FALSE(read->next(1));
  // The failed next(1) took the cursor off the last record, not merely left it there. first()
  // brings it back, and the record fetched at the start follows again.
  EXPECT_EQ(d->getDirectPosition(), 0xFFFF);
  EXPECT_TRUE(read->first());
  EXPECT_EQ(*r->getPropertyValue(u"Title").get<std::u16string>(), u"one");
  EXPECT_FALSE(Reference<XScheduleUpdateCursor>::query(read)) << "mode 0 gives a read cursor";
}

TEST_F(HostRecords, WrongTypesAndUnknownNamesAreRefused) {
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  cursor->moveToNewRecord();
  // Each value has a type that its property does not accept. The near misses matter most: a 32-bit
  // integer for the 16-bit Priority, and a Date without a time for StartDate, which is a DateTime.
  struct Case {
    const char16_t* name;
    Any value;
  } cases[] = {
      {u"Title", Any(std::int32_t{1})},       {u"Priority", Any(std::int32_t{3})},
      {u"DayEvent", Any(std::int16_t{1})},    {u"StartDate", Any(Date(1, 1, 2000))},
      {u"Participants", Any(u"x")},           {u"Owner", Any(true)},
      {u"Method", Any(u"REQUEST")},           {u"RelatedObjects", Any(u"x")},
  };
  for (const Case& c : cases) {
    // Copying the name unit by unit into a narrow string is enough for the trace, because these
    // names are plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_THROW(record->setPropertyValue(c.name, c.value), IllegalArgumentException);
  }
  // A name the record does not know raises a different exception from a wrong type, both when
  // writing and when reading.
  EXPECT_THROW(record->setPropertyValue(u"Nonsense", Any(true)), UnknownPropertyException);
  EXPECT_THROW(record->getPropertyValue(u"Nonsense"), UnknownPropertyException);
  EXPECT_THROW(record->setPropertyValue(u"TaskState", Any(std::int16_t{1})), UnknownPropertyException)
      << "task properties are not event properties";
  // Narrower integers widen without loss.
  record->setPropertyValue(u"OwnerVersion", Any(std::int16_t{5}));
  // The 16-bit 5 is held as the property's declared 32-bit type, so it is read back as
  // std::int32_t.
  EXPECT_EQ(*record->getPropertyValue(u"OwnerVersion").get<std::int32_t>(), 5);
}

TEST_F(HostRecords, PropertySetInfoDeclaresEveryNameWithItsType) {
  auto record = updateCursor(session)->getRecord();
  auto info = record->getPropertySetInfo();
  // The list holds 31 names and the count below is also 31. Together they show that every name is
  // declared and that nothing else is. A new event property has to be added in both places.
  for (const char16_t* n : {u"DayEvent", u"StartDate", u"EndDate", u"BusyType", u"Location", u"Reminders",
                            u"Recurrences", u"OwnerVersion", u"TimeZoneUid", u"Type", u"Owner", u"Title",
                            u"Description", u"Priority", u"AccessLevel", u"Archived", u"Participants",
                            u"Attachments", u"Links", u"RelatedObjects", u"Categories", u"References", u"Uid",
                            u"LastModified", u"Method", u"Status", u"Transparency", u"Created", u"URL",
                            u"Extensions", u"RecurrenceId"}) {
    EXPECT_TRUE(info->hasPropertyByName(n));
  }
  EXPECT_FALSE(info->hasPropertyByName(u"DueDate"));
  EXPECT_EQ(info->getPropertyByName(u"Priority").ValueType, TypeOf<std::int16_t>::get());
  EXPECT_EQ(info->getPropertyByName(u"StartDate").ValueType, TypeOf<DateTime>::get());
  EXPECT_EQ(info->getPropertyByName(u"OwnerVersion").ValueType, TypeOf<std::int32_t>::get());
  EXPECT_EQ(info->getProperties().getLength(), 31);
  // The container type decides the property set. Task records have 29 properties, with
  // CompletionPercentage among them but without the Transparency of events.
  auto task = updateCursor(session, kTaskContainer)->getRecord()->getPropertySetInfo();
  EXPECT_EQ(task->getProperties().getLength(), 29);
  EXPECT_FALSE(task->hasPropertyByName(u"Transparency"));
  EXPECT_TRUE(task->hasPropertyByName(u"CompletionPercentage"));
}

TEST_F(HostRecords, SetToDefaultClearsValuesAndGivesAFreshOwner) {
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  cursor->moveToNewRecord();
  auto state = Reference<XPropertyState>::query(record);
  ASSERT_TRUE(state);
  record->setPropertyValue(u"Title", Any(u"x"));
  EXPECT_EQ(state->getPropertyState(u"Title"), PropertyState::DirectValue);
  // The default of a plain value is no value at all, so the title reads back empty instead of as a
  // string.
  state->setPropertyToDefault(u"Title");
  EXPECT_FALSE(record->getPropertyValue(u"Title").hasValue());
  auto owner = record->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  owner->setPropertyValue(u"Name", Any(u"someone"));
  // The default owner is an object with nothing set, not an absent value. The name written through
  // the old reference must not appear in the one fetched afterwards.
  state->setPropertyToDefault(u"Owner");
  auto fresh = record->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->getPropertyValue(u"Name").hasValue());
  append(record, u"Links");
  state->setPropertyToDefault(u"Links");
  // Resetting a collection empties it but leaves it in place, so it can still be fetched and
  // counted.
  EXPECT_EQ(collectionOf(record, u"Links")->getCount(), 0);
  // A record stored without an owner reads back without one.
  cursor->insertRecord();
  auto read = readCursor(session);
  read->first();
  EXPECT_FALSE(read->getRecord()->getPropertyValue(u"Owner").hasValue());
}

TEST_F(HostRecords, CollectionsInsertAtAnIndexAndCheckBounds) {
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  cursor->moveToNewRecord();
  auto links = collectionOf(record, u"Links");
  // createByIndex inserts before the given index. "b" goes in at 0, "a" at 0 pushes it to 1, and
  // "c" at 2, which equals the count, is appended, giving a, b, c.
  links->createByIndex(0).queryInterface<XPropertySet>()->setPropertyValue(u"Name", Any(u"b"));
  links->createByIndex(0).queryInterface<XPropertySet>()->setPropertyValue(u"Name", Any(u"a"));
  links->createByIndex(2).queryInterface<XPropertySet>()->setPropertyValue(u"Name", Any(u"c"));
  ASSERT_EQ(links->getCount(), 3);
  EXPECT_EQ(*elementAt(links, 0)->getPropertyValue(u"Name").get<std::u16string>(), u"a");
  EXPECT_EQ(*elementAt(links, 2)->getPropertyValue(u"Name").get<std::u16string>(), u"c");
  // With three elements, 3 would still be a valid index for creating but is not one for reading. 5
  // would leave a gap and is refused.
  EXPECT_THROW(links->createByIndex(5), IndexOutOfBoundsException);
  EXPECT_THROW(links->getByIndex(3), IndexOutOfBoundsException);
  EXPECT_THROW(links->getByIndex(-1), IndexOutOfBoundsException);
  links->removeAll();
  EXPECT_EQ(links->getCount(), 0);
}

TEST_F(HostRecords, StringsOfAnyContentRoundTrip) {
  // These strings cover no characters at all, quotes and SQL text, characters beyond 16 bits,
  // surrogates without a partner and a very long text. The third is built with an explicit length
  // of 11, since a plain literal would be taken to end at the first NUL.
  const std::u16string strings[] = {
      u"",
      u"it's \"quoted\"; DROP TABLE records; --",
      std::u16string(u"nul\0inside\0", 11),
      u"\U0001F600 emoji and \u00e9\u4e2d",
      std::u16string(1, char16_t(0xD800)) + u"lone surrogates" + std::u16string(1, char16_t(0xDFFF)),
      std::u16string(300000, u'\u00fc'),
  };
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  for (const auto& s : strings) {
    cursor->moveToNewRecord();
    // Each string goes to three places that may be stored differently: a property of the record, a
    // property of a collection element, and the items of a sequence.
    record->setPropertyValue(u"Title", Any(s));
    append(record, u"Participants")->setPropertyValue(u"Name", Any(s));
    record->setPropertyValue(u"References", Any(Sequence<std::u16string>{s, s}));
    cursor->insertRecord();
  }
  auto read = readCursor(session);
  bool on = read->first();
  // The records are expected in the order of insertion, so the walk and the array advance
  // together. The ASSERT stops before a record is read that is not there.
  for (const auto& s : strings) {
    ASSERT_TRUE(on);
    auto r = read->getRecord();
    // Reading the value through get means that the empty string has to come back as a string and
    // not as a property without a value.
    EXPECT_EQ(*r->getPropertyValue(u"Title").get<std::u16string>(), s);
    EXPECT_EQ(*elementAt(collectionOf(r, u"Participants"), 0)->getPropertyValue(u"Name").get<std::u16string>(), s);
    EXPECT_EQ(*r->getPropertyValue(u"References").get<Sequence<std::u16string>>(), (Sequence<std::u16string>{s, s}));
    on = read->next(1);
  }
  EXPECT_FALSE(on);
}

// Descriptors: the filter by "Uid" with operator 2, sorting, property names, containers.
TEST_F(HostRecords, DescriptorsSelectSortAndRestrict) {
  auto cursor = updateCursor(session);
  auto record = cursor->getRecord();
  for (int i = 0; i < 4; ++i) {
    cursor->moveToNewRecord();
    record->setPropertyValue(u"Uid", Any(i % 2 ? u"odd" : u"even"));
    // Priorities fall as records are added: 10, 9, 8, 7. The two "odd" records have 9 and 7, so
    // ascending order is the reverse of insertion and an ignored sorting would show.
    record->setPropertyValue(u"Priority", Any(static_cast<std::int16_t>(10 - i)));
    cursor->insertRecord();
  }
  auto factory = Reference<XScheduleCursorFactory>::query(session);
  auto descriptorFactory = Reference<XScheduleCursorDescriptorFactory>::query(session);
  auto d = descriptorFactory->createCursorDescriptor();
  for (const char16_t* n : {u"ContainerType", u"ContainerUid", u"PropertyNames", u"Sorting", u"Grouping", u"Filter"}) {
    EXPECT_TRUE(d->getPropertySetInfo()->hasPropertyByName(n));
  }
  d->setPropertyValue(u"ContainerType", Any(kEventContainer));
  // The unknown name does not keep the cursor from being created. The known ones limit the record
  // to Uid and Priority.
  d->setPropertyValue(u"PropertyNames", Any(Sequence<std::u16string>{u"Uid", u"Priority", u"NoSuchName"}));
  // The descriptor hands out its own filter container, so elements made in it take effect without
  // setting Filter again. That also holds for f, which is changed further down to alter the same
  // descriptor.
  auto filter = Reference<XIndexFactoryContainer>::query(d->getPropertyValue(u"Filter").queryInterface<XInterface>());
  ASSERT_TRUE(filter);
  filter->removeAll();
  auto f = filter->createByIndex(0).queryInterface<XPropertySet>();
  f->setPropertyValue(u"PropertyName", Any(u"Uid"));
  f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
  f->setPropertyValue(u"Value", Any(u"odd"));
  auto s = append(d, u"Sorting");
  s->setPropertyValue(u"PropertyName", Any(u"Priority"));
  s->setPropertyValue(u"Ascending", Any(true));
  auto c = factory->createCursor(d, 1);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->first());
  EXPECT_EQ(*c->getRecord()->getPropertyValue(u"Priority").get<std::int16_t>(), 7);
  // Title is a property of events but was not among the requested names, so this cursor's records
  // do not declare it.
  EXPECT_FALSE(c->getRecord()->getPropertySetInfo()->hasPropertyByName(u"Title"));
  ASSERT_TRUE(c->next(1));
  EXPECT_EQ(*c->getRecord()->getPropertyValue(u"Priority").get<std::int16_t>(), 9);
  EXPECT_FALSE(c->next(1));

  f->setPropertyValue(u"Operator", Any(std::int16_t{5}));
  // A descriptor that cannot be served gives a null cursor instead of an exception, so callers
  // have to test the result.
  EXPECT_FALSE(factory->createCursor(d, 1)) << "operators other than 2 are not served";
  f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
  f->setPropertyValue(u"PropertyName", Any(u"Participants"));
  EXPECT_FALSE(factory->createCursor(d, 1)) << "collections cannot be compared";
  d->setPropertyValue(u"ContainerType", Any(u"Rights.Nothing"));
  EXPECT_FALSE(factory->createCursor(d, 1));
  // The descriptor is a new one without a filter, so the mode 7 is the only reason for refusal.
  EXPECT_FALSE(factory->createCursor(createContainerDescriptor(session, kEventContainer), 7));

  // Records of another calendar of the store are apart.
  auto other = factory->createCursor(createContainerDescriptor(session, kEventContainer, u"work"), 1);
  // The cursor itself is created, but it finds nothing, because the four records above belong to a
  // different calendar.
  EXPECT_FALSE(other->first());
}

TEST_F(HostRecords, SessionZoneAppliesToMomentsOnly) {
  // The zone is set on a clone, so the fixture's session stays at UTC and can read the same record
  // from a second point of view.
  auto berlin = Reference<XScheduleSession>::query(Reference<XCloneable>::query(session)->createClone());
  berlin->setTimeZoneUid(u"Europe/Berlin");
  EXPECT_EQ(session->getTimeZoneUid(), u"UTC") << "a clone is independent";
  auto cursor = updateCursor(berlin);
  auto record = cursor->getRecord();
  cursor->moveToNewRecord();
  record->setPropertyValue(u"StartDate", Any(DateTime(Date(1, 7, 2024), Time(12, 0, 0))));
  // Within the session that wrote it, the time reads back as the same local time, even before the
  // record is stored.
  EXPECT_EQ(*record->getPropertyValue(u"StartDate").get<DateTime>(), DateTime(Date(1, 7, 2024), Time(12, 0, 0)));
  auto rec = append(record, u"Recurrences");
  rec->setPropertyValue(u"EndDate", Any(Date(2, 7, 2024)));
  cursor->insertRecord();
  auto read = readCursor(session);
  ASSERT_TRUE(read->first());
  // Berlin is two hours ahead of UTC in July, so 12:00 there is read as 10:00 by the UTC session.
  EXPECT_EQ(*read->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(), DateTime(Date(1, 7, 2024), Time(10, 0, 0)));
  // The end date of a recurrence is a day without a time. Converting it between zones could shift
  // it by a day, so it stays 2 July in both sessions.
  EXPECT_EQ(*elementAt(collectionOf(read->getRecord(), u"Recurrences"), 0)->getPropertyValue(u"EndDate").get<Date>(),
            Date(2, 7, 2024));
  // A zone name that cannot be found is refused when it is set, not later when times are
  // converted.
  EXPECT_THROW(berlin->setTimeZoneUid(u"Mars/Olympus_Mons"), IllegalArgumentException);
}

TEST_F(HostRecords, ScheduleManagerWalksToTheDefaultZone) {
  auto sm = createServiceManager();
  // This manager is given both a session and a zone. The second one further down gets neither and
  // has to fall back on its own defaults.
  ScheduleManagerSettings settings;
  settings.session = session;
  settings.defaultTimeZone = u"America/New_York";
  registerScheduleManager(sm, settings);
  // The manager is reached by service name, as a client would do it. From there the path runs over
  // the configurations, the default uid and its configuration to an opened session.
  auto manager = Reference<XScheduleSessionManager>::query(sm->createInstance(kScheduleManagerService));
  ASSERT_TRUE(manager);
  auto supplier = Reference<XScheduleConfigurationsSupplier>::query(manager);
  auto configs = supplier->getConfigurations();
  auto uid = Reference<XScheduleDefaultConfigurationUidSupplier>::query(configs)->getDefaultConfigurationUid();
  auto access = Reference<XScheduleUidAccess>::query(configs);
  // An unknown uid gives an empty value and does not throw.
  EXPECT_FALSE(access->getByUid(u"nobody").hasValue());
  auto config = access->getByUid(uid).queryInterface<XPropertySet>();
  ASSERT_TRUE(config);
  auto opened = manager->openSession(config);
  // The checks are made on a clone of the opened session, so both the zone and the store have to
  // pass from the session to its copies.
  auto clone = Reference<XScheduleSession>::query(Reference<XCloneable>::query(opened)->createClone());
  EXPECT_EQ(clone->getTimeZoneUid(), u"America/New_York");
  EXPECT_EQ(storeOf(clone), storeOf(session)) << "sessions of the manager work on the given store";
  EXPECT_THROW(manager->openSession(Reference<XPropertySet>()), IllegalArgumentException);

  ScheduleManagerSettings machine;
  auto m2 = Reference<XScheduleSessionManager>::query(createScheduleManager(machine));
  auto c2 = Reference<XScheduleUidAccess>::query(Reference<XScheduleConfigurationsSupplier>::query(m2)->getConfigurations());
  auto zone = m2->openSession(c2->getByUid(u"default").queryInterface<XPropertySet>())->getTimeZoneUid();
  // Without a default zone in the settings, the opened session uses the machine's zone. The
  // expected name is asked from a store and not written out, so the test holds on machines in
  // different zones.
  EXPECT_EQ(zone, Store::open("")->zones().machineZone());
}

}  // namespace
}  // namespace si::host::test
