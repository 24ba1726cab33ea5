/*
 * Keeps named directory entries, each holding a counted reference to an object, plus attached
 * kaInfo objects, and registers their fields with the core reflection. Lookups scan the entry list
 * in order and return the first kaDirEntry whose name or referenced object matches, skipping list
 * items of other types. kaExternalInfoEntry::addToDirectory uses findEntry and appendEntry to add
 * a key only once. kaKABFile derives a base path from a file path.
 */
#include <basken/kaDirectory.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include <cstring>
#include <string>

namespace Vesk {

// ---------------------------------------------------------------------------
// kaInfo

kaInfo::kaInfo() {}

// Base kaInfo resolves nothing: attemptResolve reports failure and resolve returns null.
bool kaInfo::attemptResolve(kaDirectory*, kaObject*)
{
    return false;
}

void* kaInfo::resolve(const char*, kaDirectory*)
{
    return nullptr;
}

void kaInfo::releaseCachedResources() {}

KA_REFLECT_CLASS(kaCoreReflection, kaInfo, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// Entries

kaDirEntry::kaDirEntry() : _ref(nullptr) {}

// The new object is referenced before the old one is released, so passing the object already held
// never drops its count to zero in between.
void kaDirEntry::setRef(kaObject* object)
{
    kaObject::ref(object);
    kaObject* old = _ref;
    _ref = object;
    kaObject::release(old);
}

KA_REFLECT_CLASS(kaCoreReflection, kaDirEntry, KA_CONCRETE)
{
    KA_FIELD(ref)->setRefCounted(true);
}

kaExternalDirEntry::kaExternalDirEntry() {}

// Loading is left to the caller's callback, which receives this entry; with no callback the load
// fails.
bool kaExternalDirEntry::load(LoadFunction loadFunction)
{
    return loadFunction ? loadFunction(this) : false;
}

KA_REFLECT_CLASS(kaCoreReflection, kaExternalDirEntry, KA_CONCRETE)
{
    KA_FIELD(path);
    KA_FIELD(directoryName);
}

kaExternalInfoEntry::kaExternalInfoEntry() : _info(nullptr) {}

bool kaExternalInfoEntry::addToDirectory(kaDirectory* directory, kaInfo* info, const char* key, kaObject* object)
{
    if (!directory || !key || !object) return false;
    // A key already present succeeds only when it names the same object, so repeating a call with
    // one key and one object does no harm.
    kaDirEntry* existing = directory->findEntry(key);
    if (existing) {
        if (existing->getRef() == object) return true;
        kaReportError("External key %s already names another object in directory %s", key, directory->getName());
        return false;
    }
    kaSmartPointer<kaExternalInfoEntry> entry(
        kaExternalInfoEntry::instantiateRefTracked(0x10000, nullptr, "addToDirectory", __FILE__, __LINE__, 0));
    if (!entry.getRaw()) return false;
    entry->setName(key);
    entry->setRef(object);
    // The info is set through the reflected field, which is declared ref-counted below.
    kaExternalInfoEntry::getk_info()->set(entry, info);
    return directory->appendEntry(entry);
}

KA_REFLECT_CLASS(kaCoreReflection, kaExternalInfoEntry, KA_CONCRETE)
{
    KA_FIELD(info)->setRefCounted(true);
}

// ---------------------------------------------------------------------------
// Directories

kaDirectory::kaDirectory() : _entries(nullptr), _infos(nullptr) {}

bool kaDirectory::appendEntry(kaDirEntry* entry)
{
    // Fails when the entry list was never constructed, as well as on a null entry.
    if (!entry || !_entries) return false;
    return _entries->append(entry) >= 0;
}

bool kaDirectory::appendInfo(kaInfo* info)
{
    if (!info || !_infos) return false;
    return _infos->append(info) >= 0;
}

kaDirEntry* kaDirectory::findEntry(const char* name) const
{
    if (!name || !_entries) return nullptr;
    for (int i = 0; i < _entries->getCount(); ++i) {
        kaDirEntry* entry = kaDirEntry::dynamicCast(_entries->getArray()[i]);
        if (entry && std::strcmp(entry->getName(), name) == 0) return entry;
    }
    return nullptr;
}

kaDirEntry* kaDirectory::findEntryByRef(const kaObject* object) const
{
    if (!object || !_entries) return nullptr;
    for (int i = 0; i < _entries->getCount(); ++i) {
        kaDirEntry* entry = kaDirEntry::dynamicCast(_entries->getArray()[i]);
        if (entry && entry->getRef() == object) return entry;
    }
    return nullptr;
}

KA_REFLECT_CLASS(kaCoreReflection, kaDirectory, KA_CONCRETE)
{
    KA_FIELD(entries)->setRefCounted(true)->setConstruct(true);
    KA_FIELD(infos)->setRefCounted(true)->setConstruct(true);
    KA_DEPENDS_ON(kaObjectList);
}

kaKABFile::kaKABFile() {}

// Keeps everything before the last slash or backslash: "a/b\c.kab" gives "a/b", while a bare
// "c.kab" or a null path gives an empty base path.
void kaKABFile::setBasePathFromFile(const char* filePath)
{
    const std::string path(filePath ? filePath : "");
    const size_t slash = path.find_last_of("/\\");
    _basePath = slash == std::string::npos ? "" : path.substr(0, slash).c_str();
}

KA_REFLECT_CLASS(kaCoreReflection, kaKABFile, KA_CONCRETE)
{
    KA_FIELD(basePath);
}

} // namespace Vesk
