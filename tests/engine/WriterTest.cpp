/*
 * Checks how a property tree becomes iCalendar bytes and whether those bytes read back as the same
 * content. Trees are put together from leaf and component nodes and go through writeTree;
 * writeLine narrows the result to a single property line. Folding is judged by two independent
 * readers, the small unfold here and the project's own parser behind parsed. Tests of
 * SiValueFormat and SiDateTime cover the texts the lines are made of: escapes, durations, offsets,
 * rules and dates. Where a value has a reader in SiValueConverter, the text is sent back through
 * it and compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "ContentLineSupport.h"
#include "TreeSupport.h"
#include "engine/SiDateTime.h"
#include "engine/SiValueConverter.h"
#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

using testing::parseAll;
using testing::writeTree;

// The text goes in unescaped, because the writer escapes it by value type. Value stays unset;
// tests of typed values fill it in and leave the text empty.
SiiCalendarProperty leaf(std::u16string name, std::u16string valueText, std::vector<SiParameter> parameters = {}) {
  SiiCalendarProperty node;
  node.Name = std::move(name);
  node.ValueText = std::move(valueText);
  node.Parameters = std::move(parameters);
  return node;
}

// Mirrors the line BEGIN:VEVENT: the node's Name is BEGIN and the component's name sits in
// ValueText. The children travel inside Value as an SiPropertySequence, which is what makes the
// writer treat the node as a component.
SiiCalendarProperty component(std::u16string name, std::vector<SiiCalendarProperty> children) {
  SiiCalendarProperty node;
  node.Name = u"BEGIN";
  node.ValueText = std::move(name);
  node.Value = Any(SiPropertySequence(std::move(children)));
  return node;
}

// Common helpers for the tests that send a tree or a line through the writer. They are static and
// keep no state, so tests can combine them in whatever order suits.
class WriterTest : public ::testing::Test {
 protected:
  // A PRODID value (TEXT) as a content line holds it.
  static std::u16string escaped(const std::u16string& value) { return SiValueFormat::EscapeValueText(value, SiEscaping::Text); }

  // The bytes of one PRODID line as the writer writes it inside a VCALENDAR.
  static std::string writeLine(std::u16string valueText, std::vector<SiParameter> parameters = {}) {
    // The property is wrapped in a VCALENDAR because the writer leaves out a PRODID that stands
    // outside one.
    const std::string all =
        writeTree(SiPropertySequence{component(u"VCALENDAR", {leaf(u"PRODID", std::move(valueText), std::move(parameters))})});
    const std::string begin = "BEGIN:VCALENDAR\r\n";
    const std::string end = "END:VCALENDAR\r\n";
    EXPECT_EQ(all.substr(0, begin.size()), begin);
    EXPECT_EQ(all.substr(all.size() - end.size()), end);
    // Cuts the envelope off both ends and keeps what lies between, including the property's own CR
    // LF and the folds inside it.
    return all.substr(begin.size(), all.size() - begin.size() - end.size());
  }

  // RFC 2445 4.1 unfolding: every CR LF followed by one blank is removed.
  static std::string unfold(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The bound on i + 2 keeps the look at the third character inside the string, so the CR LF
      // that ends the bytes is kept as a line end.
      if (bytes.compare(i, 2, "\r\n") == 0 && i + 2 < bytes.size() && (bytes[i + 2] == ' ' || bytes[i + 2] == '\t')) {
        // Together with the loop's own increment this passes three characters: CR, LF and one
        // blank. A second blank belongs to the content and stays.
        i += 2;
        continue;
      }
      out += bytes[i];
    }
    return out;
  }

  // The first content line our parser reads from `bytes` (another line follows, so that the
  // value is taken at its LF).
  static std::string parsed(const std::string& bytes) { return parseAll(bytes + "X:y\r\n").front(); }

  // GoogleTest builds a new fixture object for each test, so the registration is in place before
  // the body runs and lasts until after it.
  SiTypeRegistration types_;
};

TEST_F(WriterTest, WritesWhatTheGrammarNames) {
  // A BEGIN node whose Value holds something other than children is skipped whole: neither
  // BEGIN:VTODO nor END:VTODO appears in the expected bytes.
  SiiCalendarProperty noChildren;
  noChildren.Name = u"BEGIN";
  noChildren.ValueText = u"VTODO";
  noChildren.Value = Any(u"not a child sequence");
  // The other way to name a component: ValueText is empty and Name carries VALARM itself. It is
  // written with the same BEGIN and END lines as the usual form.
  SiiCalendarProperty namedComponent = component(u"", {leaf(u"ACTION", u"AUDIO")});
  namedComponent.Name = u"VALARM";

  const SiPropertySequence tree{
      leaf(u"PRODID", u"outside"),
      component(u"VCALENDAR",
                {leaf(u"PRODID", u"-//x//y"),
                 component(u"VEVENT", {leaf(u"SUMMARY", u"Lunch"), leaf(u"X-FOO", u"kept\\, as it stands"),
                                       component(u"X-COMP", {leaf(u"SUMMARY", u"not visited")}), namedComponent,
                                       leaf(u"VERSION", u"wrong level")}),
                 noChildren, leaf(u"summary", u"names match exactly")})};
  EXPECT_EQ(writeTree(tree),
            "BEGIN:VCALENDAR\r\nPRODID:-//x//y\r\nBEGIN:VEVENT\r\nSUMMARY:Lunch\r\nX-FOO:kept\\, as it stands\r\n"
            "BEGIN:VALARM\r\nACTION:AUDIO\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
      << "inside an event a property the grammar does not name is written verbatim, as the reader keeps it, "
         "but not one of the calendar's own";
}

// Quotes go around a value that holds a blank, a colon or a double quote, and around each value
// separately, so the comma between two MEMBER values stays outside them. A double quote cannot
// stand inside quotes and is written as %x22.
TEST_F(WriterTest, ParametersQuotedWhereNeeded) {
  struct Case {
    const char* name;
    std::vector<SiParameter> parameters;
    std::string expected;
  } cases[] = {
      {"value with a space", {{u"CN", {u"John Smith"}}}, "PRODID;CN=\"John Smith\":v\r\n"},
      {"bare value", {{u"TZID", {u"Europe/Berlin"}}}, "PRODID;TZID=Europe/Berlin:v\r\n"},
      {"several values and parameters", {{u"MEMBER", {u"a", u"b:c"}}, {u"RSVP", {u"TRUE"}}},
       "PRODID;MEMBER=a,\"b:c\";RSVP=TRUE:v\r\n"},
      // Written with '=' and nothing, which reads back as no values.
      {"no values", {{u"X-FLAG", {}}}, "PRODID;X-FLAG=:v\r\n"},
      {"double quote inside", {{u"CN", {u"say \"hi\""}}}, "PRODID;CN=\"say %x22hi%x22\":v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = writeLine(u"v", c.parameters);
    EXPECT_EQ(written, c.expected);
    SiContentLine expected{u"PRODID", u"v", c.parameters};
    // Comparing with the original parameters shows that the parser undoes both the quoting and the
    // %x22.
    EXPECT_EQ(parsed(written), testing::render(expected));
  }
}

// The longest physical line of `bytes`, in octets before its CR LF.
std::size_t longestLine(const std::string& bytes) {
  std::size_t longest = 0;
  std::size_t start = 0;
  // The search resumes behind each CR LF, so a continuation's leading blank is counted in its
  // line.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    longest = std::max(longest, end - start);
  }
  // Whatever follows the last CR LF is measured as well; otherwise an unterminated long tail would
  // go unnoticed. After a proper ending this remainder is 0.
  return std::max(longest, bytes.size() - start);
}

// RFC 5545 3.1: no physical line longer than 75 octets before its CR LF; folds fall between
// characters, so that every continuation is valid UTF-8 on its own.
TEST_F(WriterTest, FoldsAt75Octets) {
  // "PRODID:" takes 7 octets, so 68 letters fill the first line to 75. A continuation spends one
  // octet on its blank and has room for 74 more. With 67 letters the line stands at 74, and a
  // two-octet character or the escape \, would make 76, so it moves down whole; with 66 letters
  // the same happens to a four-octet character or %x25, at 73 + 4 = 77.
  struct Case {
    const char* name;
    std::u16string value;  // after "PRODID:" (7 octets)
    std::string expected;
  } cases[] = {
      {"75 octets", std::u16string(68, u'a'), "PRODID:" + std::string(68, 'a') + "\r\n"},
      {"76 octets", std::u16string(69, u'a'), "PRODID:" + std::string(68, 'a') + "\r\n a\r\n"},
      {"two full lines", std::u16string(68 + 74, u'a'),
       "PRODID:" + std::string(68, 'a') + "\r\n " + std::string(74, 'a') + "\r\n"},
      {"a two-byte character does not straddle the fold", std::u16string(67, u'a') + u"\u00E9",
       "PRODID:" + std::string(67, 'a') + "\r\n \xC3\xA9\r\n"},
      {"a surrogate pair does not straddle the fold", std::u16string(66, u'a') + u"\U0001F600",
       "PRODID:" + std::string(66, 'a') + "\r\n \xF0\x9F\x98\x80\r\n"},
      {"an escape stays whole", std::u16string(67, u'a') + u",b",
       "PRODID:" + std::string(67, 'a') + "\r\n \\,b\r\n"},
      {"a hex escape stays whole", std::u16string(66, u'a') + u"%x25",
       "PRODID:" + std::string(66, 'a') + "\r\n %x25x25\r\n"},
      {"a value holding ';' is folded too", u"a;" + std::u16string(70, u'b'),
       "PRODID:a\\;" + std::string(65, 'b') + "\r\n " + std::string(5, 'b') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = writeLine(c.value);
    EXPECT_EQ(written, c.expected);
    // The reference is the same line unfolded by construction, so a difference can come from the
    // folds and not from the escaping.
    EXPECT_EQ(parsed(written), parsed("PRODID:" + toUtf8(escaped(c.value)) + "\r\n"));
  }
}

// Lines of every length up to 400 characters, made of 1-, 2-, 3- and 4-byte characters and of
// escapes: every physical line is at most 75 octets and the line reads back exactly.
TEST_F(WriterTest, EveryLengthReadsBackWithinTheOctetBound) {
  const std::u16string units[] = {u"a", u"\u00E9", u"\u20AC", u"\U0001F600", u";", u"%x25", u"%x41"};
  for (const std::u16string& unit : units) {
    for (std::size_t n = 0; n <= 400; ++n) {
      std::u16string value;
      // A one-octet b in every third place shifts the wider units against the fold. Without it,
      // units of equal width would meet the 75-octet limit at fewer different offsets.
      for (std::size_t i = 0; i < n; ++i) value += i % 3 == 1 ? std::u16string(u"b") : unit;
      SCOPED_TRACE(testing::visible(unit) + " x " + std::to_string(n));
      // The same text serves as parameter and as value, so folds fall in both halves of the line,
      // quoted parts included.
      const std::vector<SiParameter> parameters{{u"X-P", {value}}};
      const std::string written = writeLine(value, parameters);
      // The checks in this loop are fatal because it covers 7 units times 401 lengths, 2807 lines,
      // and one defect would otherwise be reported over and over.
      ASSERT_LE(longestLine(written), 75u);
      // A line that ends right at the limit must not be followed by a fold with nothing behind it.
      ASSERT_EQ(written.find("\r\n \r\n"), std::string::npos) << "empty continuation line";
      std::string unfolded = unfold(written);
      ASSERT_EQ(parsed(written), parsed(unfolded));
      ASSERT_EQ(unfolded, "PRODID;X-P=" + toUtf8(SiParameter::maybeDoubleQuote(SiValueFormat::WritableParameterText(value, false))) +
                              ":" + toUtf8(escaped(value)) + "\r\n");
    }
  }
}

// No value, name or parameter can start a line of its own: a raw line break in a value goes
// out as "\n", anywhere else it is dropped.
TEST_F(WriterTest, NoRawLineEndInsideALine) {
  // CR LF, a lone LF and a lone CR each count as one break in the value and come out as \n. In the
  // parameter the break is dropped, and what remains, vEND:VCALENDAR, is quoted for its colon.
  const std::string written =
      writeLine(u"a\r\nb\nc\rd", {{u"X-\r\nP", {u"v\r\nEND:VCALENDAR"}}});
  EXPECT_EQ(written, "PRODID;X-P=\"vEND:VCALENDAR\":a\\nb\\nc\\nd\r\n");
  // Written as it stands, this name would put BEGIN:VEVENT on a line of its own. The property is
  // left out as a whole, and the VERSION after it is still written.
  SiiCalendarProperty broken = leaf(u"SUMMARY\r\nBEGIN:VEVENT", u"x");
  const std::string all = writeTree(SiPropertySequence{component(u"VCALENDAR", {broken, leaf(u"VERSION", u"2.0")})});
  EXPECT_EQ(all, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n") << "a name the grammar lacks is not written";
}

// Random lines of the characters that matter to the parser: whatever the writer folds must
// unfold (RFC 2445 4.1) to the line as written, and our parser must read the same line from
// both.
TEST_F(WriterTest, FoldedLinesReadBackExactly) {
  const std::u16string alphabet = u"ab ;,:=\"\\%xX4F25n\u00E9\u20AC\U0001F600\t";
  // A fixed seed makes the sequence the same on each run, so a failing round can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to maxLength - 1, but a surrogate pair added in the last place can
    // overrun the drawn length by one unit.
    auto text = [&](std::size_t maxLength) {
      std::u16string out;
      const std::size_t length = random() % maxLength;
      while (out.size() < length) {
        const std::size_t i = random() % alphabet.size();
        // An index that hits the first half of a pair takes both halves, and one that hits the
        // second half adds nothing and draws again. This keeps lone surrogates, which have no
        // UTF-8 form, out of the text.
        if (alphabet[i] >= 0xD800 && alphabet[i] <= 0xDBFF) {
          out += alphabet.substr(i, 2);
        } else if (alphabet[i] < 0xDC00 || alphabet[i] > 0xDFFF) {
          out += alphabet[i];
        }
      }
      return out;
    };
    std::vector<SiParameter> parameters;
    // About half the rounds carry a parameter. The elements of a braced list are evaluated left to
    // right, so the two draws keep their order and the sequence stays reproducible.
    if (random() % 2 == 0) parameters.push_back({u"X-P", {text(90), text(20)}});
    const std::u16string value = text(260);
    SCOPED_TRACE(testing::visible(value));

    const std::string written = writeLine(value, parameters);
    // The expected line is assembled from the same formatter calls the other tests check on their
    // own, which leaves the joining of the parts and the folding as what is tested here.
    std::string expected = "PRODID";
    for (const SiParameter& p : parameters) {
      expected += ";" + toUtf8(p.Name) + "=";
      for (std::size_t i = 0; i < p.Values.size(); ++i) {
        expected += (i ? "," : "") + toUtf8(SiParameter::maybeDoubleQuote(SiValueFormat::WritableParameterText(p.Values[i], false)));
      }
    }
    expected += ":" + toUtf8(escaped(value)) + "\r\n";
    ASSERT_EQ(unfold(written), expected);
    ASSERT_EQ(written.find("\r\n \r\n"), std::string::npos) << "empty continuation line";
    ASSERT_EQ(parsed(written), parsed(expected));
  }
}

TEST_F(WriterTest, NullStreamWritesNothing) {
  SiiCalendarContainer container;
  // A null stream is not a failure to the caller: Write returns true without having anywhere to
  // write.
  EXPECT_TRUE(container.Write(Reference<XOutputStream>(), SiPropertySequence{component(u"VCALENDAR", {})}));
}

// A percent sign is changed where it would otherwise read as an escape, as in %x22 and %x25 with x
// in either case: the sign itself becomes %x25 and the rest follows, so %X22 goes out as %x25X22.
// Other uses, such as "50% off" or %x41, stay untouched. CR LF counts as one line break, but LF
// followed by CR LF counts as two.
TEST(ValueFormatTest, EscapedByTheValueTypesForm) {
  struct Case {
    SiEscaping escaping;
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {SiEscaping::Text, u"a,b;c\\d\r\ne%x25", u"a\\,b\\;c\\\\d\\ne%x25x25"},
      {SiEscaping::Text, u"50% off", u"50% off"},
      {SiEscaping::Text, u"100%", u"100%"},
      {SiEscaping::Text, u"%X41 %x", u"%X41 %x"},
      {SiEscaping::Text, u"%X22", u"%x25X22"},
      {SiEscaping::Text, u"%%x25", u"%%x25x25"},
      {SiEscaping::Text, u"colon: \"quoted\"", u"colon: \"quoted\""},
      {SiEscaping::Text, u"lone\rCR and\n\rLF CR", u"lone\\nCR and\\n\\nLF CR"},
      {SiEscaping::Text, u"", u""},
      // A list's commas separate its entries.
      {SiEscaping::TextList, u"work,a;b,c\\d", u"work,a\\;b,c\\\\d"},
      // A URI or address takes no backslash escapes and cannot hold a line break.
      {SiEscaping::Verbatim, u"file:\\\\srv\\a,b;c", u"file:\\\\srv\\a,b;c"},
      {SiEscaping::Verbatim, u"mailto:a@b\r\n%x41%x22", u"mailto:a@b%x41%x25x22"},
      // Other types keep their separators; a backslash is doubled.
      {SiEscaping::Structured, u"2000\\01,02;x\ny", u"2000\\\\01,02;x\\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::visible(c.text));
    EXPECT_EQ(SiValueFormat::EscapeValueText(c.text, c.escaping), c.expected);
    // The buffer starts with other text to show that AppendEscaped adds behind it and leaves it
    // alone.
    std::u16string appended = u"X:";
    SiValueFormat::AppendEscaped(appended, c.text, c.escaping);
    EXPECT_EQ(appended, std::u16string(u"X:") + c.expected);
  }
}

TEST(ValueFormatTest, EscapingFollowsTheValueType) {
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::Text, u"SUMMARY"), SiEscaping::Text);
  // A property without a known type is escaped as text.
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::None, u"X-UNKNOWN"), SiEscaping::Text);
  // Here the name matters as well: CATEGORIES has the type of SUMMARY, yet its commas separate
  // entries and must not be escaped.
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::Text, u"CATEGORIES"), SiEscaping::TextList);
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::Uri, u"ATTACH"), SiEscaping::Verbatim);
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::CalAddress, u"ATTENDEE"), SiEscaping::Verbatim);
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::Recur, u"RRULE"), SiEscaping::Structured);
  // ATTACH was Verbatim as a URI above; as Binary the same name gives Structured, so for this
  // property the type settles the form.
  EXPECT_EQ(SiValueFormat::EscapingOf(SiValueType::Binary, u"ATTACH"), SiEscaping::Structured);
}

// Undoing runs from left to right, and a pair of backslashes is used up as one before the next
// character is looked at. That is why C:\\new gives C:\new and not a line break. Unknown escapes
// such as \:, an incomplete %x2 and a trailing backslash are kept as they stand.
TEST(ValueFormatTest, UnEscapeStringUndoesTextEscaping) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"a\\,b\\;c\\\\d\\ne%x25", u"a,b;c\\d\ne%"},
      {u"C:\\\\new", u"C:\\new"},  // an escaped backslash before n stays a backslash
      {u"\\\\\\,", u"\\,"},
      {u"50% off", u"50% off"},
      {u"\\:\\x%x2", u"\\:\\x%x2"},
      {u"trailing\\", u"trailing\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::visible(c.text));
    EXPECT_EQ(SiValueFormat::UnEscapeString(c.text), c.expected);
  }
  // The line break in these samples is a plain LF. A CR or CR LF is escaped to the same \n and
  // would come back as LF, so it could not pass this comparison.
  for (const char16_t* text : {u"a\\nb", u"\\\\n", u"%x25%x", u"50%, \\; done\n", u"\\"}) {
    EXPECT_EQ(SiValueFormat::UnEscapeString(SiValueFormat::EscapeValueText(text, SiEscaping::Text)), text);
  }
}

// What the Text form makes reads back through the content-line parser as the text itself.
TEST(ValueFormatTest, EscapedTextReadsBackThroughTheParser) {
  // Samples that a reader could easily take for escapes. The last but one is a literal backslash
  // with n and N: its backslashes go out doubled, so the parser gives back the letters and no line
  // breaks.
  for (const char16_t* text : {u"50% off", u"%x41 is not A", u"100%", u"a,b;c\\d\ne", u"%X%x%", u"\\n\\N",
                               u"x:y \"z\""}) {
    SCOPED_TRACE(testing::visible(text));
    const std::string line = "SUMMARY:" + toUtf8(SiValueFormat::EscapeValueText(text, SiEscaping::Text)) + "\r\nX:y\r\n";
    EXPECT_EQ(parseAll(line).front(), testing::render(SiContentLine{u"SUMMARY", text, {}}));
  }
}

// Weeks are used when the seconds divide evenly by 604800, as 1209600 does into P2W; one hour more
// than a week turns into P7DT1H. Zero has no unit to write and leaves the bare P. INT32_MIN checks
// that the sign is split off without overflow, since its magnitude 2147483648 does not fit a
// signed 32-bit integer; it ends in 8 seconds where INT32_MAX ends in 7.
TEST(ValueFormatTest, SecondsToDuration) {
  struct Case {
    std::int32_t seconds;
    const char* expected;
  } cases[] = {
      {0, "P"},
      {900, "PT15M"},
      {-900, "-PT15M"},
      {86400, "P1D"},
      {604800, "P1W"},
      {1209600, "P2W"},
      {691200, "P8D"},  // weeks are never combined with other units
      {694800, "P8DT1H"},
      {608400, "P7DT1H"},
      {90000, "P1DT1H"},
      {3661, "PT1H1M1S"},
      {59, "PT59S"},
      {-604800, "-P1W"},
      {INT32_MAX, "P24855DT3H14M7S"},
      {INT32_MIN, "-P24855DT3H14M8S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(SiValueFormat::SecondsToDuration(c.seconds), c.expected);
  }
}

// Every duration text reads back through the value converter as the seconds written.
TEST(ValueFormatTest, DurationsReadBackAsWritten) {
  std::vector<std::int32_t> values{0, 1, -1, 59, 60, 3599, 3600, 86399, 86400, 604799, 604800, 604801,
                                   691200, 1209600, 1209601, -691200, INT32_MAX, INT32_MIN};
  std::mt19937 random(7);
  // Turning the unsigned 32-bit draws into signed values spreads them over both signs and the full
  // range.
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::int32_t>(random()));
  for (std::int32_t seconds : values) {
    SCOPED_TRACE(seconds);
    const std::string text = SiValueFormat::SecondsToDuration(seconds);
    SiValueConverter converter;
    converter.initConverter(fromUtf8(text), SiValueType::Duration);
    // getDuration is asked directly because zero is written as "P", which convertValue reports as
    // malformed while this reader returns 0.
    EXPECT_EQ(converter.getDuration(), seconds) << text;
  }
}

// Seconds are cut, not rounded: 5430 is 1:30:30 and gives +0130. The sign comes from the whole
// number, so -59 is -0000. Hours keep their last two digits: INT32_MIN is 596523 hours and 14
// minutes, which leaves -2314.
TEST(ValueFormatTest, UTCOffset) {
  struct Case {
    std::int32_t seconds;
    const char16_t* expected;
  } cases[] = {
      {3600, u"+0100"}, {-18000, u"-0500"}, {0, u"+0000"}, {5430, u"+0130"},
      {-59, u"-0000"},  {50400, u"+1400"},  {INT32_MIN, u"-2314"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(SiValueFormat::UTCOffset(c.seconds), c.expected);
  }
}

// A read tree goes to the writer as it stands: each value escaped by its type so that the
// parser reads the same text back, parameters made writable.
TEST_F(WriterTest, ReadTreesAreEscapedByTheirValueTypes) {
  // The event's grammar supplies the type behind each form, and a VALUE parameter can change it:
  // DTSTART with VALUE=TEXT has its comma escaped, which a list of dates such as EXDATE does not.
  struct Case {
    const char* name;
    SiiCalendarProperty node;
    std::string expected;
  } cases[] = {
      {"TEXT: backslash, comma, semicolon, line break, %x", leaf(u"SUMMARY", u"a\\b, c; d\ne %x41 %x25"),
       "SUMMARY:a\\\\b\\, c\\; d\\ne %x41 %x25x25"},
      {"CAL-ADDRESS takes no backslash escapes", leaf(u"ORGANIZER", u"mailto:a\\,b;c"), "ORGANIZER:mailto:a\\,b;c"},
      {"URI neither", leaf(u"ATTACH", u"file:\\\\srv\\n,x"), "ATTACH:file:\\\\srv\\n,x"},
      {"a list of texts keeps its commas", leaf(u"CATEGORIES", u"a;b,c\\d"), "CATEGORIES:a\\;b,c\\\\d"},
      {"RECUR keeps its own separators", leaf(u"RRULE", u"FREQ=WEEKLY;BYDAY=MO,TU"), "RRULE:FREQ=WEEKLY;BYDAY=MO,TU"},
      {"a list keeps its commas, a backslash is doubled", leaf(u"EXDATE", u"20000101,2000\\0102"),
       "EXDATE:20000101,2000\\\\0102"},
      {"VALUE selects the type", leaf(u"DTSTART", u"2000,1", {{u"VALUE", {u"TEXT"}}}), "DTSTART;VALUE=TEXT:2000\\,1"},
      {"parameters lose what they cannot carry, a backslash goes inside quotes",
       leaf(u"SUMMARY", u"x", {{u"X-A:B\\", {u"C:\\D", u"%x41%x22", u"e\\n"}}}),
       "SUMMARY;X-AB=\"C:\\D\",%x41%x25x22,\"e\\n\":x"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiPropertySequence tree{component(u"VCALENDAR", {component(u"VEVENT", {c.node})})};
    const std::string written = writeTree(tree);
    EXPECT_EQ(written, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n" + c.expected + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // What was written reads back as the tree's own text.
    const SiPropertySequence back = testing::readTree(written);
    const SiiCalendarProperty& node = back[0].children()->vector()[0].children()->vector()[0];
    EXPECT_EQ(node.ValueText, c.node.ValueText);
  }
}

// A leaf without text has its typed value formatted, as the export has always written them.
TEST_F(WriterTest, TypedValuesWithoutTextAreFormatted) {
  // Leaves ValueText empty, since that is what makes the writer turn to Value.
  auto typed = [](std::u16string name, Any value, std::vector<SiParameter> parameters = {}) {
    SiiCalendarProperty node = leaf(std::move(name), u"", std::move(parameters));
    node.Value = std::move(value);
    return node;
  };
  const DateTime noon(Date(31, 12, 2000), Time(12, 0, 0));
  SiRecurrence weekly;
  // The frequency is a number: 2 is written as WEEKLY, and the 4 further down as YEARLY.
  weekly.Freq = 2;
  // The two BYDAY lists run in parallel, one index making one entry, so they have to be of equal
  // length. Weekdays count from 1 for Monday to 7 for Sunday, and an ordinal of 0 is left out: 0
  // with 1 and 0 with 3 give MO,WE, while -1 with 7 in the yearly rule gives -1SU.
  weekly.ByDayOrdinal = SiRecurrence::List{0, 0};
  weekly.ByDayWeekday = SiRecurrence::List{1, 3};
  weekly.Interval = 2;
  weekly.HasUntil = true;
  weekly.Until = DateTime(Date(1, 2, 2001), Time(22, 59, 59));
  // The kind decides the form of UNTIL. Utc writes date, time and Z; Date, as in the yearly rule,
  // writes the eight digits of the date.
  weekly.UntilKind = SiTimeKind::Utc;
  SiRecurrence yearly;
  yearly.Freq = 4;
  yearly.ByMonth = SiRecurrence::List{3};
  yearly.ByDayOrdinal = SiRecurrence::List{-1};
  yearly.ByDayWeekday = SiRecurrence::List{7};
  yearly.HasUntil = true;
  yearly.Until = DateTime(Date(1, 2, 2001), Time());
  yearly.UntilKind = SiTimeKind::Date;
  yearly.Count = 4;
  yearly.ByMonthDay = SiRecurrence::List{1, -1};
  yearly.Wkst = 1;
  struct Case {
    const char* name;
    SiiCalendarProperty node;
    std::string expected;
  } cases[] = {
      {"UTC", typed(u"DTSTART", Any::make(SiTimeValue{noon, SiTimeKind::Utc, {}})), "DTSTART:20001231T120000Z"},
      {"zoned: the zone is the parameter's", typed(u"DTSTART", Any::make(SiTimeValue{noon, SiTimeKind::Zoned, u"X"}),
                                                   {{u"TZID", {u"Europe/Berlin"}}}),
       "DTSTART;TZID=Europe/Berlin:20001231T120000"},
      {"floating", typed(u"DTSTART", Any::make(SiTimeValue{noon, SiTimeKind::Floating, {}})), "DTSTART:20001231T120000"},
      {"date", typed(u"DTSTART", Any::make(SiTimeValue{noon, SiTimeKind::Date, {}}), {{u"VALUE", {u"DATE"}}}),
       "DTSTART;VALUE=DATE:20001231"},
      {"a list of times", typed(u"EXDATE", Any(Sequence<SiTimeValue>{{noon, SiTimeKind::Utc, {}}, {noon, SiTimeKind::Floating, {}}})),
       "EXDATE:20001231T120000Z,20001231T120000"},
      {"a weekly rule", typed(u"RRULE", Any::make(weekly)), "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;UNTIL=20010201T225959Z"},
      {"a yearly rule with every part it has", typed(u"RRULE", Any::make(yearly)),
       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;UNTIL=20010201;COUNT=4;BYMONTHDAY=1,-1;WKST=MO"},
      {"duration", typed(u"DURATION", Any(std::int32_t{-900})), "DURATION:-PT15M"},
      {"integer", typed(u"PRIORITY", Any(std::int32_t{5})), "PRIORITY:5"},
      {"boolean", typed(u"X-DAYEVENT", Any(true)), "X-DAYEVENT:TRUE"},
      {"text as it stands", typed(u"SUMMARY", Any(std::u16string(u"a,b"))), "SUMMARY:a,b"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiPropertySequence tree{component(u"VCALENDAR", {component(u"VEVENT", {c.node})})};
    // Unfolded before comparing because the yearly rule makes a line of 85 octets, which the
    // writer folds.
    EXPECT_EQ(unfold(writeTree(tree)),
              "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n" + c.expected + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  }
  // The Any holds a 32-bit integer just as for DURATION and PRIORITY, so the form has to come from
  // the property's type: 5400 seconds become +0130. The property needs its own nesting of
  // VTIMEZONE and STANDARD, where the grammar names it.
  SiiCalendarProperty offset = typed(u"TZOFFSETFROM", Any(std::int32_t{5400}));
  const SiPropertySequence zone{component(
      u"VCALENDAR", {component(u"VTIMEZONE", {component(u"STANDARD", {offset})})})};
  EXPECT_NE(writeTree(zone).find("TZOFFSETFROM:+0130\r\n"), std::string::npos);
}

// What the writer formats reads back as the typed value it came from.
TEST_F(WriterTest, FormattedRulesReadBackAsTheirRule) {
  // The comparison is between texts, so each sample has to be spelled the way FormatRecur spells
  // it, order of parts included. The daily rule shows that an UNTIL without a time stays a plain
  // date.
  for (const char16_t* text : {u"FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;UNTIL=20010201T225959Z",
                               u"FREQ=MONTHLY;BYDAY=2TU;COUNT=3", u"FREQ=DAILY;UNTIL=20010201",
                               u"FREQ=YEARLY;BYMONTH=1,2;BYMINUTE=30;BYHOUR=9;BYSETPOS=-1;WKST=SU"}) {
    SCOPED_TRACE(toUtf8(text));
    SiValueConverter converter;
    converter.initConverter(text, SiValueType::Recur);
    const SiRecurrence rule = converter.getRecur();
    EXPECT_EQ(SiValueFormat::FormatRecur(rule), text);
  }
}

TEST(DateTimeFormTest, DatesAndTimes) {
  // The fourth argument of Time, a fraction of the second, has no place in the text and is
  // dropped.
  EXPECT_EQ(SiDateTime::DateTime2String(DateTime(Date(1, 1, 2000), Time(9, 5, 7, 99))), "20000101T090507");
  // Years below 1000 are padded with zeros, so the date keeps its eight digits.
  EXPECT_EQ(SiDateTime::Date2String(Date(31, 12, 999)), "09991231");
  EXPECT_EQ(SiDateTime::Date2String(Date(5, 3, 12345)), "23450305");  // cut to the last four digits
  EXPECT_EQ(SiDateTime::Date2String(Date(0, 0, 0)), "00000000");
  EXPECT_EQ(SiDateTime::Time2String(Time(23, 59, 59)), "235959");
  // An hour of three digits keeps its last two, 123 becoming 23, so the text stays six characters
  // wide.
  EXPECT_EQ(SiDateTime::Time2String(Time(123, 4, 5)), "230405");
}

}  // namespace
}  // namespace si
