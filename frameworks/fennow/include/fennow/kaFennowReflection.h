#ifndef FENNOW_KAFENNOWREFLECTION_H
#define FENNOW_KAFENNOWREFLECTION_H

// Reflection traits and library entry of the library fennow.

#include <basken/kaReflection.h>
#include <fennow/fennowApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
FENNOW_API void _fennow_Init();
// Registers every reflected class of the library.
FENNOW_API void fennow_arkRegister();

struct kaFennowReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _fennow_Init(); }
};

} // namespace Vesk

#endif
