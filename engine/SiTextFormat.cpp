#include "engine/SiTextFormat.h"

namespace si {

SiTextFormat::SiTextFormat() = default;

SiTextFormat::~SiTextFormat() = default;

bool SiTextFormat::ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                                 SiFormatContext* context) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  if (context != nullptr) context->ReadStarted();
  container_->setDiagnostics(context != nullptr ? context->getDiagnostics() : nullptr);
  return container_->Read(input, output, context);
}

bool SiTextFormat::WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                    SiFormatContext*) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  return container_->Write(output, tree);
}

}  // namespace si
