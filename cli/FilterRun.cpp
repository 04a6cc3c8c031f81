/*
 * Runs a filter with three helpers: signal handlers that count interrupts, a stream wrapper that
 * counts bytes, and a listener that turns the filter's events into counts, a progress line and a
 * cancel request. The first Ctrl-C only raises a counter; the listener looks at it on each process
 * event and cancels the filter from there, not from inside the handler. FilterRun sets the service
 * properties first, then registers its listeners, and takes them off when it is destroyed. The
 * stream's byte count feeds the progress line until the first record arrives.
 */
#include "cli/FilterRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "cli/DiagnosticsReport.h"
#include "cli/OutputFile.h"
#include "platform/Exceptions.h"
#include "platform/PropertySet.h"
#include "platform/Services.h"

namespace si::cli {
namespace {

// The number of SIGINTs caught. Nothing resets it, so once interrupted() is true it stays true for
// the rest of the process.
std::atomic<int> gInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

extern "C" void onInterrupt(int) {
  // fetch_add returns the old value: 0 on the first Ctrl-C, which is only recorded, and 1 on the
  // second, which goes on to end the process.
  if (gInterrupts.fetch_add(1) > 0) {
    discardPendingOutput();
    // With the default action restored, the raised signal ends the process as killed by SIGINT,
    // which a calling shell can tell from a normal exit. SIGINT is blocked while its handler runs,
    // so it takes effect when the handler returns.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

// SIGTERM and SIGHUP end the process as they would without a handler, once the temporary
// file of an unfinished output is removed.
extern "C" void onTermination(int signal) {
  discardPendingOutput();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installs `handler` for `signal` unless the signal is ignored (nohup, a background job of a
// shell without job control): what the parent ignores stays ignored.
void handle(int signal, void (*handler)(int)) {
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  // The flags stay 0 from the initialiser: the handler remains installed after the first signal,
  // which the second Ctrl-C relies on, and a blocking system call may return with EINTR instead of
  // being restarted.
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// The least time between two progress lines.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Changes to the next decimal unit at 10 000 of the smaller one: 9999 gives "9999 B", 12345 gives
// "12 kB" and 10000000 gives "10 MB".
std::string bytesText(std::uint64_t bytes) {
  char text[32];
  if (bytes >= 10'000'000) {
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 10'000) {
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

}  // namespace

void installInterruptHandler() {
  handle(SIGINT, onInterrupt);
  handle(SIGTERM, onTermination);
  handle(SIGHUP, onTermination);
}

bool interrupted() noexcept { return gInterrupts.load() > 0; }

// lent_ is queried from the member inner_, not from the moved-from parameter, so inner_ must stay
// declared before lent_.
CountingInputStream::CountingInputStream(Reference<XInputStream> inner)
    : inner_(std::move(inner)), lent_(Reference<XBufferedInputStream>::query(inner_)) {}

const std::string& CountingInputStream::peek(std::size_t count) {
  assert(bytes_ == 0 && ahead_.empty() && "peek comes before the first read");
  Sequence<std::int8_t> data;
  // One readBytes may deliver less than asked, so the loop goes on until `count` bytes are held or
  // the input ends. bytes_ is left alone: these bytes count when they are read later.
  while (ahead_.size() < count) {
    const std::int32_t n = inner_->readBytes(data, static_cast<std::int32_t>(count - ahead_.size()));
    if (n <= 0) break;
    ahead_.append(reinterpret_cast<const char*>(data.getConstArray()), static_cast<std::size_t>(n));
  }
  return ahead_;
}

void CountingInputStream::dropAhead(std::size_t count) {
  aheadAt_ += count;
  bytes_ += count;
  // After the last held byte both members are reset, so held() == 0 means an empty ahead_ with
  // aheadAt_ at 0. peekBuffer relies on this when it refills ahead_ without touching aheadAt_.
  if (aheadAt_ == ahead_.size()) {
    ahead_.clear();
    aheadAt_ = 0;
  }
}

std::int32_t CountingInputStream::takeAhead(Sequence<std::int8_t>& data, std::int32_t count) {
  // A negative count is taken as 0; cast to size_t as it is, it would become huge.
  const std::size_t n = std::min(held(), static_cast<std::size_t>(std::max(count, 0)));
  if (data.getLength() != static_cast<std::int32_t>(n)) data.realloc(static_cast<std::int32_t>(n));
  if (n > 0) std::memcpy(data.getArray(), ahead_.data() + aheadAt_, n);
  dropAhead(n);
  return static_cast<std::int32_t>(n);
}

std::int32_t CountingInputStream::readBytes(Sequence<std::int8_t>& data, std::int32_t count) {
  if (held() == 0) {
    const std::int32_t n = inner_->readBytes(data, count);
    bytes_ += static_cast<std::uint64_t>(n > 0 ? n : 0);
    return n;
  }
  // With 4 bytes held and 10 asked, takeAhead delivers and counts 4 and the inner stream is asked
  // for 6. If it gives 5, data grows to 9 and the new bytes go in at offset 4, so realloc has to
  // keep the first n bytes.
  std::int32_t n = takeAhead(data, count);
  if (n < count) {
    // The rest from the input, after the bytes held.
    Sequence<std::int8_t> rest;
    const std::int32_t more = inner_->readBytes(rest, count - n);
    if (more > 0) {
      data.realloc(n + more);
      std::memcpy(data.getArray() + n, rest.getConstArray(), static_cast<std::size_t>(more));
      n += more;
      bytes_ += static_cast<std::uint64_t>(more);
    }
  }
  return n;
}

std::int32_t CountingInputStream::readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) {
  // A short answer is allowed here, so held bytes are returned alone, without asking the inner
  // stream, which might have to wait.
  if (held() > 0) return takeAhead(data, maxCount);
  const std::int32_t n = inner_->readSomeBytes(data, maxCount);
  bytes_ += static_cast<std::uint64_t>(n > 0 ? n : 0);
  return n;
}

void CountingInputStream::skipBytes(std::int32_t count) {
  // Held bytes come before the inner stream's position, so they are skipped first and only the
  // rest is passed on.
  const std::size_t ahead = std::min(held(), static_cast<std::size_t>(std::max(count, 0)));
  dropAhead(ahead);
  const std::int32_t rest = count - static_cast<std::int32_t>(ahead);
  if (rest > 0) {
    inner_->skipBytes(rest);
    bytes_ += static_cast<std::uint64_t>(rest);
  }
}

std::int32_t CountingInputStream::available() {
  return static_cast<std::int32_t>(held()) + inner_->available();
}

std::int32_t CountingInputStream::peekBuffer(const std::uint8_t*& bytes) {
  // Held bytes are shown first even when the inner stream lends a buffer, because they come
  // earlier in the input. Nothing counts as read until consumeBuffer.
  if (held() == 0) {
    if (lent_) return lent_->peekBuffer(bytes);
    Sequence<std::int8_t> data;
    const std::int32_t n = inner_->readSomeBytes(data, kOwnBufferSize);
    // At the end of the input ahead_ stays empty and the answer is 0.
    if (n > 0) ahead_.assign(reinterpret_cast<const char*>(data.getConstArray()), static_cast<std::size_t>(n));
  }
  bytes = reinterpret_cast<const std::uint8_t*>(ahead_.data()) + aheadAt_;
  return static_cast<std::int32_t>(held());
}

void CountingInputStream::consumeBuffer(std::int32_t count) {
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
  // held() picks the source that peekBuffer showed, provided no other read comes between the two
  // calls.
  if (held() > 0) {
    // The view was of the bytes held.
    dropAhead(std::min(n, held()));
    return;
  }
  // The view was the inner stream's (the caller consumes at most what it was shown).
  if (lent_) {
    lent_->consumeBuffer(count);
    bytes_ += n;
  }
}

// Receives the events of one run. mutex_ is held through cancel() and onRecord_, so neither may
// call back into processRecord or finish on the same thread. progress_ and input_ are plain
// pointers and must stay valid while events can arrive.
class FilterRun::Listener final : public ImplHelper<XScheduleProcessRecordListener> {
 public:
  Listener(Reference<XCancellable> cancel, std::FILE* progress, const CountingInputStream* input, std::uint64_t total,
           const char* noun, std::function<void(const Reference<XPropertySet>&)> onRecord)
      : cancel_(std::move(cancel)), progress_(progress), input_(input), total_(total), noun_(noun),
        onRecord_(std::move(onRecord)) {}

  // The XML reader may tell of components from its worker thread.
  void processRecord(const ScheduleProcessRecordEvent& event) override {
    std::lock_guard lock(mutex_);
    // Cancelled is set before cancel() so that later events do not ask again. For a filter without
    // XCancellable it stays false here and the run goes on.
    if (interrupted() && !counts.Cancelled && cancel_) {
      counts.Cancelled = true;
      cancel_->cancel();
    }
    if (event.Action == ScheduleProcessAction::ComponentRead) ++counts.ComponentsRead;
    if (event.Action == ScheduleProcessAction::Record) {
      ++counts.Records;
      if (onRecord_) onRecord_(Reference<XPropertySet>::query(event.Record));
    }
    // The first record is shown regardless of the interval, because show also starts the clock for
    // the rate there.
    if (event.Action == ScheduleProcessAction::ComponentRead || event.Action == ScheduleProcessAction::Record) show(counts.Records == 1);
  }
  void disposing(const EventObject&) override {}

  // The caller holds mutex_. Unless forced, a line is dropped when the last one is less than
  // kProgressInterval old.
  void show(bool force) {
    if (progress_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && shown_ && now - last_ < kProgressInterval) return;
    last_ = now;
    shown_ = true;
    std::string line;
    if (counts.Records == 0) {
      // Still reading the input into its tree: the bytes are the measure.
      line = "reading";
      if (input_ != nullptr) line += " " + bytesText(input_->bytesRead()) + (total_ > 0 ? " of " + bytesText(total_) : "");
    } else {
      if (counts.Records == 1) firstRecord_ = now;
      line = std::to_string(counts.Records) + " " + noun_;
      // Measured from the first record, so the time spent reading before it does not lower the
      // rate: 500 records after 2 s give 250/s.
      const double seconds = std::chrono::duration<double>(now - firstRecord_).count();
      if (seconds > 0.5) {
        line += ", " + std::to_string(static_cast<long long>(static_cast<double>(counts.Records) / seconds)) + "/s";
      }
    }
    // The carriage return and the erase sequence rewrite the same terminal line, so a shorter text
    // leaves nothing of a longer one. No newline is written, hence the flush.
    std::fprintf(progress_, "\r\033[K%s", line.c_str());
    std::fflush(progress_);
  }
  void finish() {
    std::lock_guard lock(mutex_);
    if (progress_ != nullptr && shown_) {
      std::fputs("\r\033[K", progress_);
      std::fflush(progress_);
    }
    // A second call then writes nothing, so the destructor may follow an explicit finishProgress.
    shown_ = false;
  }

  FilterCounts counts;

 private:
  Reference<XCancellable> cancel_;
  std::FILE* progress_;
  const CountingInputStream* input_;
  std::uint64_t total_;
  const char* noun_;
  std::function<void(const Reference<XPropertySet>&)> onRecord_;
  std::mutex mutex_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point firstRecord_ = std::chrono::steady_clock::now();
  // Has a meaning only while shown_ is true.
  std::chrono::steady_clock::time_point last_;
};

FilterRun::FilterRun(Reference<XInterface> filter, const FilterSettings& settings, std::FILE* progress,
                     const CountingInputStream* input, std::uint64_t total, const char* noun)
    : filter_(std::move(filter)) {
  // Only the options given are set, so the others keep the service's defaults.
  if (auto properties = Reference<XPropertySet>::query(filter_)) {
    if (settings.OwnerUidMode) {
      properties->setPropertyValue(u"OwnerUidMode", Any::make(static_cast<ScheduleOwnerUidMode>(*settings.OwnerUidMode)));
    }
    if (!settings.OwnerUid.empty()) properties->setPropertyValue(u"OwnerUid", Any(settings.OwnerUid));
    if (!settings.URLMapping.empty()) {
      properties->setPropertyValue(u"URLMapping", Any(Sequence<ScheduleURLMapping>(settings.URLMapping)));
    }
    if (settings.DryRun) properties->setPropertyValue(u"DryRun", Any(true));
  }
  listener_ = make<Listener>(Reference<XCancellable>::query(filter_), progress, input, total, noun, settings.OnRecord);
  diagnostics_ = make<DiagnosticCollector>();
  if (auto broadcaster = Reference<XScheduleProcessRecordBroadcaster>::query(filter_)) {
    broadcaster->addVetoableProcessRecordListener(listener_);
  }
  if (auto broadcaster = Reference<XDiagnosticBroadcaster>::query(filter_)) {
    broadcaster->addDiagnosticListener(diagnostics_);
  }
  // Ctrl-C may have come before the listener was registered. The filter is cancelled now instead
  // of at its first event, and Cancelled keeps processRecord from asking again.
  if (interrupted()) {
    if (auto cancel = Reference<XCancellable>::query(filter_)) cancel->cancel();
    listener_->counts.Cancelled = true;
  }
}

FilterRun::~FilterRun() {
  finishProgress();
  // A filter held elsewhere can outlive this run; it must not go on reporting to a listener whose
  // plain pointers belong to the caller.
  if (auto broadcaster = Reference<XScheduleProcessRecordBroadcaster>::query(filter_)) {
    broadcaster->removeVetoableProcessRecordListener(listener_);
  }
  if (auto broadcaster = Reference<XDiagnosticBroadcaster>::query(filter_)) {
    broadcaster->removeDiagnosticListener(diagnostics_);
  }
}

// Refers to the listener's live counts, not a snapshot, and is read without its mutex, so take the
// figures once the filter has finished.
const FilterCounts& FilterRun::counts() const noexcept { return listener_->counts; }
const std::vector<DiagnosticEvent>& FilterRun::diagnostics() const noexcept { return diagnostics_->entries; }
void FilterRun::finishProgress() { listener_->finish(); }

}  // namespace si::cli
