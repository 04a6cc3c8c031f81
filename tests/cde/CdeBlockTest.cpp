// The appointment block: its text forms, its repeat periods and the block reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cde/SiCDEAppointment.h"
#include "cde/SiCDEUid.h"

namespace si {
namespace {

using Block = SiCDEAppointmentBlock;

// Date takes day, month, year, while the text is month/day/year without leading zeros.
TEST(CdeBlock, DateAndTimeText) {
  EXPECT_EQ(Block::DateToString(Date(15, 3, 2000)), "3/15/2000");
  EXPECT_EQ(Block::DateToString(Date(1, 12, 1999)), "12/1/1999");
  struct Case {
    Time time;
    const char* text;
  };
  // The hour is padded with a space to two characters, hours 0 and 12 both print as 12, and
  // seconds are cut rather than rounded: 11:05:59 gives 11:05am.
  const Case cases[] = {
      {Time(0, 15, 0), "12:15am"}, {Time(9, 30, 0), " 9:30am"}, {Time(11, 5, 59), "11:05am"},
      {Time(12, 0, 0), "12:00pm"}, {Time(23, 59, 0), "11:59pm"}, {Time(13, 7, 0), " 1:07pm"},
      {Time(0, 0, 0), "12:00am"},  {Time(12, 45, 0), "12:45pm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Block::TimeToString(c.time), c.text);
  }
}

// Every repeat phrase: the date of its last occurrence for a count, and the count that date
// gives back. A phrase that names weekdays counts whole weeks; one by date skips the months
// without its day; one by weekday from the fifth week means the last such weekday.
TEST(CdeBlock, RepeatPeriodsKeepTheOccurrences) {
  // `last` serves twice: as the result expected of endOf and as the end date given to countOf,
  // which must return `count` again.
  struct Case {
    const char* phrase;
    Date date;
    std::int32_t count;
    Date last;
  };
  // "Mon, Wed, fri" from 13 March with a count of 4 covers the weeks ending 17, 24 and 31 March
  // and 7 April. "monthly" from 31 January 2001 with a count of 5 falls on the 31st of January,
  // March, May, July and August.
  const Case cases[] = {
      {"daily", Date(15, 3, 2000), 10, Date(24, 3, 2000)},
      {"weekly", Date(15, 3, 2000), 3, Date(29, 3, 2000)},
      {"every two weeks", Date(15, 3, 2000), 3, Date(12, 4, 2000)},
      {"monday thru friday", Date(13, 3, 2000), 2, Date(24, 3, 2000)},
      {"monday thru friday", Date(15, 3, 2000), 1, Date(17, 3, 2000)},   // from a Wednesday
      {"monday thru friday", Date(18, 3, 2000), 1, Date(18, 3, 2000)},   // a Saturday: the date alone
      {"monday thru friday", Date(18, 3, 2000), 2, Date(24, 3, 2000)},
      {"Mon, Wed, fri", Date(13, 3, 2000), 4, Date(7, 4, 2000)},
      {"Tuesday, Thursday", Date(14, 3, 2000), 1, Date(16, 3, 2000)},
      {"Tuesday, Thursday", Date(14, 3, 2000), 2, Date(23, 3, 2000)},    // the last week's Thursday
      {"Tuesday, Thursday", Date(16, 3, 2000), 2, Date(23, 3, 2000)},
      {"monthly", Date(15, 3, 2000), 3, Date(15, 5, 2000)},
      {"monthly", Date(31, 1, 2001), 2, Date(31, 3, 2001)},              // no 31 February
      {"monthly", Date(31, 1, 2001), 5, Date(31, 8, 2001)},
      {"monthly", Date(30, 1, 2001), 2, Date(30, 3, 2001)},
      {"monthly", Date(29, 1, 2004), 2, Date(29, 2, 2004)},              // a leap year
      {"monthly by weekday", Date(15, 3, 2000), 3, Date(17, 5, 2000)},   // third Wednesday
      {"monthly by weekday", Date(29, 3, 2000), 2, Date(26, 4, 2000)},   // the last Wednesday
      {"monthly by weekday", Date(29, 3, 2000), 3, Date(31, 5, 2000)},
      {"yearly", Date(15, 3, 2003), 2, Date(15, 3, 2004)},               // across a leap day
      {"yearly", Date(29, 2, 2000), 2, Date(29, 2, 2004)},               // leap years only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " from " + Block::DateToString(c.date) + " x" + std::to_string(c.count));
    const SiCDERepeatPhrase* row = Block::findPhrase(c.phrase);
    // findPhrase gives null for a phrase it does not know, so the test must stop before the row is
    // used.
    ASSERT_NE(row, nullptr);
    const auto last = Block::endOf(*row, c.date, c.count);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, c.last);
    const SiCDECount back = Block::countOf(*row, c.date, *last);
    EXPECT_EQ(back.count, c.count);
    // An end that is the last occurrence of a full count has to be reported as exact.
    EXPECT_TRUE(back.exact);
  }

  // Ends that are no last occurrence: the occurrences up to the end, and whether the phrase
  // can end there.
  struct EndCase {
    const char* phrase;
    Date date, end;
    std::int32_t count;
    bool exact;
  };
  // "weekly" to 28 March holds 15 and 22 March, so 2. "monday thru friday" from 15 March has two
  // full weeks by 24 March; an end on Wednesday 29 March cuts the third, so the count stays 2 and
  // is not exact, while Sunday 26 March cuts nothing. Monday 13 March alone completes no week and
  // gives 0. An end before the date still counts the first occurrence.
  const EndCase ends[] = {
      {"weekly", Date(15, 3, 2000), Date(1, 1, 2000), 1, true},  // an end before the date
      {"weekly", Date(15, 3, 2000), Date(28, 3, 2000), 2, true},
      {"monday thru friday", Date(15, 3, 2000), Date(29, 3, 2000), 2, false},  // a Wednesday
      {"monday thru friday", Date(13, 3, 2000), Date(13, 3, 2000), 0, false},
      {"monday thru friday", Date(15, 3, 2000), Date(26, 3, 2000), 2, true},   // a Sunday
      {"Tuesday, Thursday", Date(14, 3, 2000), Date(20, 3, 2000), 1, true},    // a Monday
      {"Tuesday, Thursday", Date(14, 3, 2000), Date(21, 3, 2000), 1, false},   // a Tuesday
      {"monthly", Date(31, 1, 2001), Date(30, 4, 2001), 2, true},
      {"yearly", Date(29, 2, 2000), Date(28, 2, 2008), 2, true},
      {"monthly by weekday", Date(29, 3, 2000), Date(30, 4, 2000), 2, true},
  };
  for (const EndCase& c : ends) {
    SCOPED_TRACE(std::string(c.phrase) + " from " + Block::DateToString(c.date) + " to " + Block::DateToString(c.end));
    // The lookup result is used without a test, so the phrases in this table must be known ones.
    const SiCDECount n = Block::countOf(*Block::findPhrase(c.phrase), c.date, c.end);
    EXPECT_EQ(n.count, c.count);
    EXPECT_EQ(n.exact, c.exact);
  }
  const SiCDERepeatPhrase& weekly = *Block::findPhrase("weekly");
  // When the last occurrence would lie beyond the dates that can be written, endOf gives no value
  // instead of a wrapped date.
  EXPECT_FALSE(Block::endOf(weekly, Date(15, 3, 2000), 2147483647));
  EXPECT_FALSE(Block::endOf(*Block::findPhrase("monthly"), Date(31, 1, 2000), 2147483647));
  // The next 29 February after 9996 is in the year 10000, so even a count of 2 has no end.
  EXPECT_FALSE(Block::endOf(*Block::findPhrase("yearly"), Date(29, 2, 9996), 2));
  // Phrases typed by hand: the case of the letters does not matter, the words do.
  EXPECT_EQ(Block::findPhrase("Weekly"), &weekly);
  // Equal pointers mean the same table row, so these checks cover the whole entry and not just its
  // text.
  EXPECT_EQ(Block::findPhrase("DAILY"), Block::findPhrase("daily"));
  EXPECT_EQ(Block::findPhrase("mon, wed, Fri"), Block::findPhrase("Mon, Wed, fri"));
  // Nothing is trimmed: a trailing space makes it an unknown phrase.
  EXPECT_EQ(Block::findPhrase("weekly "), nullptr);
}

// Known answers of FIPS 180-4, across the one- and two-block padding.
TEST(CdeBlock, Sha256KnownAnswers) {
  struct Case {
    std::string text;
    const char* hex;
  };
  // The third text has 56 bytes. With the marker byte and the eight length bytes that makes 65,
  // one more than a block, so its padding spills into a second one. A million letters are exactly
  // 15625 blocks, and the padding then fills a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Keeps the trace short for the text of a million letters.
    SCOPED_TRACE(c.text.substr(0, 20));
    std::string hex;
    for (std::uint8_t b : SiSha256(c.text)) {
      // The high half of the byte goes first, in lower case like the expected digests.
      hex += "0123456789abcdef"[b >> 4];
      hex += "0123456789abcdef"[b & 15];
    }
    EXPECT_EQ(hex, c.hex);
  }
}

// The buffer holds 64 bytes, fewer than kMachine alone, so a text built on it does not fit in one
// fill.
std::vector<SiCDEReadBlock> read(const std::string& text) {
  Sequence<std::int8_t> buffer(64);
  SiInputStream in(createMemoryInputStream(text), buffer);
  return SiReadCDEBlocks(in);
}

const std::string kMachine =
    "\t** Calendar Appointment **\n"
    "//NONSGML Entry Delimiter//EN:string:begin\n"
    "//NONSGML Summary//EN:string:Date: 1/1/1999\n"
    "//NONSGML Entry Delimiter//EN:string:end\n";

TEST(CdeBlock, ReaderTakesTheHumanPart) {
  const auto blocks = read("junk before\nWhat: not in a block\n" + kMachine +
                           "\tDate: 3/15/2000\n\tStart:  9:30am\n\tEnd: 10:00am\n\tRepeat: weekly\n"
                           "\tFor: 3\n\tWhat: Review Date: Start: 1:00pm\n");
  ASSERT_EQ(blocks.size(), 1u);
  const SiCDEReadBlock& b = blocks[0];
  // Two lines come before the header, and the What line among them belongs to no block.
  EXPECT_EQ(b.line, 3u);
  EXPECT_EQ(b.fields.date, Date(15, 3, 2000)) << "the machine part is skipped";
  EXPECT_EQ(b.fields.start, Time(9, 30, 0)) << "a keyword inside the title changes nothing";
  EXPECT_EQ(b.fields.end, Time(10, 0, 0));
  EXPECT_EQ(b.fields.repeatText, "weekly");
  EXPECT_EQ(b.fields.repeatCount, 3);
  EXPECT_EQ(b.fields.summary, "Review Date: Start: 1:00pm");
  // eventProblems lists faults of single fields, while `problem` is set when the block as a whole
  // is no appointment.
  EXPECT_TRUE(b.eventProblems.empty());
  EXPECT_FALSE(b.problem);
}

TEST(CdeBlock, CrLfFileReadsLikeLf) {
  std::string text = kMachine + "\tDate: 3/15/2000\n\tStart: 9:30am\n\tWhat: Meeting\n";
  std::string crlf;
  // Puts a \r before each \n. A reader that kept it would return "Meeting\r" as the title.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto blocks = read(crlf);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].fields.summary, "Meeting");
  EXPECT_EQ(blocks[0].fields.date, Date(15, 3, 2000));
}

TEST(CdeBlock, HumanPartWithoutMachinePart) {
  // Neither block has the end marker. The second also lacks the tabs, and its machine Summary line
  // "x" must not become the title.
  const auto blocks = read("\t** Calendar Appointment **\n\n\tDate: 3/15/2000\n\tWhat: pasted\n"
                           "** Calendar Appointment **\n//NONSGML Summary//EN:string:x\nWhat: second\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].fields.date, Date(15, 3, 2000)) << "the first line that is not machine text is read";
  EXPECT_EQ(blocks[0].fields.summary, "pasted");
  EXPECT_EQ(blocks[1].fields.summary, "second");
}

TEST(CdeBlock, EmptyValuesOfShortLines) {
  // "For:" ends right at the colon, while "Repeat: " and "What: " have one space after it; the
  // value has to be empty or 0 in both forms.
  const auto blocks = read(kMachine + "\tDate: 3/15/2000\n\tRepeat: \n\tFor:\n\tWhat: \n");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].fields.repeatText, "");
  EXPECT_EQ(blocks[0].fields.repeatCount, 0);
  EXPECT_EQ(blocks[0].fields.summary, "");
  // Tells a title line that is present but empty from one that is missing.
  EXPECT_TRUE(blocks[0].hasWhat);
}

TEST(CdeBlock, EveryHeaderStartsItsOwnBlock) {
  const auto blocks = read(kMachine + "\tDate: 3/15/2000\n\tRepeat: daily\n\tWhat: One\n" + kMachine +
                           "\tDate: 4/1/2000\n\tWhat: Two\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].fields.summary, "One");
  EXPECT_EQ(blocks[1].fields.summary, "Two");
  EXPECT_EQ(blocks[1].fields.repeatText, "") << "a later block inherits nothing";
  EXPECT_EQ(blocks[1].line, 8u);
}

TEST(CdeBlock, BadFieldsAreNamed) {
  struct Case {
    const char* name;
    std::string human;
    std::optional<DiagnosticKind> kind;  // for events; none: no report
    std::uint64_t line;
  };
  const Case cases[] = {
      {"no date line", "\tWhat: x\n", DiagnosticKind::DateDoesNotParse, 1},
      {"letters", "\tDate: March 15\n", DiagnosticKind::DateDoesNotParse, 5},
      {"month 13", "\tDate: 13/1/2000\n", DiagnosticKind::DateDoesNotParse, 5},
      {"February 30", "\tDate: 2/30/2000\n", DiagnosticKind::DateDoesNotParse, 5},
      {"year 10000", "\tDate: 1/1/10000\n", DiagnosticKind::DateDoesNotParse, 5},
      {"hour 25", "\tDate: 1/1/2000\n\tStart: 13:00pm\n", DiagnosticKind::TimeOutsideDay, 6},
      {"minute 60", "\tDate: 1/1/2000\n\tEnd: 9:60am\n", DiagnosticKind::TimeOutsideDay, 6},
      {"no digits", "\tDate: 1/1/2000\n\tStart: noon\n", DiagnosticKind::TimeOutsideDay, 6},
      {"end past 9999", "\tDate: 1/1/2000\n\tRepeat: yearly\n\tFor: 9000\n", DiagnosticKind::RepeatCountOutOfRange, 7},
      {"huge count", "\tDate: 1/1/2000\n\tRepeat: daily\n\tFor: 99999999999999\n", DiagnosticKind::RepeatCountOutOfRange, 7},
      {"good", "\tDate: 1/1/2000\n\tRepeat: yearly\n\tFor: 7999\n", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = read(kMachine + c.human);
    ASSERT_EQ(blocks.size(), 1u);
    if (!c.kind) {
      EXPECT_TRUE(blocks[0].eventProblems.empty());
      continue;
    }
    // Exactly one report is expected, so a bad field must not cause further ones for the same
    // block.
    ASSERT_EQ(blocks[0].eventProblems.size(), 1u);
    EXPECT_EQ(blocks[0].eventProblems[0].Kind, *c.kind);
    EXPECT_EQ(blocks[0].eventProblems[0].Line, c.line);
  }
  // No known keyword follows the machine part, so the block itself is reported and not one of its
  // fields.
  const auto none = read(kMachine + "\tNothing: here\n");
  ASSERT_EQ(none.size(), 1u);
  ASSERT_TRUE(none[0].problem);
  EXPECT_EQ(none[0].problem->Kind, DiagnosticKind::NotAnAppointment);
}

// A title is UTF-8 only when well-formed by RFC 3629, encoded surrogates excluded; any other
// title is read as ISO-8859-1, byte for byte, and said so.
TEST(CdeBlock, TitleThatIsNotUtf8IsReadAsLatin1) {
  struct Case {
    const char* name;
    std::string title;
    std::string summary;
    bool note;
  };
  // In ISO-8859-1 each byte is one character, and those from 80 up take two bytes in UTF-8: E9
  // becomes C3 A9. The three surrogate bytes ED A0 80 therefore turn into three characters, six
  // bytes in all. In the cut sequence x stays as it is and the lone C3 becomes C3 83.
  const Case cases[] = {
      {"Latin-1 letter", "Caf\xE9", "Caf\xC3\xA9", true},
      {"UTF-8 letter and emoji", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xF0\x9F\x98\x80", false},
      {"encoded surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", true},
      {"cut sequence", "x\xC3", "x\xC3\x83", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = read(kMachine + "\tDate: 1/1/2000\n\tWhat: " + c.title + "\n");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].fields.summary, c.summary);
    // The fallback is recorded as a note and not as a problem, since the title is still used.
    ASSERT_EQ(blocks[0].notes.size(), c.note ? 1u : 0u);
    if (c.note) {
      EXPECT_EQ(blocks[0].notes[0].Kind, DiagnosticKind::TitleNotUtf8);
    }
  }
}

}  // namespace
}  // namespace si
