/*
 * Builds the leaf properties of an export tree from plain values or from fields of a host record.
 * The host forms read and check a field, then hand over to a value form; a UTC time is first
 * turned into the zone it is written in and goes on as a typed value through AddProp_Value.
 * SetParameter collects parameters in pendingParameters_, and the next value form moves them onto
 * its node, so parameters have to be set before their property. AddProp_Verbatim brings its own
 * parameters and leaves the pending ones waiting. U+0000 is taken out of value texts and parameter
 * values and counted in droppedNulls_.
 */
#include "mapping/export/SiAddProperty.h"

#include <algorithm>
#include <utility>

#include "engine/SiDateTime.h"

namespace si {
namespace {

// Turns each char into one UTF-16 unit without decoding, so it is right for ASCII only; a UTF-8
// sequence would come out as several wrong characters.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// `text` without U+0000; `dropped` counts what was left out.
std::u16string withoutNul(std::u16string_view text, std::size_t& dropped) {
  std::u16string out(text);
  // std::remove only shifts the kept characters forward, so the tail length is the number left
  // out: for a, NUL, b, NUL it is 2. It is added to `dropped`, which keeps a running total.
  const auto end = std::remove(out.begin(), out.end(), u'\0');
  dropped += static_cast<std::size_t>(out.end() - end);
  out.erase(end, out.end());
  return out;
}

}  // namespace

bool SiAddProperty::AddProp_UString(PropertyList& list, std::u16string_view name, std::u16string_view value) {
  SiiCalendarProperty& node = list.emplace_back();
  node.Name = name;
  if (value.find(u'\0') != std::u16string_view::npos) {
    node.ValueText = withoutNul(value, droppedNulls_);
  } else {
    node.ValueText = value;
  }
  node.Parameters = std::move(pendingParameters_);
  // A moved-from container need not be empty, so the clear makes sure that no parameter reaches
  // the following property as well.
  pendingParameters_.clear();
  return true;
}

bool SiAddProperty::AddProp_Verbatim(PropertyList& list, std::u16string_view name, std::u16string_view value,
                                     std::vector<SiParameter> parameters) {
  SiiCalendarProperty& node = list.emplace_back();
  node.Name = SiText(name);
  node.ValueText = value.find(u'\0') == std::u16string_view::npos ? SiText(value) : SiText(withoutNul(value, droppedNulls_));
  for (SiParameter& p : parameters) {
    for (SiText& v : p.Values) {
      if (v.find(u'\0') != SiText::npos) v = SiText(withoutNul(v.view(), droppedNulls_));
    }
  }
  node.Parameters = SiCompactVector<SiParameter>(std::move(parameters));
  return true;
}

bool SiAddProperty::AddProp_UString(PropertyList& list, std::u16string_view name, const std::u16string& hostName,
                                    const Reference<XPropertySet>& record) {
  const Any value = record->getPropertyValue(hostName);
  const std::u16string* text = value.get<std::u16string>();
  // Returning before the value form is called leaves the pending parameters in place for the next
  // property.
  if (text == nullptr || text->empty()) return false;
  return AddProp_UString(list, name, *text);
}

bool SiAddProperty::AddProp_DateTime(PropertyList& list, std::u16string_view name, const std::u16string& hostName,
                                     const Reference<XPropertySet>& record, bool dateOnly) {
  const Any value = record->getPropertyValue(hostName);
  const DateTime* dateTime = value.get<DateTime>();
  if (dateTime == nullptr) return false;
  std::u16string zone;
  if (!timeZonePass_) {
    const Any zoneValue = record->getPropertyValue(kHostTimeZoneUid);
    if (const std::u16string* id = zoneValue.get<std::u16string>()) zone = zoneToWrite(*id);
  }
  return AddProp_DateTime(list, name, *dateTime, zone, dateOnly);
}

bool SiAddProperty::AddProp_DateTime(PropertyList& list, std::u16string_view name, const DateTime& value,
                                     const std::u16string& zone, bool dateOnly) {
  SiTimeValue time;
  time.Value = value;
  // RFC 5545 3.3.5: a time in UTC ends in "Z"; a floating time has neither Z nor TZID.
  time.Kind = zone.empty() ? SiTimeKind::Floating : zone == kUtcZone ? SiTimeKind::Utc : SiTimeKind::Zoned;
  if (time.Kind == SiTimeKind::Zoned) {
    SetParameter(u"TZID", zone);
    // The conversion has to come before the date is split off, since it can change the day: 23:00
    // UTC on the 1st is 01:00 on the 2nd in a zone two hours ahead, and a date-only value must
    // then say the 2nd.
    time.Value = toZone(value, zone);
    time.Zone = zone;
  }
  if (dateOnly) {
    // X-TIME takes the time of day in the written zone, so it has to be read before the reset
    // below sets it to zero.
    SetParameter(u"X-TIME", widen(SiDateTime::Time2String(time.Value.time)));
    SetParameter(u"VALUE", u"DATE");
    time.Value.time = Time();
    time.Kind = SiTimeKind::Date;
  }
  return AddProp_Value(list, name, Any::make(std::move(time)));
}

bool SiAddProperty::AddProp_Value(PropertyList& list, std::u16string_view name, Any value) {
  SiiCalendarProperty& node = list.emplace_back();
  node.Name = name;
  node.Value = std::move(value);
  node.Parameters = std::move(pendingParameters_);
  pendingParameters_.clear();
  return true;
}

bool SiAddProperty::AddProp_BOOL(PropertyList& list, std::u16string_view name, const std::u16string& hostName,
                                 const Reference<XPropertySet>& record) {
  const Any value = record->getPropertyValue(hostName);
  if (!value.hasValue()) return false;
  // A value that is present but not a boolean is written as false; only a void value adds nothing.
  const bool* flag = value.get<bool>();
  return AddProp_Value(list, name, Any(flag != nullptr && *flag));
}

bool SiAddProperty::SetParameter(std::u16string_view name, std::u16string_view value) {
  if (value.empty()) return true;
  SiParameter& parameter = pendingParameters_.emplace_back();
  parameter.Name = name;
  if (value.find(u'\0') != std::u16string_view::npos) {
    parameter.Values.emplace_back(withoutNul(value, droppedNulls_));
  } else {
    parameter.Values.emplace_back(value);
  }
  return true;
}

std::u16string SiAddProperty::zoneToWrite(const std::u16string& zone) const {
  for (const std::u16string& unknown : unknownZones_) {
    if (unknown == zone) return std::u16string(kUtcZone);
  }
  return zone;
}

DateTime SiAddProperty::toZone(const DateTime& value, const std::u16string& zone) {
  return zones_.toZone(value, zone);
}

DateTime SiAddProperty::fromZone(const DateTime& value, const std::u16string& zone) {
  return zones_.toUtc(value, zone);
}

}  // namespace si
