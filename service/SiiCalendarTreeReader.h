// SiiCalendarTreeReader: the calendar tree reader service (XCalendarTreeReader), what the
// component's iCalendar text reader makes of a stream, for tools that show it.
//
// readTree runs the reader the import runs (SiiCalendarContainer, with the line bound it has
// by default) and turns its tree into runtime nodes: names, parameters and value texts as
// the reader left them, the value type the grammar gives each property with its parameters
// and the typed value in words (see describeValue). readContentLines runs the content-line
// parser alone. Each call is independent: the service keeps no state between calls, and any
// thread may use it. The engine types must be registered (the component does so at load).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SiiCalendarProperty.h"
#include "platform/Interface.h"
#include "platform/Services.h"
#include "platform/schedule/XCalendarTreeReader.h"

namespace si {

class SiiCalendarTreeReader final : public ImplHelper<XCalendarTreeReader, XServiceInfo> {
 public:
  static constexpr std::u16string_view kImplementationName = u"com.kel.vorn.schedule.iCalendar.TreeReader.V10";
  static constexpr std::u16string_view kServiceName = u"com.kel.vorn.schedule.ICalendarTreeReader";

  Sequence<CalendarTreeNode> readTree(const Reference<XInputStream>& input,
                                      const Reference<XDiagnosticListener>& diagnostics) override;
  void readContentLines(const Reference<XInputStream>& input,
                        const Reference<XCalendarContentLineListener>& listener) override;

  std::u16string getImplementationName() override { return std::u16string(kImplementationName); }
  bool supportsService(const std::u16string& name) override { return name == kServiceName; }
  Sequence<std::u16string> getSupportedServiceNames() override { return {std::u16string(kServiceName)}; }

  // The typed value `value` of a property whose value type is `type`, in words: the number
  // of seconds of a DURATION or UTC-OFFSET with its text form ("-900 s (-PT15M)"), dates as
  // YYYY-MM-DD (with " (not a valid date)" for one that is none), times as HH:MM:SS (their
  // kind is not shown), a list of one as its entry and longer lists with their length, a
  // recurrence rule with its parts as numbers ("FREQ=WEEKLY COUNT=2
  // BYDAY=0/1"); "string (the value text)" for a value held as its text and
  // "(not converted)" for a typed value the reader could not convert.
  [[nodiscard]] static std::string describeValue(const Any& value, std::uint16_t type);
  // The name of value type `type` ("DATE-TIME"), "no type" for one the table does not name.
  [[nodiscard]] static std::string typeName(std::uint16_t type);
};

}  // namespace si
