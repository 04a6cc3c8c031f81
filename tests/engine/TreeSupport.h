// Helpers for the reader and writer tests: read bytes into a tree, write a tree to bytes,
// render a tree as indented lines with each typed value shown, and prepare a tree that was
// read for writing it back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ContentLineSupport.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::testing {

inline SiPropertySequence readTree(std::string bytes, SiReadProgress* progress = nullptr) {
  SiiCalendarContainer container;
  SiPropertySequence tree;
  EXPECT_TRUE(container.Read(createMemoryInputStream(std::move(bytes)), tree, progress));
  return tree;
}

inline std::string writeTree(const SiPropertySequence& tree) {
  SiiCalendarContainer container;
  Reference<XOutputStream> out = createMemoryOutputStream();
  EXPECT_TRUE(container.Write(out, tree));
  return memoryStreamBytes(out);
}

inline std::string two(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

inline std::string render(const DateTime& dt) {
  return std::to_string(dt.date.Year) + "-" + two(dt.date.Month) + "-" + two(dt.date.Day) + "T" +
         two(dt.time.Hours) + ":" + two(dt.time.Minutes) + ":" + two(dt.time.Seconds);
}

// A typed time: "date=2000-01-02" for a date, else "dt=2000-01-02T10:00:00" with "Z" for
// UTC and " tz=ZONE" for a TZID.
inline std::string render(const SiTimeValue& t) {
  if (t.isDate()) return "date=" + render(t.Value).substr(0, 10) + (t.Zone.empty() ? "" : " tz=" + toUtf8(t.Zone));
  return "dt=" + render(t.Value) + (t.isUtc() ? "Z" : "") + (t.Zone.empty() ? "" : " tz=" + toUtf8(t.Zone));
}

// The typed value: "empty" (also a value held as text only), "b=true", "i=5", "d=1.5", "date=2000-01-02", "time=..",
// "dt=..", "dts=[..,..]", "recur=F2,I1,C0", "children" or the type name.
inline std::string renderValue(const Any& value) {
  if (!value.hasValue()) return "empty";
  if (value.get<std::u16string>()) return "s";
  if (const bool* b = value.get<bool>()) return *b ? "b=true" : "b=false";
  if (const std::int32_t* i = value.get<std::int32_t>()) return "i=" + std::to_string(*i);
  if (const double* d = value.get<double>()) return "d=" + std::to_string(*d);
  if (const Date* date = value.get<Date>()) return "date=" + render(DateTime(*date, Time())).substr(0, 10);
  if (const Time* time = value.get<Time>()) return "time=" + render(DateTime(Date(), *time)).substr(11);
  if (const DateTime* dt = value.get<DateTime>()) return "dt=" + render(*dt);
  if (const SiTimeValue* t = value.get<SiTimeValue>()) return render(*t);
  if (const auto* list = value.get<Sequence<SiTimeValue>>()) {
    std::string out = "dts=[";
    for (const SiTimeValue& t : *list) out += (out.size() > 5 ? "," : "") + render(t);
    return out + "]";
  }
  if (const auto* list = value.get<Sequence<DateTime>>()) {
    std::string out = "dts=[";
    for (const DateTime& dt : *list) out += (out.size() > 5 ? "," : "") + render(dt);
    return out + "]";
  }
  if (const auto* r = value.get<SiRecurrence>()) {
    return "recur=F" + std::to_string(r->Freq) + ",I" + std::to_string(r->Interval) + ",C" + std::to_string(r->Count);
  }
  if (value.get<SiPropertySequence>()) return "children";
  return value.getValueType().getName();
}

// One line per node, two spaces of indent per level: a component as "<Name>:<ValueText>", a
// property as "NAME;P=[v]:[value text] <typed value>".
inline void renderTree(const SiPropertySequence& tree, std::vector<std::string>& out, int depth = 0) {
  for (const SiiCalendarProperty& node : tree) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (const SiPropertySequence* children = node.children()) {
      out.push_back(indent + visible(node.Name) + ":" + visible(node.ValueText));
      renderTree(*children, out, depth + 1);
      continue;
    }
    SiContentLine line{node.Name.str(), node.ValueText.str(), {node.Parameters.begin(), node.Parameters.end()}};
    out.push_back(indent + render(line) + " " + renderValue(node.Value));
  }
}

inline std::vector<std::string> renderTree(const SiPropertySequence& tree) {
  std::vector<std::string> out;
  renderTree(tree, out);
  return out;
}

// The tree as it reads back after writing: a component opened by a line named after it (not
// BEGIN) is written with BEGIN, so it comes back as "BEGIN" with its name as ValueText.
inline SiPropertySequence canonical(SiPropertySequence tree) {
  for (SiiCalendarProperty& node : tree) {
    if (SiPropertySequence* children = node.children()) {
      if (node.Name != u"BEGIN") {
        node.ValueText = node.Name;
        node.Name = u"BEGIN";
      }
      *children = canonical(*children);
    }
  }
  return tree;
}

}  // namespace si::testing
