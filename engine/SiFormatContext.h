// What a format needs of whoever runs it, whatever the format: a cancel flag, a diagnostics
// sink and the notices of reading (SiReadProgress for each level read, and the start and the
// end of a document).
//
// A format reads or writes bytes for one run. It tests the cancel flag where it can stop
// between components, reports what it leaves out to the sink (null: nobody listens), and
// tells the context how far it has read. What the notices mean to the host (process-record
// events for its listeners) is the runner's business: the engine knows no host. The format
// never owns the context; the filter service base implements it, tests implement it with a
// recording stand-in. Exceptions raised by the notices pass through to the format's caller.
#pragma once

#include "engine/SiDiagnostics.h"
#include "engine/SiReadProgress.h"

namespace si {

class SiFormatContext : public SiReadProgress {
 public:
  // True once the host asked the running filter to stop; safe to call from any thread.
  [[nodiscard]] virtual bool isCancelled() const noexcept = 0;
  // The sink for what the filter leaves out; null when nobody listens.
  [[nodiscard]] virtual SiDiagnosticsSink* getDiagnostics() noexcept = 0;
  // A document is about to be read: before its first level.
  virtual void ReadStarted() = 0;
  // The document has been read to its end (told by formats that know its end, the XML one).
  virtual void ReadFinished() = 0;

 protected:
  ~SiFormatContext() = default;
};

// Reports `diagnostic` to the sink of `context`, when there is a context and a sink.
inline void ReportTo(SiFormatContext* context, const SiDiagnostic& diagnostic) {
  if (context == nullptr) return;
  if (SiDiagnosticsSink* sink = context->getDiagnostics()) sink->report(diagnostic);
}

}  // namespace si
