#ifndef KAGFX_KAIMAGEINFO_H
#define KAGFX_KAIMAGEINFO_H

// Image references of object files: images that an object file refers to but does not hold, kept as
// image files beside it.
//
// kaImageInfo: the information object of the core's system directory (made when the class registers,
// named "image info") that owns the images taking part in object files. Writing an object file, an
// image of its list becomes an external entry whose key is "__IMAGE_" followed by the image's file
// name without its folder (generateKey); reading one, such a key is resolved from the list (an image
// of that exact name) or by loading the file of that name from the object file's folder.
//
// kaImageRefResolver: a resolver (kaObjectRefResolver) that loads the image file named in _filename
// and hands the image to the reference it resolves.
//
// kaExternalImageEntry (deprecated, use kaImageInfo): an external entry of an object file's directory
// that loads its image by the entry's name, else from the entry's path followed by "/" and the name;
// kaLoadImageFunction is the matching load callback of external entries.
//
// File names read from object files are relative: a name that is empty, starts at a root ("/" or
// "\"), holds a drive or stream colon (":") or a ".." component is refused with a warning and the
// reference stays unresolved, so a file can only name images in the folder it is resolved against
// (the object file's folder for keys; the current folder for the resolver and the external entries)
// and below it. The object file's own folder is the core's (kaKABFile's base path) and may be
// anywhere.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>

#include <basken/kaDirectory.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringRef.h>
#include <hollin/kaObjectRefResolver.h>

namespace Vesk {

class kaMemoryPool;

namespace Gfx {

class DRAVIK_API kaImageInfo : public kaInfo {
    KA_DECLARE_CLASS(kaImageInfo, Vesk::kaInfo)
    KA_DECLARE_FIELD(kaObjectRefMetaField, imageList)

public:
    // "__IMAGE_": the prefix of the external keys of images.
    static const char* const KEY;

    kaImageInfo() : _imageList(nullptr) {}

    kaImageList* getImageList() const { return _imageList; }
    // Reference-counted.
    void setImageList(kaImageList* list);

    // True when the object is an image of the list and an external entry for it was added.
    bool attemptResolve(kaDirectory* directory, kaObject* object) override;
    // The image of an external key (no reference given: the list holds it), or null.
    void* resolve(const char* name, kaDirectory* parentDirectory) override;
    // Empties the list.
    void releaseCachedResources() override;

    // A new string from pool: KEY followed by the image's name without its folder; the caller frees it
    // to pool. Null without an image, a pool or a name.
    static char* generateKey(const kaImage* image, kaMemoryPool* pool);
    // Whether a file name read from an object file may be loaded (see above).
    static bool isPermittedImageName(const char* name);

    // Class hooks: one info in the system directory from registration to tear-down.
    static void userRegister();
    static void userUnregister();

protected:
    kaImageList* _imageList;
};

class DRAVIK_API kaImageRefResolver : public kaObjectRefResolver {
    KA_DECLARE_CLASS(kaImageRefResolver, Vesk::kaObjectRefResolver)
    KA_DECLARE_FIELD(kaStringMetaField, filename)

public:
    kaImageRefResolver() {}

    const kaStringRef& getFilename() const { return _filename; }
    void setFilename(const char* name) { _filename = name; }

    // Loads the image file; true when the reference now holds the image.
    bool resolveObject(kaObject* object, kaMetaField* field) override;

protected:
    kaStringRef _filename;
};

class DRAVIK_API kaExternalImageEntry : public kaExternalDirEntry {
    KA_DECLARE_CLASS(kaExternalImageEntry, Vesk::kaExternalDirEntry)

public:
    kaExternalImageEntry() {}

    // Loads the image into the entry's reference (the load function is not used).
    bool load(LoadFunction loadFunction) override;
    // Loads the image file of the entry into the image.
    bool loadWork(kaImage* image);
    // The entry's directory name becomes the core's image directory name.
    void userInstantiate(bool full) override;
};

// The load callback of external entries: loads a kaExternalImageEntry's image into its reference.
DRAVIK_API bool kaLoadImageFunction(kaExternalDirEntry* entry);

} // namespace Gfx
} // namespace Vesk

#endif
