// The calendar tree reader the component offers: what its iCalendar text reader makes of a
// stream, for tools that show it to a person (calfilter show) without linking the reader.
//
// readTree reads the stream with the same reader the import uses and answers the tree in
// runtime types: the VCALENDAR components, each node with its name, parameters, value text
// (escapes resolved), the value type the grammar gives it and its typed value in words, and
// a component's children in document order. What the reader drops or repairs goes to
// `diagnostics` (may be null), one event per report, in order, before readTree answers.
//
// readContentLines hands every content line of the stream, as the content-line parser sees
// it, to `listener` in order: its number, name, parameters and value as parsed, and for a
// damaged line (which the reader drops) the fault. A listener answering false stops the
// reading. Errors of the stream and of the listeners pass through.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Diagnostics.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"
#include "platform/Streams.h"

namespace si {

struct CalendarTreeParameter {
  std::u16string Name;              // upper case as read
  Sequence<std::u16string> Values;  // quotes removed; empty when there was no '='

  friend bool operator==(const CalendarTreeParameter&, const CalendarTreeParameter&) = default;
};

struct CalendarTreeNode {
  // The property name, or for a component its name ("VEVENT").
  std::u16string Name;
  bool IsComponent = false;
  Sequence<CalendarTreeParameter> Parameters;
  // A property's value with its escapes resolved; empty for a component.
  std::u16string ValueText;
  // The value type the grammar gives the property with its parameters ("DATE-TIME",
  // "DURATION"), "no type" where it gives none; empty for a component.
  std::u16string ValueType;
  // The typed value in words, as the reader converted it ("2000-01-01 12:00:00",
  // "-900 s (-PT15M)"), "string (the value text)" for a value held as its text and
  // "(not converted)" for a typed value whose text holds none; empty for a component.
  std::u16string TypedValue;
  // A component's children in document order.
  Sequence<CalendarTreeNode> Children;

  friend bool operator==(const CalendarTreeNode&, const CalendarTreeNode&) = default;
};

struct CalendarContentLine {
  std::int64_t Line = 0;  // the 1-based number of the line where it starts
  std::u16string Name;
  Sequence<CalendarTreeParameter> Parameters;
  std::u16string Value;  // after the colon, its escapes resolved
  // Empty for a sound line; else why the reader drops it ("malformed line").
  std::u16string Fault;

  friend bool operator==(const CalendarContentLine&, const CalendarContentLine&) = default;
};

SI_RUNTIME_API Type getReflection(CalendarTreeParameter*);
SI_RUNTIME_API Type getReflection(CalendarTreeNode*);
SI_RUNTIME_API Type getReflection(CalendarContentLine*);

class SI_RUNTIME_API XCalendarContentLineListener : public XInterface {
  SI_INTERFACE(XCalendarContentLineListener, XInterface)
  // False stops the reading.
  virtual bool contentLine(const CalendarContentLine& line) = 0;
};

class SI_RUNTIME_API XCalendarTreeReader : public XInterface {
  SI_INTERFACE(XCalendarTreeReader, XInterface)
  virtual Sequence<CalendarTreeNode> readTree(const Reference<XInputStream>& input,
                                              const Reference<XDiagnosticListener>& diagnostics) = 0;
  virtual void readContentLines(const Reference<XInputStream>& input,
                                const Reference<XCalendarContentLineListener>& listener) = 0;
};

}  // namespace si
