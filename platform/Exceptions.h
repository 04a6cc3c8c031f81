// The runtime's exceptions. Errors of the host and the runtime pass through the component
// unchanged; each carries a message and, where known, the object that raised it.
#pragma once

#include <exception>
#include <string>

#include "platform/Interface.h"
#include "platform/RuntimeExport.h"

namespace si {

class SI_RUNTIME_API Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::u16string message, Reference<XInterface> context = {});
  Exception(const Exception&) = default;
  Exception(Exception&&) = default;
  Exception& operator=(const Exception&) = default;
  Exception& operator=(Exception&&) = default;
  ~Exception() override;
  const char* what() const noexcept override { return what_.c_str(); }

  std::u16string Message;
  Reference<XInterface> Context;

 private:
  std::string what_;
};

// An exception class of the runtime. Its destructor, defined in the runtime with
// SI_DEFINE_RUNTIME_EXCEPTION, is the class's key function: the vtable and the typeinfo exist
// once, in libsiruntime, so every library and program that throws or catches the class
// agrees on its type.
#define SI_RUNTIME_EXCEPTION(Name, Parent)       \
  class SI_RUNTIME_API Name : public Parent {    \
   public:                                       \
    using Parent::Parent;                        \
    Name() = default;                            \
    Name(const Name&) = default;                 \
    Name(Name&&) = default;                      \
    Name& operator=(const Name&) = default;      \
    Name& operator=(Name&&) = default;           \
    ~Name() override;                            \
  }
#define SI_DEFINE_RUNTIME_EXCEPTION(Name) Name::~Name() = default

// An exception class of a library built on the runtime, defined in its header alone.
#define SI_EXCEPTION(Name, Parent) \
  class Name : public Parent {     \
   public:                         \
    using Parent::Parent;          \
  }

SI_RUNTIME_EXCEPTION(RuntimeException, Exception);
SI_RUNTIME_EXCEPTION(IllegalArgumentException, RuntimeException);
SI_RUNTIME_EXCEPTION(DisposedException, RuntimeException);
SI_RUNTIME_EXCEPTION(IndexOutOfBoundsException, Exception);
SI_RUNTIME_EXCEPTION(UnknownPropertyException, Exception);
SI_RUNTIME_EXCEPTION(PropertyVetoException, Exception);
SI_RUNTIME_EXCEPTION(WrappedTargetException, Exception);
SI_RUNTIME_EXCEPTION(IOException, Exception);
SI_RUNTIME_EXCEPTION(NotConnectedException, IOException);
SI_RUNTIME_EXCEPTION(NoSuchElementException, Exception);
SI_RUNTIME_EXCEPTION(InvalidRegistryException, Exception);

}  // namespace si
