#ifndef CORVALE_KAMATHLISTS_H
#define CORVALE_KAMATHLISTS_H

// Reflected lists of the math library's value types. Each is a typed value list over the
// core's kaDataList (reflected parent kaDataList): get(index), set(index, value), getCount,
// setCount, setCapacity, append, getArray and the rest of kaValueList; elements are plain
// values copied byte for byte. Created like any reflected class:
//   kaVec3fList* list = kaVec3fList::instantiateFromPoolTracked(pool, tag, category);

#include <basken/kaDataList.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec2f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec3uc.h>
#include <corvale/kaVec4f.h>
#include <corvale/kaVec4uc.h>

namespace Vesk {

KA_DECLARE_VALUE_LIST(CORVALE_API, kaVec2fList, kaVec2f);
KA_DECLARE_VALUE_LIST(CORVALE_API, kaVec3fList, kaVec3f);
KA_DECLARE_VALUE_LIST(CORVALE_API, kaVec4fList, kaVec4f);
KA_DECLARE_VALUE_LIST(CORVALE_API, kaVec3ucList, kaVec3uc);
KA_DECLARE_VALUE_LIST(CORVALE_API, kaVec4ucList, kaVec4uc);
KA_DECLARE_VALUE_LIST(CORVALE_API, kaMatrix44fList, kaMatrix44f);

} // namespace Vesk

#endif
