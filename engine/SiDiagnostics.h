// What a reader or a mapping left out, and why.
//
// Readers of outside input (the stream reader, the XML and CDE readers) and the import and
// export mappings report every line, block, record or value they drop to an optional sink.
// A report never changes what is read or stored: with no sink attached everything behaves
// the same. The sink is not owned by whoever reports to it, and is called on the thread that
// does the reading or mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DiagnosticKind.h"

namespace si {

struct SiDiagnostic {
  // The 1-based number of the input line where the dropped text starts; 0 when the report
  // is not about a line (a record the host refused, a value no table maps).
  std::uint64_t Line = 0;
  // What was left out and why: tests and the tool group and count by the kind; describe()
  // gives its text for a person.
  DiagnosticKind Kind{};  // 0, which names no kind: every report sets one
  // The line, parameter, property or component name concerned; may be empty.
  std::u16string Name;
  // The UID of the record concerned, for mapping reports; may be empty.
  std::u16string Uid;
  // The excerpt for a person: the dropped text (the value that did not map) or, where nothing
  // was dropped, the host's message. Readers quote at most kDiagnosticExcerptLength of a
  // dropped line; the service cuts every Detail to kMaxDiagnosticDetail before passing it on.
  std::u16string Detail;
};

class SiDiagnosticsSink {
 public:
  virtual void report(const SiDiagnostic& diagnostic) = 0;

 protected:
  ~SiDiagnosticsSink() = default;
};

// A sink that keeps every report in order, for tests and for tools that summarise them.
class SiDiagnosticList final : public SiDiagnosticsSink {
 public:
  void report(const SiDiagnostic& diagnostic) override { entries.push_back(diagnostic); }
  // How many reports are of `kind`.
  [[nodiscard]] std::size_t count(DiagnosticKind kind) const {
    std::size_t n = 0;
    for (const auto& e : entries) n += e.Kind == kind ? 1 : 0;
    return n;
  }
  // The kinds of the reports, in order.
  [[nodiscard]] std::vector<DiagnosticKind> kinds() const {
    std::vector<DiagnosticKind> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.Kind);
    return out;
  }

  std::vector<SiDiagnostic> entries;
};

}  // namespace si
