// Helpers for the XML tests: a service manager holding the SAX services, a filter service
// stand-in that records listener calls and diagnostics, and export/import of trees.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/SiDiagnostics.h"
#include "engine/SiiCalendarProperty.h"
#include "engine/SiFormatContext.h"
#include "platform/SaxServices.h"
#include "platform/ServiceManager.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "xml/SiRealXMLExport.h"
#include "xml/SiXMLImport.h"
#include "xml/SiiCalendarXML.h"
#include "../support/RecordingServiceContext.h"

namespace si::testing {

inline Reference<XMultiServiceFactory> saxServiceManager() {
  Reference<XMultiServiceFactory> sm = createServiceManager();
  registerSaxServices(sm);
  return sm;
}

// What a filter service offers a format; records the listener actions.
using TestService = test::RecordingServiceContext;

class XmlTest : public ::testing::Test {
 protected:
  // The factories hold their manager: dispose() breaks the cycle.
  ~XmlTest() override {
    if (auto component = Reference<XComponent>::query(sm_)) component->dispose();
  }

  // The XML the export writes for `tree`.
  std::string exportXml(const SiPropertySequence& tree, SiFormatContext* service = nullptr) {
    Reference<XOutputStream> out = createMemoryOutputStream();
    EXPECT_EQ(SiRealXMLExport::Write(out, tree, service, sm_), SiRealXMLExport::Done);
    return memoryStreamBytes(out);
  }
  // The tree the import reads from `xml`; `result` the import's code.
  SiPropertySequence importXml(const std::string& xml, SiFormatContext* service = nullptr,
                               std::int32_t expected = SiRealXMLImport::Done, std::u16string* message = nullptr) {
    SiPropertySequence tree;
    EXPECT_EQ(SiRealXMLImport::Read(createMemoryInputStream(xml), tree, service, sm_, message), expected);
    return tree;
  }

  SiTypeRegistration types_;
  Reference<XMultiServiceFactory> sm_ = saxServiceManager();
};

inline SiiCalendarProperty leaf(std::u16string name, std::u16string text, std::vector<SiParameter> parameters = {}) {
  SiiCalendarProperty p;
  p.Name = std::move(name);
  p.ValueText = std::move(text);
  p.Parameters = std::move(parameters);
  return p;
}

inline SiiCalendarProperty component(std::u16string name, std::vector<SiiCalendarProperty> children) {
  SiiCalendarProperty p;
  p.Name = u"BEGIN";
  p.ValueText = std::move(name);
  p.Value = Any(SiPropertySequence(std::move(children)));
  return p;
}

// The children of `node` (which must be a component).
inline const SiPropertySequence& kids(const SiiCalendarProperty& node) {
  const SiPropertySequence* c = node.children();
  EXPECT_NE(c, nullptr) << toUtf8(node.Name);
  static const SiPropertySequence none;
  return c ? *c : none;
}

// The names (components as their component name) of a level, for compact comparisons.
inline std::vector<std::string> names(const SiPropertySequence& level) {
  std::vector<std::string> out;
  for (const auto& n : level) out.push_back(toUtf8(n.Name == u"BEGIN" ? n.ValueText : n.Name));
  return out;
}

}  // namespace si::testing
