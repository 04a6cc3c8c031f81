/*
 * Forwards reads and writes to one container, made by whichever call needs it first and reused
 * afterwards. A component read is an ordinary read with a sink attached while it runs. Streamed
 * writing goes through a small adapter that drives the same container, so all these calls share
 * its state.
 */
#include "engine/SiTextFormat.h"

#include <utility>

namespace si {

SiTextFormat::SiTextFormat() = default;

SiTextFormat::~SiTextFormat() = default;

bool SiTextFormat::ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                                 SiFormatContext* context) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  if (context != nullptr) context->ReadStarted();
  // Set on every read, to null when there is no context, so the reused container does not keep an
  // earlier read's sink.
  container_->setDiagnostics(context != nullptr ? context->getDiagnostics() : nullptr);
  return container_->Read(input, output, context);
}

bool SiTextFormat::ReadComponentsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                                      SiFormatContext* context, SiComponentSink& sink) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  // The sink is the container's for this read only, however the read ends.
  struct Detach {
    SiiCalendarContainer& container;
    ~Detach() { container.setComponentSink(nullptr); }
  } detach{*container_};
  // The guard already exists here, so an exception from the read also detaches the sink.
  container_->setComponentSink(&sink);
  return ReadItemsFrom(input, output, context);
}

bool SiTextFormat::WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                    SiFormatContext*) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  return container_->Write(output, tree);
}

namespace {

// Borrows the container but keeps its own reference to the output stream, which reaches the
// container only in Begin.
class TextStreamWriter final : public SiTreeStreamWriter {
 public:
  TextStreamWriter(SiiCalendarContainer& container, Reference<XOutputStream> output)
      : container_(container), output_(std::move(output)) {}
  void Begin(std::u16string_view name, const SiPropertySequence& leading) override {
    container_.BeginStream(output_, name, leading);
  }
  void Write(const SiiCalendarProperty& child) override { container_.StreamChild(child); }
  void End() override { container_.EndStream(); }

 private:
  SiiCalendarContainer& container_;
  Reference<XOutputStream> output_;
};

}  // namespace

std::unique_ptr<SiTreeStreamWriter> SiTextFormat::StreamTo(const Reference<XOutputStream>& output, SiFormatContext*) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  // The writer refers to this object's container, so it must not be used after this object is
  // destroyed.
  return std::make_unique<TextStreamWriter>(*container_, output);
}

}  // namespace si
