// Text values from real calendars and from the host, each judged against libical's reading of
// the same text: what the export writes is what libical (and our own reader) reads back, and
// what the import stores from a file is what libical reads from it.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <memory>
#include <string>
#include <vector>

#include "ExportSupport.h"
#include "ImportSupport.h"

namespace si::test {
namespace {

struct IcalDeleter {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using IcalPointer = std::unique_ptr<icalcomponent, IcalDeleter>;

// The first VEVENT or VTODO libical reads from `text`, or null.
icalcomponent* firstItem(icalcomponent* calendar) {
  if (calendar == nullptr) return nullptr;
  for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
    if (icalcomponent* item = icalcomponent_get_first_component(calendar, kind)) return item;
  }
  return nullptr;
}

// The value of every `name` property of the first event or task, as libical reads it: a text
// unescaped, a URI or an address as it stands; and the CN parameter where there is one
// (" CN=" and its value).
std::vector<std::string> libicalValues(const std::string& text, const char* name) {
  IcalPointer calendar(icalparser_parse_string(text.c_str()));
  std::vector<std::string> out;
  icalcomponent* item = firstItem(calendar.get());
  if (item == nullptr) return {"ERROR no event or task"};
  const icalproperty_kind kind = icalproperty_string_to_kind(name);
  for (icalproperty* p = icalcomponent_get_first_property(item, kind); p != nullptr;
       p = icalcomponent_get_next_property(item, kind)) {
    const icalvalue* value = icalproperty_get_value(p);
    std::string shown;
    switch (value != nullptr ? icalvalue_isa(value) : ICAL_NO_VALUE) {
      case ICAL_TEXT_VALUE:
        shown = icalvalue_get_text(value);
        break;
      case ICAL_URI_VALUE:
        shown = icalvalue_get_uri(value);
        break;
      case ICAL_CALADDRESS_VALUE:
        shown = icalvalue_get_caladdress(value);
        break;
      case ICAL_ATTACH_VALUE: {
        icalattach* attach = icalvalue_get_attach(value);
        shown = attach != nullptr && icalattach_get_is_url(attach) ? icalattach_get_url(attach) : "<inline>";
        break;
      }
      default:
        shown = value != nullptr ? icalvalue_as_ical_string(value) : "<none>";
    }
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
      shown += std::string(" CN=") + icalparameter_get_cn(cn);
    }
    out.push_back(shown);
  }
  return out;
}

// What our reader makes of the same property: the tree's plain text, and the CN parameter.
std::vector<std::string> ourValues(const std::string& text, const char16_t* name) {
  std::vector<std::string> out;
  const SiPropertySequence tree = readIcs(text);
  std::function<void(const SiPropertySequence&)> walk = [&](const SiPropertySequence& level) {
    for (const SiiCalendarProperty& node : level) {
      if (const SiPropertySequence* children = node.children()) {
        if (node.ValueText != u"VALARM") walk(*children);
        continue;
      }
      if (node.Name != name) continue;
      std::string shown = toUtf8(node.ValueText);
      for (const SiParameter& p : node.Parameters) {
        if (p.Name == u"CN") shown += " CN=" + toUtf8(p.getTextFromParam(0));
      }
      out.push_back(shown);
    }
  };
  walk(tree);
  return out;
}

void timed(const Reference<XPropertySet>& r) {
  r->setPropertyValue(u"Uid", Any(u"text-1"));
  r->setPropertyValue(u"Title", Any(u"Planning"));
  r->setPropertyValue(u"StartDate", Any(DateTime(Date(15, 3, 2000), Time(9, 30, 0))));
  r->setPropertyValue(u"EndDate", Any(DateTime(Date(15, 3, 2000), Time(10, 30, 0))));
}

// Host values whose characters mean something in a content line. The writer escapes each by
// its value type: TEXT takes "\\", "\;", "\," and "\n"; a URI or an address takes no escapes;
// a parameter value holding a backslash goes in quotes. libical reads every one back as the
// host holds it, and so does our reader.
TEST(TextValues, ExportedValuesReadBackAsTheHostHoldsThem) {
  struct Case {
    const char* name;
    const char16_t* hostProperty;  // of the record; "Links" and "Participants" fill an element
    const char16_t* hostValue;
    const char* property;
    std::vector<std::string> expected;  // libical's reading (and ours, but for `ours`)
    const char* written;                // a piece of the exported text
    std::vector<std::string> ours = {};  // our reading where it differs in form: a list is one text
  } cases[] = {
      // A UID was written as it stood: libical read "C:" and a line break and "ew".
      {"a Windows path as UID", u"Uid", u"C:\\new\\uid", "UID", {"C:\\new\\uid"}, "UID:C:\\\\new\\\\uid"},
      {"a UID with commas and semicolons", u"Uid", u"a,b;c@example.org", "UID", {"a,b;c@example.org"},
       "UID:a\\,b\\;c@example.org"},
      {"a summary with every TEXT escape", u"Title", u"Budget; Q1, draft\nC:\\new", "SUMMARY",
       {"Budget; Q1, draft\nC:\\new"}, "SUMMARY:Budget\\; Q1\\, draft\\nC:\\\\new"},
      {"a Windows line break is one line break", u"Description", u"line 1\r\nline 2", "DESCRIPTION",
       {"line 1\nline 2"}, "DESCRIPTION:line 1\\nline 2"},
      // Only "%x22" and "%x25" are escapes of ours; any other "%x" goes out as it stands.
      {"a percent-x that is no escape", u"Title", u"50%xmas, 100%x41 %X", "SUMMARY", {"50%xmas, 100%x41 %X"},
       "SUMMARY:50%xmas\\, 100%x41 %X"},
      {"categories keep their separating commas", u"Categories", u"Work,Fin;ance", "CATEGORIES", {"Work", "Fin;ance"},
       "CATEGORIES:Work,Fin\\;ance", {"Work,Fin;ance"}},
      {"a link with URI separators", u"Links", u"http://example.org/a,b;c?d=1", "ATTACH",
       {"http://example.org/a,b;c?d=1"}, "ATTACH;X-NAME=spec:http://example.org/a,b;c?d=1"},
      {"a link to a Windows share", u"Links", u"file:\\\\srv\\share\\new", "ATTACH", {"file:\\\\srv\\share\\new"},
       "ATTACH;X-NAME=spec:file:\\\\srv\\share\\new"},
      {"an address with a comma", u"Participants", u"mailto:\"a,b\"@example.org", "ATTENDEE",
       {"mailto:\"a,b\"@example.org CN=Doe\\Jane"}, "ATTENDEE;CN=\"Doe\\Jane\":mailto:\"a,b\"@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHost host;
    host.add([&](const Reference<XPropertySet>& r) {
      timed(r);
      const std::u16string property = c.hostProperty;
      if (property == u"Links") {
        auto link = append(r, u"Links");
        link->setPropertyValue(u"Name", Any(u"spec"));
        link->setPropertyValue(u"URL", Any(c.hostValue));
      } else if (property == u"Participants") {
        auto p = append(r, u"Participants");
        p->setPropertyValue(u"Address", Any(c.hostValue));
        p->setPropertyValue(u"Name", Any(u"Doe\\Jane"));
      } else {
        r->setPropertyValue(property, Any(c.hostValue));
      }
    });
    const std::string text = writeText(exportTree(host));
    EXPECT_NE(text.find(std::string(c.written) + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(libicalValues(text, c.property), c.expected) << text;
    EXPECT_EQ(ourValues(text, fromUtf8(c.property).c_str()), c.ours.empty() ? c.expected : c.ours) << text;
  }
}

// Lines as other programs write them: our reader's plain text is libical's reading, for TEXT
// (escapes resolved), URI and CAL-ADDRESS values (backslashes as they stand).
TEST(TextValues, ReadValuesAreLibicalsReading) {
  struct Case {
    const char* name;
    const char* line;
    const char* property;
    std::string expected;
  } cases[] = {
      {"TEXT escapes", "SUMMARY:Tea\\, cake\\; more\\nlines \\\\ all", "SUMMARY", "Tea, cake; more\nlines \\ all"},
      {"an upper-case N is a line break too", "DESCRIPTION:a\\Nb", "DESCRIPTION", "a\nb"},
      {"a UNC path in a URI", "ATTACH:file:\\\\srv\\share\\new", "ATTACH", "file:\\\\srv\\share\\new"},
      {"a URI escaped as if it were TEXT keeps the backslash", "ATTACH:http://example.org/a\\,b", "ATTACH",
       "http://example.org/a\\,b"},
      {"an address with a backslash", "ATTENDEE;CN=\"Doe, J\":mailto:x\\,y@example.org", "ATTENDEE",
       "mailto:x\\,y@example.org CN=Doe, J"},
      {"VALUE=URI on a lower-case name", "attach;value=uri:file:\\\\srv\\new", "ATTACH", "file:\\\\srv\\new"},
      // A "%x" other than our own two escapes is text: it was read as the character of its
      // digits ("100A") or, without digits, lost with the letter after it ("50%as").
      {"a sale", "SUMMARY:50%xmas sale", "SUMMARY", "50%xmas sale"},
      {"hex digits after %x", "SUMMARY:100%x41 and %X7e", "SUMMARY", "100%x41 and %X7e"},
      {"a broken hex form", "DESCRIPTION:%xZZ %x2 %x", "DESCRIPTION", "%xZZ %x2 %x"},
      {"in a parameter", "ATTENDEE;CN=50%x41:mailto:a@example.org", "ATTENDEE", "mailto:a@example.org CN=50%x41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:t\r\nBEGIN:VEVENT\r\nUID:u\r\n"
                             "DTSTART:20000101T100000Z\r\n" +
                             std::string(c.line) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    EXPECT_EQ(libicalValues(text, c.property), std::vector<std::string>{c.expected});
    EXPECT_EQ(ourValues(text, fromUtf8(c.property).c_str()), std::vector<std::string>{c.expected});
  }
}

// "%x22" and "%x25" are what this system's writer makes of a double quote in a parameter and
// of a '%' that would be read as one of them; our reader takes them back, other programs
// show them as they stand (libical reads "%x25x22").
TEST(TextValues, OurOwnPercentEscapesReadBackExactly) {
  for (const char16_t* title : {u"%x25 and %x22", u"%X25%x2522", u"100%x25x41"}) {
    SCOPED_TRACE(toUtf8(title));
    ExportHost host;
    host.add([&](const Reference<XPropertySet>& r) {
      timed(r);
      r->setPropertyValue(u"Title", Any(title));
      auto p = append(r, u"Participants");
      p->setPropertyValue(u"Address", Any(u"mailto:a@example.org"));
      p->setPropertyValue(u"Name", Any(std::u16string(u"Say \"hi\" ") + title));
    });
    const std::string text = writeText(exportTree(host));
    EXPECT_EQ(ourValues(text, u"SUMMARY"), std::vector<std::string>{toUtf8(title)}) << text;
    EXPECT_EQ(ourValues(text, u"ATTENDEE"),
              std::vector<std::string>{"mailto:a@example.org CN=Say \"hi\" " + toUtf8(title)})
        << text;
  }
  const std::string written =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:t\r\nBEGIN:VEVENT\r\nUID:u\r\nDTSTART:20000101T100000Z\r\n"
      "SUMMARY:%x25x22\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(ourValues(written, u"SUMMARY"), std::vector<std::string>{"%x22"});
  EXPECT_EQ(libicalValues(written, "SUMMARY"), std::vector<std::string>{"%x25x22"});
}

}  // namespace
}  // namespace si::test
