#ifndef TOLLETH_KATOLLETHREFLECTION_H
#define TOLLETH_KATOLLETHREFLECTION_H

// Reflection traits and library entry of the library tolleth.

#include <basken/kaReflection.h>
#include <tolleth/tollethApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
TOLLETH_API void _tolleth_Init();
// Registers every reflected class of the library.
TOLLETH_API void tolleth_arkRegister();

struct kaTollethReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _tolleth_Init(); }
};

} // namespace Vesk

#endif
