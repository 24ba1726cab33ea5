/*
 * Loads plugin libraries as Windows DLLs and keeps a process-wide registry of their library
 * objects. loadLibrary loads the module, looks up its createLibraryObject export and hands it to
 * registerLibrary. registerLibrary builds the object, names it, appends it to the registry with no
 * module and runs its register function; loadLibrary then stores the module in that new entry. All
 * registry access goes through one recursive mutex, and nothing in this file removes entries, so
 * indexes and returned pointers stay valid for the run.
 */
#include <basken/kaLibrary.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>

#include <mutex>
#include <vector>

#include <windows.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaLibrary, KA_CONCRETE) {}

kaLibrary::kaLibrary() : _registerFunction(nullptr) {}

namespace {

struct LoadedLibrary {
    kaSmartPointer<kaLibrary> library;
    HMODULE module;
};

struct Libraries {
    std::recursive_mutex lock;
    std::vector<LoadedLibrary> loaded;
};

Libraries& libraries()
{
    // Never destroyed: library objects stay for the run.
    static Libraries* instance = new Libraries;
    return *instance;
}

} // namespace

// Names compare case-insensitively, and only entries with a module take part. A library registered
// directly is therefore not returned here, while a second load of the same file returns the first
// object.
kaLibrary* kaLibraryLoader::loadLibrary(const char* fileName)
{
    if (!fileName || !*fileName) {
        kaReportError("kaLibraryLoader::loadLibrary: no library name given.");
        return nullptr;
    }
    Libraries& all = libraries();
    std::lock_guard<std::recursive_mutex> guard(all.lock);
    for (const LoadedLibrary& entry : all.loaded)
        if (entry.module && entry.library->getLibraryName().isEqualNoCase(fileName)) return entry.library;

    HMODULE module = LoadLibraryA(fileName);
    if (!module) {
        kaReportError("Could not load the library \"%s\" (error %lu).", fileName,
                      static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    kaCreateLibraryObjectFunction create = reinterpret_cast<kaCreateLibraryObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "createLibraryObject")));
    if (!create) {
        kaReportError("The library \"%s\" has no createLibraryObject.", fileName);
        FreeLibrary(module);
        return nullptr;
    }
    // The entry that registerLibrary appends lands at this index. The recursive lock, already held
    // here, lets registerLibrary take it again and keeps other threads from appending in between.
    const size_t index = all.loaded.size();
    kaLibrary* library = registerLibrary(create, fileName);
    if (!library) {
        FreeLibrary(module);
        return nullptr;
    }
    all.loaded[index].module = module;
    return library;
}

kaLibrary* kaLibraryLoader::registerLibrary(kaCreateLibraryObjectFunction createLibraryObject, const char* name)
{
    if (!createLibraryObject) return nullptr;
    kaSmartPointer<kaLibrary> library;
    createLibraryObject(library);
    if (!library) {
        kaReportError("The library \"%s\" gave no library object.", name ? name : "");
        return nullptr;
    }
    if (name) library->setLibraryName(name);
    Libraries& all = libraries();
    {
        std::lock_guard<std::recursive_mutex> guard(all.lock);
        all.loaded.push_back(LoadedLibrary{library, nullptr});
    }
    // The register function runs after the entry is added, so it already sees its library in the
    // registry.
    if (kaArkRegisterFunction registerFunction = library->getRegisterFunction()) registerFunction();
    return library;
}

int kaLibraryLoader::getLibraryCount()
{
    Libraries& all = libraries();
    std::lock_guard<std::recursive_mutex> guard(all.lock);
    return static_cast<int>(all.loaded.size());
}

kaLibrary* kaLibraryLoader::getLibrary(int index)
{
    Libraries& all = libraries();
    std::lock_guard<std::recursive_mutex> guard(all.lock);
    if (index < 0 || index >= static_cast<int>(all.loaded.size())) return nullptr;
    return all.loaded[static_cast<size_t>(index)].library;
}

// The object comes from the metadata pool; out is set even when creation fails, leaving it null.
void kaCreateLibraryObject(kaSmartPointer<kaLibrary>& out, kaArkRegisterFunction registerFunction)
{
    kaSmartPointer<kaLibrary> library(kaLibrary::_instantiateRefFromPool(kaMemoryPoolMetaData_function()));
    if (library) library->setRegisterFunction(registerFunction);
    out = library;
}

} // namespace Vesk
