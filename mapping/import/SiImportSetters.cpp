// The readers and setters every import rule writes through, and the date-time conversion.
#include "mapping/SiImportMapping.h"

#include <cassert>

#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueFormat.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "mapping/import/SiImportParameters.h"
#include "platform/Casing.h"
#include "platform/ServiceManager.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/Schedule.h"

namespace si {
// Reads the parameters and values of calendar properties and writes them to host records by
// property name. The parameter lookups feed the readers for type, time of day and zone, and the
// date-time setter uses these to turn a local time into the UTC time it stores. Setters test what
// type the Any holds before writing: the two number setters return false and leave the record
// alone when a value does not fit, while the text, boolean and date-time setters return true
// either way. Zones come from tzidMap_, so a TZID has to be mapped there before the dates that
// name it are written.
std::u16string_view ParameterText(std::span<const SiParameter> parameters, std::u16string_view name) {
  // The search runs backwards, so the last of several parameters with the same name wins.
  for (auto p = parameters.rbegin(); p != parameters.rend(); ++p) {
    // The view points into the parameter's own text and must not outlive it. A parameter without
    // values reads the same as a missing one.
    if (p->Name == name) return p->Values.empty() ? std::u16string_view() : p->Values.front().view();
  }
  return {};
}

// Copies the text, so the result may outlive the parameters.
std::u16string GetParameter(std::span<const SiParameter> parameters, std::u16string_view name) {
  return std::u16string(ParameterText(parameters, name));
}

// Takes the first match where ParameterText takes the last: for VALUE=DATE;VALUE=PERIOD this finds
// DATE. Null tells a missing parameter from an empty one, and the pointer stays valid only as long
// as the span's storage.
const SiParameter* FindFirstParameter(std::span<const SiParameter> parameters, std::u16string_view name) {
  for (const SiParameter& p : parameters) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

// The table must end with a row whose keyword is null. The first matching row wins, and value is
// written only on a match.
bool MapKeyword(std::u16string_view keyword, const SiMapper::QxPrefINT16Map* table, std::int16_t& value) {
  assert(table && "keyword lookup without a table");
  constexpr std::size_t kLongestKeyword = 32;
  if (keyword.size() > kLongestKeyword) return false;
  // SiMapper::MapINT16For's answer, read in place: a few per participant, so without an ASCII
  // copy of the keyword or the length of every row. A character beyond ASCII matches no row.
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  for (const SiMapper::QxPrefINT16Map* row = table; row->keyword != nullptr; ++row) {
    std::size_t i = 0;
    while (i < keyword.size() && row->keyword[i] != '\0' &&
           upper(keyword[i]) == upper(static_cast<char16_t>(static_cast<unsigned char>(row->keyword[i])))) {
      ++i;
    }
    // Both texts must end together: DAI stops at the L of DAILY and does not match it, nor does
    // DAILY match a row DAI.
    if (i == keyword.size() && row->keyword[i] == '\0') {
      value = row->value;
      return true;
    }
  }
  return false;
}

// Ignores case for ASCII letters only, independent of locale.
bool SameKeyword(std::u16string_view value, std::string_view keyword) noexcept {
  if (value.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    char k = keyword[i];
    if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 'a' + 'A');
    // Without the unsigned cast, a byte above 0x7F would turn negative where char is signed and
    // could never compare equal.
    if (c != static_cast<unsigned char>(k)) return false;
  }
  return true;
}

// Gives empty text for a value of another type, so callers can't tell that from a string that is
// empty.
std::u16string SiImportMapping::ReadUStringFrom(const Any& value) {
  const std::u16string* s = value.get<std::u16string>();
  return s != nullptr ? *s : std::u16string();
}

// A node with a parsed value is never text. One without a VALUE parameter has type None and
// passes.
bool SiImportMapping::HoldsText(const SiiCalendarProperty& node) {
  if (node.Value.hasValue()) return false;
  const std::uint16_t type = getType(node);
  return type != SiValueType::Binary && type != SiValueType::Period;
}

std::uint16_t SiImportMapping::getType(const SiiCalendarProperty& node) {
  const SiParameter* p = FindFirstParameter(node.Parameters, u"VALUE");
  if (p == nullptr) return SiValueType::None;
  std::u16string name = p->getTextFromParam(0);
  // Upper case is needed for the lookup by name, so that VALUE=date is looked up as DATE.
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return SiValueDataType::getTypeFrom(name);
}

Time SiImportMapping::getXTime(const SiiCalendarProperty& node) {
  const SiParameter* p = FindFirstParameter(node.Parameters, u"X-TIME");
  if (p == nullptr) return Time();
  const std::int32_t hhmmss = SiValueConverter::getINT(p->getTextFromParam(0));
  // Splits the decimal digits in pairs: 143005 gives 143005 / 10000 = 14, 1430 % 100 = 30 and
  // 143005 % 100 = 5, that is 14:30:05.
  return Time(static_cast<std::uint16_t>(hhmmss / 10000), static_cast<std::uint16_t>(hhmmss / 100 % 100),
              static_cast<std::uint16_t>(hhmmss % 100));
}

std::u16string SiImportMapping::getTimeZone(const SiiCalendarProperty& node) const { return timeZoneOf(node); }

// The reference points into tzidMap_ or to kNone, so it must not be kept across a change of that
// map. Empty means either no TZID or one without a host zone.
const std::u16string& SiImportMapping::timeZoneOf(const SiiCalendarProperty& node) const {
  // Static, because a reference to it is returned.
  static const std::u16string kNone;
  for (auto p = node.Parameters.rbegin(); p != node.Parameters.rend(); ++p) {
    if (p->Name != u"TZID") continue;
    auto found = tzidMap_.find(p->Values.empty() ? std::u16string_view() : p->Values.front().view());
    // The last TZID decides alone: when it is not mapped, earlier ones are not tried.
    return found != tzidMap_.end() ? found->second : kNone;
  }
  return kNone;
}

std::int16_t SiImportMapping::GetDateNumber(const Date& date) { return static_cast<std::int16_t>(date.weekday()); }

void SiImportMapping::SetINT16(const Reference<XPropertySet>& record, const std::u16string& name, std::int16_t value) {
  record->setPropertyValue(name, Any(value));
}

bool SiImportMapping::SetProperty_UString(const Reference<XPropertySet>& record, const std::u16string& name,
                                      const Any& value) {
  if (value.get<std::u16string>() != nullptr) {
    record->setPropertyValue(name, value);
  } else {
    // A value that is not text overwrites the property with an empty string.
    record->setPropertyValue(name, Any(ReadUStringFrom(value)));
  }
  return true;
}

bool SiImportMapping::SetProperty_BOOL(const Reference<XPropertySet>& record, const std::u16string& name,
                                   const Any& value) {
  // Unlike the text setter, a value of another type leaves the property as it was.
  if (const bool* b = value.get<bool>()) record->setPropertyValue(name, Any(*b));
  return true;
}

bool SiImportMapping::SetProperty_limitedINT16(const Reference<XPropertySet>& record, const std::u16string& name,
                                           std::int16_t lowest, std::int16_t highest, const Any& value) {
  // The range test runs on 32 bits before narrowing: 65537 cast first would become 1 and could
  // pass. Both bounds are inclusive.
  std::int32_t number = 0;
  if (const std::int32_t* i = value.get<std::int32_t>()) {
    number = *i;
  } else if (const std::int16_t* s = value.get<std::int16_t>()) {
    number = *s;
  } else {
    return false;
  }
  if (number < lowest || number > highest) return false;
  record->setPropertyValue(name, Any(static_cast<std::int16_t>(number)));
  return true;
}

bool SiImportMapping::SetProperty_mappedINT16(const Reference<XPropertySet>& record, const std::u16string& name,
                                          const SiMapper::QxPrefINT16Map* table, const Any& value) {
  const std::u16string* keyword = value.get<std::u16string>();
  std::int16_t number = 0;
  // An unknown keyword writes nothing, so the record keeps what it had.
  if (keyword == nullptr || !MapKeyword(*keyword, table, number)) return false;
  record->setPropertyValue(name, Any(number));
  return true;
}

bool SiImportMapping::SetProperty_DateTime(const Reference<XPropertySet>& record, const std::u16string& name,
                                           const Any& value, const SiiCalendarProperty* node) {
  const SiTimeValue* time = value.get<SiTimeValue>();
  if (time == nullptr) return true;
  if (node != nullptr) return SetProperty_DateTime(record, name, *time, *node, timeZoneOf(*node));
  // Without a node there is no X-TIME to give a date its time of day, so a date is not stored.
  if (time->isDate()) return true;
  std::u16string zone;
  // The zone is read from the record itself, so it must be set there before this call.
  const Any given = record->getPropertyValue(kHostTimeZoneUid);
  // Only an empty zone string falls back to the default zone.
  if (const std::u16string* z = given.get<std::u16string>()) zone = z->empty() ? GetDefaultTimeZone() : *z;
  record->setPropertyValue(name, Any(zones_.toUtc(time->Value, zone)));
  return true;
}

bool SiImportMapping::SetProperty_DateTime(const Reference<XPropertySet>& record, const std::u16string& name,
                                           const SiTimeValue& time, const SiiCalendarProperty& node,
                                           const std::u16string& zone) {
  // A date takes its time of day from X-TIME; either is stored in UTC from the node's zone.
  const DateTime local = time.isDate() ? DateTime(time.Value.date, getXTime(node)) : time.Value;
  // A day stays the day written: a zone that the file alone describes moves no date.
  if (zone.empty() && (time.isDate() || WrittenAsDay(node))) {
    record->setPropertyValue(name, Any(local));
    return true;
  }
  // Times without a host zone come here too, as LocalToUtc may convert them by the file's own
  // rules. A date with a host zone is also converted: midnight on 3 May at UTC+2 is stored as
  // 22:00 on 2 May.
  record->setPropertyValue(name, Any(LocalToUtc(local, node, zone)));
  return true;
}

Reference<XPropertySet> SiImportMapping::AppendToXList(const std::u16string& listName,
                                                   const Reference<XPropertySet>& record) {
  auto list = record->getPropertyValue(listName).queryInterface<XIndexFactoryContainer>();
  if (!list) return {};
  // The count is the index just past the last entry, so the new record goes to the end. The result
  // is null if it is no property set.
  return list->createByIndex(list->getCount()).queryInterface<XPropertySet>();
}

// Walks from the service factory to the default configuration's session and asks that for its
// zone. Nothing is cached, so each call opens a session again; an empty result means that a step
// was not available.
std::u16string SiImportMapping::GetDefaultTimeZone() {
  Reference<XMultiServiceFactory> services = getProcessServiceFactory();
  if (!services) return {};
  auto manager = Reference<XScheduleSessionManager>::query(
      services->createInstance(u"com.kel.vorn.schedule.ScheduleManager"));
  if (!manager) return {};
  auto supplier = Reference<XScheduleConfigurationsSupplier>::query(manager);
  if (!supplier) return {};
  Reference<XInterface> configurations = supplier->getConfigurations();
  auto uidSupplier = Reference<XScheduleDefaultConfigurationUidSupplier>::query(configurations);
  auto access = Reference<XScheduleUidAccess>::query(configurations);
  if (!uidSupplier || !access) return {};
  auto configuration = access->getByUid(uidSupplier->getDefaultConfigurationUid()).queryInterface<XPropertySet>();
  if (!configuration) return {};
  auto clone = Reference<XCloneable>::query(manager->openSession(configuration));
  if (!clone) return {};
  // The zone is read from a clone, not from the opened session itself.
  auto session = Reference<XScheduleSession>::query(clone->createClone());
  return session ? session->getTimeZoneUid() : std::u16string();
}

}  // namespace si
