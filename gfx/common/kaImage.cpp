// kaImage: the image model (parameters, pixel memory, loading from memory, conversion through the
// converter framework, channel order, palette checks, alpha range, pixel access and dumps).
#include <kaGfx/kaImage.h>

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageConverter.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaObjectStringMap.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace Vesk {
namespace Gfx {

// Registers the order-preservation enumeration that the orderPreservation field reads its names
// from.
KA_DEFINE_META_ENUM(kaImageOrderPreservation, KA_IMAGE_ORDER_PRESERVATION_VALUES)

kaSmartPointer<kaImageConverterHelper> kaImage::_imageConverterHelper;
// The file-type map is only released here, in userUnregister; it is never created in this file.
kaObjectStringMap* kaImage::_gFileTypeMap = nullptr;
// Shared by every image, so the deprecated load warns once per process.
bool kaImage::_bOldLoadFirstWarning = true;

// Each default here mirrors an initialiser in the constructor, and the two must be changed
// together. userRegister runs when the class is registered, and userUnregister when the class is
// destroyed.
KA_GFX_REFLECT_CLASS(kaImage, KA_ABSTRACT)
{
    KA_FIELD(px)->setDefault(0u);
    KA_FIELD(py)->setDefault(0u);
    KA_FIELD(pz)->setDefault(0u);
    KA_FIELD(orderPreservation)
        ->setGetMetaEnumFunction(&getkaImageOrderPreservationMetaEnum)
        ->setDefault(kImageOrderDefault);
    KA_FIELD(order)->setGetMetaEnumFunction(&getKA_GFX_IMAGE_ORDERMetaEnum)->setDefault(KA_GFX_IMAGE_ORDER_DEFAULT);
    KA_FIELD(bitsRed)->setDefault(0u);
    KA_FIELD(bitsGrn)->setDefault(0u);
    KA_FIELD(bitsBlu)->setDefault(0u);
    KA_FIELD(bitsAlpha)->setDefault(0u);
    KA_FIELD(pfmt)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FORMATMetaEnum)
        ->setDefault(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    KA_FIELD(imageSize)->setDefault(-2);
    // Pixel memory is unsigned chars from the "Image" pool, aligned by the "ImageData" pair (128
    // bytes, registered in userRegister). A shallow copy duplicates the block, which
    // takeCopiedPixels relies on when it decides ownership.
    KA_FIELD(pImage)
        ->setMemType(kaUnsignedCharMetaField::getMetaField())
        ->setPool("Image")
        ->setAlignmentType("ImageData")
        ->setShallowCopyMethod(KA_FIELD_METHOD_DUPLICATE);
    // Kept only for reading: postFileRead moves its text into _pNameString and frees it.
    KA_FIELD(pName)->setMemType(kaCharMetaField::getMetaField())->setDestruct(true);
    KA_FIELD(localImage)->setDefault(true);
    KA_FIELD(bitsInt)->setDefault(0u);
    KA_FIELD(pClut)->setRefCounted(true)->setResetMethod(2);
    KA_FIELD(bitsIdx)->setDefault(0u);
    KA_FIELD(bytesPerRow)->setDefault(-1);
    KA_FIELD(compressed)->setDefault(false);
    KA_FIELD(bitsDepth)->setDefault(0u);
    KA_FIELD(pNameString);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaClut);
    KA_USER_REGISTER(&kaImage::userRegister);
    KA_CLASS_DESTRUCTOR(&kaImage::userUnregister);
}

KA_GFX_REFLECT_CLASS(kaMemoryImage, KA_ABSTRACT) {}

KA_GFX_REFLECT_CLASS(kaImageList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaImage);
}

namespace {

// Gives an empty string for a format without a name, so the result can always go into a %s.
const char* formatName(KA_GFX_TEXTURE_FORMAT format)
{
    const char* name = getKA_GFX_TEXTURE_FORMATMetaEnum()->getEnumName(format);
    return name ? name : "";
}

// autoSetUnfilledParameters marks images of these formats as compressed.
bool isBlockCompressed(KA_GFX_TEXTURE_FORMAT format)
{
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT5:
    case KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_DXN:
        return true;
    default:
        return false;
    }
}

// Alpha of the PlayStation 2 range (128 opaque) back to the full range. 128 and above come from
// out-of-range data except 128 itself, which is opaque and gives 255 again.
unsigned char unscaledAlpha(unsigned char alpha)
{
    // Values below 128 double: 64 gives 128 and 127 gives 254.
    if (alpha < 128) return static_cast<unsigned char>(alpha << 1);
    if (alpha == 128) return 255;
    return static_cast<unsigned char>((~alpha) << 1);
}

} // namespace

kaImage::kaImage()
    : _px(0), _py(0), _pz(0), _orderPreservation(kImageOrderDefault), _order(KA_GFX_IMAGE_ORDER_DEFAULT), _bitsRed(0),
      _bitsGrn(0), _bitsBlu(0), _bitsAlpha(0), _pfmt(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), _imageSize(-2),
      _pImage(nullptr), _pName(nullptr), _localImage(true), _bitsInt(0), _pClut(nullptr), _bitsIdx(0), _bytesPerRow(-1),
      _compressed(false), _bitsDepth(0)
{}

// --- class hooks ---

void kaImage::userRegister()
{
    // The helper class is registered before an instance is made. The instance comes from the
    // static pool and lives until userUnregister.
    kaImageConverterHelper::arkRegister();
    _imageConverterHelper.adopt(kaImageConverterHelper::instantiateFromPoolTracked(
        kaMemoryPoolStatic_function(), 16, "Gfx", "kaImage::_imageConverterHelper", __FILE__, __LINE__, 0));
    kaResource::addAlignmentPair("ImageData", 128);
}

void kaImage::userUnregister()
{
    // After this, getImageConverterHelper returns null, and swapComponentOrder, makeConcrete and
    // makeAbstract swap nothing.
    _imageConverterHelper = nullptr;
    kaObject::release(_gFileTypeMap);
    _gFileTypeMap = nullptr;
}

// Null before the class is registered and after it is unregistered.
kaImageConverterHelper* kaImage::getImageConverterHelper()
{
    return _imageConverterHelper;
}

// --- memory ---

unsigned char* kaImage::allocatePixels(int size, const char* file, int line)
{
    // A negative size gives null without calling the allocator. Blocks are 128-byte aligned and
    // come from the image pool.
    if (size < 0) return nullptr;
    return static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
        static_cast<size_t>(size), 128, kaMemoryPoolImage_function(), 16, "Gfx", nullptr, file, line, 0));
}

void kaImage::freePixels(void* block, const char* file, int line)
{
    kaFreeTrackedInline(block, 16, "Gfx", nullptr, file, line, 0);
}

// A leftover _pName is only reported, not freed. Pixels are freed only when the image owns them,
// so a block handed in through setData is only forgotten.
void kaImage::freeMemory()
{
    if (_pName) {
        kaReportError("_pName is a deprecated field and should have been automatically converted to _pNameString.");
    }
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = nullptr;
}

void kaImage::userRelease()
{
    // Pixels go before the base release, while the ownership flag is still valid.
    freeMemory();
    kaObject::userRelease();
}

void kaImage::userCopyDeep(const kaObject* source)
{
    kaObject::userCopyDeep(source);
    // The base copies the fields, and the pixel field with them; ownership is decided afterwards.
    takeCopiedPixels(source);
}

void kaImage::userCopyShallow(const kaObject* source)
{
    kaObject::userCopyShallow(source);
    takeCopiedPixels(source);
}

// A pointer different from the source's means the field duplicated the block, so this image owns
// it. The same pointer means it is shared and not owned. With a source that is not an image, the
// block counts as owned. A null pointer leaves the flag as it was.
void kaImage::takeCopiedPixels(const kaObject* source)
{
    // The pixel field duplicated the source's block, or shared memory it could not measure.
    const kaImage* image = kaImage::dynamicCast(source);
    if (_pImage) _localImage = !image || _pImage != image->_pImage;
}

void kaImage::userResetFields(bool release)
{
    // Owned pixels are freed only when the reset releases; without release the block is not freed
    // here.
    if (release) freeMemory();
    kaObject::userResetFields(release);
}

// Fills in what the format implies. A negative format is first guessed from a component count of 1
// to 4; then the compression flag, size, row pitch and bit depths follow from the format and
// sizes.
void kaImage::autoSetUnfilledParameters()
{
    // A count outside 1 to 4 leaves the format negative, which is reported just below.
    if (_pfmt < 0 && _pz >= 1 && _pz <= 4) _pfmt = guessPixelFormatFromNumComponents(_pz);
    if (isBlockCompressed(_pfmt)) _compressed = true;
    if (_pfmt < 0) kaReportError("kaImage::pixel format (%d) is illegal or cannot be guessed", static_cast<int>(_pfmt));
    estimateImageSize(_pfmt, _px, _py, _imageSize, _pz, _bytesPerRow);
    estimateBitDepths(_pfmt, _bitsInt, _bitsIdx, _bitsRed, _bitsGrn, _bitsBlu, _bitsAlpha, _bitsDepth);
}

// The old owned block is freed and the pointer cleared first, so a failed allocation leaves null
// rather than a freed address. Parameters are estimated before allocating, so the block matches
// the current format and sizes. Afterwards the image counts as owning its pixels even when nothing
// was allocated.
void kaImage::allocateImageMemory()
{
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = nullptr;
    autoSetUnfilledParameters();
    _localImage = true;
    if (_imageSize < 0) {
        // Nothing is allocated for a size that could not be estimated.
        kaReportError("_imageSize (%d) is not zero", _imageSize);
        return;
    }
    _pImage = allocatePixels(_imageSize, __FILE__, __LINE__);
    if (!_pImage) kaReportInternalError("common/kaImage", __LINE__, "_pImage");
}

// The caller's block is borrowed: with _localImage false it is never freed by the image, so it
// must outlive the image's use of it. The size is set after the estimate, so the caller's size
// wins over the estimated one.
void kaImage::setData(void* data, int size)
{
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = static_cast<unsigned char*>(data);
    _localImage = false;
    autoSetUnfilledParameters();
    _imageSize = size;
}

void kaImage::setWidth(int width)
{
    // Only the low 16 bits are kept: 70000 becomes 4464 and -1 becomes 65535.
    _px = static_cast<unsigned int>(width) & 0xFFFFu;
}

void kaImage::setHeight(int height)
{
    _py = static_cast<unsigned int>(height) & 0xFFFFu;
}

void kaImage::setNumComponents(int count)
{
    _pz = static_cast<unsigned int>(count) & 0xFFFFu;
}

// Only the bit depths change on the image. Size and pitch are estimated into locals here and
// dropped, so _imageSize and _bytesPerRow wait for the next autoSetUnfilledParameters, such as the
// one fillFrom runs through allocateImageMemory.
void kaImage::setPixelFormat(KA_GFX_TEXTURE_FORMAT format)
{
    _pfmt = format;
    estimateBitDepths(format, _bitsInt, _bitsIdx, _bitsRed, _bitsGrn, _bitsBlu, _bitsAlpha, _bitsDepth);
    int size = _imageSize;
    int bytesPerRow = _bytesPerRow;
    estimateImageSize(format, _px, _py, size, _pz, bytesPerRow);
}

void kaImage::setClut(kaClut* clut)
{
    // A palette for a non-indexed format is reported and still set.
    if (clut && !isIndexed(_pfmt)) kaReportError("image format (%d) is not indexed", static_cast<int>(_pfmt));
    kaSmartPointerAssign(_pClut, clut);
}

// For indexed formats the first size is the index bits (_bitsIdx); for any other format it is
// _bitsInt.
void kaImage::getComponentSize(unsigned int& first, unsigned int& alpha, bool& indexed) const
{
    alpha = _bitsAlpha;
    indexed = isIndexed(_pfmt);
    first = indexed ? _bitsIdx : _bitsInt;
}

void kaImage::getComponentSize(unsigned int& red, unsigned int& green, unsigned int& blue, unsigned int& alpha) const
{
    red = _bitsRed;
    green = _bitsGrn;
    blue = _bitsBlu;
    alpha = _bitsAlpha;
}

// --- loading from memory ---

void kaImage::fillFrom(void* data)
{
    // When data is already the image's own block, the image takes ownership and re-estimates its
    // parameters without copying. Otherwise a fresh block is allocated and _imageSize bytes are
    // copied, so data must hold at least that many. Null data leaves the block allocated but
    // unfilled.
    if (data && data == _pImage) {
        _localImage = true;
        autoSetUnfilledParameters();
        return;
    }
    allocateImageMemory();
    if (_pImage && data && _imageSize > 0) std::memcpy(_pImage, data, static_cast<size_t>(_imageSize));
}

void kaImage::load(void* data, KA_GFX_TEXTURE_FORMAT format, KA_GFX_IMAGE_ORDER order, int width, int height)
{
    if (_bOldLoadFirstWarning) {
        _bOldLoadFirstWarning = false;
        kaReportWarning("this fn is deprecated, use the overloaded load  or loadBuffer instead %d", 0);
    }
    // The setters only record format, sizes and order; fillFrom then estimates the size and
    // allocates.
    setPixelFormat(format);
    setWidth(width);
    setHeight(height);
    setComponentOrder(order);
    fillFrom(data);
}

void kaImage::load(void* data, KA_GFX_TEXTURE_FORMAT format, int width, int height)
{
    setPixelFormat(format);
    setWidth(width);
    setHeight(height);
    setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    fillFrom(data);
    // makeConcrete then puts the pixels in the platform order, unless the image preserves its
    // order.
    makeConcrete(getClassMeta());
}

void kaImage::loadBuffer(void* data, KA_GFX_TEXTURE_FORMAT format, int width, int height)
{
    setWidth(width);
    setHeight(height);
    // The platform order is recorded without any swap, so the data is taken as already in that
    // order.
    setPlatformSpecificOrder();
    setPixelFormat(format);
    fillFrom(data);
}

// The base versions handle nothing, so convert2 takes the generic converter path.
bool kaImage::platformLoad(const char*)
{
    return false;
}

bool kaImage::platformConvert(KA_GFX_TEXTURE_FORMAT, const kaImage*)
{
    return false;
}

void kaImage::correctBytesPerRow(int&) const {}

void kaImage::describeCompressedBlocks(KA_GFX_TEXTURE_FORMAT, int, int) {}

// --- object files ---

void kaImage::postRead()
{
    // Sizes are checked right after reading: an image wider or higher than the setters allow is
    // refused, and so is a pixel block too small for the stated sizes.
    kaObject::postRead();
    // The pixels the reader gave belong to the image, whatever the file says of them.
    _localImage = true;
    if (_px > 0xFFFFu || _py > 0xFFFFu) {
        kaObjectFileReader::refuseCurrentFile("an image wider or higher than 65535 pixels");
    } else if (!pixelsFitBlock()) {
        kaObjectFileReader::refuseCurrentFile("an image whose sizes its pixel block cannot hold");
    }
}

void kaImage::postFileRead()
{
    kaObject::postFileRead();
    // The reader is told the name block is replaced by nothing before that block is freed. The
    // text lives on in _pNameString.
    if (_pName) {
        _pNameString = _pName;
        kaObjectFileReader::replaceReadBlock(_pName, nullptr);
        kaFreeTrackedInline(_pName, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        _pName = nullptr;
    }
    fixBytesPerRowAndReallocate();
}

// Re-estimates the parameters after a read, and spreads the file's rows out when the recomputed
// pitch is wider. Example: a file with pitch 0, height 4 and size 160 has a stored pitch of 40. If
// the estimate then gives pitch 48 and size 192, each 40-byte row is copied to the start of a
// 48-byte row in a new block.
void kaImage::fixBytesPerRowAndReallocate()
{
    int storedPitch = 0;
    if (_bytesPerRow > 0) {
        storedPitch = _bytesPerRow;
    } else if (_py > 0) {
        // The division is unsigned, and a height of 0 leaves the stored pitch at 0.
        storedPitch = static_cast<int>(static_cast<unsigned int>(_imageSize) / _py);
    }
    autoSetUnfilledParameters();
    // With no pixels there is nothing to check or move.
    if (!_pImage) return;
    // Only formats stored as pixel rows are re-strided: a pitch of block-compressed or tiled pixels
    // spans several pixel rows, and their block is kept as it is.
    const bool pixelRows = _bytesPerRow > 0 && _imageSize >= 0 &&
        static_cast<unsigned long long>(_bytesPerRow) * _py == static_cast<unsigned long long>(_imageSize);
    // Re-striding happens only when the recomputed rows are wider than the stored ones. An equal
    // or narrower pitch keeps the block, and that block must then hold the new size.
    const bool restride = pixelRows && storedPitch < _bytesPerRow;
    // Without new rows the block must hold the recomputed size (a raised height raises it).
    if (_imageSize < 0 || (!restride && !pixelsFitBlock())) {
        kaObjectFileReader::refuseCurrentFile("an image whose recomputed size its pixel block cannot hold");
        return;
    }
    if (!restride) return;
    unsigned char* block = allocatePixels(_imageSize, __FILE__, __LINE__);
    if (!block) {
        kaReportInternalError("common/kaImage", __LINE__, "_pImage");
        kaObjectFileReader::refuseCurrentFile("no memory for the rows of an image");
        return;
    }
    // Rows are copied only as far as the stored block reaches.
    const size_t stored = kaMemory::getBlockSize(_pImage);
    // Copying stops at the end of the stored block, and the last row reached may be cut short.
    // Rows past that point, and the extra bytes at the end of each row, are not written.
    for (unsigned int row = 0; row < _py; ++row) {
        const size_t from = static_cast<size_t>(row) * static_cast<size_t>(storedPitch);
        if (from >= stored) break;
        size_t bytes = static_cast<size_t>(storedPitch);
        if (bytes > stored - from) bytes = stored - from;
        std::memcpy(block + static_cast<size_t>(row) * static_cast<size_t>(_bytesPerRow), _pImage + from, bytes);
    }
    // The reader is told of the new block before the old one is freed. postRead already marked the
    // old block as owned.
    kaObjectFileReader::replaceReadBlock(_pImage, block);
    if (_localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = block;
    _localImage = true;
}

// --- copying ---

bool kaImage::copy(const kaImage* source, bool deep)
{
    // Copying an image onto itself changes nothing when shallow. A deep copy onto itself turns a
    // borrowed block into an owned duplicate, and gives false only when that allocation fails,
    // keeping the borrowed block.
    if (source == this) {
        if (deep && !_localImage && _pImage) {
            unsigned char* block = allocatePixels(_imageSize, __FILE__, __LINE__);
            if (!block) return false;
            if (_imageSize > 0) std::memcpy(block, _pImage, static_cast<size_t>(_imageSize));
            _pImage = block;
            _localImage = true;
        }
        return true;
    }
    if (!source) {
        kaReportError("src is NULL");
        return false;
    }
    // An invalid source format is only reported; the copy goes on.
    if (source->_pfmt < 0) kaReportError("src->format(%d) is invalid", static_cast<int>(source->_pfmt));
    _px = source->_px;
    _py = source->_py;
    _pz = source->_pz;
    _orderPreservation = source->_orderPreservation;
    _order = source->_order;
    _pfmt = source->_pfmt;
    _compressed = source->_compressed;
    _pNameString = source->_pNameString;
    int size = 0;
    unsigned int components = _pz;
    int bytesPerRow = 0;
    // The estimate goes into locals only as a check. A zero result is reported, and the source's
    // own size and pitch are taken anyway.
    if (estimateImageSize(_pfmt, _px, _py, size, components, bytesPerRow) == 0) kaReportError("zero imageSize");
    _imageSize = source->_imageSize;
    _bytesPerRow = source->_bytesPerRow;
    _bitsInt = source->_bitsInt;
    _bitsRed = source->_bitsRed;
    _bitsGrn = source->_bitsGrn;
    _bitsBlu = source->_bitsBlu;
    _bitsAlpha = source->_bitsAlpha;
    _bitsIdx = source->_bitsIdx;
    _bitsDepth = source->_bitsDepth;
    // The old owned block and the palette are dropped before anything else. A shallow copy
    // therefore takes parameters only, with no pixels and no palette.
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = nullptr;
    kaSmartPointerAssign(_pClut, static_cast<kaClut*>(nullptr));
    if (!deep) return true;
    if (source->_pImage) {
        // The copy holds every byte the source's sizes address: a pixel block larger than the image size
        // (rows of a format without a layout of its own, as a file gave them) is duplicated whole.
        int bytes = _imageSize;
        if (kaMemory::isBlock(source->_pImage)) {
            const size_t block = kaMemory::getBlockSize(source->_pImage);
            // Example: a source size of 1000 in a 1024-byte block gives a 1024-byte copy. A block
            // over INT_MAX, one no larger than the size, or a pointer that is not a tracked block
            // gives _imageSize bytes.
            if (block <= static_cast<size_t>(INT_MAX) && static_cast<int>(block) > bytes)
                bytes = static_cast<int>(block);
        }
        _pImage = allocatePixels(bytes, __FILE__, __LINE__);
        // On failure the parameters are already copied and the image has no pixels.
        if (!_pImage) return false;
        _localImage = true;
        if (bytes > 0) std::memcpy(_pImage, source->_pImage, static_cast<size_t>(bytes));
    }
    // The palette is duplicated into a new clut from this image's pool. If that allocation fails
    // the image is left without a palette and no report is made.
    if (source->_pClut) {
        kaSmartPointer<kaClut> clut;
        clut.adopt(
            kaClut::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImage::copy", __FILE__, __LINE__, 0));
        if (clut) {
            clut->copy(source->_pClut, true);
            kaSmartPointerAssign(_pClut, clut.getRaw());
        }
    }
    return true;
}

// --- conversion ---

bool kaImage::convert2(KA_GFX_TEXTURE_FORMAT format, KA_GFX_IMAGE_ORDER order, const kaImage* source)
{
    // A null source means the image converts itself.
    if (!source) source = this;
    kaSmartPointer<kaImageConverterHelper> helper;
    // Each call makes its own helper from the temporary pool instead of using the shared one.
    helper.adopt(kaImageConverterHelper::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx",
                                                                    "kaImage::convert2", __FILE__, __LINE__, 0));
    if (!helper) return false;
    kaImageConverter* sourceConverter = helper->getConverter(source->_pfmt);
    kaImageConverter* targetConverter = helper->getConverter(format);
    // A format without a converter fails before the image is touched.
    if (!sourceConverter || !targetConverter) return false;

    // The pixels are read from a work copy when they need another order first or when this image is
    // its own source; otherwise straight from the source, which no step changes.
    kaSmartPointer<kaImage> work;
    const kaImage* working = source;
    if (source == this || source->_order != KA_GFX_IMAGE_ORDER_DEFAULT) {
        work.adopt(kaImage::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImage::convert2", __FILE__,
                                                       __LINE__, 0));
        if (!work || !work->copy(source, true)) return false;
        // After the swap the work copy should be in default order. Anything else is reported, and
        // the conversion goes on.
        if (source->_order != KA_GFX_IMAGE_ORDER_DEFAULT) {
            sourceConverter->swapComponents(source->_order, work);
            if (work->_order != KA_GFX_IMAGE_ORDER_DEFAULT) kaReportError("Image ordering should be in default form!");
        }
        working = work;
    }

    // The platform gets the first chance; the generic path runs only when it declines.
    if (!platformConvert(format, working)) {
        if (targetConverter->hasClut() && source->_pClut) {
            kaSmartPointer<kaClut> clut;
            clut.adopt(kaClut::instantiateFromPoolTracked(kaMemoryPoolClut_function(), 16, "Gfx", "kaImage::convert2",
                                                          __FILE__, __LINE__, 0));
            if (clut) clut->copy(working->_pClut, true);
            // Setting _pClut here is one reason a self-source needs the work copy: working still
            // holds the old palette and pixels.
            kaSmartPointerAssign(_pClut, clut.getRaw());
        } else {
            kaSmartPointerAssign(_pClut, static_cast<kaClut*>(nullptr));
        }

        // The same converter on both sides means no format change, so a deep copy of the working
        // pixels is enough.
        if (sourceConverter == targetConverter) {
            if (!copy(working, true)) return false;
        } else {
            kaImageConverter* current = sourceConverter;
            kaImageConverter* next = helper->getNextConversion(current, targetConverter);
            // A path has at most one intermediate step (through RGBA_8888_32).
            for (int steps = 0; next && next != targetConverter && steps < 2; ++steps) {
                kaSmartPointer<kaImage> intermediate;
                intermediate.adopt(kaImage::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImage::convert2",
                                                                       __FILE__, __LINE__, 0));
                if (!intermediate) return false;
                helper->convert(current, next, working, intermediate);
                // work holds the intermediate's reference, so working stays valid for the next
                // step.
                work = intermediate;
                working = work;
                current = next;
                next = helper->getNextConversion(current, targetConverter);
            }
            // The path must end at the target converter, and that converter must produce the
            // requested format. By this point the palette has already been set.
            if (!next || next != targetConverter || next->getTextureFormat() != format) return false;
            helper->convert(current, targetConverter, working, this);
        }
    }

    // The final swap runs on every successful path, platform conversion included. A mismatch
    // afterwards is reported, and the result is still true.
    if (order != _order) {
        targetConverter->swapComponents(order, this);
        if (order != _order) kaReportError("Image ordering should match the destination order!");
    }
    return true;
}

// The target order is always the platform order. When convert2 fails, the report names both
// formats.
bool kaImage::convert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source)
{
    const KA_GFX_TEXTURE_FORMAT from = source ? source->_pfmt : _pfmt;
    if (convert2(format, getPlatformSpecificOrder(), source)) return true;
    kaReportDeprecated("The old form of image conversion is being deprecated.  Please define the conversion from %s "
                       "to %s in new kaImageConvert methodology!",
                       formatName(from), formatName(format));
    return false;
}

bool kaImage::convertOld(KA_GFX_TEXTURE_FORMAT, const kaImage*)
{
    kaReportDeprecated("kaImage::convertOld is deprecated; use kaImage::convert2");
    return false;
}

// A conversion to the same format always succeeds. Otherwise the table needs a function for this
// order, both formats and these sizes. Invalid order or format is reported without stopping the
// check. X_8 to X_4 further needs a palette of at most 16 entries, since a 4-bit index reaches
// only 16.
bool kaImage::canConvert(KA_GFX_TEXTURE_FORMAT format, kaSmartPointer<kaImageConvert> table) const
{
    if (!validateOrder(_order)) kaReportError("_order (%d)  is invalid", static_cast<int>(_order));
    if (_pfmt < 0) kaReportError("invalid pixel format (%d)", static_cast<int>(_pfmt));
    if (format == _pfmt) return true;
    if (!table) return false;
    if (!table->getConversionFunction(_order, _pfmt, format, static_cast<int>(_px), static_cast<int>(_py))) {
        return false;
    }
    if (_pfmt == KA_GFX_TEXTURE_FORMAT_X_8 && format == KA_GFX_TEXTURE_FORMAT_X_4) {
        return _pClut && _pClut->getNumEntries() <= 16;
    }
    return true;
}

bool kaImage::canConvert(KA_GFX_TEXTURE_FORMAT format) const
{
    // A fresh table is made on every call; canConvert gives false if it could not be made.
    kaSmartPointer<kaImageConvert> table;
    table.adopt(kaImageConvert::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImage::canConvert", __FILE__,
                                                           __LINE__, 0));
    return canConvert(format, table);
}

void kaImage::unpack(const kaImage* source)
{
    // The source argument is passed on unchanged, so null still means the image unpacks itself.
    const kaImage* from = source ? source : this;
    if (!from->isPacked()) return;
    if (!convert(kaImageConvert::estimateUnpackedFormat(from->_pfmt), source)) {
        kaReportError("conversion has to work");
    }
}

// --- channel order ---

bool kaImage::swapComponentOrder()
{
    // Without the helper nothing is swapped, and the result is still true.
    if (_imageConverterHelper) _imageConverterHelper->swapComponents(getPlatformSpecificOrder(), this);
    return true;
}

void kaImage::makeConcrete(kaMetaObject* sourceType)
{
    kaObject::makeConcrete(sourceType);
    // Images that preserve their order keep it, and without the helper nothing is swapped.
    if (_orderPreservation != kImageOrderDefault || !_imageConverterHelper) return;
    // The swap works in place over the image's sizes: they must lie inside the block first.
    if (!pixelsFitBlock()) {
        kaReportError(
            "image sizes (%d bytes, %d bytes a row) do not fit its pixel block: not put in the platform order",
            _imageSize, _bytesPerRow);
        kaObjectFileReader::refuseCurrentFile("an image whose sizes its pixel block cannot hold");
        return;
    }
    kaImageConverter* converter = _imageConverterHelper->getConverter(_pfmt);
    if (!converter) return;
    const KA_GFX_IMAGE_ORDER platform = getPlatformSpecificOrder();
    // Default order goes straight to platform order. Any other non-platform order is first swapped
    // back to default, then to platform. An image already in platform order is left as it is.
    if (_order == KA_GFX_IMAGE_ORDER_DEFAULT) {
        converter->swapComponents(platform, this);
    } else if (_order != platform) {
        converter->swapComponents(_order, this);
        if (_order != KA_GFX_IMAGE_ORDER_DEFAULT) kaReportError("Image should be in default image ordering!");
        converter->swapComponents(platform, this);
    }
}

void kaImage::makeAbstract(kaMetaObject* targetType)
{
    kaObject::makeAbstract(targetType);
    // The reverse of makeConcrete: pixels go back to default order only with default preservation,
    // a non-default order, pixels present and sizes that fit the block.
    if (_orderPreservation != kImageOrderDefault || _order == KA_GFX_IMAGE_ORDER_DEFAULT || !_pImage) return;
    if (!_imageConverterHelper || !pixelsFitBlock()) return;
    kaImageConverter* converter = _imageConverterHelper->getConverter(_pfmt);
    if (!converter) return;
    converter->swapComponents(_order, this);
    if (_order != KA_GFX_IMAGE_ORDER_DEFAULT) kaReportError("Image should be in default image ordering!");
}

// --- pixels ---

const unsigned char* kaImage::getPixel(int x, int y) const
{
    // Every check runs and reports before null is returned. Packed formats have no per-pixel
    // address. Example: 4 bytes a pixel and pitch 40 put (3, 2) at offset 2 * 40 + 3 * 4 = 92.
    bool failed = false;
    if (isPacked(_pfmt)) {
        kaReportError("getPixel works only if the image format (%d) is an unpacked format", static_cast<int>(_pfmt));
        failed = true;
    }
    if (x < 0 || y < 0 || static_cast<unsigned int>(x) >= _px || static_cast<unsigned int>(y) >= _py) {
        kaReportError("kaImage::getPixel x(%d) >= width(%d) or y(%d) >= height(%d", x, static_cast<int>(_px), y,
                      static_cast<int>(_py));
        failed = true;
    }
    const int bytesPerPixel = getBytesPerPixel();
    const unsigned int rowBytes = _px * static_cast<unsigned int>(bytesPerPixel);
    if (_bytesPerRow < 0 || static_cast<unsigned int>(_bytesPerRow) < rowBytes) {
        kaReportError("bpr (%d) not matching estimation (%u)", _bytesPerRow, rowBytes);
        failed = true;
    }
    if (failed || !_pImage) return nullptr;
    return _pImage + static_cast<size_t>(y) * static_cast<size_t>(_bytesPerRow) +
        static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
}

unsigned char* kaImage::getPixel(int x, int y)
{
    // Goes through the const version, so both versions make the same checks.
    return const_cast<unsigned char*>(static_cast<const kaImage*>(this)->getPixel(x, y));
}

bool kaImage::validateIndicesForClut() const
{
    // Images with nothing to check count as valid.
    if (!isIndexed(_pfmt) || _pfmt == KA_GFX_TEXTURE_FORMAT_INVALID || !_pImage || !_pClut) return true;
    if (_bytesPerRow < 0) {
        kaReportWarning("image is not properly loaded, invalid _bytesPerRow(%d)", _bytesPerRow);
        return true;
    }
    const int entries = _pClut->getNumEntries();
    // 256 entries cover every 8-bit index, so the scan is skipped.
    if (entries == 256) return true;
    if (entries < 0) kaReportError("nEntries in clut is (%d) negative", entries);
    if (_pfmt == KA_GFX_TEXTURE_FORMAT_X_8) {
        for (unsigned int y = 0; y < _py; ++y) {
            const unsigned char* row = _pImage + static_cast<size_t>(y) * static_cast<size_t>(_bytesPerRow);
            for (unsigned int x = 0; x < _px; ++x) {
                if (row[x] >= entries) return false;
            }
        }
        return true;
    }
    if (_pfmt == KA_GFX_TEXTURE_FORMAT_X_4) {
        for (unsigned int y = 0; y < _py; ++y) {
            const unsigned char* row = _pImage + static_cast<size_t>(y) * static_cast<size_t>(_bytesPerRow);
            for (unsigned int x = 0; x < _px; x += 2) {
                // Two indices per byte, high nibble first. Example: byte 0x3A at x 4 gives index 3
                // for x 4 and 10 for x 5. With an odd width the last low nibble is not checked.
                const unsigned char pair = row[x / 2];
                if ((pair >> 4) >= entries) return false;
                if (x + 1 < _px && (pair & 0x0F) >= entries) return false;
            }
        }
        return true;
    }
    // Other indexed formats are reported and still count as valid.
    kaReportError("invalid image format (%d)", static_cast<int>(_pfmt));
    return true;
}

void kaImage::scaleAlpha(unsigned char* pixels, int count, KA_GFX_TEXTURE_FORMAT format)
{
    // Only RGBA_8888_32 is scaled, with alpha in byte 3 of each 4-byte pixel. Halving rounds up:
    // 255 gives 128, 254 gives 127 and 1 gives 1.
    if (format != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 || !pixels) return;
    for (int i = 0; i < count; ++i) {
        unsigned char& alpha = pixels[i * 4 + 3];
        alpha = static_cast<unsigned char>((alpha >> 1) + (alpha & 1));
    }
}

void kaImage::unScaleAlpha(unsigned char* pixels, int count, KA_GFX_TEXTURE_FORMAT format)
{
    if (format != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 || !pixels) return;
    for (int i = 0; i < count; ++i) {
        unsigned char& alpha = pixels[i * 4 + 3];
        // The report is made once per process, for the first alpha above 128 seen by any image.
        if (kaImageUtils::_bFirstWarning && alpha > 128) {
            kaImageUtils::_bFirstWarning = false;
            kaReportError("alpha (%x) not in range (%d)", alpha, 0);
        }
        alpha = unscaledAlpha(alpha);
    }
}

namespace {

// Pixels of an RGBA_8888_32 image that its block holds.
int rgbaPixelCount(const kaImage* image)
{
    // The count is capped by the size so the alpha loops stay inside _imageSize bytes. Example:
    // 100 pixels with a size of 360 give 90.
    const int pixels = image->getNumPixels();
    const int inBlock = image->getImageSize() / 4;
    return pixels < inBlock ? pixels : inBlock;
}

} // namespace

bool kaImage::scaleAlpha()
{
    // Formats with neither alpha nor a palette need no scaling. For indexed formats the pixel step
    // does nothing, because it only scales RGBA_8888_32, and the palette is scaled instead.
    if (!hasAlpha(_pfmt) && !isIndexed(_pfmt)) return true;
    // A wrong order is only reported; the scaling still runs.
    if (_order != KA_GFX_IMAGE_ORDER_PSX2) kaReportError("image order (%d) is not rgba", static_cast<int>(_order));
    if (_pImage) scaleAlpha(_pImage, rgbaPixelCount(this), _pfmt);
    if (isIndexed(_pfmt) && _pClut) return _pClut->scaleAlpha();
    return true;
}

bool kaImage::unScaleAlpha()
{
    if (!hasAlpha(_pfmt) && !isIndexed(_pfmt)) return true;
    if (_pImage) {
        if (_order != KA_GFX_IMAGE_ORDER_PSX2) kaReportError("image order (%d) is not psx2", static_cast<int>(_order));
        unScaleAlpha(_pImage, rgbaPixelCount(this), _pfmt);
    }
    if (isIndexed(_pfmt) && _pClut) return _pClut->unScaleAlpha();
    return true;
}

int kaImage::diff(const kaImage* other, int threshold)
{
    // Turns this image into a mask: 255 where a byte differs from the other image's by more than
    // threshold, 0 elsewhere. The return value is the count of 255s. Bytes are compared, not
    // pixels, and only as far as the smaller size. Example: with threshold 10, 100 against 115
    // gives 255 and 100 against 108 gives 0.
    if (!other || !_pImage || !other->_pImage) return 0;
    const int bytes = _imageSize < other->_imageSize ? _imageSize : other->_imageSize;
    int marked = 0;
    for (int i = 0; i < bytes; ++i) {
        const int difference = std::abs(static_cast<int>(_pImage[i]) - static_cast<int>(other->_pImage[i]));
        if (difference > threshold) {
            _pImage[i] = 255;
            ++marked;
        } else {
            _pImage[i] = 0;
        }
    }
    return marked;
}

void kaImage::describeMiddleRow() const
{
    if (_py == 0 || _px == 0) {
        kaReportError("_py(%u) or _px(%u) is zero", _py, _px);
        return;
    }
    if (isPacked(_pfmt)) {
        kaReportError("use this routine only for unpacked images");
        return;
    }
    kaReportNotice("describing middle row of image (%s) of format(%d)", getName(), static_cast<int>(_pfmt));
    if (!_pImage || _bytesPerRow < 0) return;
    // For an even height this is the first byte of row _py / 2; for example, pitch 40 and height 4
    // give offset 80.
    const unsigned char* pixel = _pImage + (static_cast<size_t>(_bytesPerRow) * _py) / 2;
    for (unsigned int x = 0; x < _px; ++x) {
        // Starts a new report line every 8 pixels.
        if (x % 8 == 0) kaReportNotice("\n");
        switch (_pz) {
        case 1:
            kaReportNotice("\tX[%x]", pixel[0]);
            break;
        case 2:
            kaReportNotice("\rL[%x]A[%x]", pixel[0], pixel[1]);
            break;
        case 3:
            kaReportNotice("\tR[%x]G[%x]B[%x]", pixel[0], pixel[1], pixel[2]);
            break;
        case 4:
            kaReportNotice("\tR[%x]G[%x]B[%x]A[%x]", pixel[0], pixel[1], pixel[2], pixel[3]);
            break;
        default:
            kaReportError("unknown image format");
            break;
        }
        // Moves on by _pz bytes, one byte per component.
        pixel += _pz;
    }
}

// Gives the clockwise-rotated position (i, j) in an n-by-n grid. Example: with n 4, (0, 1) becomes
// (1, 3), then (3, 2), (2, 0) and back to (0, 1) after four calls.
void kaImage::rotateIndicesCW(int n, int& i, int& j)
{
    const int oldI = i;
    i = j;
    j = n - 1 - oldI;
}

} // namespace Gfx
} // namespace Vesk
