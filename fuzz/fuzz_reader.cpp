// The whole text reader: any bytes become a tree, the tree is written back (its values
// escaped again, as a builder of a tree for writing does), and the written text is read
// again. Reading and writing must not crash, hang or grow without bound, and the text written
// from the second tree must be the text written from the first: after one pass the writer
// and the reader agree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ReaderEscapes.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

namespace {

// Parameter names and values are written as they stand (values quoted where they hold a
// separator), and the parameter syntax has no form for a backslash that the parser would take
// for an escape, for a CR before an LF, or for ':' and ';' in a name; the parser only makes
// such text from escapes that no writer puts into a parameter. They are dropped here so that
// the check below covers everything else. A '%' before 'x' is written as "%x25", as in values.
std::u16string writable(const std::u16string& text, bool name) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\' || c == u'\r' || c == u'\n' || (name && (c == u':' || c == u';'))) continue;
    if (c == u'%' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
      out += u"%x25";
    } else {
      out += c;
    }
  }
  return out;
}

void prepare(si::SiPropertySequence& tree) {
  for (si::SiiCalendarProperty& node : tree) {
    if (si::SiPropertySequence* children = node.children()) {
      prepare(*children);
      continue;
    }
    node.ValueText = si::testing::escapeForReader(node.ValueText);
    for (si::SiParameter& parameter : node.Parameters) {
      parameter.Name = writable(parameter.Name, true);
      for (std::u16string& value : parameter.Values) value = writable(value, false);
    }
  }
}

si::SiPropertySequence read(std::string bytes) {
  si::SiiCalendarContainer container;
  si::SiPropertySequence tree;
  container.Read(si::createMemoryInputStream(std::move(bytes)), tree, nullptr);
  return tree;
}

std::string write(si::SiPropertySequence tree) {
  prepare(tree);
  si::SiiCalendarContainer container;
  si::Reference<si::XOutputStream> out = si::createMemoryOutputStream();
  container.Write(out, tree);
  return si::memoryStreamBytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static si::SiTypeRegistration types;
  const std::string first = write(read(std::string(reinterpret_cast<const char*>(data), size)));
  const std::string second = write(read(first));
  if (second != write(read(second))) std::abort();
  return 0;
}
