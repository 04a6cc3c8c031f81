// Uses the installed headers and library: the service manager, a registry and an Any.
#include <cstdio>

#include "platform/Any.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"

int main() {
  si::Reference<si::XMultiServiceFactory> sm = si::createServiceManager();
  si::Reference<si::XRegistryKey> root = si::createRegistry();
  root->createKey(u"/impl/Properties/Type")->setLongValue(1);
  si::Any value(root->openKey(u"impl/Properties/Type")->getLongValue());
  bool ok = sm && !sm->createInstance(u"none") && si::anyToInt32(value) == 1;
  std::puts(ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
