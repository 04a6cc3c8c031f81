// The XML iCalendar format object (.xcs): the import and export mappings of SiiCalendar, with
// the stream slots (4 and 7) reading and writing the XML rendering through the SAX parser and
// writer services.
//
// The SAX services come from the service manager given to the constructor or to
// SiiCalendar::setServiceManager (the one the filter's factory was made with); without one,
// from the process service manager. When no manager offers them, or the document cannot be read, the
// slot answers false and says why to the service's diagnostics sink (XmlNotRead or
// XmlNotWritten); it never silently does nothing.
#pragma once

#include "mapping/SiiCalendar.h"
#include "platform/Interface.h"
#include "platform/Services.h"

namespace si {

class SiiCalendarXML : public SiiCalendar {
 public:
  explicit SiiCalendarXML(Reference<XMultiServiceFactory> serviceManager = {});
  ~SiiCalendarXML() override;  // slot 3

  using SiiCalendar::ReadItemsFrom;
  using SiiCalendar::WriteICalendarTo;
  // Slot 4: the XML document `input` into `output`; on failure `output` is left as it was.
  bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output) override;
  // Slot 7: `tree` as an XML document onto `output`.
  bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree) override;

 private:
  // The manager set with SiiCalendar::setServiceManager, else the process service manager.
  [[nodiscard]] Reference<XMultiServiceFactory> serviceManager() const;
};

}  // namespace si
