#ifndef BASKEN_KACOREREGISTRATION_H
#define BASKEN_KACOREREGISTRATION_H

#include <basken/BaskenApi.h>

namespace Vesk {
namespace Core {

// Registers every reflected class of the core library, so that object files can hold any of them.
BASKEN_API void kaArkRegisterForKABFiles();

} // namespace Core
} // namespace Vesk

#endif
