#ifndef MIRREL_KAMIRRELREFLECTION_H
#define MIRREL_KAMIRRELREFLECTION_H

// Reflection traits and library entry of the attribute library.

#include <basken/kaReflection.h>
#include <mirrel/mirrelApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
MIRREL_API void _mirrel_Init();
// Registers every reflected class of the attribute library.
MIRREL_API void mirrel_arkRegister();

struct kaMirrelReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _mirrel_Init(); }
};

} // namespace Vesk

#endif
