#ifndef BASKEN_KAARKCORE_H
#define BASKEN_KAARKCORE_H

// kaArkCore: the core object of the engine, one per process (ArkCore_function()).
// It owns the process-wide services: the settings registry, the driver database and the
// global statistic context. Each is made on first request and lives until the process ends.

#include <basken/BaskenApi.h>

#include <cstddef>

namespace Vesk {

class kaRegistry;
class kaDriverDatabase;
class kaStatisticContext;

class BASKEN_API kaArkCore {
public:
    kaRegistry* getRegistry();
    kaDriverDatabase* getDriverDatabase();
    kaStatisticContext* getGlobalStatisticContext();
    // Byte offset of the dispatch-table pointer inside an engine object (0 with this compiler).
    size_t getVTableOffset() const;

private:
    friend BASKEN_API kaArkCore* ArkCore_function();
    kaArkCore() = default;
    kaArkCore(const kaArkCore&) = delete;
    kaArkCore& operator=(const kaArkCore&) = delete;
};

// The core object.
BASKEN_API kaArkCore* ArkCore_function();

} // namespace Vesk

#endif
