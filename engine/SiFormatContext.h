// What a format needs of the filter service that runs it, whatever the format: its cancel
// flag, its diagnostics sink and its process-record listeners (SiProcessRecordNotifier).
//
// A format reads or writes bytes for one run. It tests the cancel flag where it can stop
// between components, reports what it leaves out to the sink (null: nobody listens), and
// tells the listeners what it has read. The format never owns the context; the filter
// service base implements it, tests implement it with a recording stand-in.
#pragma once

#include "engine/SiDiagnostics.h"
#include "engine/SiProcessRecordNotifier.h"

namespace si {

class SiFormatContext : public SiProcessRecordNotifier {
 public:
  // True once the host asked the running filter to stop; safe to call from any thread.
  [[nodiscard]] virtual bool isCancelled() const noexcept = 0;
  // The sink for what the filter leaves out; null when nobody listens.
  [[nodiscard]] virtual SiDiagnosticsSink* getDiagnostics() noexcept = 0;

 protected:
  ~SiFormatContext() = default;
};

// Reports `diagnostic` to the sink of `context`, when there is a context and a sink.
inline void ReportTo(SiFormatContext* context, const SiDiagnostic& diagnostic) {
  if (context == nullptr) return;
  if (SiDiagnosticsSink* sink = context->getDiagnostics()) sink->report(diagnostic);
}

}  // namespace si
