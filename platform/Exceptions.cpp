#include "platform/Exceptions.h"

#include "platform/TextEncoding.h"

namespace si {

Exception::Exception(std::u16string message, Reference<XInterface> context)
    : Message(std::move(message)), Context(std::move(context)), what_(toUtf8(Message)) {}

}  // namespace si
