// The property tables of everything the host hands out as a property set: event and task
// records, their collection elements, time-zone records, cursor descriptors and
// configurations. Each property has a name, a declared value kind and, where it is stored,
// its SQL column (for a collection: the table of its elements). These tables are the only
// source of the SQL names the store uses; no name from outside ever reaches SQL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Types.h"

namespace si::host {

enum class ValueKind : std::uint8_t {
  Bool,           // bool
  Int16,          // std::int16_t (8-bit values are taken too)
  Int32,          // std::int32_t (8- and 16-bit values are taken too)
  String,         // std::u16string
  Moment,         // DateTime, stored in UTC, read and written in the session's zone
  LocalDateTime,  // DateTime taken as it stands
  Date,           // Date
  Int16List,      // Sequence<std::int16_t>
  DateList,       // Sequence<Date>
  MomentList,     // Sequence<DateTime>, stored in UTC, read and written in the session's zone
  StringList,     // Sequence<std::u16string>
  Bytes,          // Sequence<std::int8_t>
  AnyValue,       // any value
  Collection,     // Reference<XIndexFactoryContainer> of elements of `element`
  Participant,    // Reference<XPropertySet>, a participant element
};

struct ElementSchema;

struct PropertyDef {
  std::u16string_view name;
  ValueKind kind;
  const char* column;  // SQL column or, for a collection, table; null when not stored
  const ElementSchema* element = nullptr;
  // The store schema version that added the column or table (Store::kSchemaVersion): a store
  // of an older version read as it is holds no value for it.
  std::int32_t since = 1;
};

// Slots of a schema's table of names (see nameSlots in Schema.cpp).
inline constexpr std::size_t kNameSlots = 64;

struct ElementSchema {
  std::string_view name;  // used in messages
  std::span<const PropertyDef> properties;
  // The properties by name, an open-addressing table of kNameSlots slots: the index of a
  // property plus one, 0 for a free slot. Without one, find() searches in order.
  std::span<const std::uint8_t> byName = {};

  // Index of the property `name`, -1 when there is none.
  [[nodiscard]] int find(std::u16string_view name) const noexcept;
};

// The declared type of a value kind (the type the property-set information reports).
[[nodiscard]] Type declaredType(ValueKind kind);
[[nodiscard]] const char* kindName(ValueKind kind) noexcept;

namespace schema {
extern const ElementSchema kEvent;
extern const ElementSchema kTask;
extern const ElementSchema kParticipant;
extern const ElementSchema kLink;
extern const ElementSchema kReminder;
extern const ElementSchema kAttachment;
extern const ElementSchema kRecurrence;
extern const ElementSchema kExtension;
extern const ElementSchema kTimeZone;
extern const ElementSchema kTimeZoneInfo;
extern const ElementSchema kDescriptor;
extern const ElementSchema kFilterElement;
extern const ElementSchema kSortElement;
extern const ElementSchema kGroupElement;
extern const ElementSchema kConfiguration;
}  // namespace schema

}  // namespace si::host
