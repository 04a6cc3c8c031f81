// The XML iCalendar formats: the XML rendering (.xcs) and xCal, RFC 6321 (.xcal), read into the
// property tree and written from it through the SAX parser and writer services. Both read
// either kind of document (the reader tells them apart by the namespace); the dialect chooses
// what is written.
//
// The SAX services come from the service manager given to the constructor (the one the
// filter's factory was made with); without one, from the process service manager. When no
// manager offers them, or the document cannot be read, the operation answers false and says
// why to the context's diagnostics sink (XmlNotRead or XmlNotWritten); it
// never silently does nothing.
#pragma once

#include <cstdint>

#include "engine/SiTreeFormat.h"
#include "platform/Interface.h"
#include "platform/Services.h"

namespace si {

class SiiCalendarXML final : public SiTreeFormat {
 public:
  enum class Dialect : std::uint8_t {
    Draft,  // the XML rendering (.xcs, SiRealXMLExport)
    XCal,   // RFC 6321 (.xcal, SiXCalExport)
  };

  explicit SiiCalendarXML(Reference<XMultiServiceFactory> serviceManager = {}, Dialect dialect = Dialect::Draft);
  ~SiiCalendarXML() override;

  // The XML document `input` into `output`; on failure `output` is left as it was.
  bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                     SiFormatContext* context) override;
  // `tree` as an XML document of the dialect onto `output`.
  bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                        SiFormatContext* context) override;

 private:
  // The manager given to the constructor, else the process service manager.
  [[nodiscard]] Reference<XMultiServiceFactory> serviceManager() const;

  Reference<XMultiServiceFactory> serviceManager_;
  Dialect dialect_;
};

}  // namespace si
