// Diagnostic listeners: how a component tells its host what it left out while it worked.
//
// A component that reads outside input (a filter) reports every line, block, record or
// value it drops, with its kind, to the listeners added through its
// XDiagnosticBroadcaster. A report never changes what the component reads or stores, and
// with no listener the component behaves the same. Listeners are called on the thread that
// does the work, in the order they were added; an error a listener raises passes through
// to the component's caller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DiagnosticKind.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Services.h"

namespace si {

struct DiagnosticEvent {
  Reference<XInterface> Source;  // the component that reports
  // The 1-based number of the input line where the dropped text starts; 0 when the report
  // is not about a line.
  std::int64_t Line = 0;
  // What was left out and why: the kind to group and decide by.
  DiagnosticKind Kind{};  // 0, which names no kind: every report sets one
  // The description of Kind (describe()), for a host that prints it and knows no kinds.
  std::u16string Reason;
  // The line, parameter, property or component name concerned; may be empty.
  std::u16string Name;
  // The UID of the record concerned; may be empty.
  std::u16string Uid;
  // The excerpt for a person: the dropped text or the host's message, at most
  // kMaxDiagnosticDetail units; may be empty.
  std::u16string Detail;
};

class SI_RUNTIME_API XDiagnosticListener : public XEventListener {
  SI_INTERFACE(XDiagnosticListener, XEventListener)
  virtual void diagnostic(const DiagnosticEvent& event) = 0;
};

class SI_RUNTIME_API XDiagnosticBroadcaster : public XInterface {
  SI_INTERFACE(XDiagnosticBroadcaster, XInterface)
  // A listener added twice is called twice; removing one never added does nothing.
  virtual void addDiagnosticListener(const Reference<XDiagnosticListener>& listener) = 0;
  virtual void removeDiagnosticListener(const Reference<XDiagnosticListener>& listener) = 0;
};

}  // namespace si
