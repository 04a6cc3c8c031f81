/*
 * Fills a record from a number and later checks it with nothing but the record itself. The writer
 * takes sizes and counts as remainders of n; the checker reads n back from the Uid and works out
 * the same remainders. The two must change together, or whole records would be reported as
 * damaged.
 */
#include "HostKillRecords.h"

#include "platform/TextEncoding.h"

namespace si::host::test {

namespace {

std::u16string text(const std::string& s) { return fromUtf8(s); }

Reference<XIndexFactoryContainer> list(const Reference<XPropertySet>& set, const char16_t* name) {
  return set->getPropertyValue(name).queryInterface<XIndexFactoryContainer>();
}

// Creating at index getCount() appends, and the new element is returned for the caller to fill in
// place.
Reference<XPropertySet> add(const Reference<XPropertySet>& set, const char16_t* name) {
  auto c = list(set, name);
  return c->createByIndex(c->getCount()).queryInterface<XPropertySet>();
}

std::u16string str(const Reference<XPropertySet>& set, const char16_t* name) {
  Any v = set->getPropertyValue(name);
  return v.get<std::u16string>() ? *v.get<std::u16string>() : u"<none>";
}

}  // namespace

// For n = 5 this gives a description of 5 characters, 3 participants, 2 reminders with one
// attachment of 6 bytes each, 1 link and weekday value 6.
void fillKillRecord(const Reference<XPropertySet>& record, int n) {
  std::string id = std::to_string(n);
  record->setPropertyValue(u"Uid", Any(text("kill-" + id)));
  record->setPropertyValue(u"Title", Any(text("record " + id)));
  // n must not be negative: the remainder would be too, and the cast would turn it into a huge
  // length.
  record->setPropertyValue(u"Description", Any(std::u16string(static_cast<std::size_t>(n % 700), u'd')));
  record->setPropertyValue(u"StartDate", Any(DateTime::fromSeconds(1700000000 + n * 60LL)));
  for (int k = 0; k < 1 + n % 3; ++k) {
    add(record, u"Participants")->setPropertyValue(u"Address", Any(text("p" + id + "-" + std::to_string(k))));
  }
  for (int k = 0; k < 1 + n % 2; ++k) {
    auto r = add(record, u"Reminders");
    r->setPropertyValue(u"Offset", Any(std::int32_t{60 * k + n}));
    for (int a = 0; a < n % 2; ++a) {
      // The added 1 keeps the data from being empty, so lost bytes show up as a wrong length.
      add(r, u"Attachments")->setPropertyValue(u"Data", Any(Sequence<std::int8_t>(n % 100 + 1)));
    }
  }
  for (int k = 0; k < n % 4; ++k) add(record, u"Links")->setPropertyValue(u"URL", Any(text("http://x/" + id)));
  add(record, u"Recurrences")->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{static_cast<std::int16_t>(n % 7 + 1)}));
  record->getPropertyValue(u"Owner").queryInterface<XPropertySet>()->setPropertyValue(u"Name", Any(text("owner " + id)));
}

// Stops at the first difference and names the part, with the record number in front once the Uid
// has given it.
std::string checkKillRecord(const Reference<XPropertySet>& record) {
  std::u16string uid = str(record, u"Uid");
  if (uid.rfind(u"kill-", 0) != 0) return "unexpected uid";
  // Skips the five characters of "kill-", so "kill-12" gives 12; std::stoi throws if no digits
  // follow.
  int n = std::stoi(toUtf8(uid.substr(5)));
  std::string id = std::to_string(n);
  std::string where = "record " + id + ": ";
  if (str(record, u"Title") != text("record " + id)) return where + "title";
  if (str(record, u"Description").size() != static_cast<std::size_t>(n % 700)) return where + "description";
  auto parts = list(record, u"Participants");
  if (parts->getCount() != 1 + n % 3) return where + "participants";
  for (int k = 0; k < parts->getCount(); ++k) {
    if (str(parts->getByIndex(k).queryInterface<XPropertySet>(), u"Address") != text("p" + id + "-" + std::to_string(k))) {
      return where + "participant address";
    }
  }
  auto rems = list(record, u"Reminders");
  if (rems->getCount() != 1 + n % 2) return where + "reminders";
  for (int k = 0; k < rems->getCount(); ++k) {
    auto r = rems->getByIndex(k).queryInterface<XPropertySet>();
    auto atts = list(r, u"Attachments");
    // An even n has reminders without attachments, so the loop below is then passed over.
    if (atts->getCount() != n % 2) return where + "attachments";
    for (int a = 0; a < atts->getCount(); ++a) {
      Any data = atts->getByIndex(a).queryInterface<XPropertySet>()->getPropertyValue(u"Data");
      // The type is tested before the length, since get returns null when the property holds no
      // byte sequence.
      if (!data.get<Sequence<std::int8_t>>() || data.get<Sequence<std::int8_t>>()->getLength() != n % 100 + 1) {
        return where + "attachment data";
      }
    }
  }
  if (list(record, u"Links")->getCount() != n % 4) return where + "links";
  if (list(record, u"Recurrences")->getCount() != 1) return where + "recurrences";
  auto owner = record->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  if (!owner || str(owner, u"Name") != text("owner " + id)) return where + "owner";
  return {};
}

}  // namespace si::host::test
