#ifndef BRANNIC_KABRANNICREFLECTION_H
#define BRANNIC_KABRANNICREFLECTION_H

// Reflection traits and library entry of the library brannic.

#include <basken/kaReflection.h>
#include <brannic/brannicApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
BRANNIC_API void _brannic_Init();
// Registers every reflected class of the library.
BRANNIC_API void brannic_arkRegister();

struct kaBrannicReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _brannic_Init(); }
};

} // namespace Vesk

#endif
