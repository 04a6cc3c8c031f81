#include "host/Schema.h"

#include <array>
#include <cstring>

#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/Sequence.h"
#include "platform/schedule/XIndexFactoryContainer.h"

namespace si::host {

namespace {

// Every setter and getter passes here, a few dozen times per imported record: the names of a
// schema hash to a slot of its table, where at most a few are compared.
constexpr std::size_t nameSlot(std::u16string_view n) noexcept {
  if (n.empty()) return 0;
  return (n.size() * 37U + n.front() * 11U + n[n.size() / 2] * 5U + n.back()) % kNameSlots;
}

template <std::size_t N>
constexpr std::array<std::uint8_t, kNameSlots> nameSlots(const PropertyDef (&properties)[N]) {
  static_assert(N <= kNameSlots / 2, "a schema this large needs a larger table of names");
  std::array<std::uint8_t, kNameSlots> slots{};
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t s = nameSlot(properties[i].name);
    while (slots[s] != 0) s = (s + 1) % kNameSlots;
    slots[s] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}

}  // namespace

int ElementSchema::find(std::u16string_view n) const noexcept {
  if (byName.size() == kNameSlots) {
    // The table is at most half full, so a free slot ends every search.
    for (std::size_t s = nameSlot(n);; s = (s + 1) % kNameSlots) {
      const std::uint8_t at = byName[s];
      if (at == 0) return -1;
      const std::u16string_view candidate = properties[at - 1U].name;
      // Equal or not: memcmp compares many characters at a time, the character loop of
      // std::u16string_view's comparison one.
      if (candidate.size() == n.size() && std::memcmp(candidate.data(), n.data(), n.size() * sizeof(char16_t)) == 0) {
        return at - 1;
      }
    }
  }
  for (std::size_t i = 0; i < properties.size(); ++i) {
    if (properties[i].name == n) return static_cast<int>(i);
  }
  return -1;
}

Type declaredType(ValueKind kind) {
  switch (kind) {
    case ValueKind::Bool: return TypeOf<bool>::get();
    case ValueKind::Int16: return TypeOf<std::int16_t>::get();
    case ValueKind::Int32: return TypeOf<std::int32_t>::get();
    case ValueKind::String: return TypeOf<std::u16string>::get();
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: return TypeOf<DateTime>::get();
    case ValueKind::Date: return TypeOf<Date>::get();
    case ValueKind::Int16List: return TypeOf<Sequence<std::int16_t>>::get();
    case ValueKind::DateList: return TypeOf<Sequence<Date>>::get();
    case ValueKind::MomentList: return TypeOf<Sequence<DateTime>>::get();
    case ValueKind::StringList: return TypeOf<Sequence<std::u16string>>::get();
    case ValueKind::Bytes: return TypeOf<Sequence<std::int8_t>>::get();
    case ValueKind::AnyValue: return builtinType(TypeClass::Any);
    case ValueKind::Collection: return TypeOf<Reference<XIndexFactoryContainer>>::get();
    case ValueKind::Participant: return TypeOf<Reference<XPropertySet>>::get();
  }
  return voidType();
}

const char* kindName(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Bool: return "a boolean";
    case ValueKind::Int16: return "a 16-bit integer";
    case ValueKind::Int32: return "a 32-bit integer";
    case ValueKind::String: return "a string";
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: return "a DateTime";
    case ValueKind::Date: return "a Date";
    case ValueKind::Int16List: return "a sequence of 16-bit integers";
    case ValueKind::DateList: return "a sequence of Dates";
    case ValueKind::MomentList: return "a sequence of DateTimes";
    case ValueKind::StringList: return "a sequence of strings";
    case ValueKind::Bytes: return "a sequence of bytes";
    case ValueKind::AnyValue: return "any value";
    case ValueKind::Collection: return "a collection";
    case ValueKind::Participant: return "a participant property set";
  }
  return "?";
}

namespace schema {
namespace {

using K = ValueKind;

constexpr PropertyDef kParticipantProps[] = {
    {u"Address", K::String, "address"},
    {u"Name", K::String, "name"},
    {u"Role", K::Int16, "role"},
    {u"State", K::Int16, "state"},
    {u"Notes", K::String, "notes"},
    {u"ResourceUid", K::String, "resource_uid"},
    {u"UpdateCalendar", K::Bool, "update_calendar"},
};

constexpr PropertyDef kLinkProps[] = {
    {u"Name", K::String, "name"},
    {u"URL", K::String, "url"},
};

constexpr PropertyDef kAttachmentProps[] = {
    {u"MimeType", K::String, "mime_type"},
    {u"Data", K::Bytes, "data"},
};

constexpr PropertyDef kReminderProps[] = {
    {u"Type", K::Int16, "type"},
    {u"Offset", K::Int32, "offset_seconds"},
    {u"Action", K::String, "action"},
    {u"Summary", K::String, "summary"},
    {u"Description", K::String, "description"},
    {u"Attachments", K::Collection, "reminder_attachments", &kAttachment},
};

// The version that added the exceptions of a series, recurrence dates and rules kept as text.
constexpr std::int32_t kExceptionsVersion = 5;

constexpr PropertyDef kRecurrenceProps[] = {
    {u"Type", K::Int16, "type"},
    {u"Frequency", K::Int16, "frequency"},
    {u"OnlyWeekDays", K::Bool, "only_week_days"},
    {u"WeekDays", K::Int16List, "week_days"},
    {u"ByWeekDay", K::Bool, "by_week_day"},
    {u"DayOfMonth", K::Int16, "day_of_month"},
    {u"WeekNumber", K::Int16, "week_number"},
    {u"WeekDay", K::Int16, "week_day"},
    {u"Month", K::Int16, "month"},
    {u"EndDate", K::Date, "end_date"},
    {u"Exceptions", K::DateList, "exceptions"},
    // RDATE: instants added to the series, each its own occurrence (the start's length).
    {u"RecurrenceDates", K::MomentList, "recurrence_dates", nullptr, kExceptionsVersion},
    // The rules the fields above cannot hold, each as the content line it was read from
    // ("RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-3", "EXRULE:..."): kept so that they are
    // written back unchanged; the host does not expand them.
    {u"RulesAsText", K::StringList, "rules_as_text", nullptr, kExceptionsVersion},
};

// A property of the record's iCalendar component that no host property holds, kept as the
// file wrote it: its name, its parameters ("NAME=value" for a parameter's first value,
// "=value" for each further one) and its value text with its escapes.
constexpr PropertyDef kExtensionProps[] = {
    {u"Name", K::String, "name"},
    {u"Parameters", K::StringList, "parameters"},
    {u"Value", K::String, "value"},
};

// The version that added the status, transparency, creation time, URL and extensions.
constexpr std::int32_t kExtensionsVersion = 4;

// Event and task records share the table "records"; a kind column tells them apart.
constexpr PropertyDef kEventProps[] = {
    {u"DayEvent", K::Bool, "day_event"},
    {u"StartDate", K::Moment, "start_date"},
    {u"EndDate", K::Moment, "end_date"},
    {u"BusyType", K::Int16, "busy_type"},
    {u"Location", K::String, "location"},
    {u"Reminders", K::Collection, "reminders", &kReminder},
    {u"Recurrences", K::Collection, "recurrences", &kRecurrence},
    {u"OwnerVersion", K::Int32, "owner_version"},
    {u"TimeZoneUid", K::String, "time_zone_uid"},
    {u"Type", K::Int16, "type"},
    {u"Owner", K::Participant, "participants", &kParticipant},
    {u"Title", K::String, "title"},
    {u"Description", K::String, "description"},
    {u"Priority", K::Int16, "priority"},
    {u"AccessLevel", K::Int16, "access_level"},
    {u"Archived", K::Bool, "archived"},
    {u"Participants", K::Collection, "participants", &kParticipant},
    {u"Attachments", K::Collection, "attachments", &kAttachment},
    {u"Links", K::Collection, "links", &kLink},
    {u"RelatedObjects", K::StringList, "related_objects"},
    {u"Categories", K::String, "categories"},
    {u"References", K::StringList, "reference_list"},
    {u"Uid", K::String, "uid"},
    {u"LastModified", K::Moment, "last_modified"},
    {u"Method", K::Int16, "method"},
    {u"Status", K::Int16, "status", nullptr, kExtensionsVersion},
    {u"Transparency", K::Int16, "transparency", nullptr, kExtensionsVersion},
    {u"Created", K::Moment, "created", nullptr, kExtensionsVersion},
    {u"URL", K::String, "url", nullptr, kExtensionsVersion},
    {u"Extensions", K::Collection, "extensions", &kExtension, kExtensionsVersion},
    // The instant of the series (same "Uid") this record replaces: the series' own start of
    // that instance, as RECURRENCE-ID gives it. Empty for a series or a single record.
    {u"RecurrenceId", K::Moment, "recurrence_id", nullptr, kExceptionsVersion},
};

constexpr PropertyDef kTaskProps[] = {
    {u"TaskState", K::Int16, "task_state"},
    {u"CompletionPercentage", K::Int16, "completion_percentage"},
    {u"StartDate", K::Moment, "start_date"},
    {u"DueDate", K::Moment, "due_date"},
    {u"CompletionDate", K::Moment, "completion_date"},
    {u"CloseDate", K::Moment, "close_date"},
    {u"OwnerVersion", K::Int32, "owner_version"},
    {u"TimeZoneUid", K::String, "time_zone_uid"},
    {u"Type", K::Int16, "type"},
    {u"Owner", K::Participant, "participants", &kParticipant},
    {u"Title", K::String, "title"},
    {u"Description", K::String, "description"},
    {u"Priority", K::Int16, "priority"},
    {u"AccessLevel", K::Int16, "access_level"},
    {u"Archived", K::Bool, "archived"},
    {u"Participants", K::Collection, "participants", &kParticipant},
    {u"Attachments", K::Collection, "attachments", &kAttachment},
    {u"Links", K::Collection, "links", &kLink},
    {u"RelatedObjects", K::StringList, "related_objects"},
    {u"Categories", K::String, "categories"},
    {u"References", K::StringList, "reference_list"},
    {u"Uid", K::String, "uid"},
    {u"LastModified", K::Moment, "last_modified"},
    {u"Method", K::Int16, "method"},
    {u"Status", K::Int16, "status", nullptr, kExtensionsVersion},
    {u"Created", K::Moment, "created", nullptr, kExtensionsVersion},
    {u"URL", K::String, "url", nullptr, kExtensionsVersion},
    {u"Extensions", K::Collection, "extensions", &kExtension, kExtensionsVersion},
    // The instant of the series (same "Uid") this record replaces: the series' own start of
    // that instance, as RECURRENCE-ID gives it. Empty for a series or a single record.
    {u"RecurrenceId", K::Moment, "recurrence_id", nullptr, kExceptionsVersion},
};

// Time zones come from the zone database, not from SQL.
constexpr PropertyDef kTimeZoneProps[] = {
    {u"Uid", K::String, nullptr},
    {u"Description", K::String, nullptr},
    {u"TimeZoneInfos", K::Collection, nullptr, &kTimeZoneInfo},
    {u"TimeZoneHistory", K::Collection, nullptr, &kTimeZoneInfo},
};

constexpr PropertyDef kTimeZoneInfoProps[] = {
    {u"StartDate", K::LocalDateTime, nullptr},
    {u"Offset", K::Int32, nullptr},
    {u"StartRecurrences", K::Collection, nullptr, &kRecurrence},
    {u"Daylight", K::Bool, nullptr},
    {u"Name", K::String, nullptr},
};

constexpr PropertyDef kDescriptorProps[] = {
    {u"ContainerType", K::String, nullptr},
    {u"ContainerUid", K::String, nullptr},
    {u"PropertyNames", K::StringList, nullptr},
    {u"Sorting", K::Collection, nullptr, &kSortElement},
    {u"Grouping", K::Collection, nullptr, &kGroupElement},
    {u"Filter", K::Collection, nullptr, &kFilterElement},
};

constexpr PropertyDef kFilterProps[] = {
    {u"PropertyName", K::String, nullptr},
    {u"Operator", K::Int16, nullptr},
    {u"Value", K::AnyValue, nullptr},
};

constexpr PropertyDef kSortProps[] = {
    {u"PropertyName", K::String, nullptr},
    {u"Ascending", K::Bool, nullptr},
};

constexpr PropertyDef kGroupProps[] = {
    {u"PropertyName", K::String, nullptr},
};

constexpr PropertyDef kConfigurationProps[] = {
    {u"Uid", K::String, nullptr},
    {u"Name", K::String, nullptr},
    {u"TimeZoneUid", K::String, nullptr},
    {u"Location", K::String, nullptr},
};

constexpr auto kEventNames = nameSlots(kEventProps);
constexpr auto kTaskNames = nameSlots(kTaskProps);
constexpr auto kParticipantNames = nameSlots(kParticipantProps);
constexpr auto kLinkNames = nameSlots(kLinkProps);
constexpr auto kReminderNames = nameSlots(kReminderProps);
constexpr auto kAttachmentNames = nameSlots(kAttachmentProps);
constexpr auto kRecurrenceNames = nameSlots(kRecurrenceProps);
constexpr auto kExtensionNames = nameSlots(kExtensionProps);
constexpr auto kTimeZoneNames = nameSlots(kTimeZoneProps);
constexpr auto kTimeZoneInfoNames = nameSlots(kTimeZoneInfoProps);
constexpr auto kDescriptorNames = nameSlots(kDescriptorProps);
constexpr auto kFilterElementNames = nameSlots(kFilterProps);
constexpr auto kSortElementNames = nameSlots(kSortProps);
constexpr auto kGroupElementNames = nameSlots(kGroupProps);
constexpr auto kConfigurationNames = nameSlots(kConfigurationProps);

}  // namespace

const ElementSchema kEvent{"event", kEventProps, kEventNames};
const ElementSchema kTask{"task", kTaskProps, kTaskNames};
const ElementSchema kParticipant{"participant", kParticipantProps, kParticipantNames};
const ElementSchema kLink{"link", kLinkProps, kLinkNames};
const ElementSchema kReminder{"reminder", kReminderProps, kReminderNames};
const ElementSchema kAttachment{"attachment", kAttachmentProps, kAttachmentNames};
const ElementSchema kRecurrence{"recurrence", kRecurrenceProps, kRecurrenceNames};
const ElementSchema kExtension{"extension", kExtensionProps, kExtensionNames};
const ElementSchema kTimeZone{"time zone", kTimeZoneProps, kTimeZoneNames};
const ElementSchema kTimeZoneInfo{"time-zone info", kTimeZoneInfoProps, kTimeZoneInfoNames};
const ElementSchema kDescriptor{"cursor descriptor", kDescriptorProps, kDescriptorNames};
const ElementSchema kFilterElement{"filter element", kFilterProps, kFilterElementNames};
const ElementSchema kSortElement{"sorting element", kSortProps, kSortElementNames};
const ElementSchema kGroupElement{"grouping element", kGroupProps, kGroupElementNames};
const ElementSchema kConfiguration{"configuration", kConfigurationProps, kConfigurationNames};

}  // namespace schema
}  // namespace si::host
