// Class descriptions: the runtime's reflection of an implementation class, its name, its
// parent class and the interfaces it implements.
//
// createStandardClass builds one description; a class builds its own once and hands out
// the same object afterwards (getStaticIdlClass). componentHelperClass() describes
// ComponentHelper, the parent of the runtime's components.
#pragma once

#include <string>

#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"
#include "platform/Types.h"

namespace si {

class SI_RUNTIME_API XIdlClass : public XInterface {
  SI_INTERFACE(XIdlClass, XInterface)
  virtual std::u16string getName() = 0;
  // The parent classes; empty for a root class.
  virtual Sequence<Reference<XIdlClass>> getSuperclasses() = 0;
  // The interface types, in the order the class was described with.
  virtual Sequence<Type> getInterfaces() = 0;
};

SI_RUNTIME_API Reference<XIdlClass> createStandardClass(const std::u16string& name,
                                                        const Reference<XIdlClass>& parent,
                                                        const Sequence<Type>& interfaces);
SI_RUNTIME_API Reference<XIdlClass> componentHelperClass();

}  // namespace si
