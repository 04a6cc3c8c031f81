// The property builder of an export, which turns host values into leaf nodes of a property
// tree: texts as they are (the writers escape them), typed values as typed values (the
// writers format them). It inherits the engine's value forms (SiValueFormat), so that its
// users reach them by its name.
//
// Parameters set with SetParameter wait in a pending list and go, in the order they
// were set, onto the next property that an AddProp_ operation appends to a caller's list.
// The host forms read one property of a record property set; a missing (empty) host value
// adds nothing and leaves the pending parameters waiting. Host errors pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/DateTime.h"
#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "platform/schedule/ScheduleZones.h"
#include "platform/schedule/XScheduleSession.h"

namespace si {

class SiAddProperty : public SiValueFormat {
 public:
  using PropertyList = std::vector<SiiCalendarProperty>;

  // Appends `name` with the plain text `value` (an empty value is appended like any other)
  // and the pending parameters, which are cleared. True.
  // U+0000, which no iCalendar text can hold (RFC 5545 3.1) and which other programs cannot
  // read in the stream's encoding of it, is left out of values and parameters and counted.
  bool AddProp_UString(PropertyList& list, std::u16string_view name, std::u16string_view value);
  // The value form with the string `hostName` of `record`; adds nothing and answers false
  // when it has no value or an empty one (a value of another type counts as empty).
  bool AddProp_UString(PropertyList& list, std::u16string_view name, const std::u16string& hostName,
                       const Reference<XPropertySet>& record);
  // The DateTime `hostName` of `record` (in UTC; another type counts as none) in the zone the
  // record names in "TimeZoneUid", unless the time-zone pass is on (then without zone). False
  // when the record has no such value.
  bool AddProp_DateTime(PropertyList& list, std::u16string_view name, const std::u16string& hostName,
                        const Reference<XPropertySet>& record, bool dateOnly);
  // `value` (in UTC) as a typed time in `zone` (an SiTimeValue, which the writers format): an
  // empty zone gives a floating time (RFC 5545 3.3.5 form 1) taken as it stands; "UTC" a UTC
  // time; any other id the session's conversion of `value` from UTC into that zone, zoned,
  // with a TZID parameter (without a session the value as it stands). With `dateOnly` the
  // value is the date (VALUE=DATE) and the time of day goes into X-TIME. Parameters in order:
  // pending ones, TZID, X-TIME, VALUE. True.
  bool AddProp_DateTime(PropertyList& list, std::u16string_view name, const DateTime& value,
                        const std::u16string& zone, bool dateOnly);
  // Appends a property kept verbatim: `name`, `parameters` and `value` as they were read (the
  // value text with its escapes, which the writers leave as they stand), without U+0000 (counted
  // in droppedNulls). True.
  bool AddProp_Verbatim(PropertyList& list, std::u16string_view name, std::u16string_view value,
                        std::vector<SiParameter> parameters);
  // Appends `name` with the typed `value` and no value text (the writers format it:
  // SiValueFormat::ValueTextOf) and the pending parameters, which are cleared. True.
  bool AddProp_Value(PropertyList& list, std::u16string_view name, Any value);
  // The boolean `hostName` of `record` as a typed value (TRUE or FALSE); false without a value.
  bool AddProp_BOOL(PropertyList& list, std::u16string_view name, const std::u16string& hostName,
                    const Reference<XPropertySet>& record);
  // Adds a parameter with one value to the pending list; an empty value adds nothing. True.
  bool SetParameter(std::u16string_view name, std::u16string_view value);
  void ClearParameter() noexcept { pendingParameters_.clear(); }
  [[nodiscard]] const std::vector<SiParameter>& pendingParameters() const noexcept { return pendingParameters_; }
  // How many U+0000 characters the builders have left out so far.
  [[nodiscard]] std::size_t droppedNulls() const noexcept { return droppedNulls_; }

  // Zones no VTIMEZONE describes (the host does not know them): records naming one are
  // written in UTC instead, so that no TZID is left without its VTIMEZONE and the instants
  // stay right. Cleared with ClearUnknownZones at the start of an export.
  void AddUnknownZone(std::u16string zone) { unknownZones_.push_back(std::move(zone)); }
  void ClearUnknownZones() noexcept { unknownZones_.clear(); }
  // The zone a record naming `zone` is written in: `zone`, or "UTC" for an unknown one.
  [[nodiscard]] std::u16string zoneToWrite(const std::u16string& zone) const;

  // `value` (in UTC) as the session shows it in `zone` (ScheduleZones): unchanged for "" and
  // "UTC" and without a session. Host errors (an unknown zone) pass through.
  [[nodiscard]] DateTime toZone(const DateTime& value, const std::u16string& zone);
  // The reverse: the local time `value` of `zone` in UTC.
  [[nodiscard]] DateTime fromZone(const DateTime& value, const std::u16string& zone);

  void setSession(Reference<XScheduleSession> session) noexcept {
    zones_.setSession(session);
    session_ = std::move(session);
  }
  [[nodiscard]] const Reference<XScheduleSession>& getSession() const noexcept { return session_; }
  void setTimeZonePass(bool on) noexcept { timeZonePass_ = on; }
  [[nodiscard]] bool isTimeZonePass() const noexcept { return timeZonePass_; }

  // The zone id that names UTC itself: such a record gets no VTIMEZONE and its times "Z".
  static constexpr std::u16string_view kUtcZone = ScheduleZones::kUtcZone;

 private:
  std::vector<SiParameter> pendingParameters_;
  std::vector<std::u16string> unknownZones_;
  std::size_t droppedNulls_ = 0;
  bool timeZonePass_ = false;
  Reference<XScheduleSession> session_;
  ScheduleZones zones_;
};

}  // namespace si
