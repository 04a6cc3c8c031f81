// The runtime's exceptions. Errors of the host and the runtime pass through the component
// unchanged; each carries a message and, where known, the object that raised it.
#pragma once

#include <exception>
#include <string>

#include "platform/Interface.h"

namespace si {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::u16string message, Reference<XInterface> context = {});
  const char* what() const noexcept override { return what_.c_str(); }

  std::u16string Message;
  Reference<XInterface> Context;

 private:
  std::string what_;
};

#define SI_EXCEPTION(Name, Parent) \
  class Name : public Parent {     \
   public:                         \
    using Parent::Parent;          \
  }

SI_EXCEPTION(RuntimeException, Exception);
SI_EXCEPTION(IllegalArgumentException, RuntimeException);
SI_EXCEPTION(DisposedException, RuntimeException);
SI_EXCEPTION(IndexOutOfBoundsException, Exception);
SI_EXCEPTION(UnknownPropertyException, Exception);
SI_EXCEPTION(PropertyVetoException, Exception);
SI_EXCEPTION(WrappedTargetException, Exception);
SI_EXCEPTION(IOException, Exception);
SI_EXCEPTION(NotConnectedException, IOException);
SI_EXCEPTION(NoSuchElementException, Exception);
SI_EXCEPTION(InvalidRegistryException, Exception);

}  // namespace si
