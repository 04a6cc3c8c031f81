#include "host/Schema.h"

#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/Sequence.h"
#include "platform/schedule/XIndexFactoryContainer.h"

namespace si::host {

int ElementSchema::find(std::u16string_view n) const noexcept {
  // Every setter and getter passes here: the names of a schema mostly differ in their length
  // or first letter, which are compared before the rest.
  const char16_t first = n.empty() ? u'\0' : n.front();
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const std::u16string_view candidate = properties[i].name;
    if (candidate.size() == n.size() && (n.empty() || candidate.front() == first) && candidate == n) {
      return static_cast<int>(i);
    }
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

const PropertyDef kReminderProps[] = {
    {u"Type", K::Int16, "type"},
    {u"Offset", K::Int32, "offset_seconds"},
    {u"Action", K::String, "action"},
    {u"Summary", K::String, "summary"},
    {u"Description", K::String, "description"},
    {u"Attachments", K::Collection, "reminder_attachments", &kAttachment},
};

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
};

// Event and task records share the table "records"; a kind column tells them apart.
const PropertyDef kEventProps[] = {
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
};

const PropertyDef kTaskProps[] = {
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
};

// Time zones come from the zone database, not from SQL.
const PropertyDef kTimeZoneProps[] = {
    {u"Uid", K::String, nullptr},
    {u"Description", K::String, nullptr},
    {u"TimeZoneInfos", K::Collection, nullptr, &kTimeZoneInfo},
};

const PropertyDef kTimeZoneInfoProps[] = {
    {u"StartDate", K::LocalDateTime, nullptr},
    {u"Offset", K::Int32, nullptr},
    {u"StartRecurrences", K::Collection, nullptr, &kRecurrence},
};

const PropertyDef kDescriptorProps[] = {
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

}  // namespace

const ElementSchema kEvent{"event", kEventProps};
const ElementSchema kTask{"task", kTaskProps};
const ElementSchema kParticipant{"participant", kParticipantProps};
const ElementSchema kLink{"link", kLinkProps};
const ElementSchema kReminder{"reminder", kReminderProps};
const ElementSchema kAttachment{"attachment", kAttachmentProps};
const ElementSchema kRecurrence{"recurrence", kRecurrenceProps};
const ElementSchema kTimeZone{"time zone", kTimeZoneProps};
const ElementSchema kTimeZoneInfo{"time-zone info", kTimeZoneInfoProps};
const ElementSchema kDescriptor{"cursor descriptor", kDescriptorProps};
const ElementSchema kFilterElement{"filter element", kFilterProps};
const ElementSchema kSortElement{"sorting element", kSortProps};
const ElementSchema kGroupElement{"grouping element", kGroupProps};
const ElementSchema kConfiguration{"configuration", kConfigurationProps};

}  // namespace schema
}  // namespace si::host
