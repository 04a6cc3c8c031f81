/*
 * Exception objects convert their message to UTF-8 once, at construction, so what() can return a
 * plain pointer without converting or throwing.
 */
#include "platform/Exceptions.h"

#include "platform/TextEncoding.h"

namespace si {

// what_ is converted from the Message member, since the parameter is already moved from; a later
// change to Message does not reach what().
Exception::Exception(std::u16string message, Reference<XInterface> context)
    : Message(std::move(message)), Context(std::move(context)), what_(toUtf8(Message)) {}

Exception::~Exception() = default;

SI_DEFINE_RUNTIME_EXCEPTION(RuntimeException);
SI_DEFINE_RUNTIME_EXCEPTION(IllegalArgumentException);
SI_DEFINE_RUNTIME_EXCEPTION(DisposedException);
SI_DEFINE_RUNTIME_EXCEPTION(IndexOutOfBoundsException);
SI_DEFINE_RUNTIME_EXCEPTION(UnknownPropertyException);
SI_DEFINE_RUNTIME_EXCEPTION(PropertyVetoException);
SI_DEFINE_RUNTIME_EXCEPTION(WrappedTargetException);
SI_DEFINE_RUNTIME_EXCEPTION(IOException);
SI_DEFINE_RUNTIME_EXCEPTION(NotConnectedException);
SI_DEFINE_RUNTIME_EXCEPTION(NoSuchElementException);
SI_DEFINE_RUNTIME_EXCEPTION(InvalidRegistryException);

}  // namespace si
