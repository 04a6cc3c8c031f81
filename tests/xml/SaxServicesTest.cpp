// The runtime's SAX parser and writer services: events, escaping, and hostile documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "XmlSupport.h"
#include "xml/AttributeListImpl.h"

namespace si {
namespace {

using testing::saxServiceManager;

// Records the events of a parse as short lines: "<name a=v>", "</name>", "t:text".
class Recorder final : public ImplHelper<XExtendedDocumentHandler> {
 public:
  void startDocument() override { events.push_back("start"); }
  void endDocument() override { events.push_back("end"); }
  // Values arrive with references already resolved, so x="1 &amp; 2" is recorded as " x=1 & 2", in
  // the order of the list.
  void startElement(const std::u16string& name, const Reference<XAttributeList>& a) override {
    std::string e = "<" + toUtf8(name);
    for (std::int32_t i = 0; i < a->getLength(); ++i) {
      e += " " + toUtf8(a->getNameByIndex(i)) + "=" + toUtf8(a->getValueByIndex(i));
    }
    // The same list read in place must say the same.
    if (const auto inPlace = Reference<XAttributeListInPlace>::query(a)) {
      // Counted because a list without the in-place interface skips this comparison silently; a
      // test reads the count to be sure that it ran.
      ++viewed;
      // Indexes just outside the list, the length itself and -1, must give an empty view instead
      // of throwing.
      bool same = inPlace->getLength() == a->getLength() && inPlace->getNameViewByIndex(a->getLength()).empty() &&
                  inPlace->getValueViewByIndex(-1).empty();
      for (std::int32_t i = 0; i < a->getLength(); ++i) {
        same = same && inPlace->getNameViewByIndex(i) == a->getNameByIndex(i) &&
               inPlace->getValueViewByIndex(i) == a->getValueByIndex(i);
      }
      // A difference is put into the event's own text, so it surfaces in the tests that compare
      // events without an assertion here.
      if (!same) e += " (views differ)";
    }
    events.push_back(e + ">");
    // Thrown after the push, so the element that failed is the last event on record.
    if (throwAt == name) throw IllegalArgumentException(u"listener failed");
  }
  void endElement(const std::u16string& name) override { events.push_back("</" + toUtf8(name) + ">"); }
  // One entry per call: a text delivered in two calls shows up as two "t:" events and fails the
  // comparison.
  void characters(const std::u16string& text) override { events.push_back("t:" + toUtf8(text)); }
  void ignorableWhitespace(const std::u16string&) override {}
  void processingInstruction(const std::u16string& t, const std::u16string& d) override {
    events.push_back("pi:" + toUtf8(t) + " " + toUtf8(d));
  }
  void setDocumentLocator(const Reference<XLocator>&) override {}
  void startCDATA() override {}
  void endCDATA() override {}
  void comment(const std::u16string& text) override { events.push_back("c:" + toUtf8(text)); }
  void allowLineBreak() override {}
  void unknown(const std::u16string&) override {}

  std::vector<std::string> events;
  // Name of the element at which startElement throws; left unset it matches none, as an XML name
  // has at least one character.
  std::u16string throwAt;
  int viewed = 0;  // attribute lists that offered reading in place
};

// A caller that expects an exception passes its own recorder: the return value is lost when
// parseStream throws, while the events up to that point stay readable in the recorder.
std::vector<std::string> parse(const std::string& xml, Reference<Recorder> recorder = make<Recorder>()) {
  Reference<XParser> parser = createSaxParser();
  parser->setDocumentHandler(Reference<XDocumentHandler>(recorder.get()));
  InputSource source;
  source.aInputStream = createMemoryInputStream(xml);
  parser->parseStream(source);
  return recorder->events;
}

// The message of the SAXParseException that parsing `xml` raises ("" when none).
std::string refusal(const std::string& xml) {
  // SAXParseException is the one type turned into a result; anything else, such as an IOException,
  // leaves the helper and fails the calling test.
  try {
    parse(xml);
  } catch (const SAXParseException& e) {
    return toUtf8(e.Message);
  }
  return "";
}

TEST(SaxParser, DeliversElementsAttributesTextAndCommentsInOrder) {
  const auto events = parse(
      "<?xml version=\"1.0\"?><!-- hi --><a x=\"1 &amp; 2\"><b>t&lt;1&#x263A;</b><?pi data?>"
      "<c/><![CDATA[<raw>]]></a>");
  // The XML declaration gives no event, the comment keeps its blanks, &lt; and &#x263A; join the
  // text around them, <c/> gives a start and an end, and the CDATA section arrives as ordinary
  // text.
  const std::vector<std::string> expected = {"start", "c: hi ", "<a x=1 & 2>", "<b>", "t:t<1\xE2\x98\xBA", "</b>",
                                             "pi:pi data", "<c>", "</c>", "t:<raw>", "</a>", "end"};
  EXPECT_EQ(events, expected);
}

// Names and values converted from UTF-8 whatever their length (short ones go through a buffer
// on the stack), attribute lists read in place, and a text that the XML library hands on in
// pieces (at line ends and references) still comes in one call, CR LF read as LF.
TEST(SaxParser, AttributesInPlaceAndTextInOnePiece) {
  // The 100 letters are the long case beside the short values of a and c. U+1F600 in c lies
  // outside the BMP, so it must pass through UTF-16 as a surrogate pair and come back as the four
  // bytes F0 9F 98 80.
  const std::string longValue(100, 'v');
  const std::string xml = "<r\xC3\xA9 a=\"\xCE\xA3\xCF\x85\" b=\"" + longValue +
                          "\" c=\"x&lt;&#x1F600;y\">l1\nl2\r\n l3 &amp; &#x20AC;&lt;" + longValue +
                          "\xE2\x98\xBA</r\xC3\xA9>";
  auto recorder = make<Recorder>();
  const auto events = parse(xml, recorder);
  const std::vector<std::string> expected = {
      "start", "<r\xC3\xA9 a=\xCE\xA3\xCF\x85 b=" + longValue + " c=x<\xF0\x9F\x98\x80y>",
      "t:l1\nl2\n l3 & \xE2\x82\xAC<" + longValue + "\xE2\x98\xBA", "</r\xC3\xA9>", "end"};
  EXPECT_EQ(events, expected);
  // The document has one element, so one list; 0 would mean that the in-place comparison in
  // Recorder::startElement never ran.
  EXPECT_EQ(recorder->viewed, 1);
}

TEST(SaxParser, MalformedXmlRaisesParseExceptionWithPosition) {
  Reference<XParser> parser = createSaxParser();
  parser->setDocumentHandler(Reference<XDocumentHandler>(make<Recorder>().get()));
  InputSource source;
  source.aInputStream = createMemoryInputStream("<a>\n<b></a>");
  try {
    parser->parseStream(source);
    FAIL() << "no exception";
  } catch (const SAXParseException& e) {
    EXPECT_EQ(e.LineNumber, 2);
    EXPECT_NE(toUtf8(e.Message).find("line 2"), std::string::npos) << toUtf8(e.Message);
  }
}

// The handler's exception must reach the caller of parseStream with its own type, not wrapped as a
// parse error. The recorder throws at <b>, after noting it, so neither </b> nor <c> may follow.
TEST(SaxParser, HandlerExceptionPassesThroughUnchanged) {
  auto recorder = make<Recorder>();
  recorder->throwAt = u"b";
  EXPECT_THROW(parse("<a><b/><c/></a>", recorder), IllegalArgumentException);
  EXPECT_EQ(recorder->events.back(), "<b>");  // nothing after the failing call
}

TEST(SaxParser, InputStreamErrorIsAnIOException) {
  class Failing final : public ImplHelper<XInputStream> {
   public:
    std::int32_t readBytes(Sequence<std::int8_t>&, std::int32_t) override { throw IOException(u"disk gone"); }
    // Forwards to readBytes, so the parser meets the IOException whichever of the two read calls
    // it uses.
    std::int32_t readSomeBytes(Sequence<std::int8_t>& d, std::int32_t n) override { return readBytes(d, n); }
    void skipBytes(std::int32_t) override {}
    std::int32_t available() override { return 0; }
    void closeInput() override {}
  };
  Reference<XParser> parser = createSaxParser();
  InputSource source;
  // No document handler is set: the first read fails before there is anything to deliver.
  source.aInputStream = Reference<XInputStream>(make<Failing>().get());
  EXPECT_THROW(parser->parseStream(source), IOException);
}

// Hostile documents: nothing is read but the document's own bytes, and expansion is bounded.
TEST(SaxParser, ExternalEntityNamingALocalFileIsRefused) {
  const std::string secret = ::testing::TempDir() + "/sax-secret.txt";
  // The file really exists and holds a marker, so content that got into the parse would show in
  // the events. The temporary stream closes at the end of this statement, which puts the marker on
  // disk before the parse starts.
  std::ofstream(secret) << "SECRET-CONTENT";
  const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret +
                          "\">]><a>&x;</a>";
  auto recorder = make<Recorder>();
  std::string message;
  try {
    // Caught here instead of through refusal(), because the recorder's events are needed as well
    // as the message.
    parse(xml, recorder);
  } catch (const SAXParseException& e) {
    message = toUtf8(e.Message);
  }
  EXPECT_NE(message.find("external entity"), std::string::npos) << message;
  for (const auto& e : recorder->events) EXPECT_EQ(e.find("SECRET"), std::string::npos);
}

TEST(SaxParser, ExternalParameterEntityAndExternalSubsetAreNotFetched) {
  // The external subset and the parameter entity would name files; neither is read, and a
  // document that only names an external DTD (as our own export does) still parses.
  EXPECT_NE(refusal("<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><a/>"), "");
  // The DOCTYPE itself leaves no event, so the list is the same as for the bare element.
  const auto events = parse("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>ok</a>");
  EXPECT_EQ(events, (std::vector<std::string>{"start", "<a>", "t:ok", "</a>", "end"}));
  const auto web = parse("<!DOCTYPE a PUBLIC \"-//X//EN\"\n\"http://127.0.0.1:9/none.dtd\"><a/>");
  // The four events are start, <a>, </a> and end.
  EXPECT_EQ(web.size(), 4u);
}

TEST(SaxParser, BillionLaughsIsRefusedQuickly) {
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    xml += "<!ENTITY lol" + std::to_string(i) + " \"";
    // lol1 holds ten references to lol, and each later entity ten to the one before it. &lol9;
    // therefore stands for 10^9 copies of three letters, about 3 GB, out of a document of well
    // under 1 KB.
    for (int k = 0; k < 10; ++k) xml += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    xml += "\">";
  }
  xml += "]><lolz>&lol9;</lolz>";
  const auto start = std::chrono::steady_clock::now();
  const std::string message = refusal(xml);
  // The word ties the refusal to the limit on expansion, not to some other error in the document.
  EXPECT_NE(message.find("amplification"), std::string::npos) << message;
  // A generous ceiling for slow machines; full expansion is what it is meant to tell apart. The
  // steady clock is not moved by changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SaxParser, SmallInternalEntitiesStillExpand) {
  const auto events = parse("<!DOCTYPE a [<!ENTITY co \"Korvex\">]><a>&co; &co;</a>");
  // Index 2 follows "start" and "<a>". Both expansions and the blank between them have to come in
  // a single characters call.
  EXPECT_EQ(events[2], "t:Korvex Korvex");
}

TEST(SaxParser, ElementDepthIsBounded) {
  std::string xml;
  // The <= opens kMaxXmlElementDepth + 1 elements, one more than the bound. None is closed, so the
  // document is malformed as well, and the text of the message is what shows that the depth ended
  // the parse.
  for (std::uint32_t i = 0; i <= kMaxXmlElementDepth; ++i) xml += "<a>";
  EXPECT_NE(refusal(xml).find("elements open at once"), std::string::npos);
}

// What a parse hands on of long tokens: sizes and the ends of names and values, not copies.
class Sizes final : public ImplHelper<XExtendedDocumentHandler> {
 public:
  void startDocument() override {}
  void endDocument() override { ended = true; }
  void startElement(const std::u16string& name, const Reference<XAttributeList>& a) override {
    nameSize = std::max(nameSize, name.size());
    attributes = a->getLength();
    // Without this return the index attributes - 1 below would be -1.
    if (attributes == 0) return;
    lastName = toUtf8(a->getNameByIndex(attributes - 1));
    const std::u16string value = a->getValueByIndex(0);
    valueSize = value.size();
    // The first attribute's value must not be empty: size() - 1 would wrap round and substr would
    // throw std::out_of_range.
    valueEnds = toUtf8(value.substr(0, 1)) + toUtf8(value.substr(value.size() - 1));
    if (const auto inPlace = Reference<XAttributeListInPlace>::query(a)) {
      inPlaceCount = inPlace->getLength();
      inPlaceLast = toUtf8(std::u16string(inPlace->getValueViewByIndex(inPlaceCount - 1)));
    }
  }
  void endElement(const std::u16string&) override {}
  // Summed, since long character data may arrive in several calls; the comment and processing
  // instruction sizes are those of the last one seen.
  void characters(const std::u16string& text) override { textSize += text.size(); }
  void ignorableWhitespace(const std::u16string&) override {}
  void processingInstruction(const std::u16string&, const std::u16string& d) override { piSize = d.size(); }
  void setDocumentLocator(const Reference<XLocator>&) override {}
  void startCDATA() override {}
  void endCDATA() override {}
  void comment(const std::u16string& text) override { commentSize = text.size(); }
  void allowLineBreak() override {}
  void unknown(const std::u16string&) override {}

  // Tells a document read to its end from one given up on the way.
  bool ended = false;
  std::int32_t attributes = 0, inPlaceCount = 0;
  std::size_t nameSize = 0, valueSize = 0, commentSize = 0, piSize = 0, textSize = 0;
  std::string lastName, valueEnds, inPlaceLast;
};

// Parses `xml` with `limits`; the message of its SAXParseException, "" when it parsed.
std::string parseSizes(const std::string& xml, Sizes& sizes, const SaxParserLimits& limits = {}) {
  Reference<XParser> parser = createSaxParser(limits);
  parser->setDocumentHandler(Reference<XDocumentHandler>(&sizes));
  InputSource source;
  source.aInputStream = createMemoryInputStream(xml);
  try {
    parser->parseStream(source);
  } catch (const SAXParseException& e) {
    return toUtf8(e.Message);
  }
  return "";
}

// Long tokens within the bound come whole (an attribute value of 20 MiB, a comment, a
// processing instruction), and a start tag of 40 000 attributes hands on every one of them.
// The time of such a parse is linear in the token's length (bench_xml measures it).
TEST(SaxParser, LongTokensAndManyAttributesComeWhole) {
  constexpr std::size_t kLong = std::size_t{20} << 20;
  {
    auto sizes = make<Sizes>();
    // &lt; becomes one character, so 1 + (kLong - 2) + 1 for the closing > gives exactly kLong,
    // and the value's two ends are "<" and ">". A value cut at either end would show in valueEnds.
    ASSERT_EQ(parseSizes("<a v=\"&lt;" + std::string(kLong - 2, 'x') + ">\"/>", *sizes), "");
    EXPECT_TRUE(sizes->ended);
    EXPECT_EQ(sizes->attributes, 1);
    EXPECT_EQ(sizes->valueSize, kLong);
    EXPECT_EQ(sizes->valueEnds, "<>");
  }
  {
    auto sizes = make<Sizes>();
    // Three runs of 20 MiB in one document. The blank after the target p separates it from the
    // data and is not counted in piSize.
    ASSERT_EQ(parseSizes("<a><!--" + std::string(kLong, 'c') + "--><?p " + std::string(kLong, 'p') + "?>" +
                             std::string(kLong, 't') + "</a>",
                         *sizes),
              "");
    EXPECT_EQ(sizes->commentSize, kLong);
    EXPECT_EQ(sizes->piSize, kLong);
    EXPECT_EQ(sizes->textSize, kLong);
  }
  {
    constexpr std::int32_t kMany = 40000;
    std::string xml = "<a";
    // Builds n0="0" to n39999="39999". Name and value carry the index, so the last entry shows
    // that the order was kept and that no attribute was lost.
    for (std::int32_t i = 0; i < kMany; ++i) xml += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    xml += "/>";
    auto sizes = make<Sizes>();
    ASSERT_EQ(parseSizes(xml, *sizes), "");
    EXPECT_EQ(sizes->attributes, kMany);
    EXPECT_EQ(sizes->lastName, "n39999");
    EXPECT_EQ(sizes->inPlaceCount, kMany);
    EXPECT_EQ(sizes->inPlaceLast, "39999");
  }
}

// A token longer than the parser's bound ends the parse with a message that names the bound
// and where the token starts; character data is not a token (it comes in pieces) and passes.
TEST(SaxParser, TokenLengthIsBounded) {
  SaxParserLimits limits;
  limits.maxTokenBytes = std::size_t{1} << 20;
  // One byte over the bound, 1048577, so the run alone is too long before its markup is counted.
  const std::string over(limits.maxTokenBytes + 1, 'x');
  struct Case {
    const char* what;
    std::string xml;
  };
  const Case cases[] = {
      {"attribute value", "<r>\n<a v=\"" + over + "\"/></r>"},
      {"element name", "<r>\n<a" + over + "/></r>"},
      {"comment", "<r>\n<!--" + over + "--></r>"},
      {"processing instruction", "<r>\n<?p " + over + "?></r>"},
      {"unfinished attribute value", "<r>\n<a v=\"" + over},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sizes = make<Sizes>();
    const std::string message = parseSizes(c.xml, *sizes, limits);
    EXPECT_NE(message.find("longer than 1048576 bytes"), std::string::npos) << message;
    EXPECT_NE(message.find("line 2, column 1"), std::string::npos) << message;
    EXPECT_FALSE(sizes->ended);
  }
  auto sizes = make<Sizes>();
  // 2 * 1048577 bytes of text, twice the bound, pass because the limit applies to tokens of
  // markup.
  EXPECT_EQ(parseSizes("<r>" + over + over + "</r>", *sizes, limits), "");
  EXPECT_EQ(sizes->textSize, 2 * over.size());
  // Just within the bound: a tag of exactly maxTokenBytes bytes.
  auto fits = make<Sizes>();
  // The markup counts towards the token: <a v=" is 6 bytes and "/> is 3, so 9 are taken off to
  // make the tag exactly 1048576 bytes long.
  EXPECT_EQ(parseSizes("<a v=\"" + std::string(limits.maxTokenBytes - 9, 'x') + "\"/>", *fits, limits), "");
  EXPECT_EQ(fits->valueSize, limits.maxTokenBytes - 9);
}

TEST(SaxServices, RegisteredWithTheServiceManager) {
  auto sm = saxServiceManager();
  EXPECT_TRUE(Reference<XParser>::query(sm->createInstance(kSaxParserService)));
  auto writer = sm->createInstance(kSaxWriterService);
  // Disposed after both services were created; the writer obtained before must still answer the
  // queries that follow.
  Reference<XComponent>::query(sm)->dispose();
  EXPECT_TRUE(Reference<XExtendedDocumentHandler>::query(writer));
  EXPECT_TRUE(Reference<XActiveDataSource>::query(writer));
}

// ---- writer ----

struct Written {
  Reference<XExtendedDocumentHandler> handler = createSaxWriter();
  Reference<XOutputStream> out = createMemoryOutputStream();
  // The members are initialised before this body runs, so both exist here. The stream has to be
  // set before the first event is written.
  Written() { Reference<XActiveDataSource>::query(handler)->setOutputStream(out); }
  std::string bytes() const { return memoryStreamBytes(out); }
};

// Builds the list the writer's startElement takes, with the type CDATA throughout; the returned
// reference keeps the list alive once the local one is gone.
Reference<XAttributeList> attributes(std::vector<std::pair<std::u16string, std::u16string>> list) {
  auto a = make<AttributeListImpl>();
  for (auto& [n, v] : list) a->addAttribute(n, u"CDATA", v);
  return Reference<XAttributeList>(a.get());
}

TEST(SaxWriter, EscapesTextAndAttributesAndAddsNoWhitespaceInsideText) {
  Written w;
  w.handler->startDocument();
  w.handler->startElement(u"ical", attributes({{u"prodid", u"-//\"Q\" & <Co>//EN"}, {u"x", u"a\tb\nc"}}));
  w.handler->startElement(u"summary", attributes({}));
  w.handler->characters(u"a & b < c > d \"q\" \r end");
  w.handler->endElement(u"summary");
  w.handler->startElement(u"empty", attributes({}));
  w.handler->endElement(u"empty");
  w.handler->endElement(u"ical");
  w.handler->endDocument();
  // Quotes are escaped in attributes but not in text, and > in text but not in attributes. Tab and
  // line feed in an attribute become references because a parser would read them as blanks; the
  // carriage return in text does because it would be read as a line feed. Indentation is one blank
  // per level, and an element without content closes itself.
  EXPECT_EQ(w.bytes(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ical prodid=\"-//&quot;Q&quot; &amp; &lt;Co>//EN\" x=\"a&#9;b&#10;c\">\n"
            " <summary>a &amp; b &lt; c &gt; d \"q\" &#13; end</summary>\n"
            " <empty/>\n"
            "</ical>\n");
}

TEST(SaxWriter, RefusesWhatWouldNotBeWellFormed) {
  struct Case {
    const char* name;
    std::function<void(XExtendedDocumentHandler&)> act;
  };
  // Each action ends with the call that has to be refused, after whatever steps lead up to it.
  const std::vector<Case> cases = {
      {"name with blank", [](auto& h) { h.startElement(u"not used", attributes({})); }},
      {"attribute with blank", [](auto& h) { h.startElement(u"a", attributes({{u"not used", u"v"}})); }},
      {"duplicate attribute", [](auto& h) { h.startElement(u"a", attributes({{u"t", u"1"}, {u"t", u"2"}})); }},
      {"mismatched end", [](auto& h) {
         h.startElement(u"a", attributes({}));
         h.endElement(u"b");
       }},
      {"text outside", [](auto& h) { h.characters(u"x"); }},
      {"open at end", [](auto& h) {
         h.startElement(u"a", attributes({}));
         h.endDocument();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh writer for each case, so that a refused call leaves no state behind for the next.
    Written w;
    w.handler->startDocument();
    EXPECT_THROW(c.act(*w.handler), SAXException);
  }
}

// Random texts (markup characters, controls, surrogates, non-BMP) written by the writer parse
// back as the same text, with only what XML cannot carry replaced.
TEST(SaxWriter, EveryTextReadsBack) {
  // The fixed seed gives the same 300 texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The last three units are surrogates picked singly, so rounds yield lone halves as well as
  // pairs: D83D with DE00 or with DC00. With ] and > the forbidden sequence ]]> can also turn up
  // in the text.
  const std::u16string alphabet = u"a &<>\"'\t\n\r]\x01\xE9\x263A\xD83D\xDE00\xDC00";
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const int length = static_cast<int>(random() % 20);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    Written w;
    w.handler->startDocument();
    w.handler->startElement(u"a", attributes({{u"v", text}}));
    w.handler->characters(text);
    w.handler->endElement(u"a");
    // XML allows neither "--" inside a comment nor "-" at its end, so the writer has to change
    // this text for the document to parse at all. What it becomes is not compared.
    w.handler->comment(u"--x-");
    w.handler->endDocument();
    auto recorder = make<Recorder>();
    ASSERT_NO_THROW(parse(w.bytes(), recorder)) << w.bytes();
    // What XML cannot carry: controls, lone surrogates (a pair stays a pair).
    std::u16string expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (pair) {
        expected += c;
        // Steps over the low half, which the next round would otherwise take for a lone surrogate.
        // For D83D DE00 DC00 the pair stays and the final DC00 becomes U+FFFD.
        expected += text[++i];
      } else if (c == 0x01 || (c >= 0xD800 && c <= 0xDFFF)) {
        expected += u'\uFFFD';
      } else {
        // Tab, line feed and carriage return are expected unchanged, in the attribute as well as
        // in the text.
        expected += c;
      }
    }
    const std::string want = toUtf8(expected);
    ASSERT_GE(recorder->events.size(), 3u);
    EXPECT_EQ(recorder->events[1], "<a v=" + want + ">");
    // A text of length 0 gives no characters event; index 2 is then the end tag.
    if (!want.empty()) {
      EXPECT_EQ(recorder->events[2], "t:" + want);
    }
  }
}

}  // namespace
}  // namespace si
