#include <basken/kaArkCore.h>

#include <basken/kaDriverDatabase.h>
#include <basken/kaRegistry.h>

namespace Vesk {

kaArkCore* ArkCore_function()
{
    static kaArkCore core;
    return &core;
}

kaRegistry* kaArkCore::getRegistry()
{
    // Never destroyed: libraries may read settings while they unload.
    static kaRegistry* registry = new kaRegistry;
    return registry;
}

kaDriverDatabase* kaArkCore::getDriverDatabase()
{
    static kaDriverDatabase* database = new kaDriverDatabase;
    return database;
}

size_t kaArkCore::getVTableOffset() const
{
    return 0;
}

} // namespace Vesk
