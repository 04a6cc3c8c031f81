// SI_RUNTIME_API marks what libsiruntime exports: its classes and free functions that other
// libraries and programs call, and the classes whose vtable and typeinfo must be one across
// library boundaries (exceptions, interfaces). The library is built with hidden visibility,
// so whatever is not marked stays inside it.
//
// On ELF the same marking serves the library and its users: a user's references to marked
// names bind to the library's definitions, and a user built with hidden visibility of its own
// still reaches them. A class marked here exports its out-of-line members; its inline members
// stay private to every library that compiles them (the runtime is built with hidden inlines).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define SI_RUNTIME_API __attribute__((visibility("default")))
#else
#define SI_RUNTIME_API
#endif
