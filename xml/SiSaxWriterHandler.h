// The SAX writer both XML exports (the old draft and xCal) write through.
#pragma once

#include "platform/Interface.h"
#include "platform/Sax.h"
#include "platform/Services.h"
#include "platform/Streams.h"

namespace si {

// A SAX writer made by `serviceManager` and bound to `output`: its document handler, or null
// when there is no manager or it offers no writer with a document handler and an output.
[[nodiscard]] Reference<XExtendedDocumentHandler> SiOpenSaxWriter(const Reference<XMultiServiceFactory>& serviceManager,
                                                                  const Reference<XOutputStream>& output);

}  // namespace si
