#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mapping/SiiCalMapper.h"

namespace si {
namespace {

using Row = SiMapper::QxPrefINT16Map;

struct NamedTable {
  const char* name;
  const Row* rows;
};

constexpr NamedTable kTables[] = {
    {"AccessLevel", SiiCalMapper::_AccessLevelMappings},
    {"ParticipantState", SiiCalMapper::_ParticipantStateMappings},
    {"ParticipantRole", SiiCalMapper::_ParticipantRoleMappings},
    {"XTaskState", SiiCalMapper::_XTaskStateMappings},
    {"EventXBusyType", SiiCalMapper::_EventXBusyTypeMappings},
    {"WeekDay", SiiCalMapper::_WeekDayMappings},
    {"Frequence", SiiCalMapper::_FrequenceMappings},
    {"WeekNumber", SiiCalMapper::_WeekNumberMappings},
    {"AlarmType", SiiCalMapper::_AlarmTypeMappings},
    {"BOOL", SiiCalMapper::_BOOLMappings},
    {"Method", SiiCalMapper::_MethodMappings},
};

TEST(MapperTest, KeywordToNumber) {
  struct Case {
    const char* keyword;
    const Row* table;
    bool found;
    std::int16_t value;
  } cases[] = {
      {"TeNtAtIvE", SiiCalMapper::_ParticipantStateMappings, true, 4},
      {"tentative", SiiCalMapper::_EventXBusyTypeMappings, true, 2},
      {"NON-PARTICIPANT", SiiCalMapper::_ParticipantRoleMappings, true, 2},
      {"hourly", SiiCalMapper::_FrequenceMappings, true, 0},
      {"MINUTELY", SiiCalMapper::_FrequenceMappings, true, 0},
      {"LD", SiiCalMapper::_WeekNumberMappings, true, 5},
      {"decline-counter", SiiCalMapper::_MethodMappings, true, 8},
      {"Procedure", SiiCalMapper::_AlarmTypeMappings, true, 0},
      {"PUBLIC ", SiiCalMapper::_AccessLevelMappings, false, 0},
      {" PUBLIC", SiiCalMapper::_AccessLevelMappings, false, 0},
      {"PUBLI", SiiCalMapper::_AccessLevelMappings, false, 0},
      {"PUBLICS", SiiCalMapper::_AccessLevelMappings, false, 0},
      {"CANCELLED", SiiCalMapper::_ParticipantStateMappings, false, 0},
      {"X-NAME", SiiCalMapper::_MethodMappings, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::int16_t value = 99;
    EXPECT_EQ(SiMapper::MapINT16For(std::string_view(c.keyword), c.table, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : 99) << "the out-parameter is untouched on false";
  }
}

TEST(MapperTest, NumberToKeywordTakesTheFirstRow) {
  struct Case {
    std::int16_t value;
    const Row* table;
    const char16_t* keyword;  // null: not found
  } cases[] = {
      {2, SiiCalMapper::_ParticipantRoleMappings, u"OPT-PARTICIPANT"},
      {0, SiiCalMapper::_FrequenceMappings, u"SECONDLY"},
      {5, SiiCalMapper::_WeekNumberMappings, u"1-"},
      {0, SiiCalMapper::_AlarmTypeMappings, u"PROCEDURE"},
      {0, SiiCalMapper::_BOOLMappings, u"FALSE"},
      {8, SiiCalMapper::_MethodMappings, u"DECLINE-COUNTER"},
      {7, SiiCalMapper::_WeekDayMappings, u"SU"},
      {0, SiiCalMapper::_AccessLevelMappings, nullptr},
      {2, SiiCalMapper::_AlarmTypeMappings, nullptr},
      {9, SiiCalMapper::_MethodMappings, nullptr},
      {-1, SiiCalMapper::_XTaskStateMappings, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::u16string keyword = u"keep";
    EXPECT_EQ(SiMapper::MapUStringFor(c.value, c.table, keyword), c.keyword != nullptr);
    EXPECT_EQ(keyword, c.keyword ? c.keyword : u"keep");
  }
}

// Every row of every table: its keyword, in any case, gives its number, and its number gives
// the keyword of the first row holding that number.
TEST(MapperTest, EveryRowMapsBothWays) {
  for (const NamedTable& t : kTables) {
    SCOPED_TRACE(t.name);
    for (const Row* row = t.rows; row->keyword; ++row) {
      SCOPED_TRACE(row->keyword);
      std::string lower(row->keyword);
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      std::int16_t value = -100;
      ASSERT_TRUE(SiMapper::MapINT16For(std::string_view(lower), t.rows, value));
      EXPECT_EQ(value, row->value);

      const Row* first = t.rows;
      while (first->value != row->value) ++first;
      std::u16string keyword;
      ASSERT_TRUE(SiMapper::MapUStringFor(row->value, t.rows, keyword));
      EXPECT_EQ(keyword, std::u16string(first->keyword, first->keyword + std::char_traits<char>::length(first->keyword)));
    }
  }
}

TEST(MapperTest, EmptyAndNonAsciiTextNeverMatch) {
  for (const NamedTable& t : kTables) {
    SCOPED_TRACE(t.name);
    std::int16_t value = 42;
    EXPECT_FALSE(SiMapper::MapINT16For(std::string_view(), t.rows, value));
    EXPECT_FALSE(SiMapper::MapINT16For(std::u16string_view(u""), t.rows, value));
    EXPECT_EQ(value, 42);
  }
  std::int16_t value = 42;
  // U+0130 (capital I with dot) and U+212A (Kelvin sign) case to ASCII letters under some
  // rules; the keyword lookup only folds ASCII.
  EXPECT_FALSE(SiMapper::MapINT16For(std::u16string_view(u"PUBL\u0130C"), SiiCalMapper::_AccessLevelMappings, value));
  EXPECT_FALSE(SiMapper::MapINT16For(std::u16string_view(u"\u212Aeep"), SiiCalMapper::_MethodMappings, value));
  EXPECT_TRUE(SiMapper::MapINT16For(std::u16string_view(u"public"), SiiCalMapper::_AccessLevelMappings, value));
  EXPECT_EQ(value, 2);
  // A keyword with an embedded NUL is not its prefix.
  EXPECT_FALSE(SiMapper::MapINT16For(std::string_view("ADD\0X", 5), SiiCalMapper::_MethodMappings, value));
}

}  // namespace
}  // namespace si
