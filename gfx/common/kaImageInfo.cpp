// Image references of object files: the image info of the system directory, the image reference
// resolver and the deprecated external image entries.
#include <kaGfx/kaImageInfo.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Gfx {

// Prefix of every key made by generateKey; kKeyLength below must stay equal to its length so
// resolve can strip it.
const char* const kaImageInfo::KEY = "__IMAGE_";

// The image list is ref-counted and built with the object. userRegister runs at registration, and
// userUnregister is the class destructor hook that removes the registered infos again.
KA_GFX_REFLECT_CLASS(kaImageInfo, KA_CONCRETE)
{
    KA_FIELD(imageList)->setRefCounted(true)->setConstruct(true);
    KA_DEPENDS_ON(kaImageList);
    KA_USER_REGISTER(&kaImageInfo::userRegister);
    KA_CLASS_DESTRUCTOR(&kaImageInfo::userUnregister);
}

KA_GFX_REFLECT_CLASS(kaImageRefResolver, KA_CONCRETE)
{
    KA_FIELD(filename);
}

KA_GFX_REFLECT_CLASS(kaExternalImageEntry, KA_CONCRETE) {}

namespace {

const size_t kKeyLength = 8;

// The image's file name without its folder (or drive).
const char* fileNamePart(const char* name)
{
    // Keeps what follows the last '/', '\\' or ':'. "C:maps\\wall.png" gives "wall.png". A name
    // ending in a separator gives "", which generateKey refuses.
    const char* part = name;
    for (const char* c = name; *c; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') part = c + 1;
    }
    return part;
}

// A folder step that leads up: "..", and what Windows reads as it (dots and blanks with two dots or more).
bool climbs(const char* begin, const char* end)
{
    // Examples: ".." and ". ." climb; "." and "a.." do not. An empty step has no dots and does not
    // climb.
    int dots = 0;
    for (const char* c = begin; c < end; ++c) {
        if (*c == '.') {
            ++dots;
        } else if (*c != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

void reportRefusedName(const char* name)
{
    kaReportWarning("The image file name \"%s\" is refused: image files are named relative to their folder, without "
                    "\"..\", a root or a drive.",
                    name ? name : "(null)");
}

// "folder/name" in a new block of the pool; null without memory.
char* joinPath(const char* folder, const char* name, kaMemoryPool* pool, const char* description)
{
    // The length counts the '/' and the terminator: "img" and "a.png" need 3+1+5+1 = 10 bytes. The
    // caller frees the result.
    const size_t length = std::strlen(folder) + 1 + std::strlen(name) + 1;
    char* path = static_cast<char*>(
        kaMemory::kaMallocFromPoolTracked(length, pool, 16, "Gfx", description, __FILE__, __LINE__, 0));
    if (path) std::snprintf(path, length, "%s/%s", folder, name);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// kaImageInfo

void kaImageInfo::setImageList(kaImageList* list)
{
    kaSmartPointerAssign(_imageList, list);
}

// Refuses null, empty, a leading slash or backslash, and any ':' (drives and streams). Each step
// between separators is then tested, including the last: "tex/../a.png" is refused at "..", while
// "a//b" passes because its empty step does not climb.
bool kaImageInfo::isPermittedImageName(const char* name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
    const char* begin = name;
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (climbs(begin, c)) return false;
            if (*c == '\0') break;
            begin = c + 1;
        }
    }
    return true;
}

// "maps/wall.png" gives "__IMAGE_wall.png". The key belongs to the pool passed in, and the caller
// frees it there.
char* kaImageInfo::generateKey(const kaImage* image, kaMemoryPool* pool)
{
    if (!image || !pool || !image->getName()) return nullptr;
    const char* fileName = fileNamePart(image->getName());
    // A name without a file name part gives no key that could be found again.
    if (!*fileName) return nullptr;
    const size_t length = kKeyLength + std::strlen(fileName) + 1;
    char* key = static_cast<char*>(
        kaMemory::kaMallocFromPoolTracked(length, pool, 16, "Gfx", "kaImageInfo::generateKey", __FILE__, __LINE__, 0));
    if (key) std::snprintf(key, length, "%s%s", KEY, fileName);
    return key;
}

// Only images already in this info's list get a directory entry. The key lives in the temporary
// pool and is freed right after addToDirectory.
bool kaImageInfo::attemptResolve(kaDirectory* directory, kaObject* object)
{
    if (!_imageList || _imageList->getCount() == 0) return false;
    kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
    if (!pool) {
        kaReportError("Current memory pool is NULL");
        return false;
    }
    kaImage* image = kaImage::dynamicCast(object);
    if (!image || _imageList->find(image) < 0) return false;
    char* key = generateKey(image, pool);
    if (!key) return false;
    const bool added = kaExternalInfoEntry::addToDirectory(directory, this, key, object);
    kaMemory::kaFreeToPoolTracked(key, pool, 16, "Gfx", "kaImageInfo::attemptResolve", __FILE__, __LINE__, 0);
    return added;
}

// Names without the key prefix are not this resolver's. Cached images are matched by comparing
// each whole stored name with the part after the prefix. Only after that is the name checked,
// joined to the object file's base path when there is one, and loaded.
void* kaImageInfo::resolve(const char* name, kaDirectory* parentDirectory)
{
    if (!name || std::strncmp(name, KEY, kKeyLength) != 0) return nullptr;
    const char* fileName = name + kKeyLength;
    for (int i = 0; _imageList && i < _imageList->getCount(); ++i) {
        kaImage* image = _imageList->get(i);
        if (image && image->getName() && std::strcmp(image->getName(), fileName) == 0) return image;
    }
    kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
    if (!pool) {
        kaReportError("Current memory pool is NULL");
        return nullptr;
    }
    if (!isPermittedImageName(fileName)) {
        reportRefusedName(fileName);
        return nullptr;
    }
    char* path = nullptr;
    if (parentDirectory) {
        kaKABFile* file = kaKABFile::dynamicCast(parentDirectory);
        if (!file) {
            // Without the object file's folder the name is looked up as it is.
            kaReportError("kaImageInfo: parentDir is not an kaKABFile");
        } else if (file->getBasePath() && *file->getBasePath()) {
            path = joinPath(file->getBasePath(), fileName, pool, "kaImageInfo::resolve");
            if (!path) return nullptr;
        }
    }
    const char* loadName = path ? path : fileName;
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolImageObject_function(), 16, "Gfx",
                                                    "kaImageInfo::resolve", __FILE__, __LINE__, 0));
    void* resolved = nullptr;
    // The new image is returned and kept in the list only when both the load and the append
    // succeed. Otherwise a notice is reported and null is returned.
    if (image && image->load(loadName) && _imageList && _imageList->append(image) >= 0) {
        resolved = image.getRaw();
    } else {
        kaReportNotice("kaImageInfo failed to resolve %s", loadName);
    }
    if (path) kaMemory::kaFreeToPoolTracked(path, pool, 16, "Gfx", "kaImageInfo::resolve", __FILE__, __LINE__, 0);
    return resolved;
}

void kaImageInfo::releaseCachedResources()
{
    // Empties the cache, so the next resolve of any key loads from file again.
    if (_imageList) _imageList->removeAll();
}

void kaImageInfo::userRegister()
{
    // A fresh kaImageInfo, named "image info", is appended to the system directory's info list;
    // nothing happens without a system directory.
    kaSmartPointer<kaObject> instance = kaMetaObject::createInstanceRef("kaImageInfo");
    kaImageInfo* info = dynamicCast(instance.getRaw());
    kaDirectory* system = kaResource::getSystemDirectory();
    if (info && system) {
        info->setName("image info");
        system->appendInfo(info);
    }
}

void kaImageInfo::userUnregister()
{
    kaDirectory* system = kaResource::getSystemDirectory();
    kaObjectList* infos = system ? system->getInfoList() : nullptr;
    if (!infos || !_Meta) return;
    // The index advances only when nothing was removed, because a removal shifts the next entry
    // into slot i. This way every info of this type is removed, even adjacent ones.
    for (int i = 0; i < infos->getCount();) {
        kaObject* info = infos->get(i);
        if (info && info->isOfType(_Meta)) {
            infos->remove(i);
        } else {
            ++i;
        }
    }
}

// ---------------------------------------------------------------------------
// kaImageRefResolver

bool kaImageRefResolver::resolveObject(kaObject* object, kaMetaField* field)
{
    // A null file name skips the name check but is never loaded, so it ends in the warning below.
    const char* fileName = _filename.getText();
    if (fileName && !kaImageInfo::isPermittedImageName(fileName)) {
        reportRefusedName(fileName);
        return false;
    }
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImageRefResolver::resolveObject",
                                                    __FILE__, __LINE__, 0));
    if (image && fileName && image->load(fileName)) {
        setReference(image);
        return true;
    }
    const kaMetaObject* meta = object ? object->getMeta() : nullptr;
    const char* className = meta ? meta->getName() : nullptr;
    const char* fieldName = field ? field->getFieldName() : nullptr;
    kaReportWarning("Failed to load \"%s\" as an kaImage for field \"%s::%s\".", fileName ? fileName : "(null)",
                    className ? className : "(null)", fieldName ? fieldName : "(null)");
    return false;
}

// ---------------------------------------------------------------------------
// kaExternalImageEntry

bool kaExternalImageEntry::load(LoadFunction)
{
    kaReportDeprecated("kaExternalImageEntry is being deprecated. Use kaImageInfo instead.");
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaExternalImageEntry::load", __FILE__,
                                                    __LINE__, 0));
    if (!image || !loadWork(image)) return false;
    setRef(image);
    return true;
}

// The name is tried as given first, then joined to the entry's folder; the folder must pass the
// same name check as the file name.
bool kaExternalImageEntry::loadWork(kaImage* image)
{
    kaReportDeprecated("kaExternalImageEntry is being deprecated. Use kaImageInfo instead.");
    if (!image) return false;
    const char* name = getName();
    if (!kaImageInfo::isPermittedImageName(name)) {
        reportRefusedName(name);
        return false;
    }
    if (image->load(name)) return true;
    // Then in the entry's folder (none: the name was all there is).
    const char* folder = getPath();
    if (!folder || !*folder) return false;
    if (!kaImageInfo::isPermittedImageName(folder)) {
        reportRefusedName(folder);
        return false;
    }
    char* path = joinPath(folder, name, getMemoryPool(), "kaExternalImageEntry::loadWork");
    if (!path) return false;
    const bool loaded = image->load(path);
    kaMemory::kaFreeTracked(path, 16, "Gfx", "kaExternalImageEntry::loadWork", __FILE__, __LINE__, 0);
    return loaded;
}

// Files the entry under the resource image directory after the base setup.
void kaExternalImageEntry::userInstantiate(bool full)
{
    kaExternalDirEntry::userInstantiate(full);
    setDirectoryName(kaResource::imageDirectoryName);
}

// Entries that are not image entries return false without a report. Unlike load, the image comes
// from the temporary pool.
bool kaLoadImageFunction(kaExternalDirEntry* entry)
{
    kaExternalImageEntry* imageEntry = kaExternalImageEntry::dynamicCast(entry);
    if (!imageEntry) return false;
    kaReportDeprecated("kaExternalImageEntry is being deprecated. Use kaImageInfo instead.");
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaLoadImageFunction",
                                                    __FILE__, __LINE__, 0));
    if (!image || !imageEntry->loadWork(image)) return false;
    imageEntry->setRef(image);
    return true;
}

} // namespace Gfx
} // namespace Vesk
