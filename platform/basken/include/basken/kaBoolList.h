#ifndef BASKEN_KABOOLLIST_H
#define BASKEN_KABOOLLIST_H

// kaBoolList: the core's typed value list of bool (one byte per element), like the other
// scalar lists of kaDataList.h.

#include <basken/kaDataList.h>

namespace Vesk {

KA_DECLARE_VALUE_LIST(BASKEN_API, kaBoolList, bool);

} // namespace Vesk

#endif
