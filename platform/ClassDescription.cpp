/*
 * Implements class descriptions as records whose name, single optional parent and interface list
 * are set at construction and not changed by the methods here. Each description holds a counted
 * reference to its parent, so the chain of parents lives at least as long as the child.
 */
#include "platform/ClassDescription.h"

#include <utility>

#include "platform/Services.h"

namespace si {
namespace {

class StandardClass final : public ImplHelper<XIdlClass> {
 public:
  StandardClass(std::u16string name, Reference<XIdlClass> parent, Sequence<Type> interfaces)
      : name_(std::move(name)), parent_(std::move(parent)), interfaces_(std::move(interfaces)) {}

  std::u16string getName() override { return name_; }
  Sequence<Reference<XIdlClass>> getSuperclasses() override {
    Sequence<Reference<XIdlClass>> parents;
    // A null parent marks a root class and gives an empty list, not a list with a null in it.
    if (parent_) parents.vector().push_back(parent_);
    return parents;
  }
  Sequence<Type> getInterfaces() override { return interfaces_; }

 private:
  std::u16string name_;
  Reference<XIdlClass> parent_;
  Sequence<Type> interfaces_;
};

}  // namespace

Reference<XIdlClass> createStandardClass(const std::u16string& name, const Reference<XIdlClass>& parent,
                                         const Sequence<Type>& interfaces) {
  return Reference<XIdlClass>(make<StandardClass>(name, parent, interfaces));
}

Reference<XIdlClass> componentHelperClass() {
  static const Reference<XIdlClass> description = createStandardClass(
      u"com.kel.vorn.component.ComponentHelper", nullptr,
      Sequence<Type>{TypeOf<Reference<XComponent>>::get()});
  return description;
}

}  // namespace si
