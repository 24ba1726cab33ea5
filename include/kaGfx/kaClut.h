#ifndef KAGFX_KACLUT_H
#define KAGFX_KACLUT_H

// kaClut: the colour look-up table (palette) of a palette-indexed image: a block of equally sized
// entries in one pixel format. Entry i lies `getStride()` * i bytes into the block.
//
// Palette files ".act": 256 colour triplets (red, green, blue), 768 bytes, no header. Reading
// gives an RGBA_8888_32 palette of 256 opaque entries; writing needs an RGBA_8888_32 palette and
// pads a shorter palette with zero bytes up to 768.
//
// The alpha range of the PlayStation 2 (128 meaning opaque) is applied with scaleAlpha and taken
// back with unScaleAlpha.
//
// A palette read from an object file must have the entry stride of its format, a size of its entry
// count times that stride, and an entry block of at least that size: otherwise the file is refused.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaClut : public kaObject {
    KA_DECLARE_CLASS(kaClut, Vesk::kaObject)
    KA_DECLARE_FIELD(kaEnumMetaField, fmt)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, numEntries)
    KA_DECLARE_FIELD(kaIntMetaField, stride)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, pData)
    KA_DECLARE_FIELD(kaIntMetaField, clutSize)
    KA_DECLARE_FIELD(kaBoolMetaField, clutDirty)
    KA_DECLARE_FIELD(kaBoolMetaField, isAlphaScaled)

public:
    kaClut();

    void userRelease() override;
    void postRead() override;
    void userResetFields(bool release) override;

    // Builds the palette from data (copied), or zero-filled entries without data.
    virtual bool load(KA_GFX_TEXTURE_FORMAT format, unsigned int numEntries, unsigned char* data);
    // Loads a ".act" file (other extensions: false without a report).
    virtual bool load(const char* fileName);
    virtual bool loadBuffer(KA_GFX_TEXTURE_FORMAT format, unsigned int numEntries, unsigned char* data);

    KA_GFX_TEXTURE_FORMAT getPixelFormat() const { return _fmt; }
    int getNumEntries() const { return static_cast<int>(_numEntries); }
    int getStride() const { return _stride; }
    int getSize() const { return _clutSize; }
    const unsigned char* getData() const { return _pData; }
    // The entries for writing (marks the palette dirty).
    unsigned char* getData()
    {
        _clutDirty = true;
        return _pData;
    }
    void setClutDirty(bool dirty) { _clutDirty = dirty; }
    bool getClutDirty() const { return _clutDirty; }
    void setIsAlphaScaled(bool scaled) { _isAlphaScaled = scaled; }
    bool getIsAlphaScaled() const { return _isAlphaScaled; }

    // Address of entry i; null outside the palette.
    const unsigned char* getEntry(int i) const;

    bool loadAct(const char* fileName);
    bool saveAsACT(const char* fileName);
    void resize(int newNumEntries);
    bool copy(const kaClut* source, bool copyData);
    bool scaleAlpha();
    bool unScaleAlpha();
    bool hasAlpha() const;
    void describe() const;

    // The bytes of one entry of a palette of the format; 0 for a format palettes do not have.
    static int getEntryStride(KA_GFX_TEXTURE_FORMAT format);
    // The byte size of numEntries entries of the format (also written to size); the stride of one.
    static int estimateClutSizeAndStride(KA_GFX_TEXTURE_FORMAT format, unsigned int numEntries, int& size, int& stride);

    static void userRegister();

protected:
    void freeMemory();
    // Whether the palette's stride, size and entry block agree (see the head of this file).
    bool entriesFitBlock() const;
    unsigned char* allocateEntries(int size, kaMemoryPool* pool, const char* file, int line) const;

    KA_GFX_TEXTURE_FORMAT _fmt;
    unsigned int _numEntries;
    int _stride;
    unsigned char* _pData;
    int _clutSize;
    bool _clutDirty;
    bool _isAlphaScaled;
};

} // namespace Gfx
} // namespace Vesk

#endif
