/*
 * Checks the two lookups of the mapper over the keyword tables of the calendar mapping: text to
 * number with MapINT16For, and number to text with MapUStringFor. Two tests run hand-picked cases
 * through one direction each, including lookups that must fail. A third holds a written-out copy
 * of the tables and drives each pair through both directions, so a changed number, a lost row or
 * an added row shows up here. The last feeds empty text and near-miss characters. Results come
 * back through an out-parameter, which is why the tests fill it with a marker value before they
 * look at it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mapping/SiiCalMapper.h"

namespace si {
namespace {

using Row = SiMapper::QxPrefINT16Map;

// Pairs a table with a label for failure messages. The rows pointer carries no length, so the end
// of a table is known only by its row with a null keyword.
struct NamedTable {
  const char* name;
  const Row* rows;
};

// The empty-text test walks this list, so a new table gets that check only once it is entered here
// as well.
constexpr NamedTable kTables[] = {
    {"AccessLevel", SiiCalMapper::_AccessLevelMappings},
    {"ParticipantState", SiiCalMapper::_ParticipantStateMappings},
    {"Status", SiiCalMapper::_StatusMappings},
    {"Transparency", SiiCalMapper::_TransparencyMappings},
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

// The same word can stand for different numbers by table: "tentative" is 4 as a participant state
// but 2 as a busy type. The failing cases pin that the whole text must match: spaces are not
// trimmed, and neither a shorter "PUBLI" nor a longer "PUBLICS" counts as "PUBLIC".
TEST(MapperTest, KeywordToNumber) {
  struct Case {
    const char* keyword;
    const Row* table;
    bool found;
    // Counts only where found is true; the 0 in the failing cases is a filler that is not
    // compared.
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
    // No expected number here is 99, so a lookup that fails but still writes, even a 0, is
    // noticed.
    std::int16_t value = 99;
    EXPECT_EQ(SiMapper::MapINT16For(std::string_view(c.keyword), c.table, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : 99) << "the out-parameter is untouched on false";
  }
}

// Where rows share a number, the order of the rows decides what comes back. SECONDLY, MINUTELY and
// HOURLY are all 0, and 0 gives SECONDLY, so reordering such rows changes the result.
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
    // One side is a std::u16string, so this compares the characters and not the pointers.
    EXPECT_EQ(keyword, c.keyword ? c.keyword : u"keep");
  }
}

// Every row of every table, written out: its keyword (in lower case too) gives its number,
// and its number gives the keyword export writes (the first row holding that number).
TEST(MapperTest, EveryRowMapsBothWays) {
  struct Pair {
    const char* keyword;
    std::int16_t number;
    // Differs from keyword where an earlier row has the same number: NON-PARTICIPANT gives 2, but
    // 2 gives OPT-PARTICIPANT.
    const char* written;  // the keyword of `number`
  };
  struct Expected {
    const char* name;
    const Row* rows;
    std::vector<Pair> pairs;
  };
  const Expected tables[] = {
      {"AccessLevel", SiiCalMapper::_AccessLevelMappings,
       {{"PRIVATE", 1, "PRIVATE"}, {"PUBLIC", 2, "PUBLIC"}, {"CONFIDENTIAL", 3, "CONFIDENTIAL"}}},
      {"ParticipantState", SiiCalMapper::_ParticipantStateMappings,
       {{"NEEDS-ACTION", 1, "NEEDS-ACTION"}, {"ACCEPTED", 2, "ACCEPTED"}, {"DECLINED", 3, "DECLINED"},
        {"TENTATIVE", 4, "TENTATIVE"}, {"CANCELED", 5, "CANCELED"}, {"DELEGATED", 6, "DELEGATED"},
        {"COMPLETED", 7, "COMPLETED"}, {"IN-PROCESS", 8, "IN-PROCESS"}}},
      {"Status", SiiCalMapper::_StatusMappings,
       {{"TENTATIVE", 1, "TENTATIVE"}, {"CONFIRMED", 2, "CONFIRMED"}, {"CANCELLED", 3, "CANCELLED"},
        {"NEEDS-ACTION", 4, "NEEDS-ACTION"}, {"COMPLETED", 5, "COMPLETED"}, {"IN-PROCESS", 6, "IN-PROCESS"},
        {"CANCELED", 3, "CANCELLED"}}},
      {"Transparency", SiiCalMapper::_TransparencyMappings, {{"OPAQUE", 1, "OPAQUE"}, {"TRANSPARENT", 2, "TRANSPARENT"}}},
      {"ParticipantRole", SiiCalMapper::_ParticipantRoleMappings,
       {{"CHAIR", 3, "CHAIR"}, {"REQ-PARTICIPANT", 1, "REQ-PARTICIPANT"}, {"OPT-PARTICIPANT", 2, "OPT-PARTICIPANT"},
        {"NON-PARTICIPANT", 2, "OPT-PARTICIPANT"}}},
      {"XTaskState", SiiCalMapper::_XTaskStateMappings,
       {{"COMPLETED", 3, "COMPLETED"}, {"NOTSTARTED", 1, "NOTSTARTED"}, {"INPROGRESS", 2, "INPROGRESS"},
        {"WAITING", 4, "WAITING"}, {"DEFERRED", 5, "DEFERRED"}}},
      {"EventXBusyType", SiiCalMapper::_EventXBusyTypeMappings,
       {{"FREE", 1, "FREE"}, {"TENTATIVE", 2, "TENTATIVE"}, {"BUSY", 3, "BUSY"}, {"OUTOFOFFICE", 4, "OUTOFOFFICE"}}},
      {"WeekDay", SiiCalMapper::_WeekDayMappings,
       {{"MO", 1, "MO"}, {"TU", 2, "TU"}, {"WE", 3, "WE"}, {"TH", 4, "TH"}, {"FR", 5, "FR"}, {"SA", 6, "SA"},
        {"SU", 7, "SU"}}},
      {"Frequence", SiiCalMapper::_FrequenceMappings,
       {{"SECONDLY", 0, "SECONDLY"}, {"MINUTELY", 0, "SECONDLY"}, {"HOURLY", 0, "SECONDLY"}, {"DAILY", 1, "DAILY"},
        {"WEEKLY", 2, "WEEKLY"}, {"MONTHLY", 3, "MONTHLY"}, {"YEARLY", 4, "YEARLY"}}},
      {"WeekNumber", SiiCalMapper::_WeekNumberMappings,
       {{"1+", 1, "1+"}, {"2+", 2, "2+"}, {"3+", 3, "3+"}, {"4+", 4, "4+"}, {"1-", 5, "1-"}, {"LD", 5, "1-"}}},
      {"AlarmType", SiiCalMapper::_AlarmTypeMappings,
       {{"DISPLAY", 1, "DISPLAY"}, {"AUDIO", 3, "AUDIO"}, {"EMAIL", 4, "EMAIL"}, {"PROCEDURE", 0, "PROCEDURE"}}},
      {"BOOL", SiiCalMapper::_BOOLMappings, {{"TRUE", 1, "TRUE"}, {"FALSE", 0, "FALSE"}}},
      {"Method", SiiCalMapper::_MethodMappings,
       {{"REQUEST", 1, "REQUEST"}, {"REPLY", 2, "REPLY"}, {"CANCEL", 3, "CANCEL"}, {"PUBLISH", 4, "PUBLISH"},
        {"ADD", 5, "ADD"}, {"REFRESH", 6, "REFRESH"}, {"COUNTER", 7, "COUNTER"},
        {"DECLINE-COUNTER", 8, "DECLINE-COUNTER"}}},
  };
  for (const Expected& t : tables) {
    SCOPED_TRACE(t.name);
    // Counts up to the null keyword. The pairs alone would not reveal a row that was added to the
    // table but not written out above, so the sizes are compared first.
    std::size_t rows = 0;
    while (t.rows[rows].keyword != nullptr) ++rows;
    EXPECT_EQ(rows, t.pairs.size()) << "rows in the table";
    for (const Pair& pair : t.pairs) {
      SCOPED_TRACE(pair.keyword);
      std::string lower(pair.keyword);
      // Folds ASCII letters by hand, independent of the locale. Digits, '+' and '-' pass
      // unchanged, so "1+" is simply looked up twice.
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      for (const std::string& keyword : {std::string(pair.keyword), lower}) {
        // Set anew for each spelling, so a number left by the first lookup cannot satisfy the
        // second.
        std::int16_t value = -100;
        // A failed ASSERT leaves the whole test, so the pairs and tables after it go unchecked in
        // that run.
        ASSERT_TRUE(SiMapper::MapINT16For(std::string_view(keyword), t.rows, value));
        EXPECT_EQ(value, pair.number);
      }
      std::u16string keyword;
      ASSERT_TRUE(SiMapper::MapUStringFor(pair.number, t.rows, keyword));
      // Widens the expected keyword char by char, which is right only because the keywords are
      // plain ASCII.
      EXPECT_EQ(keyword, std::u16string(pair.written, pair.written + std::char_traits<char>::length(pair.written)));
    }
  }
}

TEST(MapperTest, EmptyAndNonAsciiTextNeverMatch) {
  for (const NamedTable& t : kTables) {
    SCOPED_TRACE(t.name);
    std::int16_t value = 42;
    // A default view has a null data pointer, while the u"" view below points at a real
    // terminator; both have length zero and must miss.
    EXPECT_FALSE(SiMapper::MapINT16For(std::string_view(), t.rows, value));
    EXPECT_FALSE(SiMapper::MapINT16For(std::u16string_view(u""), t.rows, value));
    EXPECT_EQ(value, 42);
  }
  std::int16_t value = 42;
  // U+0130 (capital I with dot) and U+212A (Kelvin sign) case to ASCII letters under some
  // rules; the keyword lookup only folds ASCII.
  EXPECT_FALSE(SiMapper::MapINT16For(std::u16string_view(u"PUBL\u0130C"), SiiCalMapper::_AccessLevelMappings, value));
  EXPECT_FALSE(SiMapper::MapINT16For(std::u16string_view(u"\u212Aeep"), SiiCalMapper::_MethodMappings, value));
  // The counterpart to the misses: plain lower-case UTF-16 text does match in the same table, and
  // the value moves from 42 to 2.
  EXPECT_TRUE(SiMapper::MapINT16For(std::u16string_view(u"public"), SiiCalMapper::_AccessLevelMappings, value));
  EXPECT_EQ(value, 2);
  // A keyword with an embedded NUL is not its prefix.
  EXPECT_FALSE(SiMapper::MapINT16For(std::string_view("ADD\0X", 5), SiiCalMapper::_MethodMappings, value));
}

}  // namespace
}  // namespace si
