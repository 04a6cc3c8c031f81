/*
 * Serves objects by service name. A request looks up its factory in the manager's map under a
 * lock, then calls the factory after unlocking; the factory runs its creator function with the
 * service manager it was given and may pass arguments on to the new object. Factories and manager
 * can hold references to each other, so dispose() is needed to break the cycle. One process-wide
 * manager sits in a separate holder with its own mutex.
 */
#include "platform/ServiceManager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/InterfaceContainer.h"
#include "platform/Thread.h"

namespace si {
namespace {

// Hands the arguments to a new object; an object that takes none must not get any, so that
// arguments are never dropped without a word.
void initializeInstance(const Reference<XInterface>& instance, const Sequence<Any>& arguments) {
  // A creator may give null. This check comes before the argument check, so such a request answers
  // null even when arguments were passed.
  if (!instance) return;
  if (auto init = Reference<XInitialization>::query(instance)) {
    // Called for an empty sequence too; just the else branch looks at whether there are arguments.
    init->initialize(arguments);
  } else if (arguments.hasElements()) {
    throw IllegalArgumentException(u"the created object takes no arguments", instance);
  }
}

// Common part of both factories; the subclasses decide how often create() runs and whether the
// result is kept. The fields are set in the constructor and only read afterwards, so the service
// information methods need no lock.
class FactoryBase : public ImplHelper<XSingleServiceFactory, XServiceInfo> {
 public:
  FactoryBase(Reference<XMultiServiceFactory> serviceManager, std::u16string implementationName,
              ComponentInstantiation creator, Sequence<std::u16string> serviceNames)
      : serviceManager_(std::move(serviceManager)),
        implementationName_(std::move(implementationName)),
        creator_(creator),
        serviceNames_(std::move(serviceNames)) {}

  std::u16string getImplementationName() override { return implementationName_; }
  bool supportsService(const std::u16string& name) override {
    return std::find(serviceNames_.begin(), serviceNames_.end(), name) != serviceNames_.end();
  }
  Sequence<std::u16string> getSupportedServiceNames() override { return serviceNames_; }

 protected:
  [[nodiscard]] Reference<XInterface> create() const {
    // A null creator gives a null instance, which initializeInstance lets through.
    return creator_ ? creator_(serviceManager_) : Reference<XInterface>();
  }

 private:
  Reference<XMultiServiceFactory> serviceManager_;
  std::u16string implementationName_;
  ComponentInstantiation creator_;
  Sequence<std::u16string> serviceNames_;
};

class SingleFactory final : public FactoryBase {
 public:
  using FactoryBase::FactoryBase;

  // Returns the object without calling initialize(), unlike createInstanceWithArguments with an
  // empty sequence.
  Reference<XInterface> createInstance() override { return create(); }
  Reference<XInterface> createInstanceWithArguments(const Sequence<Any>& arguments) override {
    Reference<XInterface> instance = create();
    initializeInstance(instance, arguments);
    return instance;
  }
};

// The instance is built under the lock, so concurrent first requests share one object. A
// creator that fails or gives null leaves nothing cached and the next request tries again.
// Arguments reach only the request that builds the instance.
class OneInstanceFactory final : public FactoryBase {
 public:
  using FactoryBase::FactoryBase;

  // Takes the argument path with an empty sequence, so an object that offers XInitialization still
  // gets its initialize() call.
  Reference<XInterface> createInstance() override { return createInstanceWithArguments({}); }
  Reference<XInterface> createInstanceWithArguments(const Sequence<Any>& arguments) override {
    // Held while the creator and initialize() run. The mutex is not recursive, so neither may ask
    // this same factory for its instance on the same thread.
    std::lock_guard lock(mutex_);
    if (!instance_) {
      Reference<XInterface> made = create();
      initializeInstance(made, arguments);
      // Stored last, after initialize() has returned. If initialize() throws, `made` drops its
      // reference, instance_ stays null and the next request builds afresh.
      instance_ = std::move(made);
    }
    return instance_;
  }

 private:
  std::mutex mutex_;
  Reference<XInterface> instance_;
};

// Factories are looked up under the lock and called outside it, so a creator may use the
// manager again (to create the services it builds on) without a deadlock.
class ServiceManager final : public ImplHelper<XMultiServiceFactory, XServiceRegistration, XComponent> {
 public:
  void dispose() override {
    std::map<std::u16string, Reference<XSingleServiceFactory>> dropped;  // released outside the lock
    {
      std::lock_guard lock(mutex_);
      // A second dispose() ends here, so the listeners are not told twice.
      if (disposed_) return;
      disposed_ = true;
      // The factories stay referenced by `dropped` until the function returns, which is after the
      // listeners have been told. From here on createInstance already answers null.
      dropped.swap(factories_);
    }
    // Runs without mutex_, so a listener can call the manager from disposing(). The cast chooses
    // one of the several XInterface bases; without it the conversion would be ambiguous.
    eventListeners_.disposeAndClear(EventObject{Reference<XInterface>(static_cast<XMultiServiceFactory*>(this))});
  }
  void addEventListener(const Reference<XEventListener>& listener) override {
    bool disposed = false;
    {
      std::lock_guard lock(mutex_);
      disposed = disposed_;
    }
    // The flag was copied so that mutex_ is free during the calls below. After dispose() the
    // listener is told at once instead of being stored, because a further dispose() returns early
    // and would not reach it.
    if (!disposed) {
      eventListeners_.addInterface(listener);
    } else if (listener) {
      listener->disposing(EventObject{Reference<XInterface>(static_cast<XMultiServiceFactory*>(this))});
    }
  }
  void removeEventListener(const Reference<XEventListener>& listener) override {
    eventListeners_.removeInterface(listener);
  }

  Reference<XInterface> createInstance(const std::u16string& serviceName) override {
    Reference<XSingleServiceFactory> factory = find(serviceName);
    return factory ? factory->createInstance() : Reference<XInterface>();
  }
  Reference<XInterface> createInstanceWithArguments(const std::u16string& serviceName,
                                                    const Sequence<Any>& arguments) override {
    Reference<XSingleServiceFactory> factory = find(serviceName);
    return factory ? factory->createInstanceWithArguments(arguments) : Reference<XInterface>();
  }
  // The names come in the map's ascending order, as a snapshot; after dispose() the sequence is
  // empty.
  Sequence<std::u16string> getAvailableServiceNames() override {
    std::lock_guard lock(mutex_);
    Sequence<std::u16string> names;
    names.vector().reserve(factories_.size());
    for (const auto& entry : factories_) names.vector().push_back(entry.first);
    return names;
  }

  void insertFactory(const std::u16string& name, const Reference<XSingleServiceFactory>& factory) override {
    // Keeps null out of the map, so a null result from find() means that the name is unknown.
    if (!factory) throw IllegalArgumentException(u"null factory for " + name);
    Reference<XSingleServiceFactory> previous;  // released outside the lock
    // Locals are destroyed in reverse order, so with the guard declared after `previous` the mutex
    // is unlocked before the old factory is released.
    std::lock_guard lock(mutex_);
    if (disposed_) throw DisposedException(u"the service manager is disposed");
    Reference<XSingleServiceFactory>& slot = factories_[name];
    previous = std::exchange(slot, factory);
  }
  void removeFactory(const std::u16string& name) override {
    Reference<XSingleServiceFactory> previous;
    std::lock_guard lock(mutex_);
    auto it = factories_.find(name);
    if (it == factories_.end()) return;
    // Moved out before the erase, which would otherwise release the factory under the lock. An
    // unknown name is ignored.
    previous = std::move(it->second);
    factories_.erase(it);
  }

 private:
  // Returns its own reference, so the factory outlives a removeFactory() or dispose() on another
  // thread while the caller uses it.
  Reference<XSingleServiceFactory> find(const std::u16string& name) {
    std::lock_guard lock(mutex_);
    auto it = factories_.find(name);
    return it == factories_.end() ? Reference<XSingleServiceFactory>() : it->second;
  }

  // Guards factories_ and disposed_.
  std::mutex mutex_;
  std::map<std::u16string, Reference<XSingleServiceFactory>> factories_;
  bool disposed_ = false;
  // Must stay declared before eventListeners_, which is given this mutex on construction; members
  // are built in declaration order and destroyed in reverse.
  Mutex listenerMutex_;
  InterfaceContainer<XEventListener> eventListeners_{listenerMutex_};
};

// `mutex` guards `manager`.
struct ProcessServiceFactory {
  std::mutex mutex;
  Reference<XMultiServiceFactory> manager;
};

ProcessServiceFactory& processServiceFactory() {
  static ProcessServiceFactory* const instance = new ProcessServiceFactory;  // never destroyed:
  return *instance;  // objects released at exit may still ask for it
}

}  // namespace

Reference<XSingleServiceFactory> createSingleFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                                     const std::u16string& implementationName,
                                                     ComponentInstantiation creator,
                                                     const Sequence<std::u16string>& serviceNames) {
  return Reference<XSingleServiceFactory>(make<SingleFactory>(serviceManager, implementationName, creator, serviceNames));
}

Reference<XSingleServiceFactory> createOneInstanceFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                                          const std::u16string& implementationName,
                                                          ComponentInstantiation creator,
                                                          const Sequence<std::u16string>& serviceNames) {
  return Reference<XSingleServiceFactory>(
      make<OneInstanceFactory>(serviceManager, implementationName, creator, serviceNames));
}

Reference<XMultiServiceFactory> createServiceManager() {
  return Reference<XMultiServiceFactory>(make<ServiceManager>());
}

Reference<XMultiServiceFactory> getProcessServiceFactory() {
  ProcessServiceFactory& p = processServiceFactory();
  std::lock_guard lock(p.mutex);
  // The result is copied before the guard unlocks, so a concurrent set cannot change it halfway.
  return p.manager;
}

void setProcessServiceFactory(const Reference<XMultiServiceFactory>& serviceManager) {
  ProcessServiceFactory& p = processServiceFactory();
  // Declared before the guard so that the old manager is released after unlocking; its destruction
  // may then use getProcessServiceFactory() without a deadlock. Passing null clears the process
  // manager.
  Reference<XMultiServiceFactory> previous;
  std::lock_guard lock(p.mutex);
  previous = std::exchange(p.manager, serviceManager);
}

}  // namespace si
