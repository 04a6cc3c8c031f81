// A library that exports what libsiruntime must not, built for the export check's own tests:
// each fault below must be named by the check.
namespace si {
namespace detail {
int leakedHelper(int x) { return x + 1; }
}  // namespace detail

template <class T>
struct Box {
  T value() const { return T(); }
};
template struct Box<int>;

int undeclaredFunction(int x) { return x * 2; }
}  // namespace si

int outsideNamespace(int x) { return x - 1; }

// A function template of another namespace that returns a type of si: its demangled name
// starts with "si::".
namespace other {
template <class T>
T* same(T* p) {
  return p;
}
template si::Box<int>* same(si::Box<int>*);
}  // namespace other
