// kaImage: the default file types of loading by name and the savers of saving by name: the image-file
// readers and writers of this folder (PNG, TGA and DDS files are read; PNG and TGA files are written, and
// a save to a DDS name says so).
#include <kaGfx/kaImage.h>

#include <kaGfx/kaDdsLoader.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageLoader.h>
#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTgaLoader.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

void kaImage::useDefaultFileTypes()
{
    kaPngLoader::arkRegister();
    addFileType("png", kaPngLoader::getClassMeta());
    kaTgaLoader::arkRegister();
    addFileType("tga", kaTgaLoader::getClassMeta());
    kaDdsLoader::arkRegister();
    addFileType("dds", kaDdsLoader::getClassMeta());
}

bool kaImage::save(const kaStringRef& targetName, const kaStringRef& fileName)
{
    const char* extension = kaImageUtils::getExtNoDot(fileName.getText());
    if (!extension) return false;
    kaSmartPointer<kaImageSaver> saver;
    if (std::strcmp(extension, "png") == 0) {
        saver.adopt(kaPngSaver::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaImage::save",
                                                           __FILE__, __LINE__, 0));
    } else if (std::strcmp(extension, "tga") == 0) {
        saver.adopt(kaTgaSaver::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaImage::save",
                                                           __FILE__, __LINE__, 0));
    } else if (kaStringRef("dds").isEqualNoCase(extension)) {
        // DDS files are read only: there is no DDS writer, so the answer is false with the reason.
        kaReportError("kaImage::save: %s not written: DDS files can be read but not written (save a .png or .tga "
                      "file)",
                      fileName.getText());
    }
    return saver && saver->save(targetName, fileName, this);
}

} // namespace Gfx
} // namespace Vesk
