#ifndef KAGFX_KAIMAGELOADER_H
#define KAGFX_KAIMAGELOADER_H

// kaImageLoader and kaImageSaver: the abstract bases of the image-file readers and writers.
//
// A loader reads one file into an image: on success the image holds the file's pixels, bottom row
// first, in the platform channel order (KA_GFX_IMAGE_ORDER_DX), with pixel memory it owns (see each
// reader for the details). A failed load answers false with a report and leaves the image as it was.
// kaImage::load(fileName) picks the loader class by the file's extension (kaImage::addFileType,
// kaImage::useDefaultFileTypes); kaImage::save(target, fileName) picks a saver by the extension
// ("png" or "tga").

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaObject.h>
#include <basken/kaStringRef.h>

namespace Vesk {
namespace Gfx {

class kaImage;

class DRAVIK_API kaImageLoader : public kaObject {
    KA_DECLARE_CLASS(kaImageLoader, Vesk::kaObject)

public:
    kaImageLoader() {}
    // True when the image now holds the file's pixels.
    virtual bool load(const char* fileName, kaImage* image) = 0;
};

class DRAVIK_API kaImageSaver : public kaObject {
    KA_DECLARE_CLASS(kaImageSaver, Vesk::kaObject)

public:
    kaImageSaver() {}
    // Writes the image to the file of the file context's target (see kaFileContext.h).
    virtual bool save(const kaStringRef& targetName, const kaStringRef& fileName, kaImage* image) = 0;
};

} // namespace Gfx
} // namespace Vesk

#endif
