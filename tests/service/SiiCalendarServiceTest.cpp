/*
 * Tests SiiCalendarService, the base of the calendar filters, through a small subclass that adds
 * just the two naming methods. The fixture makes one service per test and mostly reaches it
 * through its interfaces, as a host would: properties by name, by handle or several at once,
 * record listeners, cancelling and diagnostics. Recording listeners write what they receive into a
 * log or a vector, so a test can compare the exact order of calls. A format that counts its live
 * objects shows who owns the format when a service goes away.
 */
#include "service/SiiCalendarService.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Exceptions.h"

namespace si {
namespace {

// Raised by each CountedFormat constructor and lowered by its destructor, so it tells whether a
// format still exists after its service is gone. The ownership test sets it to 0 before it starts.
int gFormatObjectsAlive = 0;

class CountedFormat final : public SiTreeFormat {
 public:
  CountedFormat() { ++gFormatObjectsAlive; }
  ~CountedFormat() override { --gFormatObjectsAlive; }
  bool ReadItemsFrom(const Reference<XInputStream>&, SiPropertySequence&, SiFormatContext*) override { return true; }
  bool WriteICalendarTo(const Reference<XOutputStream>&, const SiPropertySequence&, SiFormatContext*) override {
    return true;
  }
};

// The explicit unique_ptr<SiTreeFormat> turns the concrete type into the tree format interface
// before the wrapper takes ownership.
SiFilterFormat countedFormat() { return SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<CountedFormat>())); }

class TestService final : public SiiCalendarService {
 public:
  std::u16string getImplementationName() override { return u"test.EventImport"; }
  Sequence<std::u16string> getSupportedServiceNames() override {
    return {u"com.kel.vorn.schedule.ScheduleImportFilter", u"com.kel.vorn.schedule.ScheduleImportEventFilterICalendar"};
  }
};

// Logs each call as ten times its id plus the action's number, and its disposal as the negative
// id. With Record as 4 and ComponentRead as 2, listener 1 logs 14 for a record, listener 2 logs 22
// for a component read, and listener 2 being disposed logs -2.
class Recorder final : public ImplHelper<XScheduleProcessRecordListener> {
 public:
  explicit Recorder(std::vector<int>* log, int id, bool veto = false) : log_(log), id_(id), veto_(veto) {}
  void processRecord(const ScheduleProcessRecordEvent& event) override {
    // The entry is written before the veto is thrown, so a vetoing listener shows in the log as
    // called.
    log_->push_back(id_ * 10 + static_cast<int>(event.Action));
    if (veto_) throw ScheduleProcessRecordVetoException(u"vetoed");
  }
  void disposing(const EventObject&) override { log_->push_back(-id_); }

 private:
  std::vector<int>* log_;
  int id_;
  bool veto_;
};

Sequence<ScheduleURLMapping> mapping(std::initializer_list<ScheduleURLMapping> rows) { return Sequence<ScheduleURLMapping>(rows); }

class SiiCalendarServiceTest : public ::testing::Test {
 protected:
  // The order of these two members matters: members are initialised in the order they are
  // declared, and props is queried from service.
  Reference<TestService> service = make<TestService>();
  Reference<XPropertySet> props{Reference<XPropertySet>::query(service.get())};
};

TEST_F(SiiCalendarServiceTest, NewServiceHasTheDefaults) {
  ASSERT_TRUE(props);
  EXPECT_EQ(props->getPropertyValue(u"OwnerUidMode"), Any::make(ScheduleOwnerUidMode::Always));
  EXPECT_EQ(props->getPropertyValue(u"OwnerUid"), Any(u"Nothing"));
  Any urls = props->getPropertyValue(u"URLMapping");
  ASSERT_NE(urls.get<Sequence<ScheduleURLMapping>>(), nullptr);
  EXPECT_EQ(urls.get<Sequence<ScheduleURLMapping>>()->getLength(), 0);
  EXPECT_EQ(props->getPropertyValue(u"DryRun"), Any(false));
  EXPECT_FALSE(service->isDryRun());
  EXPECT_FALSE(service->isCancelled());
  EXPECT_EQ(service->getImportType(), ScheduleImportType::Events);
  EXPECT_TRUE(service->getFormat().empty());

  auto fast = Reference<XFastPropertySet>::query(props);
  ASSERT_TRUE(fast);
  // The handles run from 0 to 3, so 4 is the first unknown one and throws. Names are matched with
  // their case, which is why ownerUid throws as well.
  EXPECT_EQ(fast->getFastPropertyValue(1), Any(u"Nothing"));
  EXPECT_EQ(fast->getFastPropertyValue(3), Any(false));
  EXPECT_THROW(fast->getFastPropertyValue(4), UnknownPropertyException);
  EXPECT_THROW(props->getPropertyValue(u"ownerUid"), UnknownPropertyException);
}

TEST_F(SiiCalendarServiceTest, PropertyTableIsSortedAndShared) {
  auto info = props->getPropertySetInfo();
  Sequence<Property> rows = info->getProperties();
  ASSERT_EQ(rows.getLength(), 4);
  // Rows are ordered by name, not by handle, so the handles read 3, 1, 0, 2. A new property
  // belongs at its alphabetical place, whatever its handle is.
  EXPECT_EQ(rows[0], (Property{u"DryRun", 3, TypeOf<bool>::get(), 0}));
  EXPECT_EQ(rows[1], (Property{u"OwnerUid", 1, TypeOf<std::u16string>::get(), 0}));
  EXPECT_EQ(rows[2], (Property{u"OwnerUidMode", 0, TypeOf<ScheduleOwnerUidMode>::get(), 0}));
  EXPECT_EQ(rows[3], (Property{u"URLMapping", 2, TypeOf<ScheduleURLMapping>::get(), 0}));
  Reference<TestService> other = make<TestService>();
  // The property info is the same for two separate services, so it belongs to the class and holds
  // no state of one instance.
  EXPECT_TRUE(other->getPropertySetInfo() == info);
}

// What convertFastPropertyValue answers for each kind of value, seen through the helper.
TEST_F(SiiCalendarServiceTest, ConversionRules) {
  // Opens the conversion step to the test, with the handle and value first and the two results
  // last. A return of true means the value counts as a change and should be stored; false means
  // there is nothing to store.
  struct Spy final : SiiCalendarService {
    std::u16string getImplementationName() override { return u"spy"; }
    Sequence<std::u16string> getSupportedServiceNames() override { return {}; }
    bool convert(std::int32_t handle, const Any& value, Any& converted, Any& old) {
      return convertFastPropertyValue(converted, old, handle, value);
    }
  };
  Reference<Spy> spy = make<Spy>();
  Any converted, old;

  // The current mode is Always, number 0, so a plain integer 0 is no change, just like the enum
  // value itself.
  EXPECT_FALSE(spy->convert(0, Any(std::int32_t{0}), converted, old));  // the current mode
  EXPECT_FALSE(spy->convert(0, Any::make(ScheduleOwnerUidMode::Always), converted, old));
  EXPECT_TRUE(spy->convert(0, Any(std::int16_t{2}), converted, old));
  EXPECT_EQ(old, Any::make(ScheduleOwnerUidMode::Always));
  // The converted value keeps the type it was given, here a 16-bit integer. It turns into the enum
  // only when it is stored, as the next test shows by reading the property back.
  EXPECT_EQ(converted, Any(std::int16_t{2}));
  EXPECT_THROW((void)spy->convert(0, Any(u"1"), converted, old), IllegalArgumentException);

  EXPECT_FALSE(spy->convert(1, Any(u"Nothing"), converted, old));
  // A number is accepted for the owner uid and passed on unconverted; storing it makes the text,
  // so 42 reads back as "42". An empty Any is refused with an exception.
  EXPECT_TRUE(spy->convert(1, Any(std::int32_t{7}), converted, old));
  EXPECT_EQ(old, Any(u"Nothing"));
  EXPECT_EQ(converted, Any(std::int32_t{7}));
  EXPECT_THROW((void)spy->convert(1, Any(), converted, old), IllegalArgumentException);

  // A sequence of mappings always counts as a change, even when equal.
  EXPECT_TRUE(spy->convert(2, Any(mapping({})), converted, old));
  // A value of the wrong type for the URL mapping answers false instead of throwing, unlike the
  // other three properties. Even a single mapping outside a sequence is turned down this way.
  EXPECT_FALSE(spy->convert(2, Any(u"a"), converted, old));
  EXPECT_FALSE(spy->convert(2, Any(Sequence<std::u16string>{u"a", u"b"}), converted, old));
  EXPECT_FALSE(spy->convert(2, Any::make(ScheduleURLMapping{u"a", u"b"}), converted, old));
  // A dry run is switched by a boolean only.
  EXPECT_FALSE(spy->convert(3, Any(false), converted, old));
  EXPECT_TRUE(spy->convert(3, Any(true), converted, old));
  EXPECT_EQ(old, Any(false));
  EXPECT_THROW((void)spy->convert(3, Any(std::int32_t{1}), converted, old), IllegalArgumentException);
  EXPECT_THROW((void)spy->convert(3, Any(), converted, old), IllegalArgumentException);
  // No property has handle 5; the conversion reports no change and does not throw.
  EXPECT_FALSE(spy->convert(5, Any(true), converted, old));
}

TEST_F(SiiCalendarServiceTest, SettingPropertiesStoresTheConvertedValues) {
  props->setPropertyValue(u"OwnerUidMode", Any::make(ScheduleOwnerUidMode::UnlessOwnerUid));
  EXPECT_EQ(props->getPropertyValue(u"OwnerUidMode"), Any::make(ScheduleOwnerUidMode::UnlessOwnerUid));
  props->setPropertyValue(u"OwnerUidMode", std::int32_t{2});  // "never": kept as it is
  EXPECT_EQ(service->getOwnerUidMode(), 2);
  // The mode was set with a plain 32-bit integer but comes back typed as the enum, so readers of
  // the property don't depend on how it was set.
  EXPECT_EQ(props->getPropertyValue(u"OwnerUidMode").getValueType(), TypeOf<ScheduleOwnerUidMode>::get());

  props->setPropertyValue(u"OwnerUid", Any(u"vnd.schedule://alice@cal/alice"));
  EXPECT_EQ(service->getOwnerUid(), u"vnd.schedule://alice@cal/alice");
  props->setPropertyValue(u"OwnerUid", std::int32_t{42});
  EXPECT_EQ(props->getPropertyValue(u"OwnerUid"), Any(u"42"));

  auto urls = mapping({{u"mailto:a@x", u"uid-a"}, {u"mailto:b@x", u"uid-b"}});
  props->setPropertyValue(u"URLMapping", Any(urls));
  EXPECT_EQ(service->getURLMapping(), urls);
  props->setPropertyValue(u"URLMapping", Any(u"not a mapping"));  // ignored, no error
  // Neither the text nor the empty Any clears the mapping: the two rows stored before are still
  // there afterwards. Clearing takes an empty sequence, as in the call on several properties
  // below.
  props->setPropertyValue(u"URLMapping", Any());
  EXPECT_EQ(*props->getPropertyValue(u"URLMapping").get<Sequence<ScheduleURLMapping>>(), urls);

  // The multi-property interface goes through the same rules.
  auto multi = Reference<XMultiPropertySet>::query(props);
  multi->setPropertyValues({u"OwnerUid", u"URLMapping"}, {Any(u"bob"), Any(mapping({}))});
  EXPECT_EQ(service->getOwnerUid(), u"bob");
  EXPECT_EQ(service->getURLMapping().getLength(), 0);
}

TEST_F(SiiCalendarServiceTest, InterfacesInTheirOrderAndOneIdentity) {
  void* out = nullptr;
  ASSERT_TRUE(service->queryInterface("XInterface", &out));
  auto* identity = static_cast<XInterface*>(out);
  // queryInterface hands out a pointer that is already acquired, so each successful query is
  // paired with a release. The object stays alive because the fixture still holds its own
  // reference.
  identity->release();
  // The class has several interface bases, each with an XInterface part at its own address.
  // Identity is the one reached through XCancellable, and asking any of the listed interfaces for
  // XInterface has to lead back to that same pointer.
  EXPECT_EQ(static_cast<void*>(identity), static_cast<void*>(static_cast<XCancellable*>(service.get())));
  for (auto name : {"XCancellable", "XServiceInfo", "XScheduleProcessRecordBroadcaster", "XPropertySet",
                    "XMultiPropertySet", "XFastPropertySet", "XComponent"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(service->queryInterface(name, &out));
    static_cast<XInterface*>(out)->release();
    auto back = Reference<XInterface>::query(static_cast<XInterface*>(out));
    EXPECT_EQ(back.get(), identity);
  }
  EXPECT_FALSE(service->queryInterface("XSingleServiceFactory", &out));
}

TEST_F(SiiCalendarServiceTest, SupportsExactlyItsServiceNames) {
  auto info = Reference<XServiceInfo>::query(props);
  EXPECT_TRUE(info->supportsService(u"com.kel.vorn.schedule.ScheduleImportFilter"));
  EXPECT_TRUE(info->supportsService(u"com.kel.vorn.schedule.ScheduleImportEventFilterICalendar"));
  EXPECT_FALSE(info->supportsService(u"com.kel.vorn.schedule.scheduleimportfilter"));
  EXPECT_FALSE(info->supportsService(u"com.kel.vorn.schedule.ScheduleImportFilte"));
  EXPECT_FALSE(info->supportsService(u""));
}

TEST_F(SiiCalendarServiceTest, ListenersAreCalledInOrderAndTheirErrorsPassThrough) {
  std::vector<int> log;
  Reference<Recorder> a = make<Recorder>(&log, 1), b = make<Recorder>(&log, 2), veto = make<Recorder>(&log, 3, true);
  auto broadcaster = Reference<XScheduleProcessRecordBroadcaster>::query(props);
  broadcaster->addVetoableProcessRecordListener(a);
  broadcaster->addVetoableProcessRecordListener(b);
  // The same listener is added a second time on purpose: the list keeps duplicates, so listener 1
  // is called twice, giving 14, 24, 14.
  broadcaster->addVetoableProcessRecordListener(a);
  broadcaster->removeVetoableProcessRecordListener(veto);  // never added: no effect

  ScheduleProcessRecordEvent event;
  event.Action = ScheduleProcessAction::Record;
  service->CallAllListeners(event);
  EXPECT_EQ(log, (std::vector<int>{14, 24, 14}));

  // Removes the first entry for listener 1, not the last. The list 1, 2, 1 becomes 2, 1, which is
  // why the next log reads 22, 12.
  broadcaster->removeVetoableProcessRecordListener(a);  // one occurrence
  log.clear();
  event.Action = ScheduleProcessAction::ComponentRead;
  service->CallAllListeners(event);
  EXPECT_EQ(log, (std::vector<int>{22, 12}));

  broadcaster->addVetoableProcessRecordListener(veto);
  broadcaster->addVetoableProcessRecordListener(b);
  log.clear();
  // The list is now 2, 1, 3, 2. The exception of listener 3 reaches the caller and ends the round,
  // so the last entry never gets its call.
  EXPECT_THROW(service->CallAllListeners(event), ScheduleProcessRecordVetoException);
  EXPECT_EQ(log, (std::vector<int>{22, 12, 32}));  // the listener after the veto is not called

  // The reader sees the service only through its read progress: a level read is ComponentRead.
  SiReadProgress& progress = *service;
  log.clear();
  broadcaster->removeVetoableProcessRecordListener(veto);
  progress.LevelRead();
  EXPECT_EQ(log, (std::vector<int>{22, 12, 22}));

  Reference<XComponent>::query(props)->dispose();
  // Disposing tells the remaining entries in list order, once per entry, so listener 2 hears it
  // twice. The list is empty afterwards, and a later event reaches nobody.
  EXPECT_EQ(std::vector<int>(log.end() - 3, log.end()), (std::vector<int>{-2, -1, -2}));
  log.clear();
  service->CallAllListeners(event);
  EXPECT_TRUE(log.empty());
}

TEST_F(SiiCalendarServiceTest, CancelIsSetOnceFromAnyThread) {
  auto cancellable = Reference<XCancellable>::query(props);
  std::thread other([&cancellable] { cancellable->cancel(); });
  // Joining before the check makes sure that the other thread's cancel has happened by the time
  // the flag is read. A second cancel changes nothing.
  other.join();
  EXPECT_TRUE(service->isCancelled());
  cancellable->cancel();
  EXPECT_TRUE(service->isCancelled());
}

class DiagnosticRecorder final : public ImplHelper<XDiagnosticListener> {
 public:
  void diagnostic(const DiagnosticEvent& event) override { events.push_back(event); }
  void disposing(const EventObject&) override {}
  std::vector<DiagnosticEvent> events;
};

// Every report reaches the sink and the listeners with its kind, and the listeners get the
// kind's description for hosts that print it; a Detail beyond the bound is cut, the rest
// passes as it is.
TEST_F(SiiCalendarServiceTest, DiagnosticsPassOnTheirKindWithABoundedDetail) {
  EXPECT_EQ(service->getDiagnostics(), nullptr) << "nobody listens";
  SiDiagnosticList list;
  service->setDiagnostics(&list);
  auto recorder = make<DiagnosticRecorder>();
  service->addDiagnosticListener(recorder);
  // Builds a detail whose surrogate pair straddles the bound: the filler ends one unit short of
  // it, so the high half is the last unit that would fit and the low half the first that would
  // not. Cutting exactly at the bound would leave half a character, so the whole pair goes and the
  // result is one unit shorter than the maximum.
  std::u16string huge(kMaxDiagnosticDetail - 1, u'v');
  huge += u"\U0001F600"[0];  // a high surrogate at the bound: the pair stays together or goes
  huge += u"\U0001F600"[1];
  huge += std::u16string(5000, u'w');
  // With a list set and a listener added, getDiagnostics returns a sink that serves both, so each
  // report below is expected once in the list and once in the recorder.
  SiDiagnosticsSink* sink = service->getDiagnostics();
  ASSERT_NE(sink, nullptr);
  sink->report({.Line = 7, .Kind = DiagnosticKind::ValueNotMapped, .Name = u"CLASS", .Uid = u"u1", .Detail = huge});
  sink->report({.Line = 0, .Kind = DiagnosticKind::RecordVetoed, .Name = u"", .Uid = u"u2", .Detail = u"short"});
  ASSERT_EQ(recorder->events.size(), 2u);
  ASSERT_EQ(list.entries.size(), 2u);
  const DiagnosticEvent& cut = recorder->events[0];
  EXPECT_EQ(cut.Kind, DiagnosticKind::ValueNotMapped);
  EXPECT_EQ(cut.Reason, u"value not mapped");
  EXPECT_EQ(cut.Line, 7);
  EXPECT_EQ(cut.Uid, u"u1");
  EXPECT_EQ(cut.Detail, huge.substr(0, kMaxDiagnosticDetail - 1));
  // The list receives the same shortened detail as the listener, so the cut happens before the
  // report is passed to either.
  EXPECT_EQ(list.entries[0].Detail, cut.Detail);
  EXPECT_EQ(recorder->events[1].Kind, DiagnosticKind::RecordVetoed);
  EXPECT_EQ(recorder->events[1].Reason, u"record vetoed");
  EXPECT_EQ(recorder->events[1].Detail, u"short");
  EXPECT_EQ(list.entries[1].Detail, u"short");
  EXPECT_EQ(list.count(DiagnosticKind::RecordVetoed), 1u);
  // The events name the service as their Source and the service holds the recorder: the
  // cycle is broken here, as dispose() would break it for a host.
  recorder->events.clear();
}

TEST(SiiCalendarServiceOwnership, FormatIsDeletedWithTheServiceUnlessTaken) {
  gFormatObjectsAlive = 0;
  {
    Reference<TestService> service = make<TestService>();
    service->setFormat(countedFormat());
    service->setImportType(ScheduleImportType::Tasks);
    EXPECT_EQ(service->getImportType(), ScheduleImportType::Tasks);
    EXPECT_EQ(gFormatObjectsAlive, 1);
  }
  // Leaving the block drops the last reference to the service, and the format it still held is
  // destroyed with it.
  EXPECT_EQ(gFormatObjectsAlive, 0);

  SiFilterFormat taken;
  {
    Reference<TestService> service = make<TestService>();
    service->setFormat(countedFormat());
    // Taking the format moves ownership to the caller and leaves the service with an empty one.
    // The object therefore outlives the service and goes only when taken is overwritten.
    taken = service->takeFormat();
    EXPECT_TRUE(service->getFormat().empty());
  }
  EXPECT_EQ(gFormatObjectsAlive, 1);
  taken = SiFilterFormat();
  EXPECT_EQ(gFormatObjectsAlive, 0);
}

}  // namespace
}  // namespace si
