#ifndef HOLLIN_KAREGISTRYVALUE_H
#define HOLLIN_KAREGISTRYVALUE_H

// Typed reads of the settings registry by section index (KA_REGISTRY_SECTION_GFX is 4).
//
// Each form answers true when the key exists in the section, out then holding the stored
// value; otherwise (also for a null registry or a section index that is not valid) it
// answers false and out holds the default. The string-list form has no default: out is
// emptied and filled only when the key exists. The trailing flag is passed on to the
// registry, where it changes nothing.

#include <basken/kaRegistry.h>
#include <basken/kaStringRef.h>
#include <hollin/hollinApi.h>

namespace Vesk {

class kaStringRefList;

HOLLIN_API bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, bool& out,
                                   bool defaultValue, bool flag = false);
HOLLIN_API bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, int& out, int defaultValue,
                                   bool flag = false);
HOLLIN_API bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, unsigned int& out,
                                   unsigned int defaultValue, bool flag = false);
HOLLIN_API bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, float& out,
                                   float defaultValue, bool flag = false);
HOLLIN_API bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, kaStringRef& out,
                                   const kaStringRef& defaultValue, bool flag = false);
HOLLIN_API bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, kaStringRefList& out,
                                   bool flag = false);

} // namespace Vesk

#endif
