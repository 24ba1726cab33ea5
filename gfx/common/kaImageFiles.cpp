// kaImage: loading by file name through the file-type map of loaders (the default file types and the
// savers are the image-file readers' and writers', gfx/image/kaImageFileTypes.cpp).
#include <kaGfx/kaImage.h>

#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageLoader.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectStringMap.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

// Creates the loader map only on the first call that finds it null; if creation fails, the next
// call tries again. The map ignores case, so "PNG" and "png" are one key. arkRegister runs each
// time this creation path is taken.
void kaImage::ensureFileTypeMap()
{
    if (_gFileTypeMap) return;
    _gFileTypeMap = kaObjectStringMap::instantiateFromPoolTracked(kaMemoryPoolSystem_function(), 16, "Gfx",
                                                                  "kaImage::_gFileTypeMap", __FILE__, __LINE__, 0);
    if (_gFileTypeMap) _gFileTypeMap->setCaseSensitive(false);
    kaImage::arkRegister();
}

// Registering an extension a second time replaces the earlier loader class, because the old entry
// is removed before the new one is added. A null extension is ignored.
void kaImage::addFileType(const char* extension, kaMetaObject* loaderClass)
{
    ensureFileTypeMap();
    if (!_gFileTypeMap || !extension) return;
    _gFileTypeMap->removeByName(extension);
    _gFileTypeMap->addObject(extension, loaderClass);
}

// Returns false when the name has no extension, there is no map, or no loader is registered for
// the extension; load() then falls back to platformLoad. The loader is created in the temporary
// pool and adopted by the smart pointer, so it is released on every return path.
bool kaImage::loadUsingFileTypeMap(const char* fileName)
{
    ensureFileTypeMap();
    const char* extension = kaImageUtils::getExtNoDot(fileName);
    if (!extension || !_gFileTypeMap) return false;
    kaMetaObject* loaderClass = static_cast<kaMetaObject*>(_gFileTypeMap->findObject(extension));
    if (!loaderClass) return false;
    kaSmartPointer<kaObject> instance;
    instance.adopt(loaderClass->createInstance(kaMemoryPoolTemporary_function()));
    if (!instance || !instance->isOfType(kaImageLoader::getClassMeta())) {
        kaReportError("kaImage::addFileType expects an kaImageLoader subclass");
        return false;
    }
    return static_cast<kaImageLoader*>(instance.getRaw())->load(fileName, this);
}

// Pixels are freed only when _localImage marks them as owned by this image. Otherwise only the
// pointer is dropped. The bit depths are cleared, so a failed load leaves no stale values.
bool kaImage::load(const char* fileName)
{
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = nullptr;
    _bitsInt = _bitsIdx = _bitsRed = _bitsGrn = _bitsBlu = _bitsAlpha = _bitsDepth = 0;
    _pNameString = fileName;
    if (loadUsingFileTypeMap(fileName)) return true;
    if (!platformLoad(fileName)) {
        kaReportDetail(
            "Unable to load image %s; you may need to call kaImage::addFileType() or kaImage::useDefaultFileTypes()",
            fileName ? fileName : "");
        return false;
    }
    // A negative _pfmt means the platform loader set no format. It is guessed from the component
    // count, e.g. _pz 3 gives RGB_888_24 with 8 bits each of red, green and blue. Loaders from the
    // file-type map skip this step and keep whatever format they set.
    if (_pfmt < 0) {
        _pfmt = guessPixelFormatFromNumComponents(_pz);
        estimateBitDepths(_pfmt, _bitsInt, _bitsIdx, _bitsRed, _bitsGrn, _bitsBlu, _bitsAlpha, _bitsDepth);
    }
    return true;
}

} // namespace Gfx
} // namespace Vesk
