/*
 * Typed registry reads: each overload forwards to the registry's matching getValue, and with a
 * null registry it instead gives out its default, or an emptied list, and returns false.
 */
#include <hollin/kaRegistryValue.h>

#include <basken/kaStringLists.h>

namespace Vesk {

namespace {

// Without a registry, out still receives defaultValue before false is returned, so callers reading
// out after that failure get the default; otherwise the registry decides both out and the result.
template <class T, class D>
bool read(const kaRegistry* registry, int section, const char* key, T& out, const D& defaultValue, bool flag)
{
    if (!registry) {
        out = defaultValue;
        return false;
    }
    return registry->getValue(section, key, out, defaultValue, flag);
}

} // namespace

bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, bool& out, bool defaultValue,
                        bool flag)
{
    return read(registry, section, key, out, defaultValue, flag);
}

bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, int& out, int defaultValue, bool flag)
{
    return read(registry, section, key, out, defaultValue, flag);
}

bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, unsigned int& out,
                        unsigned int defaultValue, bool flag)
{
    return read(registry, section, key, out, defaultValue, flag);
}

bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, float& out, float defaultValue,
                        bool flag)
{
    return read(registry, section, key, out, defaultValue, flag);
}

bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, kaStringRef& out,
                        const kaStringRef& defaultValue, bool flag)
{
    return read(registry, section, key, out, defaultValue, flag);
}

// A list has no default, so a null registry empties out instead.
bool kaGetRegistryValue(const kaRegistry* registry, int section, const char* key, kaStringRefList& out, bool flag)
{
    if (!registry) {
        out.removeAll();
        return false;
    }
    return registry->getValue(section, key, out, flag);
}

} // namespace Vesk
