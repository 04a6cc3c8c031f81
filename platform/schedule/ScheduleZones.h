// Date-times between UTC and a host zone: the one conversion that the mapping, the CDE format
// and the tools on the reference host all use.
//
// The session converts by the host's own rules (XScheduleSession::convertDateTime), so what
// the host exports as a zone is what it computes with. A value stays as it stands when the
// two zones are the same, when either is empty (a floating time, which belongs to no zone)
// and when there is no session. "UTC" (kUtcZone) names UTC itself. Host errors (a zone the
// host does not know) pass through.
#pragma once

#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/schedule/XScheduleSession.h"

namespace si {

class SI_RUNTIME_API ScheduleZones {
 public:
  static constexpr std::u16string_view kUtcZone = u"UTC";

  ScheduleZones() = default;
  explicit ScheduleZones(Reference<XScheduleSession> session) : session_(std::move(session)) {}

  // The wall-clock time in zone `to` of the instant `value` of zone `from`.
  [[nodiscard]] DateTime convert(const DateTime& value, std::u16string_view from, std::u16string_view to) const;
  // The instant `utc` as the wall-clock time of `zone`.
  [[nodiscard]] DateTime toZone(const DateTime& utc, std::u16string_view zone) const {
    return convert(utc, kUtcZone, zone);
  }
  // The wall-clock time `local` of `zone` as an instant in UTC.
  [[nodiscard]] DateTime toUtc(const DateTime& local, std::u16string_view zone) const {
    return convert(local, zone, kUtcZone);
  }

  void setSession(Reference<XScheduleSession> session) noexcept { session_ = std::move(session); }
  [[nodiscard]] const Reference<XScheduleSession>& session() const noexcept { return session_; }

 private:
  Reference<XScheduleSession> session_;
};

}  // namespace si
