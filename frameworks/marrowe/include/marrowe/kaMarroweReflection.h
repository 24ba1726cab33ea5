#ifndef MARROWE_KAMARROWEREFLECTION_H
#define MARROWE_KAMARROWEREFLECTION_H

// Reflection traits and library entry of the library marrowe.

#include <basken/kaReflection.h>
#include <marrowe/marroweApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
MARROWE_API void _marrowe_Init();
// Registers every reflected class of the library.
MARROWE_API void marrowe_arkRegister();

struct kaMarroweReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _marrowe_Init(); }
};

} // namespace Vesk

#endif
