#ifndef BASKEN_KADIRECTORY_H
#define BASKEN_KADIRECTORY_H

// Resource directories of object files.
//
// kaDirectory: a named directory holding entries (kaDirEntry: a name and a
// reference to an object) and information objects (kaInfo). The object-file
// resource (kaResource) keeps one system directory, named
// kaResource::systemDirectoryName, whose infos take part in every object file:
//   - writing: before an object is written into the file, each info is asked
//     attemptResolve(file directory, object); an info that answers true has added
//     an external entry for it (kaExternalInfoEntry::addToDirectory), and the file
//     holds the entry's key in place of the object;
//   - reading: each key is handed to the infos' resolve(key, file directory) in
//     turn; the first object given is the reference (none: the reference is null).
// kaKABFile: the directory of one object file on disk; its base path is the folder
// the file lies in ("" for a file named without a folder).

#include <basken/kaDataList.h>
#include <basken/kaNamedObject.h>
#include <basken/kaResource.h>

namespace Vesk {

class kaDirectory;

class BASKEN_API kaInfo : public kaNamedObject {
    KA_DECLARE_CLASS(kaInfo, kaNamedObject)

public:
    kaInfo();
    // True when the info took the object over as an external entry of the directory.
    virtual bool attemptResolve(kaDirectory* directory, kaObject* object);
    // The object an external key stands for (no reference given), or null.
    virtual void* resolve(const char* name, kaDirectory* parentDirectory);
    virtual void releaseCachedResources();
};

class BASKEN_API kaDirEntry : public kaNamedObject {
    KA_DECLARE_CLASS(kaDirEntry, kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, ref)

public:
    kaDirEntry();
    kaObject* getRef() const { return _ref; }
    // Holds a reference on the object.
    void setRef(kaObject* object);

protected:
    kaObject* _ref;
};

class BASKEN_API kaExternalDirEntry : public kaDirEntry {
    KA_DECLARE_CLASS(kaExternalDirEntry, kaDirEntry)
    KA_DECLARE_FIELD(kaStringMetaField, path)
    KA_DECLARE_FIELD(kaStringMetaField, directoryName)

public:
    typedef bool (*LoadFunction)(kaExternalDirEntry* entry);

    kaExternalDirEntry();
    // Loads the entry's object: the base form calls the load function (false without one).
    virtual bool load(LoadFunction loadFunction);
    // The folder the entry's file lies in (used in front of the entry's name).
    const char* getPath() const { return _path.getText(); }
    void setPath(const char* path) { _path = path; }
    const char* getDirectoryName() const { return _directoryName.getText(); }
    void setDirectoryName(const char* name) { _directoryName = name; }

protected:
    kaStringRef _path;
    kaStringRef _directoryName;
};

class BASKEN_API kaExternalInfoEntry : public kaExternalDirEntry {
    KA_DECLARE_CLASS(kaExternalInfoEntry, kaExternalDirEntry)
    KA_DECLARE_FIELD(kaObjectRefMetaField, info)

public:
    kaExternalInfoEntry();
    kaInfo* getInfo() const { return _info; }
    // Adds an entry named key that refers to the object and remembers the info; true when added
    // (or when the directory already holds that key for that object).
    static bool addToDirectory(kaDirectory* directory, kaInfo* info, const char* key, kaObject* object);

protected:
    kaInfo* _info;
};

class BASKEN_API kaDirectory : public kaNamedObject {
    KA_DECLARE_CLASS(kaDirectory, kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, entries)
    KA_DECLARE_FIELD(kaObjectRefMetaField, infos)

public:
    kaDirectory();
    kaObjectList* getEntryList() const { return _entries; }
    kaObjectList* getInfoList() const { return _infos; }
    bool appendEntry(kaDirEntry* entry);
    bool appendInfo(kaInfo* info);
    // The first entry of that name, or null.
    kaDirEntry* findEntry(const char* name) const;
    // The first entry referring to the object, or null.
    kaDirEntry* findEntryByRef(const kaObject* object) const;

protected:
    kaObjectList* _entries;
    kaObjectList* _infos;
};

class BASKEN_API kaKABFile : public kaDirectory {
    KA_DECLARE_CLASS(kaKABFile, kaDirectory)
    KA_DECLARE_FIELD(kaStringMetaField, basePath)

public:
    kaKABFile();
    const char* getBasePath() const { return _basePath.getText(); }
    void setBasePath(const char* path) { _basePath = path; }
    // Sets the base path to the folder part of a file path ("" when it has none).
    void setBasePathFromFile(const char* filePath);

protected:
    kaStringRef _basePath;
};

} // namespace Vesk

#endif
