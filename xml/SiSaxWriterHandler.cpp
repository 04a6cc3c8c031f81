/*
 * Creates the SAX writer and ties it to its output stream before the caller can send events.
 */
#include "xml/SiSaxWriterHandler.h"

namespace si {

Reference<XExtendedDocumentHandler> SiOpenSaxWriter(const Reference<XMultiServiceFactory>& serviceManager,
                                                    const Reference<XOutputStream>& output) {
  if (!serviceManager) return {};
  const Reference<XInterface> instance = serviceManager->createInstance(kSaxWriterService);
  auto handler = Reference<XExtendedDocumentHandler>::query(instance);
  auto source = Reference<XActiveDataSource>::query(instance);
  // Both interfaces come from one instance, so handler events reach the stream set on `source`.
  if (!handler || !source) return {};
  source->setOutputStream(output);
  return handler;
}

}  // namespace si
