#ifndef WYNDLE_KAWYNDLEREFLECTION_H
#define WYNDLE_KAWYNDLEREFLECTION_H

// Reflection traits and library entry of the library wyndle.

#include <basken/kaReflection.h>
#include <wyndle/wyndleApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
WYNDLE_API void _wyndle_Init();
// Registers every reflected class of the library.
WYNDLE_API void wyndle_arkRegister();

struct kaWyndleReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _wyndle_Init(); }
};

} // namespace Vesk

#endif
