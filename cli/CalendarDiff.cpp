#include "cli/CalendarDiff.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/TerminalText.h"

namespace si::cli {
namespace {

// The components that are records of a calendar.
constexpr std::u16string_view kRecordComponents[] = {u"VEVENT", u"VTODO", u"VJOURNAL"};
// Set by whoever writes the file or keeps the record, not part of what the record means
// (RFC 5545 3.8.7.2, 3.8.7.3): a file read through a store carries the moment of its insert.
constexpr std::u16string_view kIgnoredProperties[] = {u"DTSTAMP", u"LAST-MODIFIED"};

bool isRecord(const CalendarTreeNode& node) {
  return node.IsComponent && std::find(std::begin(kRecordComponents), std::end(kRecordComponents), node.Name) != std::end(kRecordComponents);
}

bool ignored(const CalendarTreeNode& node) {
  return std::find(std::begin(kIgnoredProperties), std::end(kIgnoredProperties), node.Name) != std::end(kIgnoredProperties);
}

// A value the reader holds as its text, or could not convert, compares by its text.
bool heldAsText(const CalendarTreeNode& node) {
  return node.ValueType == u"no type" || node.TypedValue.starts_with(u"string (") || node.TypedValue == u"(not converted)";
}

// A property as it is compared and shown: NAME, its parameters sorted, and its value.
std::string propertyText(const CalendarTreeNode& node) {
  std::string text;
  appendEscaped(text, node.Name);
  std::vector<CalendarTreeParameter> parameters(node.Parameters.begin(), node.Parameters.end());
  std::sort(parameters.begin(), parameters.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  appendParameters(text, Sequence<CalendarTreeParameter>(std::move(parameters)));
  text += "  ";
  if (heldAsText(node)) {
    appendQuoted(text, node.ValueText);
  } else {
    appendEscaped(text, node.TypedValue);
    // The typed value of a date-time does not say whether it is in UTC; its text does.
    if (!node.ValueText.empty() && (node.ValueText.back() == u'Z' || node.ValueText.back() == u'z')) text += " UTC";
  }
  return text;
}

// A nested component, whole, as one comparable text.
std::string componentText(const CalendarTreeNode& node) {
  std::vector<std::string> parts;
  for (const CalendarTreeNode& child : node.Children) parts.push_back(child.IsComponent ? componentText(child) : propertyText(child));
  std::sort(parts.begin(), parts.end());
  std::string text;
  appendEscaped(text, node.Name);
  text += " {";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : " ") + parts[i];
  return text + " }";
}

// What a record holds, each entry once per occurrence, sorted.
std::vector<std::string> contents(const CalendarTreeNode& record) {
  std::vector<std::string> entries;
  for (const CalendarTreeNode& child : record.Children) {
    if (child.IsComponent) {
      entries.push_back(componentText(child));
    } else if (!ignored(child)) {
      entries.push_back(propertyText(child));
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

const CalendarTreeNode* property(const CalendarTreeNode& record, std::u16string_view name) {
  for (const CalendarTreeNode& child : record.Children) {
    if (!child.IsComponent && child.Name == name) return &child;
  }
  return nullptr;
}

// "VEVENT UID \"a@example\" RECURRENCE-ID 2026-03-11 09:00:00 UTC": how a record is named.
std::string recordName(const CalendarTreeNode& record) {
  std::string text;
  appendEscaped(text, record.Name);
  if (const CalendarTreeNode* uid = property(record, u"UID")) {
    text += " UID ";
    appendQuoted(text, uid->ValueText);
  } else {
    text += " without UID";
  }
  if (const CalendarTreeNode* rid = property(record, u"RECURRENCE-ID")) {
    const std::string full = propertyText(*rid);
    text += " RECURRENCE-ID" + full.substr(full.find("  ") + 1);
  }
  if (const CalendarTreeNode* summary = property(record, u"SUMMARY")) {
    text += " (";
    appendQuoted(text, summary->ValueText);
    text += ")";
  }
  return text;
}

// The key a record is matched by: its component, UID and RECURRENCE-ID.
std::string recordKey(const CalendarTreeNode& record) {
  std::string key;
  appendEscaped(key, record.Name);
  const CalendarTreeNode* uid = property(record, u"UID");
  key += uid ? "\x1fuid " : "\x1fno uid";
  if (uid) appendEscaped(key, uid->ValueText);
  if (const CalendarTreeNode* rid = property(record, u"RECURRENCE-ID")) key += "\x1f" + propertyText(*rid);
  return key;
}

// The records of a calendar in document order, with the number of earlier records of the
// same key (so that repeated keys pair up in order).
std::vector<std::pair<std::string, const CalendarTreeNode*>> records(const Sequence<CalendarTreeNode>& tree) {
  std::vector<std::pair<std::string, const CalendarTreeNode*>> found;
  std::map<std::string, std::size_t> seen;
  for (const CalendarTreeNode& calendar : tree) {
    for (const CalendarTreeNode& node : calendar.Children) {
      if (!isRecord(node)) continue;
      std::string key = recordKey(node);
      key += "\x1f#" + std::to_string(seen[key]++);
      found.emplace_back(std::move(key), &node);
    }
  }
  return found;
}

// The entries of `a` not in `b`, as multisets.
std::vector<std::string> without(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(rest));
  return rest;
}

}  // namespace

CalendarDifference diffCalendars(const Sequence<CalendarTreeNode>& first, const Sequence<CalendarTreeNode>& second) {
  CalendarDifference d;
  const auto a = records(first);
  const auto b = records(second);
  std::map<std::string, const CalendarTreeNode*> inSecond;
  for (const auto& [key, node] : b) inSecond.emplace(key, node);
  for (const auto& [key, node] : a) {
    auto match = inSecond.find(key);
    if (match == inSecond.end()) {
      ++d.removed;
      d.text += "- " + recordName(*node) + "\n";
      continue;
    }
    const std::vector<std::string> before = contents(*node);
    const std::vector<std::string> after = contents(*match->second);
    inSecond.erase(match);
    if (before == after) {
      ++d.same;
      continue;
    }
    ++d.changed;
    d.text += "~ " + recordName(*node) + "\n";
    for (const std::string& entry : without(before, after)) d.text += "  - " + entry + "\n";
    for (const std::string& entry : without(after, before)) d.text += "  + " + entry + "\n";
  }
  for (const auto& [key, node] : b) {
    if (!inSecond.count(key)) continue;
    ++d.added;
    d.text += "+ " + recordName(*node) + "\n";
  }
  return d;
}

}  // namespace si::cli
