#include "engine/SiiCalendarProperty.h"

#include <cassert>
#include <mutex>

namespace si {
namespace {

// Registration count of the engine types: the component library and a test may both
// register; the types are released with the last release.
std::mutex gTypesMutex;
int gTypesRegistered = 0;
Type gPropertyType;
Type gRecurrenceType;
Type gTimeType;

bool isSeparator(char16_t c) { return c == u';' || c == u':' || c == u',' || c == u' '; }

}  // namespace

void registerEngineTypes() {
  std::lock_guard lock(gTypesMutex);
  if (gTypesRegistered++ == 0) {
    gPropertyType = registerStructType("SiiCalendarProperty", opsOf<SiiCalendarProperty>());
    gRecurrenceType = registerStructType("SiRecurrence", opsOf<SiRecurrence>());
    // A time is small and moves by its bytes (its zone is an SiText): held in place by an Any.
    TypeOps timeOps = opsOf<SiTimeValue>();
    timeOps.relocatable = true;
    gTimeType = registerStructType("SiTimeValue", timeOps);
  }
}

void releaseEngineTypes() {
  std::lock_guard lock(gTypesMutex);
  assert(gTypesRegistered > 0 && "engine types released more often than registered");
  if (--gTypesRegistered == 0) {
    releaseStructType(gPropertyType);
    releaseStructType(gRecurrenceType);
    releaseStructType(gTimeType);
  }
}

Type SiiCalendarProperty::getClassReflection() {
  assert(isRegistered(gPropertyType) && gPropertyType.getTypeClass() == TypeClass::Struct &&
         "SiiCalendarProperty used before registerEngineTypes()");
  return gPropertyType;
}

Type getReflection(SiRecurrence*) {
  assert(isRegistered(gRecurrenceType) && gRecurrenceType.getTypeClass() == TypeClass::Struct &&
         "SiRecurrence used before registerEngineTypes()");
  return gRecurrenceType;
}

Type getReflection(SiTimeValue*) {
  assert(isRegistered(gTimeType) && gTimeType.getTypeClass() == TypeClass::Struct &&
         "SiTimeValue used before registerEngineTypes()");
  return gTimeType;
}

Type SiiCalendarProperty::getSequenceType() { return TypeOf<SiPropertySequence>::get(); }

const SiPropertySequence* SiiCalendarProperty::children() const { return Value.get<SiPropertySequence>(); }
SiPropertySequence* SiiCalendarProperty::children() { return Value.getMutable<SiPropertySequence>(); }

SiText SiZoneParameter(std::span<const SiParameter> parameters) {
  for (auto p = parameters.rbegin(); p != parameters.rend(); ++p) {
    if (p->Name == u"TZID") return p->Values.empty() ? SiText() : p->Values.front();
  }
  return {};
}

std::u16string SiParameter::getTextFromParam(std::size_t index) const {
  return index < Values.size() ? Values[index].str() : std::u16string();
}

std::u16string SiParameter::GetLanguage() const {
  return Name == u"LANGUAGE" && !Values.empty() ? Values.front().str() : std::u16string();
}

std::u16string SiParameter::getTZID() const {
  return Name == u"TZID" && !Values.empty() ? Values.front().str() : std::u16string();
}

bool SiParameter::GetRelated() const { return !(Name == u"RELATED" && !Values.empty() && Values.front() == u"END"); }

std::u16string SiParameter::maybeDoubleQuote(std::u16string_view value) {
  bool plain = true;
  for (char16_t c : value) plain = plain && c != u'"' && c != u'\\' && !isSeparator(c);
  if (plain) return std::u16string(value);  // the common case: one copy, no character by character
  std::u16string out;
  out.reserve(value.size() + 2);
  bool quote = false;
  for (char16_t c : value) {
    if (c == u'"') {
      out += u"%x22";
    } else {
      out += c;
    }
    // Inside quotes a backslash is no escape: the parser takes it as it stands.
    quote = quote || isSeparator(c) || c == u'\\';
  }
  return quote ? u"\"" + out + u"\"" : out;
}

}  // namespace si
