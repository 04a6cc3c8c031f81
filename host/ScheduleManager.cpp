/*
 * Provides the schedule manager service and its one configuration. The factory, its managers and
 * their configuration objects all hold the same ManagerState, so whichever first needs the store
 * opens it for all of them, and the state lives as long as any of them does. A caller gets the
 * configuration by its uid and passes it to openSession, which compares that uid before creating a
 * session.
 */
#include "host/ScheduleManager.h"

#include <memory>
#include <mutex>

#include "host/Session.h"
#include "platform/Exceptions.h"
#include "platform/ServiceManager.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

// What every manager made from one factory shares.
class ManagerState {
 public:
  // With a session given, its store is taken at once and `storePath` is not used.
  explicit ManagerState(ScheduleManagerSettings settings) : settings_(std::move(settings)) {
    if (settings_.session) store_ = storeOf(settings_.session);
  }

  // Opens the store on first use. The lock keeps two threads from opening it twice, which for an
  // in-memory schedule would give two unrelated stores. If opening raises, nothing is kept and the
  // next call tries again.
  std::shared_ptr<Store> store() {
    std::lock_guard lock(mutex_);
    if (!store_) store_ = Store::open(settings_.storePath);
    return store_;
  }

  // A configured zone is answered without opening the store; otherwise the store is opened for its
  // zone tables. Must not be called with mutex_ held, since store() locks it.
  std::u16string zone() {
    if (!settings_.defaultTimeZone.empty()) return settings_.defaultTimeZone;
    return store()->zones().machineZone();
  }

  // Builds a new element at each call. It opens the store, because "Location" needs its path.
  // setRaw places the values without the checks of setPropertyValue.
  Reference<XPropertySet> configuration() {
    const ElementSchema& s = schema::kConfiguration;
    Reference<Element> c = make<Element>(s);
    c->setRaw(s.find(u"Uid"), Any(settings_.configurationUid));
    c->setRaw(s.find(u"Name"), Any(settings_.configurationName));
    c->setRaw(s.find(u"TimeZoneUid"), Any(zone()));
    c->setRaw(s.find(u"Location"), Any(fromUtf8(store()->path())));
    c->setReadOnly(true);
    return Reference<XPropertySet>(c.get());
  }

  // Needs no lock: the settings do not change after construction.
  [[nodiscard]] const ScheduleManagerSettings& settings() const noexcept { return settings_; }

 private:
  std::mutex mutex_;
  ScheduleManagerSettings settings_;
  std::shared_ptr<Store> store_;
};

class Configurations final : public ImplHelper<XScheduleDefaultConfigurationUidSupplier, XScheduleUidAccess> {
 public:
  explicit Configurations(std::shared_ptr<ManagerState> state) : state_(std::move(state)) {}
  std::u16string getDefaultConfigurationUid() override { return state_->settings().configurationUid; }
  Any getByUid(const std::u16string& uid) override {
    // An unknown uid is answered before the store is touched.
    if (uid != state_->settings().configurationUid) return Any();
    return Any(state_->configuration());
  }

 private:
  std::shared_ptr<ManagerState> state_;
};

class ScheduleManager final
    : public ImplHelper<XScheduleSessionManager, XScheduleConfigurationsSupplier, XServiceInfo> {
 public:
  explicit ScheduleManager(std::shared_ptr<ManagerState> state) : state_(std::move(state)) {}

  // Configurations are matched by uid, not by identity, so any property set with the right "Uid"
  // is accepted. A null one or a "Uid" that is not a string is refused, before the store is
  // opened.
  Reference<XScheduleSession> openSession(const Reference<XPropertySet>& configuration) override {
    Any uid = configuration ? configuration->getPropertyValue(u"Uid") : Any();
    const std::u16string* u = uid.get<std::u16string>();
    if (!u || *u != state_->settings().configurationUid) {
      throw IllegalArgumentException(u"not a configuration of this schedule manager");
    }
    return createSession(state_->store(), state_->zone());
  }

  Reference<XInterface> getConfigurations() override {
    auto c = make<Configurations>(state_);
    // Handed out through one of its two interfaces; callers query for the other.
    return Reference<XInterface>(static_cast<XScheduleUidAccess*>(c.get()));
  }

  std::u16string getImplementationName() override { return kScheduleManagerImplementation; }
  bool supportsService(const std::u16string& name) override { return name == kScheduleManagerService; }
  Sequence<std::u16string> getSupportedServiceNames() override { return {kScheduleManagerService}; }

 private:
  std::shared_ptr<ManagerState> state_;
};

class ManagerFactory final : public ImplHelper<XSingleServiceFactory> {
 public:
  explicit ManagerFactory(std::shared_ptr<ManagerState> state) : state_(std::move(state)) {}
  Reference<XInterface> createInstance() override {
    auto m = make<ScheduleManager>(state_);
    return Reference<XInterface>(static_cast<XScheduleSessionManager*>(m.get()));
  }
  // Arguments are ignored: the settings were fixed when the factory was made.
  Reference<XInterface> createInstanceWithArguments(const Sequence<Any>&) override { return createInstance(); }

 private:
  std::shared_ptr<ManagerState> state_;
};

}  // namespace

// Each call makes its own factory and state, so managers from two calls share a store only when
// the settings name a session.
Reference<XInterface> createScheduleManager(const ScheduleManagerSettings& settings) {
  return createScheduleManagerFactory(settings)->createInstance();
}

Reference<XSingleServiceFactory> createScheduleManagerFactory(const ScheduleManagerSettings& settings) {
  return Reference<XSingleServiceFactory>(make<ManagerFactory>(std::make_shared<ManagerState>(settings)));
}

void registerScheduleManager(const Reference<XMultiServiceFactory>& serviceManager,
                             const ScheduleManagerSettings& settings) {
  auto registration = Reference<XServiceRegistration>::query(serviceManager);
  if (!registration) throw IllegalArgumentException(u"the service manager takes no factories");
  // One factory goes under both names, so managers made by either name share one store.
  auto factory = createScheduleManagerFactory(settings);
  registration->insertFactory(kScheduleManagerService, factory);
  registration->insertFactory(kScheduleManagerImplementation, factory);
}

}  // namespace si::host
