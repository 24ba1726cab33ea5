#ifndef KAGFX_KAIMAGE_H
#define KAGFX_KAIMAGE_H

// kaImage: the engine's two-dimensional pixel image.
//
// An image has a width, a height, a pixel format (KA_GFX_TEXTURE_FORMAT), a channel order
// (KA_GFX_IMAGE_ORDER), the bit count of every channel, its pixel bytes (owned by the image or
// borrowed from the caller), an optional palette (kaClut) and a name. Its derived parameters
// (component count, row pitch, byte size, bit counts) follow the pixel-format catalogue (the static
// format operations below). Rows are `getBytesPerRow()` apart and padded to a multiple of 4 bytes.
//
// kaImage is abstract: instantiating it creates the platform image (kaDx9Image). Pixels come from the
// "Image" memory pool, aligned to 128 bytes. In memory, concrete images hold their pixels in the
// platform order (KA_GFX_IMAGE_ORDER_DX); object files hold them in the default order.
//
// Conversions between formats run through the converter framework (kaImageConverterHelper).
//
// An image read from an object file owns the pixels the reader gave it. Its sizes must lie inside
// its pixel block, as the file gives them (the swap into the platform order walks them) and as they
// are recomputed after reading: otherwise the file is refused.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaTObjectList.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class kaObjectStringMap;
class kaIntHistogram;

namespace Gfx {

class kaClut;
class kaImageConverterHelper;
class kaImageConvert;

#define KA_IMAGE_ORDER_PRESERVATION_VALUES(X) X(kImageOrderPreserved, 0) X(kImageOrderDefault, 1)
KA_GFX_DECLARE_ENUM(kaImageOrderPreservation, KA_IMAGE_ORDER_PRESERVATION_VALUES);
KA_DECLARE_META_ENUM(DRAVIK_API, kaImageOrderPreservation);

class DRAVIK_API kaImage : public kaObject {
    KA_DECLARE_CLASS(kaImage, Vesk::kaObject)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, px)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, py)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, pz)
    KA_DECLARE_FIELD(kaEnumMetaField, orderPreservation)
    KA_DECLARE_FIELD(kaEnumMetaField, order)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsRed)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsGrn)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsBlu)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsAlpha)
    KA_DECLARE_FIELD(kaEnumMetaField, pfmt)
    KA_DECLARE_FIELD(kaIntMetaField, imageSize)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, pImage)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, pName)
    KA_DECLARE_FIELD(kaBoolMetaField, localImage)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsInt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, pClut)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsIdx)
    KA_DECLARE_FIELD(kaIntMetaField, bytesPerRow)
    KA_DECLARE_FIELD(kaBoolMetaField, compressed)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, bitsDepth)
    KA_DECLARE_FIELD(kaStringMetaField, pNameString)

public:
    kaImage();

    // --- life cycle (kaObject) ---
    void userRelease() override;
    void userResetFields(bool release) override;
    // A copy made by createCopy, deep or shallow, has pixels of its own, which it owns (memory no
    // pool gave out is shared, and then borrowed).
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;
    void postRead() override;
    void postFileRead() override;
    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;

    // --- virtual operations of the image, in slot order ---
    // Takes the source's description; with deep also copies of its pixels and its palette.
    // False only when the pixel memory cannot be had.
    virtual bool copy(const kaImage* source, bool deep);
    // Adopts the caller's buffer (the caller keeps it), recomputes the parameters, takes size as
    // the byte size.
    virtual void setData(void* data, int size);
    virtual void setWidth(int width);
    virtual void setHeight(int height);
    virtual void setPixelFormat(KA_GFX_TEXTURE_FORMAT format);
    virtual void allocateImageMemory();
    virtual void setComponentOrder(KA_GFX_IMAGE_ORDER order) { _order = order; }
    // Deprecated form of load (warns once).
    virtual void load(void* data, KA_GFX_TEXTURE_FORMAT format, KA_GFX_IMAGE_ORDER order, int width, int height);
    virtual bool swapComponentOrder();
    virtual void setNumComponents(int count);

    // --- plain accessors ---
    int getWidth() const { return static_cast<int>(_px); }
    int getHeight() const { return static_cast<int>(_py); }
    int getNumComponents() const { return static_cast<int>(_pz); }
    int getNumPixels() const { return static_cast<int>(_px * _py); }
    KA_GFX_TEXTURE_FORMAT getPixelFormat() const { return _pfmt; }
    KA_GFX_IMAGE_ORDER getComponentOrder() const { return _order; }
    kaImageOrderPreservation getOrderPreservation() const { return _orderPreservation; }
    void setOrderPreservation(kaImageOrderPreservation preservation) { _orderPreservation = preservation; }
    unsigned int getBitsRed() const { return _bitsRed; }
    unsigned int getBitsGreen() const { return _bitsGrn; }
    unsigned int getBitsBlue() const { return _bitsBlu; }
    unsigned int getBitsAlpha() const { return _bitsAlpha; }
    unsigned int getBitsIndex() const { return _bitsIdx; }
    unsigned int getBitsLuminance() const { return _bitsInt; }
    unsigned int getBitsDepth() const { return _bitsDepth; }
    void setBitsRed(unsigned int bits) { _bitsRed = bits; }
    void setBitsGreen(unsigned int bits) { _bitsGrn = bits; }
    void setBitsBlue(unsigned int bits) { _bitsBlu = bits; }
    void setBitsAlpha(unsigned int bits) { _bitsAlpha = bits; }
    void setBitsIndex(unsigned int bits) { _bitsIdx = bits; }
    void setBitsLuminance(unsigned int bits) { _bitsInt = bits; }
    void setBitsDepth(unsigned int bits) { _bitsDepth = bits; }
    int getImageSize() const { return _imageSize; }
    int getSize() const { return _imageSize; }
    void setImageSize(int size) { _imageSize = size; }
    int getBytesPerRow() const { return _bytesPerRow; }
    void setBytesPerRow(int bytesPerRow) { _bytesPerRow = bytesPerRow; }
    unsigned char* getData() { return _pImage; }
    const unsigned char* getData() const { return _pImage; }
    // Stores the pointer; changes neither ownership nor size.
    void setData(unsigned char* data) { _pImage = data; }
    bool getLocalImage() const { return _localImage; }
    void setLocalImage(bool local) { _localImage = local; }
    bool isCompressed() const { return _compressed; }
    bool getCompressed() const { return _compressed; }
    void setCompressed(bool compressed) { _compressed = compressed; }
    kaClut* getClut() { return _pClut; }
    const kaClut* getClut() const { return _pClut; }
    // Attaches a palette (reference counted); a palette on a format without one is reported.
    void setClut(kaClut* clut);
    const char* getName() const { return _pNameString.getText(); }
    const kaStringRef& getNameRef() const { return _pNameString; }
    void setName(const kaStringRef& name) { _pNameString = name; }
    void getComponentSize(unsigned int& depth) const { depth = _bitsDepth; }
    void getComponentSize(unsigned int& first, unsigned int& alpha, bool& indexed) const;
    void getComponentSize(unsigned int& red, unsigned int& green, unsigned int& blue, unsigned int& alpha) const;

    // --- loading pixels from memory ---
    // Default-order pixels: made concrete (platform order) afterwards.
    void load(void* data, KA_GFX_TEXTURE_FORMAT format, int width, int height);
    // Pixels already in the platform order.
    void loadBuffer(void* data, KA_GFX_TEXTURE_FORMAT format, int width, int height);

    // --- image files ---
    // Loads the file through the loader class mapped to its extension (addFileType), else through the
    // platform loader. Pixels the image owned are released first, whatever the outcome.
    virtual bool load(const char* fileName);
    // Writes the image to the file of the file context's target; the extension ("png" or "tga", case
    // sensitive) picks the writer; any other extension answers false.
    virtual bool save(const kaStringRef& targetName, const kaStringRef& fileName);
    // Maps an extension (without its dot, any case) to a kaImageLoader class, replacing an earlier entry.
    static void addFileType(const char* extension, kaMetaObject* loaderClass);
    // Maps "png", "tga" and "dds" to kaPngLoader, kaTgaLoader and kaDdsLoader.
    static void useDefaultFileTypes();
    // Writes a PNG file (null name: the image's name).
    bool saveAsPNG(const char* fileName);

    // --- conversion ---
    bool convert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source = nullptr);
    bool convert2(KA_GFX_TEXTURE_FORMAT format, KA_GFX_IMAGE_ORDER order, const kaImage* source = nullptr);
    bool convertOld(KA_GFX_TEXTURE_FORMAT format, const kaImage* source = nullptr);
    bool canConvert(KA_GFX_TEXTURE_FORMAT format, kaSmartPointer<kaImageConvert> table) const;
    bool canConvert(KA_GFX_TEXTURE_FORMAT format) const;
    void unpack(const kaImage* source = nullptr);

    // --- copies, regions and geometry ---
    // Cuts the rectangle out of source (another image); sub-byte formats are cut from their unpacked form.
    virtual void copySubImage(const kaImage* source, int offX, int offY, int width, int height);
    // Pastes source into this image at the offset (converted to this image's format and order); false
    // when a needed conversion fails or the region does not fit.
    bool setSubRegion(const kaImage* source, int offX, int offY);
    // The flips and quarter turns make this image the changed copy of source (null: this image).
    void flipV(const kaImage* source = nullptr);
    void flipH(const kaImage* source = nullptr);
    // Quarter turns clockwise (row 0 at the top): 90, 180, 270 and their negatives; other angles give a
    // deep copy.
    void rotate(const kaImage* source, float degrees);

    // --- resampling and components ---
    // Nearest-neighbour resampling to width x height.
    virtual void scale(int width, int height, kaImage* source = nullptr);
    // Halves the image (the next mip level): box average, indices of palette images taken, not mixed.
    virtual void reduce(kaImage* source = nullptr);
    // One component of source as an A_8 (alpha) or L_8 (others) image; false when source lacks it.
    bool extractComponent(const kaImage* source, KA_GFX_IMAGE_CMPNT component);
    // Writes a one-component image (A_8 for alpha, L_8 for the others) into one component; false when
    // this image lacks it, the component image does not fit or a conversion fails.
    bool setComponent(const kaImage* componentImage, KA_GFX_IMAGE_CMPNT component);
    // Adds every pixel's component value (0-255) to the histogram; false when the image lacks it.
    bool computeHistogram(KA_GFX_IMAGE_CMPNT component, kaIntHistogram* histogram) const;

    // --- console layouts (write into a buffer the caller sizes for the image) ---
    // GameCube and PSP tiles (and the DXT1 regrouping of compressed images); false when nothing was
    // written.
    static bool makeTiledFormat(const kaImage* image, void* newData);
    static bool makeUntiledFormat(const kaImage* tiledImage, void* newData);
    // Morton (Z-order) layout of the image's pixels or blocks; false when nothing was written.
    static bool makeSwizzledFormat(const kaImage* image, void* newData);
    // Width and height in elements (powers of two); elements of 1, 2, 4, 8 or 16 bytes.
    static void copyLinearToSwizzled(void* destination, const void* source, unsigned int width, unsigned int height,
                                     unsigned int bytesPerElement);

    // --- channel order ---
    void setPlatformSpecificOrder() { _order = getPlatformSpecificOrder(); }

    // --- pixels ---
    // Address of pixel (x, y) of an unpacked image (reported and null when the check fails).
    unsigned char* getPixel(int x, int y);
    const unsigned char* getPixel(int x, int y) const;
    // Bytes one pixel of the format takes, for formats whose pixels are whole bytes (0 otherwise).
    int getBytesPerPixel() const;
    bool validateIndicesForClut() const;
    bool scaleAlpha();
    bool unScaleAlpha();
    static void scaleAlpha(unsigned char* pixels, int count, KA_GFX_TEXTURE_FORMAT format);
    static void unScaleAlpha(unsigned char* pixels, int count, KA_GFX_TEXTURE_FORMAT format);
    // Marks each byte 255 where the two images differ by more than the threshold, else 0 (this
    // image's pixels are overwritten); answers the count of 255 bytes.
    int diff(const kaImage* other, int threshold);
    void describeMiddleRow() const;

    // --- the pixel-format catalogue ---
    static int estimateImageSize(KA_GFX_TEXTURE_FORMAT format, unsigned int width, unsigned int height, int& size,
                                 unsigned int& componentCount, int& bytesPerRow);
    static void estimateBitDepths(KA_GFX_TEXTURE_FORMAT format, unsigned int& intensity, unsigned int& index,
                                  unsigned int& red, unsigned int& green, unsigned int& blue, unsigned int& alpha,
                                  unsigned int& depth);
    static bool isIndexed(KA_GFX_TEXTURE_FORMAT format);
    static bool isPacked(KA_GFX_TEXTURE_FORMAT format);
    static bool isPackedSubByte(KA_GFX_TEXTURE_FORMAT format);
    static bool hasGray(KA_GFX_TEXTURE_FORMAT format);
    static bool hasAlpha(KA_GFX_TEXTURE_FORMAT format);
    static bool hasRGB(KA_GFX_TEXTURE_FORMAT format);
    static bool isUninterpreted(KA_GFX_TEXTURE_FORMAT format);
    bool isIndexed() const;
    bool isPacked() const;
    bool isPackedSubByte() const;
    bool hasGray() const;
    bool hasAlpha() const;
    bool hasRGB() const;
    bool isUninterpreted() const;
    int getTotalBitsPerPixel() const;
    bool hasComponent(KA_GFX_IMAGE_CMPNT component) const;
    static KA_GFX_IMAGE_ORDER getPlatformSpecificOrder() { return KA_GFX_IMAGE_ORDER_DX; }
    static KA_GFX_IMAGE_ORDER getImageOrder(KA_GFX_PLATFORM platform);
    static void getIndexFromComponentOrder(KA_GFX_IMAGE_ORDER order, int& red, int& green, int& blue, int& alpha);
    static bool validateOrder(KA_GFX_IMAGE_ORDER order);
    static KA_GFX_TEXTURE_FORMAT guessPixelFormatFromNumComponents(unsigned int count);

    // The shared converter front (made when the class registers).
    static kaImageConverterHelper* getImageConverterHelper();
    // The file-type map of image loading by name (may be null).
    static kaObjectStringMap* getFileTypeMap() { return _gFileTypeMap; }

    // Class hooks.
    static void userRegister();
    static void userUnregister();

protected:
    virtual bool platformLoad(const char* fileName);

private:
    static void ensureFileTypeMap();
    bool loadUsingFileTypeMap(const char* fileName);
    static int computeBitDepthAndColorTypePng(KA_GFX_TEXTURE_FORMAT format, int& bitDepth, int& colourType);

protected:
    virtual bool platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source);

public:
    // Lets a platform image adjust a row pitch (the base does nothing).
    virtual void correctBytesPerRow(int& bytesPerRow) const;

protected:
    virtual void reduceAux(kaImage* source, int indexed);

public:
    // Told by the block compressors after they wrote blocks of the format for width x height pixels
    // into the image, so that a platform image can describe them (the base does nothing). The last
    // slot of the image's virtual operations.
    virtual void describeCompressedBlocks(KA_GFX_TEXTURE_FORMAT format, int width, int height);

protected:
    void autoSetUnfilledParameters();
    void fixBytesPerRowAndReallocate();
    // Whether the image's sizes lie inside its pixel block: the byte size, and for formats of whole
    // rows every row at the row pitch. True for pixels no pool gave out (a caller's buffer cannot be
    // measured).
    bool pixelsFitBlock() const;
    // After createCopy: whether the copy owns its pixels (see userCopyDeep).
    void takeCopiedPixels(const kaObject* source);
    void freeMemory();
    int getOffsetOfComponent(KA_GFX_IMAGE_CMPNT component) const;
    static void rotateIndicesCW(int n, int& i, int& j);

    // Allocates and copies imageSize bytes of data (or adopts data when it is the image's own block).
    void fillFrom(void* data);
    // A new pixel block of size bytes from the "Image" pool; null (reported) when it cannot be had.
    static unsigned char* allocatePixels(int size, const char* file, int line);
    static void freePixels(void* block, const char* file, int line);

    unsigned int _px;
    unsigned int _py;
    unsigned int _pz;
    kaImageOrderPreservation _orderPreservation;
    KA_GFX_IMAGE_ORDER _order;
    unsigned int _bitsRed;
    unsigned int _bitsGrn;
    unsigned int _bitsBlu;
    unsigned int _bitsAlpha;
    KA_GFX_TEXTURE_FORMAT _pfmt;
    int _imageSize;
    unsigned char* _pImage;
    char* _pName;
    bool _localImage;
    unsigned int _bitsInt;
    kaClut* _pClut;
    unsigned int _bitsIdx;
    int _bytesPerRow;
    bool _compressed;
    unsigned int _bitsDepth;
    kaStringRef _pNameString;

    static kaSmartPointer<kaImageConverterHelper> _imageConverterHelper;
    static kaObjectStringMap* _gFileTypeMap;
    static bool _bOldLoadFirstWarning;
};

// An image kept in memory: the base of the platform images.
class DRAVIK_API kaMemoryImage : public kaImage {
    KA_DECLARE_CLASS(kaMemoryImage, kaImage)
};

class DRAVIK_API kaImageList : public kaTObjectList<kaImage> {
    KA_DECLARE_CLASS(kaImageList, Vesk::kaObjectList)
};

// Z-order block copies: an n x n block of texels of a linear source (rows pitch texels apart) into
// Z-order, texel (x, y) going to (swizzleSpread(y) << 1) | swizzleSpread(x). n is a power of two; the
// copies check nothing.
DRAVIK_API extern const unsigned short swizzleSpreadTable[256];
// The bits of a 16-bit index moved to the even bit positions.
DRAVIK_API unsigned int swizzleSpread(unsigned int index);
DRAVIK_API void swizzleCopy8(void* destination, const void* source, unsigned int n, unsigned int pitch);
DRAVIK_API void swizzleCopy16(void* destination, const void* source, unsigned int n, unsigned int pitch);
DRAVIK_API void swizzleCopy32(void* destination, const void* source, unsigned int n, unsigned int pitch);
DRAVIK_API void swizzleCopy64(void* destination, const void* source, unsigned int n, unsigned int pitch);
DRAVIK_API void swizzleCopy128(void* destination, const void* source, unsigned int n, unsigned int pitch);

} // namespace Gfx
} // namespace Vesk

#endif
