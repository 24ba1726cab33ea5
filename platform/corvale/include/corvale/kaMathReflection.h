#ifndef CORVALE_KAMATHREFLECTION_H
#define CORVALE_KAMATHREFLECTION_H

// Reflection traits and library entry of the math library.

#include <basken/kaReflection.h>
#include <corvale/corvaleApi.h>

namespace Vesk {

// Library initialiser: run first by every class registration of the library (once).
CORVALE_API void _corvale_Init();
// Registers every reflected class of the math library.
CORVALE_API void corvale_arkRegister();

struct kaMathReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _corvale_Init(); }
};

namespace Math {
// Registers the classes that object files of the math library's types need (all of them).
CORVALE_API void kaArkRegisterForKABFiles();
} // namespace Math

} // namespace Vesk

#endif
