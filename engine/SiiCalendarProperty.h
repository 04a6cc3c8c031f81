// The calendar property tree: the one in-memory model every format reads into and writes from.
//
// A node is a leaf property (one content line) or a component: Name "BEGIN", ValueText the
// component name and Value a Sequence<SiiCalendarProperty> of its children in document order.
// The root of a tree is a Sequence<SiiCalendarProperty> of VCALENDAR components. Nodes,
// parameters and recurrences are plain values; copying a node copies its whole subtree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Any.h"
#include "platform/DateTime.h"
#include "platform/Sequence.h"

namespace si {

struct SiParameter {
  std::u16string Name;                // upper case as read
  std::vector<std::u16string> Values;  // quotes removed; empty when there was no '='

  // The value at `index`, or an empty string past the end.
  [[nodiscard]] std::u16string getTextFromParam(std::size_t index) const;
  // The first value of a LANGUAGE parameter, else empty.
  [[nodiscard]] std::u16string GetLanguage() const;
  // The first value of a TZID parameter, else empty.
  [[nodiscard]] std::u16string getTZID() const;
  // False only for RELATED=END (exact case): a trigger is relative to the start otherwise.
  [[nodiscard]] bool GetRelated() const;
  // The form in which `value` is written into a content line: double quotes become "%x22",
  // and a value holding ';', ':', ',' or a space is enclosed in double quotes.
  static std::u16string maybeDoubleQuote(const std::u16string& value);

  friend bool operator==(const SiParameter&, const SiParameter&) = default;
};

struct SiRecurrence {
  std::vector<std::int16_t> BySecond;
  std::vector<std::int16_t> ByMinute;
  std::vector<std::int16_t> ByHour;
  std::vector<std::int16_t> ByDayOrdinal;  // 0 where the entry had no number
  std::vector<std::int16_t> ByDayWeekday;  // MO=1 ... SU=7, 0 for an unknown name
  std::vector<std::int16_t> ByMonthDay;
  std::vector<std::int16_t> ByYearDay;
  std::vector<std::int16_t> ByWeekNo;
  std::vector<std::int16_t> ByMonth;
  std::vector<std::int16_t> BySetPos;
  std::int16_t Freq = 0;  // 0 none/secondly/minutely/hourly, 1 daily ... 4 yearly
  std::int16_t Wkst = 0;  // MO=1 ... SU=7, 0 absent or unknown
  bool HasUntil = false;
  DateTime Until;
  std::int16_t Interval = 0;
  std::int32_t Count = 0;

  // Set Freq / Wkst from a keyword (case ignored); an unknown keyword sets 0.
  void SetFreq(const std::string& keyword);
  void SetWkst(const std::string& keyword);

  friend bool operator==(const SiRecurrence&, const SiRecurrence&) = default;
};

struct SiiCalendarProperty {
  std::u16string Name;
  std::u16string ValueText;
  Any Value;
  std::vector<SiParameter> Parameters;

  // The registered description of this structure (registered at library load).
  static Type getClassReflection();
  // The type of a component's child sequence, Sequence<SiiCalendarProperty>.
  static Type getSequenceType();

  // The children of a component node, or null when Value holds no child sequence.
  [[nodiscard]] const Sequence<SiiCalendarProperty>* children() const;
  [[nodiscard]] Sequence<SiiCalendarProperty>* children();
  [[nodiscard]] bool isComponent() const { return children() != nullptr; }

  friend bool operator==(const SiiCalendarProperty&, const SiiCalendarProperty&) = default;
};

using SiPropertySequence = Sequence<SiiCalendarProperty>;

inline Type getReflection(SiiCalendarProperty*) { return SiiCalendarProperty::getClassReflection(); }
// The registered description of SiRecurrence.
Type getReflection(SiRecurrence*);

// Registers both structures with the runtime, and releases them again. The component library
// calls these at load and unload; tests and tools that link the engine directly call them
// through SiTypeRegistration.
void registerEngineTypes();
void releaseEngineTypes();

// Registers the engine types for the lifetime of the object.
class SiTypeRegistration {
 public:
  SiTypeRegistration() { registerEngineTypes(); }
  ~SiTypeRegistration() { releaseEngineTypes(); }
  SiTypeRegistration(const SiTypeRegistration&) = delete;
  SiTypeRegistration& operator=(const SiTypeRegistration&) = delete;
};

}  // namespace si
