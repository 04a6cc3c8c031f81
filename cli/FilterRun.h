// One run of a filter service as calfilter drives it: the service properties set from the
// options (a dry run included), listeners that count the records, show progress and cancel
// on Ctrl-C, and a listener that keeps what the component left out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/DiagnosticsReport.h"
#include "platform/Diagnostics.h"
#include "platform/Interface.h"
#include "platform/Streams.h"
#include "platform/schedule/Schedule.h"

namespace si::cli {

struct FilterSettings {
  std::optional<std::int32_t> OwnerUidMode;  // nothing: the service's default
  std::u16string OwnerUid;
  std::vector<ScheduleURLMapping> URLMapping;
  bool DryRun = false;  // the import's "DryRun": every step but the insert
  // Called with the record of each record event (before the insert, or where a dry run stops).
  std::function<void(const Reference<XPropertySet>&)> OnRecord;
};

struct FilterCounts {
  std::uint64_t ComponentsRead = 0;  // ComponentRead events
  std::uint64_t Records = 0;         // Record events: offered to the host, or exported
  bool Cancelled = false;
};

// Installs the signal handlers for the rest of the process: the first Ctrl-C asks the running
// filter to stop at its next record, a second one ends the process at once; SIGTERM and
// SIGHUP end it at once. Ending at once removes the temporary file of an unfinished output
// first. Signals the tool was started ignoring stay ignored.
void installInterruptHandler();
[[nodiscard]] bool interrupted() noexcept;

// An input stream that counts the bytes read through it, for the progress line, and lets the
// tool look at the first bytes before the reader gets them (to tell the format). It lends its
// buffer (XBufferedInputStream), so that a reader takes runs of bytes instead of one at a
// time: first the bytes read ahead, then the inner stream's own buffer when it lends one, else
// a buffer of its own filled by the inner stream's readSomeBytes. Bytes count as read when
// they are delivered or consumed.
class CountingInputStream final : public ImplHelper<XInputStream, XBufferedInputStream> {
 public:
  explicit CountingInputStream(Reference<XInputStream> inner);
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override;
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) override;
  void skipBytes(std::int32_t count) override;
  std::int32_t available() override;
  void closeInput() override { inner_->closeInput(); }
  std::int32_t peekBuffer(const std::uint8_t*& bytes) override;
  void consumeBuffer(std::int32_t count) override;
  [[nodiscard]] std::uint64_t bytesRead() const noexcept { return bytes_; }
  // The next bytes, up to `count` (fewer at the end of the input), read ahead and kept: the
  // reads that follow return them first. Call it before anything is read.
  [[nodiscard]] const std::string& peek(std::size_t count);

 private:
  // The size of the own buffer, for an inner stream that lends none.
  static constexpr std::int32_t kOwnBufferSize = 65536;

  [[nodiscard]] std::size_t held() const noexcept { return ahead_.size() - aheadAt_; }
  // Moves up to `count` of the bytes held into `data`; answers how many.
  std::int32_t takeAhead(Sequence<std::int8_t>& data, std::int32_t count);
  // Takes `count` held bytes (at most held()) as read.
  void dropAhead(std::size_t count);

  Reference<XInputStream> inner_;
  Reference<XBufferedInputStream> lent_;  // the inner stream's buffer, when it lends one
  std::uint64_t bytes_ = 0;
  // Bytes taken from the inner stream and not yet read: those peek read ahead, or the own
  // buffer's; those before aheadAt_ are read.
  std::string ahead_;
  std::size_t aheadAt_ = 0;
};

class FilterRun {
 public:
  // `progress` is where the progress line goes (null: nowhere); `total` the input's size
  // in bytes when known (0: unknown).
  FilterRun(Reference<XInterface> filter, const FilterSettings& settings, std::FILE* progress,
            const CountingInputStream* input, std::uint64_t total, const char* noun);
  ~FilterRun();
  FilterRun(const FilterRun&) = delete;
  FilterRun& operator=(const FilterRun&) = delete;

  [[nodiscard]] const Reference<XInterface>& filter() const noexcept { return filter_; }
  [[nodiscard]] const FilterCounts& counts() const noexcept;
  [[nodiscard]] const std::vector<DiagnosticEvent>& diagnostics() const noexcept;
  // Ends the progress line, when one was shown.
  void finishProgress();

 private:
  class Listener;
  Reference<XInterface> filter_;
  Reference<Listener> listener_;
  Reference<DiagnosticCollector> diagnostics_;
};

}  // namespace si::cli
