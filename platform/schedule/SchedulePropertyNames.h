// The names of the schedule host's record properties, each made once: every part of the
// component that reads or writes a host record (the import and export mappings, the CDE
// format) names host properties through these constants, never through literals. The
// setters and getters take a name as a std::u16string: a literal would make one at every
// call (and for most names allocate its text), a few dozen times per record.
#pragma once

#include <string>

namespace si {

// Properties of events, tasks and their elements (participants, links, reminders,
// attachments, recurrences, extensions) and of time zones and their infos.
inline const std::u16string kHostAccessLevel{u"AccessLevel"};
inline const std::u16string kHostAction{u"Action"};
inline const std::u16string kHostAddress{u"Address"};
inline const std::u16string kHostArchived{u"Archived"};
inline const std::u16string kHostAttachments{u"Attachments"};
inline const std::u16string kHostBusyType{u"BusyType"};
inline const std::u16string kHostByWeekDay{u"ByWeekDay"};
inline const std::u16string kHostCategories{u"Categories"};
inline const std::u16string kHostCloseDate{u"CloseDate"};
inline const std::u16string kHostCompletionDate{u"CompletionDate"};
inline const std::u16string kHostCompletionPercentage{u"CompletionPercentage"};
inline const std::u16string kHostCreated{u"Created"};
inline const std::u16string kHostData{u"Data"};
inline const std::u16string kHostDayEvent{u"DayEvent"};
inline const std::u16string kHostDayOfMonth{u"DayOfMonth"};
inline const std::u16string kHostDescription{u"Description"};
inline const std::u16string kHostDaylight{u"Daylight"};
inline const std::u16string kHostDueDate{u"DueDate"};
inline const std::u16string kHostEndDate{u"EndDate"};
inline const std::u16string kHostExceptions{u"Exceptions"};
inline const std::u16string kHostExtensions{u"Extensions"};
inline const std::u16string kHostFrequency{u"Frequency"};
inline const std::u16string kHostLastModified{u"LastModified"};
inline const std::u16string kHostLinks{u"Links"};
inline const std::u16string kHostLocation{u"Location"};
inline const std::u16string kHostMethod{u"Method"};
inline const std::u16string kHostMimeType{u"MimeType"};
inline const std::u16string kHostMonth{u"Month"};
inline const std::u16string kHostName{u"Name"};
inline const std::u16string kHostNotes{u"Notes"};
inline const std::u16string kHostOffset{u"Offset"};
inline const std::u16string kHostOnlyWeekDays{u"OnlyWeekDays"};
inline const std::u16string kHostOwner{u"Owner"};
inline const std::u16string kHostOwnerVersion{u"OwnerVersion"};
inline const std::u16string kHostParameters{u"Parameters"};
inline const std::u16string kHostParticipants{u"Participants"};
inline const std::u16string kHostPriority{u"Priority"};
inline const std::u16string kHostRecurrenceDates{u"RecurrenceDates"};
inline const std::u16string kHostRecurrenceId{u"RecurrenceId"};
inline const std::u16string kHostRecurrences{u"Recurrences"};
inline const std::u16string kHostReferences{u"References"};
inline const std::u16string kHostRelatedObjects{u"RelatedObjects"};
inline const std::u16string kHostReminders{u"Reminders"};
inline const std::u16string kHostResourceUid{u"ResourceUid"};
inline const std::u16string kHostRole{u"Role"};
inline const std::u16string kHostRulesAsText{u"RulesAsText"};
inline const std::u16string kHostStartDate{u"StartDate"};
inline const std::u16string kHostStartRecurrences{u"StartRecurrences"};
inline const std::u16string kHostState{u"State"};
inline const std::u16string kHostStatus{u"Status"};
inline const std::u16string kHostSummary{u"Summary"};
inline const std::u16string kHostTaskState{u"TaskState"};
inline const std::u16string kHostTimeZoneInfos{u"TimeZoneInfos"};
inline const std::u16string kHostTimeZoneHistory{u"TimeZoneHistory"};
inline const std::u16string kHostTimeZoneUid{u"TimeZoneUid"};
inline const std::u16string kHostTitle{u"Title"};
inline const std::u16string kHostTransparency{u"Transparency"};
inline const std::u16string kHostType{u"Type"};
inline const std::u16string kHostUid{u"Uid"};
inline const std::u16string kHostUpdateCalendar{u"UpdateCalendar"};
inline const std::u16string kHostURL{u"URL"};
inline const std::u16string kHostWeekDay{u"WeekDay"};
inline const std::u16string kHostWeekDays{u"WeekDays"};
inline const std::u16string kHostWeekNumber{u"WeekNumber"};

// Properties of a cursor descriptor and of its filter conditions.
inline const std::u16string kHostContainerType{u"ContainerType"};
inline const std::u16string kHostContainerUid{u"ContainerUid"};
inline const std::u16string kHostFilter{u"Filter"};
inline const std::u16string kHostGrouping{u"Grouping"};
inline const std::u16string kHostOperator{u"Operator"};
inline const std::u16string kHostPropertyName{u"PropertyName"};
inline const std::u16string kHostPropertyNames{u"PropertyNames"};
inline const std::u16string kHostSorting{u"Sorting"};
inline const std::u16string kHostValue{u"Value"};

}  // namespace si
