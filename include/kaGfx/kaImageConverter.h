#ifndef KAGFX_KAIMAGECONVERTER_H
#define KAGFX_KAIMAGECONVERTER_H

// The image converter framework.
//
// kaImageConverter: one subclass per source pixel format. Each holds a table of conversion
// functions keyed by target format and a table of channel-order swap functions keyed by
// KA_GFX_IMAGE_ORDER, filled by its userInstantiate. One instance of every converter class lives in
// the converter list of the "Image Converter Info" object of the core's system directory; it is made
// by a class-registration callback when the converter class registers.
//
// kaImageConverterHelper finds converters by format, plans the next step between two formats
// (directly, or through RGBA_8888_32) and runs one step; kaImage::convert2 drives it.
//
// A conversion function reads the source pixels and writes the destination's, whose format, size,
// pitch, bit counts and memory are set before it runs. A swap function reorders channels in place:
// from the default order to a platform order when the image is in the default order, back
// otherwise (for symmetric swaps both directions are the same operation).
//
// Adding a converter: declare the class with KA_GFX_DECLARE_IMAGE_CONVERTER (kaImageConverters.h),
// fill its tables in its userInstantiate, register it with KA_GFX_REFLECT_IMAGE_CONVERTER and give it
// its line in the library's registration table.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaTObjectList.h>

#include <basken/kaDataList.h>
#include <basken/kaDirectory.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class kaMultiList;

namespace Gfx {

class kaImage;

typedef void (*kaImageConversionFunction)(const kaImage* source, kaImage* destination);
typedef void (*kaImageSwapFunction)(kaImage* image);

// The conversion functions of a converter (pointer-sized elements).
typedef kaDataList kaImageConverterFunctionList;

class DRAVIK_API kaImageConverter : public kaObject {
    KA_DECLARE_CLASS(kaImageConverter, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, converterEnums)
    KA_DECLARE_FIELD(kaObjectRefMetaField, functions)
    KA_DECLARE_FIELD(kaObjectRefMetaField, swapComponentsMap)

public:
    kaImageConverter();

    void userAllocateFields(bool full) override;
    void userRelease() override;
    void userResetFields(bool release) override;

    virtual KA_GFX_TEXTURE_FORMAT getTextureFormat() const = 0;
    // One conversion step of source (in this converter's format) into destination in the format of
    // destinationConverter.
    virtual void convert(kaImageConverter* destinationConverter, const kaImage* source, kaImage* destination);
    virtual void estimateImageSize(kaImage* image) const = 0;
    virtual void estimateBitDepths(kaImage* image) const = 0;
    // Runs the swap registered for the order (if any), then relabels the image: DEFAULT takes the
    // order, any other order becomes DEFAULT.
    virtual void swapComponents(KA_GFX_IMAGE_ORDER order, kaImage* image) const;
    virtual bool hasClut() const { return false; }

    void setFunction(KA_GFX_TEXTURE_FORMAT target, kaImageConversionFunction function);
    bool canConvert(KA_GFX_TEXTURE_FORMAT target) const;
    kaImageConversionFunction getFunction(KA_GFX_TEXTURE_FORMAT target) const;
    kaImageConversionFunction getFunction(const kaImageConverter* destination) const;
    void setSwapComponentsFunction(KA_GFX_IMAGE_ORDER order, kaImageSwapFunction function);
    // The swap registered for the order, or null.
    kaImageSwapFunction getSwapComponentsFunction(KA_GFX_IMAGE_ORDER order) const;

protected:
    void resetSwapTable();

    // Helpers of the estimates: a linear format (pitch in bytes before the image's correction) and
    // a block format (blocks of blockBytes bytes, 4x4 pixels).
    static void estimateLinear(kaImage* image, unsigned int components, int bytesPerRow);
    static void estimateBlocks(kaImage* image, unsigned int components, int blockBytes);
    static void setBitDepths(kaImage* image, unsigned int red, unsigned int green, unsigned int blue,
                             unsigned int alpha, unsigned int luminance, unsigned int index);

    kaUnsignedIntList* _converterEnums;
    kaImageConverterFunctionList* _functions;
    kaMultiList* _swapComponentsMap;
};

class DRAVIK_API kaImageConverterList : public kaTObjectList<kaImageConverter> {
    KA_DECLARE_CLASS(kaImageConverterList, Vesk::kaObjectList)
};

// The system-directory object that owns the converter list.
class DRAVIK_API kaImageConverterInfo : public kaInfo {
    KA_DECLARE_CLASS(kaImageConverterInfo, Vesk::kaInfo)
    KA_DECLARE_FIELD(kaObjectRefMetaField, converters)

public:
    kaImageConverterInfo();

    void userAllocateFields(bool full) override;
    void userRelease() override;

    kaImageConverterList* getConverters() const { return _converters; }

    // The info in the system directory, or null.
    static kaImageConverterInfo* find();

    static void userRegister();
    static void userUnregister();
    // Class-registration callback: makes the one instance of every converter class.
    static void registerClass(kaMetaObject* meta);

protected:
    kaImageConverterList* _converters;
};

class DRAVIK_API kaImageConverterHelper : public kaObject {
    KA_DECLARE_CLASS(kaImageConverterHelper, Vesk::kaObject)

public:
    kaImageConverterHelper() {}

    kaImageConverter* getConverter(KA_GFX_TEXTURE_FORMAT format) const;
    kaImageConverter* getNextConversion(kaImageConverter* from, kaImageConverter* to) const;
    void convert(kaImageConverter* from, kaImageConverter* to, const kaImage* source, kaImage* destination) const;
    void swapComponents(KA_GFX_IMAGE_ORDER order, kaImage* image) const;

    static kaImageConverterInfo* getImageConverterInfo() { return _imageConverterInfo; }

    static void userRegister();
    static void userUnregister();

protected:
    static kaSmartPointer<kaImageConverterInfo> _imageConverterInfo;
};

} // namespace Gfx
} // namespace Vesk

#endif
