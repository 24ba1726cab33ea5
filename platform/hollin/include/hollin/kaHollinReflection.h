#ifndef HOLLIN_KAHOLLINREFLECTION_H
#define HOLLIN_KAHOLLINREFLECTION_H

// Reflection traits and library entry of the utilities library.

#include <basken/kaReflection.h>
#include <hollin/hollinApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
HOLLIN_API void _hollin_Init();
// Registers every reflected class of the utilities library.
HOLLIN_API void hollin_arkRegister();

struct kaHollinReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _hollin_Init(); }
};

} // namespace Vesk

#endif
