// Any text as a value of any type: the converter and the recurrence reader must neither crash
// nor read past the text, and a BYDAY list must keep its two vectors of equal length.
//
// Input: the first byte selects the value type (0..13: one of the fourteen codes, otherwise an
// arbitrary code); the rest is the value text in UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "platform/TextEncoding.h"

namespace {

using namespace si;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr SiDataTypeList kList[] = {
    {"DTSTART", SiValueType::DateTime, SiValueType::Date | SiValueType::DateTime, nullptr},
    {"SUMMARY", SiValueType::Text, 0, nullptr},
    {nullptr, 0, 0, nullptr},
};

// Every scalar reader in turn until the text is used up; each pass consumes at least one
// character, so this ends.
void readEverything(SiValueConverter& c, std::size_t size) {
  DateTime start;
  DateTime end;
  while (c.getPosition() < size) {
    std::size_t before = c.getPosition();
    (void)c.getFloat();
    (void)c.getDuration();
    (void)c.getUTCOffset();
    (void)c.getWord();
    c.getPeriod(start, end);
    std::int16_t ordinal = 0;
    std::u16string weekday;
    c.getOrdWeekDay(ordinal, weekday);
    check(c.getPosition() <= size);
    if (c.getPosition() == before) c.getChar();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SiTypeRegistration types;
  if (size == 0) return 0;
  std::uint16_t type = data[0] < 14 ? static_cast<std::uint16_t>(1u << data[0])
                                    : static_cast<std::uint16_t>(data[0] * 257u);
  std::u16string text = fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  SiValueConverter converter;
  converter.initConverter(text, type);
  Any value = converter.convertValue(type);
  check(converter.getPosition() <= text.size());
  check(!converter.malformed() || !value.hasValue());
  Any copy = value;
  check(copy == value);

  converter.initConverter(text, SiValueType::Recur);
  SiRecurrence rule = converter.getRecur();
  check(converter.getPosition() <= text.size());
  check(rule.ByDayOrdinal.size() == rule.ByDayWeekday.size());
  for (std::int16_t ordinal : rule.ByDayOrdinal) check(ordinal >= -53 && ordinal <= 53);

  converter.initConverter(text, type);
  readEverything(converter, text.size());

  (void)SiValueConverter::getINT(text);
  (void)SiValueConverter::getUINT(text);
  SiValueDataType types16;
  SiContentLine line;
  line.Name = types16.UpperUString(text.substr(0, 8));
  line.Parameters.push_back(SiParameter{u"VALUE", {text}});
  (void)types16.GetDataType(kList, line);
  return 0;
}
