// kaImage's operations on whole images: sub-images and regions, flips, quarter turns, nearest-neighbour
// scaling, halving to the next mip level and the per-component operations.
//
// Packed formats are worked on one unpacked row at a time through the platform's row packing functions;
// unpacked formats are addressed by their real pixel size (a float RGBA pixel is 16 bytes). Nothing reads
// or writes outside the images' pixel blocks: images whose rows do not fit their block are refused.
#include <kaGfx/kaImage.h>

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImageConvert.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathScalar.h>
#include <hollin/kaIntHistogram.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Keeps only the low bits of the address that fit an unsigned int, so it fits the %x fields of the
// error reports; on a 64-bit platform the upper half of the address is not shown.
unsigned int pointerText(const void* p)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p));
}

// A negative size yields null, and every caller treats null as failure. Blocks come from the
// temporary pool with 128-byte alignment and must be given back through freeScratch.
unsigned char* allocateScratch(int size)
{
    if (size < 0) return nullptr;
    return static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
        static_cast<size_t>(size), 128, kaMemoryPoolTemporary_function(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
}

// Tolerates null, so holders and error paths can release a slot whether or not its allocation
// succeeded.
void freeScratch(unsigned char* block)
{
    if (block) kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

// Scratch rows from the temporary pool, released with the holder.
class ScratchRows {
public:
    // All three slots start null, so the destructor and allocate can free them without checking.
    ScratchRows() : _rows{nullptr, nullptr, nullptr} {}
    // Every slot is released when the holder leaves scope, which covers each early return in the
    // operations below.
    ~ScratchRows()
    {
        for (unsigned char* row : _rows) freeScratch(row);
    }
    // The slot's previous block is freed before it is replaced, so allocating a slot twice does
    // not leak. On failure the slot is left null and null is returned. The index must be 0, 1 or
    // 2; it is not checked.
    unsigned char* allocate(int index, int size)
    {
        freeScratch(_rows[index]);
        _rows[index] = allocateScratch(size);
        return _rows[index];
    }
    // Returns the block last allocated in the slot, or null if that allocation failed or none was
    // made.
    unsigned char* get(int index) const { return _rows[index]; }

private:
    // Copying is forbidden because two holders would free the same blocks twice.
    ScratchRows(const ScratchRows&) = delete;
    ScratchRows& operator=(const ScratchRows&) = delete;
    unsigned char* _rows[3];
};

// Bits per pixel of the format, taken as the sum of the seven depths that estimateBitDepths
// reports for it.
int totalBits(KA_GFX_TEXTURE_FORMAT format)
{
    unsigned int bits[7];
    kaImage::estimateBitDepths(format, bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6]);
    unsigned int total = 0;
    for (unsigned int b : bits) total += b;
    return static_cast<int>(total);
}

// Bytes of `width` pixels of a format (packed formats rounded up to whole bytes).
long long rowBytesOf(KA_GFX_TEXTURE_FORMAT format, unsigned int width)
{
    // Done in long long so wide rows cannot wrap. For example, 10 pixels at 4 bits give (40 + 7) /
    // 8 = 5 bytes; the half-used last byte still counts.
    return (static_cast<long long>(width) * totalBits(format) + 7) / 8;
}

// The image has pixels and rows that hold rowBytes bytes each and fit its block.
bool rowsFit(const kaImage* image, long long rowBytes)
{
    // Refused when there are no pixels, the pitch is negative, or a row is too short to hold
    // rowBytes.
    if (!image->getData() || image->getBytesPerRow() < 0 || image->getBytesPerRow() < rowBytes) return false;
    // All rows must lie inside the block, and the product is taken in long long so it cannot wrap.
    // A pitch of 64 over 32 rows needs an image size of at least 2048.
    return static_cast<long long>(image->getBytesPerRow()) * image->getHeight() <= image->getImageSize();
}

bool rowsFitFormat(const kaImage* image)
{
    // The row length needed is the full width at the format's own bit depth.
    return rowsFit(image, rowBytesOf(image->getPixelFormat(), static_cast<unsigned int>(image->getWidth())));
}

// The checks every resampling starts with (a null source already replaced by the image itself).
bool sourceChecks(const kaImage* source)
{
    // Every failed check is reported before returning, so one call can list several problems.
    bool usable = true;
    if (source->getWidth() == 0 || source->getHeight() == 0) {
        kaReportError("kaImage::scale px(=%d), px(=%d) has to be greater than zero", source->getWidth(),
                      source->getHeight());
        usable = false;
    }
    if (!source->getData()) {
        kaReportError("image should have data");
        usable = false;
    }
    if (source->isUninterpreted()) {
        kaReportError("uninterpreted images cannot be scaled");
        usable = false;
    }
    if (source->getPixelFormat() < 0) {
        kaReportError("format (%d) of source image or self is not valid", static_cast<int>(source->getPixelFormat()));
        usable = false;
    }
    // Only reached once the other checks pass, because the row test reads the data pointer and the
    // format's bit depths.
    if (usable && !rowsFitFormat(source)) {
        kaReportError("image rows (%d bytes, %d rows) do not fit its pixels (%d bytes)", source->getBytesPerRow(),
                      source->getHeight(), source->getImageSize());
        usable = false;
    }
    return usable;
}

// Packed rows are worked on in their unpacked counterpart through the platform's row functions.
struct PackedRows {
    // Both functions are looked up for the image's component order; setUp fails unless both are
    // found.
    kaImageRunFunction unpack = nullptr;
    kaImageRunFunction repack = nullptr;
    unsigned int components = 0; // of the unpacked counterpart
    int pixelBytes = 0;          // of the unpacked counterpart
    int bytesPerRow = 0;         // unpacked bytes per row at the set-up width

    // Set-up for rows of `width` pixels of the image (`height` only sizes the warning); false (reported)
    // when there is no way to unpack or re-pack.
    bool setUp(const kaImage* image, unsigned int width, unsigned int height, bool reduceWording)
    {
        kaSmartPointer<kaImageConvert> table;
        table.adopt(kaImageConvert::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx",
                                                               "kaImage packed rows", __FILE__, __LINE__, 0));
        const KA_GFX_TEXTURE_FORMAT format = image->getPixelFormat();
        const KA_GFX_TEXTURE_FORMAT unpacked = kaImageConvert::estimateUnpackedFormat(format);
        int unpackedSize = 0;
        int packedSize = 0;
        int packedPitch = 0;
        unsigned int packedComponents = 0;
        // With no unpacked counterpart, components, pixelBytes and bytesPerRow stay zero, and
        // setUp returns false after reporting the missing functions.
        if (unpacked != KA_GFX_TEXTURE_FORMAT_INVALID) {
            kaImage::estimateImageSize(unpacked, width, height, unpackedSize, components, bytesPerRow);
            kaImage::estimateImageSize(format, width, height, packedSize, packedComponents, packedPitch);
            // A smaller unpacked size is only warned about; set-up goes on.
            if (unpackedSize < packedSize) {
                kaReportWarning("unpacked size (%d) less than packed size (%d)", unpackedSize, packedSize);
            }
            const unsigned int pz = static_cast<unsigned int>(image->getNumComponents());
            // A component count that differs from the image's own is reported but does not stop
            // the set-up.
            if (components != pz) {
                if (reduceWording) {
                    kaReportError("unpackedNumComponents (%u) != pz (%u)", components, pz);
                } else {
                    kaReportError("unpackedNumComponents (%u) != estimated value (%u)", components, pz);
                }
            }
            // Whole bytes per unpacked pixel; stays zero when the format has no unpacked
            // counterpart, which makes setUp fail.
            pixelBytes = totalBits(unpacked) / 8;
        }
        // If the conversion table could not be created, both functions stay null and the two
        // reports below follow.
        if (table) {
            unpack = table->getPackingFunction(image->getComponentOrder(), format, true);
            repack = table->getPackingFunction(image->getComponentOrder(), format, false);
        }
        if (!unpack) kaReportError("unable to unpack the image");
        if (!repack) kaReportError("unable to re-pack the image");
        return unpack && repack && pixelBytes > 0 && bytesPerRow > 0;
    }
};

// Created in the owner's memory pool and adopted, so it is released when the last smart pointer to
// it goes. It is null on failure, and callers must check for that.
kaSmartPointer<kaImage> makeTemporaryImage(const kaImage* owner, const char* description)
{
    kaSmartPointer<kaImage> image;
    image.adopt(
        kaImage::instantiateFromPoolTracked(owner->getMemoryPool(), 16, "Gfx", description, __FILE__, __LINE__, 0));
    return image;
}

// Gives the image a new palette with the entries of `from`.
void attachClutCopy(kaImage* image, const kaClut* from)
{
    // A null palette leaves the image's current palette as it is.
    if (!from) return;
    kaSmartPointer<kaClut> clut;
    clut.adopt(kaClut::instantiateFromPoolTracked(image->getMemoryPool(), 16, "Gfx", "kaImage palette copy", __FILE__,
                                                  __LINE__, 0));
    // If the palette cannot be created, the image silently keeps its current palette.
    if (!clut) return;
    clut->copy(from, true);
    image->setClut(clut);
}

// Nearest source index of result index i along an axis of n source pixels at the given ratio.
unsigned int nearestIndex(unsigned int i, float ratio, unsigned int n)
{
    // Rounds i * ratio to the nearest index, then clamps it to the last source index. Shrinking 10
    // to 4 gives ratio 2.5, so i = 3 maps to 8.0, that is 8. Enlarging 1 to 3 gives i = 2 mapping
    // to 1.17, that is 1, which is clamped to 0.
    const unsigned int j = static_cast<unsigned int>(static_cast<double>(i) * static_cast<double>(ratio) + 0.5);
    return j >= n ? n - 1 : j;
}

} // namespace

// --- sub-images and regions ---

void kaImage::copySubImage(const kaImage* source, int offX, int offY, int width, int height)
{
    if (!source) {
        kaReportError("src is NULL");
        return;
    }
    bool refused = false;
    // The far edges are summed in long long so that a large offset plus size cannot overflow int
    // before the comparison.
    const long long right = static_cast<long long>(offX) + width;
    const long long bottom = static_cast<long long>(offY) + height;
    // Negative offsets would read before the source's rows: refused like a rectangle that leaves it.
    if (offX < 0 || offY < 0 || right > source->_px || bottom > source->_py) {
        kaReportError("offX(=%d) + width (%d)should be <=  _px (%u) and offY(=%d) + height (%d)  should be <=  _py(%u)",
                      offX, width, source->_px, offY, height, source->_py);
        refused = true;
    }
    if (source->isUninterpreted() || source->_pfmt < 0) {
        kaReportError("source image format (%d) is uninterpreted or is invalid", static_cast<int>(source->_pfmt));
        refused = true;
    }
    if (source->_bytesPerRow < 0) {
        kaReportError("dependednt parameters of the source image, viz: numComponents (%u), imageSize(%d), "
                      "bytesPerRow(%d) are not  calculated",
                      source->_pz, source->_imageSize, source->_bytesPerRow);
        refused = true;
    }
    // An image cannot be cut from itself, because its description and pixel block are replaced
    // before the source rows are read.
    if (source == this) {
        kaReportError("src (%x) == this (%x)", pointerText(source), pointerText(this));
        refused = true;
    }
    // Negative sizes are refused; a width or height of zero passes and yields an empty image.
    if (width < 0 || height < 0) {
        kaReportError("width (%d) and height (%d) has to be greater than 0", width, height);
        refused = true;
    }
    if (refused) return;

    // Sub-byte pixels are cut from the unpacked form and packed again at the end.
    kaSmartPointer<kaImage> unpacked;
    const kaImage* working = source;
    // Pixels smaller than a byte, or not a whole number of bytes, cannot be addressed by byte
    // offset, so they are cut from an unpacked temporary instead.
    if (source->getTotalBitsPerPixel() % 8 != 0) {
        unpacked = makeTemporaryImage(this, "kaImage::copySubImage");
        if (!unpacked || !unpacked->convert(kaImageConvert::estimateUnpackedFormat(source->_pfmt), source) ||
            !unpacked->_pImage) {
            kaReportError("cannot find appropriate unpacking for format (%d)", static_cast<int>(source->_pfmt));
            return;
        }
        working = unpacked;
    }
    const int pixelBytes = working->getTotalBitsPerPixel() / 8;
    // Rows must reach the rectangle's right edge. Since bottom was already checked against the
    // height, every source row read here lies inside the block.
    if (pixelBytes <= 0 || !rowsFit(working, right * pixelBytes)) {
        kaReportError("image should have data");
        return;
    }

    // Takes the working image's description; its width, height, size and pitch are then
    // overwritten for the cut-out.
    copy(working, false);
    _px = static_cast<unsigned int>(width);
    _py = static_cast<unsigned int>(height);
    // Size, component count and pitch are recomputed for the new dimensions in the working,
    // possibly unpacked, format.
    estimateImageSize(_pfmt, _px, _py, _imageSize, _pz, _bytesPerRow);
    unsigned char* block = allocatePixels(_imageSize, __FILE__, __LINE__);
    if (!block) return;
    // Zeroed so that padding beyond each copied row has a defined value.
    std::memset(block, 0, static_cast<size_t>(_imageSize));
    _pImage = block;
    _localImage = true;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
    for (int r = 0; r < height; ++r) {
        // Each source row starts offY + r rows down and offX pixels in. With offX 2, offY 1,
        // 4-byte pixels and a 64-byte pitch, row 0 starts at byte 72.
        const unsigned char* from = working->_pImage + static_cast<size_t>(offY + r) * working->_bytesPerRow +
            static_cast<size_t>(offX) * static_cast<size_t>(pixelBytes);
        std::memcpy(_pImage + static_cast<size_t>(r) * _bytesPerRow, from, rowBytes);
    }
    // The palette comes from the caller's source, not from the unpacked temporary.
    attachClutCopy(this, source->_pClut);
    // If re-packing fails it is only reported; the image stays in the unpacked format.
    if (unpacked && !convert(source->_pfmt, this)) {
        kaReportError("conversions for re-packing to fmt (%d) not found", static_cast<int>(source->_pfmt));
    }
}

bool kaImage::setSubRegion(const kaImage* source, int offX, int offY)
{
    if (!source) {
        kaReportError("src is NULL");
        return false;
    }
    bool refused = false;
    // Compressed pixels have no per-pixel byte layout to paste into, so either side being
    // compressed refuses the paste.
    if (source->_compressed || _compressed) {
        kaReportError("kaImage::setSubRegion does not support compressed images.");
        refused = true;
    }
    // Negative offsets would write before this image's rows: refused like a region that does not fit.
    if (offX < 0 || offY < 0 || static_cast<long long>(offX) + source->_px > _px ||
        static_cast<long long>(offY) + source->_py > _py) {
        kaReportError("offX(=%d) + src->_px (%u)should be <=  _px (%u) and offY(=%d) + src->_py (%u)  should be <=  "
                      "_py(%u)",
                      offX, source->_px, _px, offY, source->_py, _py);
        refused = true;
    }
    if (source->isUninterpreted() || source->_pfmt < 0) {
        kaReportError("source image format (%d) is uninterpreted or is invalid", static_cast<int>(source->_pfmt));
        refused = true;
    }
    if (isUninterpreted() || _pfmt < 0 || !_pImage) {
        kaReportError("dest image format (%d) is uninterpreted or is invalid", static_cast<int>(_pfmt));
        refused = true;
    }
    if (refused) return false;

    // The source is worked on in a temporary, so it is never changed by the format conversions
    // below.
    kaSmartPointer<kaImage> working = makeTemporaryImage(this, "kaImage::setSubRegion");
    if (!working) return false;
    if (isPackedSubByte(source->_pfmt)) {
        if (!working->convert(kaImageConvert::estimateUnpackedFormat(source->_pfmt), source)) return false;
    } else if (!working->copy(source, true)) {
        return false;
    }

    // Foreign pixels are never written: such an image (and a sub-byte one) is worked on in a copy.
    kaSmartPointer<kaImage> temporary;
    kaImage* destination = this;
    // Sub-byte destinations, and destinations whose pixel block this image does not own, are
    // pasted into a temporary and converted back at the end.
    if (isPackedSubByte(_pfmt) || !_localImage) {
        temporary = makeTemporaryImage(this, "kaImage::setSubRegion");
        if (!temporary) return false;
        if (isPackedSubByte(_pfmt)) {
            if (!temporary->convert(kaImageConvert::estimateUnpackedFormat(_pfmt), this)) return false;
        } else if (!temporary->copy(this, true)) {
            return false;
        }
        destination = temporary;
    }

    // The pasted pixels take the destination's format and channel order.
    if (working->_pfmt != destination->_pfmt || working->_order != destination->_order) {
        // Only the pasted copy is converted, so the destination's pixels keep their format and
        // order.
        if (!working->convert2(destination->_pfmt, destination->_order)) return false;
    }
    // Palette indices are copied raw, so they only keep their colours if both images share a
    // palette.
    if (working->isIndexed()) kaReportWarning("assuming palettes of the source and destination are the same");

    // After the conversion above both images have the destination's format, so one pixel size
    // serves both.
    const int pixelBytes = destination->getTotalBitsPerPixel() / 8;
    const long long rowBytes = static_cast<long long>(working->_px) * pixelBytes;
    // The source rows must hold a full row, and the destination rows must reach offX plus the
    // source width; the height was checked earlier.
    if (pixelBytes <= 0 || !rowsFit(working, rowBytes) ||
        !rowsFit(destination, (static_cast<long long>(offX) + working->_px) * pixelBytes)) {
        kaReportError("image should have data");
        return false;
    }
    // Each source row r goes to destination row offY + r at byte offX * pixelBytes. With offX 3,
    // offY 2, 3-byte pixels and a 48-byte pitch, row 0 lands at byte 105.
    for (unsigned int r = 0; r < working->_py; ++r) {
        std::memcpy(destination->_pImage + static_cast<size_t>(offY + r) * destination->_bytesPerRow +
                        static_cast<size_t>(offX) * static_cast<size_t>(pixelBytes),
                    working->_pImage + static_cast<size_t>(r) * working->_bytesPerRow, static_cast<size_t>(rowBytes));
    }
    // The temporary is converted back into this image's own format and order, and this gives the
    // image its own pixel block.
    if (temporary) {
        kaSmartPointer<kaClut> keep(_pClut);
        if (!convert2(_pfmt, _order, temporary)) return false;
        // The palette is put back if the conversion left the image without one.
        if (!_pClut && keep) setClut(keep);
    }
    return true;
}

// --- flips and quarter turns ---

void kaImage::flipV(const kaImage* source)
{
    // A null source flips the image in place.
    if (!source) source = this;
    if (!sourceChecks(source)) return;
    // The source's pixels are first copied into this image, then flipped there.
    if (!copy(source, true) || !_pImage) return;
    ScratchRows scratch;
    unsigned char* row = scratch.allocate(0, _bytesPerRow);
    if (!row) return;
    const size_t pitch = static_cast<size_t>(_bytesPerRow);
    // Row r swaps with its mirror row. Whole rows move, so packed formats need no unpacking. With
    // 5 rows the pairs are 0 and 4, and 1 and 3; row 2 stays.
    for (unsigned int r = 0; r < _py / 2; ++r) {
        unsigned char* top = _pImage + r * pitch;
        unsigned char* bottom = _pImage + (_py - 1 - r) * pitch;
        std::memcpy(row, top, pitch);
        std::memcpy(top, bottom, pitch);
        std::memcpy(bottom, row, pitch);
    }
}

void kaImage::flipH(const kaImage* source)
{
    if (!source) source = this;
    if (!sourceChecks(source)) return;
    if (!copy(source, true) || !_pImage) return;
    // Packed pixels may share bytes, so each row is unpacked into scratch, mirrored there and
    // re-packed.
    const bool packed = isPacked(_pfmt);
    PackedRows work;
    ScratchRows scratch;
    unsigned int stride = _pz;
    int pixelBytes = getBytesPerPixel();
    if (packed) {
        if (!work.setUp(this, _px, _py, false)) return;
        stride = work.components;
        pixelBytes = work.pixelBytes;
        if (!scratch.allocate(0, work.bytesPerRow)) return;
    }
    // An unusual stride is only reported; the flip carries on.
    if (stride > 10) kaReportError("invalid unpackedStride (%u)", stride);
    if (pixelBytes <= 0) return;
    // Pixels are exchanged byte by byte: every pixel size fits.
    const size_t s = static_cast<size_t>(pixelBytes);
    for (unsigned int y = 0; y < _py; ++y) {
        unsigned char* imageRow = _pImage + static_cast<size_t>(y) * _bytesPerRow;
        unsigned char* row = packed ? scratch.get(0) : imageRow;
        if (packed) work.unpack(row, imageRow, static_cast<int>(_px), nullptr);
        for (unsigned int i = 0; i < _px / 2; ++i) {
            // For 5 pixels of 4 bytes, i = 0 swaps bytes 0 to 3 with bytes 16 to 19, and i = 1
            // swaps bytes 4 to 7 with bytes 12 to 15; pixel 2 stays.
            std::swap_ranges(row + i * s, row + (i + 1) * s, row + (_px - 1 - i) * s);
        }
        // The mirrored row is re-packed over the image row it came from.
        if (packed) work.repack(imageRow, row, static_cast<int>(_px), nullptr);
    }
}

void kaImage::rotate(const kaImage* source, float degrees)
{
    // An out-of-range angle is only reported; the steps below still run.
    if (!(degrees <= 360.0f && degrees >= -360.0f)) {
        kaReportError("degree (%g) should be <= 360.0 and >= -360.0", static_cast<double>(degrees));
    }
    // Negative angles are taken the other way round: -90 becomes 270, that is three quarter turns.
    if (degrees < 0.0f) degrees += 360.0f;
    const float tolerance = 5.0e-7f;
    int turns = 0;
    if (kaAlmostEqualf(degrees, 90.0f, tolerance)) {
        turns = 1;
    } else if (kaAlmostEqualf(degrees, 180.0f, tolerance)) {
        turns = 2;
    } else if (kaAlmostEqualf(degrees, 270.0f, tolerance)) {
        turns = 3;
    } else if (!kaAlmostEqualf(degrees, 360.0f, tolerance) && !kaAlmostEqualf(degrees, 0.0f, tolerance)) {
        kaReportError("rotation (%g) has to be a multiple of 90.0f", static_cast<double>(degrees));
    }
    if (!source) source = this;
    if (!sourceChecks(source)) return;
    if (turns == 0) {
        copy(source, true);
        return;
    }

    const int width = static_cast<int>(source->_px);
    const int height = static_cast<int>(source->_py);
    // A quarter turn swaps the sides: a 4x3 source becomes 3x4 at 90 or 270 degrees and stays 4x3
    // at 180.
    const unsigned int resultWidth = turns == 2 ? source->_px : source->_py;
    const unsigned int resultHeight = turns == 2 ? source->_py : source->_px;
    int size = 0;
    int pitch = 0;
    unsigned int components = 0;
    estimateImageSize(source->_pfmt, resultWidth, resultHeight, size, components, pitch);
    if (size < 0 || pitch < 0) return;

    // Packed pixels are read from an unpacked copy of the source and re-packed row by row.
    const bool packed = isPacked(source->_pfmt);
    const kaImage* pixels = source;
    kaSmartPointer<kaImage> unpacked;
    PackedRows work;
    ScratchRows scratch;
    int pixelBytes = source->getBytesPerPixel();
    if (packed) {
        // The scratch row is sized for a result row, because it collects unpacked result pixels
        // before re-packing.
        if (!work.setUp(source, resultWidth, resultHeight, false) || !scratch.allocate(0, work.bytesPerRow)) return;
        unpacked = makeTemporaryImage(this, "kaImage::rotate");
        if (!unpacked) return;
        // Source pixels are read from a fully unpacked copy; its pixel size must match the scratch
        // row's or the rotation stops.
        unpacked->unpack(source);
        pixels = unpacked;
        pixelBytes = unpacked->getBytesPerPixel();
        if (pixelBytes != work.pixelBytes) return;
    }
    // Source rows must hold the full source width before any pixel is read by index.
    if (pixelBytes <= 0 || !rowsFit(pixels, static_cast<long long>(width) * pixelBytes)) return;

    unsigned char* result = allocatePixels(size, __FILE__, __LINE__);
    if (!result) return;
    std::memset(result, 0, static_cast<size_t>(size));
    const size_t s = static_cast<size_t>(pixelBytes);
    // For each result pixel, its indices are passed through rotateIndicesCW once per quarter turn,
    // with the source height or width as shown, to find the source pixel it copies.
    for (unsigned int y = 0; y < resultHeight; ++y) {
        unsigned char* resultRow = result + static_cast<size_t>(y) * pitch;
        unsigned char* row = packed ? scratch.get(0) : resultRow;
        for (unsigned int x = 0; x < resultWidth; ++x) {
            int sx = static_cast<int>(x);
            int sy = static_cast<int>(y);
            if (turns == 1) {
                rotateIndicesCW(height, sx, sy);
            } else if (turns == 2) {
                rotateIndicesCW(width, sx, sy);
                rotateIndicesCW(height, sx, sy);
            } else {
                rotateIndicesCW(height, sx, sy);
                rotateIndicesCW(width, sx, sy);
                rotateIndicesCW(height, sx, sy);
            }
            std::memcpy(row + x * s, pixels->_pImage + static_cast<size_t>(sy) * pixels->_bytesPerRow + sx * s, s);
        }
        if (packed) work.repack(resultRow, row, static_cast<int>(resultWidth), nullptr);
    }

    // The order, format and palette are read before the pixel block is replaced, since the source
    // may be this image.
    const KA_GFX_IMAGE_ORDER order = source->_order;
    const KA_GFX_TEXTURE_FORMAT format = source->_pfmt;
    // When the image turns itself, no palette is copied and it keeps its own.
    const kaClut* sourceClut = source != this ? source->_pClut : nullptr;
    // The unpacked copy is released before the pixel block is swapped.
    unpacked = nullptr;
    // Only a block this image owns is freed; a foreign block is left to its owner.
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _px = resultWidth;
    _py = resultHeight;
    _order = order;
    _pfmt = format;
    _pImage = result;
    autoSetUnfilledParameters();
    _localImage = true;
    attachClutCopy(this, sourceClut);
}

// --- scaling ---

void kaImage::scale(int width, int height, kaImage* source)
{
    // A null source scales the image in place.
    kaImage* from = source ? source : this;
    if (width < 1 || height < 1) {
        kaReportError("kaImage::scale x(=%d), y(=%d) has to be greater than zero", width, height);
        return;
    }
    if (!sourceChecks(from)) return;

    const KA_GFX_TEXTURE_FORMAT format = from->_pfmt;
    const unsigned int sourceWidth = from->_px;
    const unsigned int sourceHeight = from->_py;
    const size_t sourcePitch = static_cast<size_t>(from->_bytesPerRow);
    const bool packed = isPacked(format);
    PackedRows work;
    ScratchRows scratch;
    int pixelBytes = from->getBytesPerPixel();
    if (packed) {
        if (!work.setUp(from, sourceWidth, sourceHeight, false)) return;
        pixelBytes = work.pixelBytes;
        int scaledSize = 0;
        int scaledPitch = 0;
        unsigned int scaledComponents = 0;
        // The pitch of an unpacked row at the result width, which sizes the second scratch row.
        estimateImageSize(kaImageConvert::estimateUnpackedFormat(format), static_cast<unsigned int>(width),
                          static_cast<unsigned int>(height), scaledSize, scaledComponents, scaledPitch);
        // Scratch slot 0 holds one unpacked source row and slot 1 holds one unpacked result row.
        if (!scratch.allocate(0, work.bytesPerRow)) return;
        if (!scratch.allocate(1, scaledPitch)) {
            kaReportError("unpackedScaledRow is not null");
            return;
        }
    }
    if (pixelBytes <= 0) return;

    // Source pixels per result pixel along each axis; below 1 when enlarging. Shrinking 10 to 4
    // gives 2.5, so result column 1 reads source column 3 and column 3 reads column 8.
    const float ratioX = static_cast<float>(static_cast<double>(sourceWidth) / width);
    const float ratioY = static_cast<float>(static_cast<double>(sourceHeight) / height);
    int size = 0;
    int pitch = 0;
    unsigned int components = 0;
    estimateImageSize(format, static_cast<unsigned int>(width), static_cast<unsigned int>(height), size, components,
                      pitch);
    unsigned char* result = allocatePixels(size, __FILE__, __LINE__);
    if (!result) return;
    // Zeroed so that row padding in the result has a defined value.
    std::memset(result, 0, static_cast<size_t>(size));
    const size_t s = static_cast<size_t>(pixelBytes);
    for (int y = 0; y < height; ++y) {
        // The nearest source row is chosen once per result row, and packed rows are unpacked once
        // per result row.
        const unsigned char* sourceRow =
            from->_pImage + nearestIndex(static_cast<unsigned int>(y), ratioY, sourceHeight) * sourcePitch;
        unsigned char* resultRow = result + static_cast<size_t>(y) * pitch;
        const unsigned char* in = sourceRow;
        unsigned char* out = resultRow;
        if (packed) {
            work.unpack(scratch.get(0), sourceRow, static_cast<int>(sourceWidth), nullptr);
            in = scratch.get(0);
            out = scratch.get(1);
        }
        for (int x = 0; x < width; ++x) {
            std::memcpy(out + x * s, in + nearestIndex(static_cast<unsigned int>(x), ratioX, sourceWidth) * s, s);
        }
        // The scaled unpacked row is re-packed straight into the result block.
        if (packed) work.repack(resultRow, out, width, nullptr);
    }

    // A separate source lends its description; its pixels and palette stay its own.
    if (from != this) copy(from, false);
    // Only a block this image owns is freed before the new one is attached.
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _px = static_cast<unsigned int>(width);
    _py = static_cast<unsigned int>(height);
    _imageSize = size;
    _pz = components;
    _bytesPerRow = pitch;
    _pImage = result;
    _localImage = true;
    // Only indexed formats need the source's palette; when the image scales itself it keeps its
    // own.
    if (from != this && isIndexed(format)) attachClutCopy(this, from->_pClut);
}

// --- halving ---

void kaImage::reduce(kaImage* source)
{
    kaImage* from = source ? source : this;
    // Palette images pass 1 so that indices are picked rather than averaged, since an average of
    // two indices names an unrelated entry.
    reduceAux(from, isIndexed(from->_pfmt) ? 1 : 0);
}

void kaImage::reduceAux(kaImage* source, int indexed)
{
    kaImage* from = source ? source : this;
    bool refused = false;
    if (from->_pfmt < 0) {
        kaReportError("format (%d) of source image or self is not valid", static_cast<int>(from->_pfmt));
        refused = true;
    }
    if (from->isUninterpreted()) {
        kaReportError("kaImage::reduce image should not be  uninterpreted");
        refused = true;
    }
    // The row test only runs once the format is known to be valid, since it relies on the format's
    // bit depths.
    if (!refused && !rowsFitFormat(from)) {
        kaReportError("image should have data");
        refused = true;
    }
    if (refused) return;

    const unsigned int width = from->_px;
    const unsigned int height = from->_py;
    const KA_GFX_TEXTURE_FORMAT format = from->_pfmt;
    const unsigned int pz = from->_pz;
    if (width == 1 && height == 1) {
        // One pixel stays one pixel; a separate source is copied with its palette.
        if (from != this) copy(from, true);
        return;
    }
    // A side of zero is refused when neither side is one.
    if (width != 1 && height != 1 && (width < 2 || height < 2)) {
        kaReportError("sourceW (%u) or sourceH (%u) are less than zero", width, height);
        return;
    }
    // Odd sides round down and a side of one stays one. For example, 5x4 becomes 2x2, the last
    // column being dropped, and 7x1 becomes 3x1.
    const unsigned int resultWidth = width == 1 ? 1 : width / 2;
    const unsigned int resultHeight = height == 1 ? 1 : height / 2;
    int size = 0;
    int pitch = 0;
    unsigned int components = 0;
    estimateImageSize(format, resultWidth, resultHeight, size, components, pitch);
    if (pitch < 1 || from->_bytesPerRow < 1) {
        kaReportError("bytes per Row dest (%d) and source(%d) are invalid", pitch, from->_bytesPerRow);
        return;
    }

    const bool packed = isPacked(format);
    PackedRows work;
    ScratchRows scratch;
    int pixelBytes = from->getBytesPerPixel();
    if (packed) {
        // Rows are unpacked at the full source width; the halved height only sizes the warning in
        // setUp.
        if (!work.setUp(from, width, height / 2, true)) return;
        pixelBytes = work.pixelBytes;
        if (width > 1 && work.components != pz) {
            kaReportError("unpackedNumComponents (%u) == sourceZ (%u)", work.components, pz);
        }
        // Slots 0 and 1 hold the two unpacked source rows of a pair and slot 2 the unpacked result
        // row.
        if (!scratch.allocate(0, work.bytesPerRow) || !scratch.allocate(1, work.bytesPerRow)) return;
        if (!scratch.allocate(2, work.bytesPerRow)) {
            if (width == 1) {
                kaReportError("unpackedReducedRow1== NULL");
            } else if (height == 1) {
                kaReportError("unpackedReducedRow1 == NULL");
            } else {
                kaReportError("unpackedReducedRow == NULL");
            }
            return;
        }
    }
    if (pixelBytes <= 0) return;

    // The pixels are read from a private copy when the image halves itself.
    const size_t sourcePitch = static_cast<size_t>(from->_bytesPerRow);
    unsigned char* privateCopy = nullptr;
    const unsigned char* pixels = from->_pImage;
    // When the image halves itself, result rows may be written into the block the source rows are
    // read from, so the source is read from a copy instead.
    if (from == this) {
        privateCopy = allocateScratch(_imageSize);
        if (!privateCopy) return;
        std::memcpy(privateCopy, _pImage, static_cast<size_t>(_imageSize));
        pixels = privateCopy;
    }
    // The result goes into this image's own block when it halves itself, else into new memory.
    unsigned char* result = (from == this && _localImage) ? _pImage : allocatePixels(size, __FILE__, __LINE__);
    if (!result) {
        freeScratch(privateCopy);
        return;
    }

    const size_t s = static_cast<size_t>(pixelBytes);
    for (unsigned int k = 0; k < resultHeight; ++k) {
        // The result row k reads source rows 2k and 2k + 1. A single-row source uses row 0 for
        // both rows.
        const unsigned char* rowA = pixels + static_cast<size_t>(height == 1 ? 0 : 2 * k) * sourcePitch;
        const unsigned char* rowB = height == 1 ? rowA : rowA + sourcePitch;
        unsigned char* resultRow = result + static_cast<size_t>(k) * pitch;
        unsigned char* out = resultRow;
        if (packed) {
            work.unpack(scratch.get(0), rowA, static_cast<int>(width), nullptr);
            if (height != 1) work.unpack(scratch.get(1), rowB, static_cast<int>(width), nullptr);
            rowA = scratch.get(0);
            rowB = height == 1 ? rowA : scratch.get(1);
            out = scratch.get(2);
        }
        for (unsigned int j = 0; j < resultWidth; ++j) {
            // Each result pixel starts at the left pixel of its source pair; a single-column
            // source uses column 0.
            const unsigned char* a = rowA + (width == 1 ? 0 : 2 * j) * s;
            unsigned char* o = out + j * s;
            if (indexed) {
                // Palette images keep the top-left pixel of each block unchanged.
                std::memmove(o, a, s);
                continue;
            }
            if (width == 1) {
                // Each byte is averaged separately and rounded down: 10 and 21 give 31 >> 1 = 15.
                for (size_t c = 0; c < s; ++c) o[c] = static_cast<unsigned char>((a[c] + rowB[c]) >> 1);
            } else if (height == 1) {
                for (size_t c = 0; c < s; ++c) o[c] = static_cast<unsigned char>((a[c] + a[s + c]) >> 1);
            } else {
                const unsigned char* b = rowB + 2 * j * s;
                for (size_t c = 0; c < s; ++c) {
                    // The four bytes at the same position are summed and divided by four, rounding
                    // down: 10, 20, 30 and 41 give 101 >> 2 = 25.
                    o[c] = static_cast<unsigned char>((a[c] + a[s + c] + b[s + c] + b[c]) >> 2);
                }
            }
        }
        if (packed) work.repack(resultRow, out, static_cast<int>(resultWidth), nullptr);
    }
    freeScratch(privateCopy);

    // With a separate source, its description is taken and the new block is marked as owned by
    // this image.
    if (from != this) {
        copy(from, false);
        _localImage = true;
        // The indices keep their meaning: a palette source lends the result a copy of its palette.
        if (isIndexed(format)) attachClutCopy(this, from->_pClut);
    } else if (!_localImage) {
        _localImage = true;
    }
    _px = resultWidth;
    _py = resultHeight;
    _imageSize = size;
    _pz = components;
    _bytesPerRow = pitch;
    _pImage = result;
}

// --- components ---

bool kaImage::extractComponent(const kaImage* source, KA_GFX_IMAGE_CMPNT component)
{
    if (!source) {
        kaReportError("src (%x) should be non null", 0u);
        return false;
    }
    // A component the source lacks makes the call fail without a report.
    if (!source->hasComponent(component)) return false;
    // Packed sources are unpacked into this image so the component can be read at a byte offset.
    if (isPacked(source->_pfmt)) {
        if (!convert(kaImageConvert::estimateUnpackedFormat(source->_pfmt), source)) {
            kaReportError("conversion failed");
            return false;
        }
    } else if (!copy(source, true)) {
        return false;
    }
    const int pixelBytes = getBytesPerPixel();
    if (pixelBytes <= 0 || !rowsFit(this, static_cast<long long>(_px) * pixelBytes)) return false;
    makeAbstract(getClassMeta());

    // Each row of the one-byte result is padded to a multiple of 4 bytes: 5 pixels give a pitch of
    // 8, and 8 pixels stay at 8.
    const size_t pitch = (static_cast<size_t>(_px) + 3) & ~static_cast<size_t>(3);
    const int size = static_cast<int>(pitch * _py);
    unsigned char* result = allocatePixels(size, __FILE__, __LINE__);
    if (!result) return false;
    std::memset(result, 0, static_cast<size_t>(size));
    const int offset = getOffsetOfComponent(component);
    const size_t s = static_cast<size_t>(pixelBytes);
    // An offset outside the pixel falls back to the pixel's first byte.
    const size_t at = offset >= 0 && static_cast<size_t>(offset) < s ? static_cast<size_t>(offset) : 0;
    for (unsigned int y = 0; y < _py; ++y) {
        const unsigned char* row = _pImage + static_cast<size_t>(y) * _bytesPerRow;
        // One byte per pixel is taken, the one at the component's offset within the pixel.
        for (unsigned int x = 0; x < _px; ++x) result[y * pitch + x] = row[x * s + at];
    }

    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    // Alpha is stored as an alpha image; every other component becomes a luminance image.
    _pfmt = component == KA_GFX_IMAGE_CMPNT_A ? KA_GFX_TEXTURE_FORMAT_A_8 : KA_GFX_TEXTURE_FORMAT_L_8;
    _pz = 0;
    _pImage = result;
    _localImage = true;
    autoSetUnfilledParameters();
    // One-component images carry no palette.
    kaSmartPointerAssign(_pClut, static_cast<kaClut*>(nullptr));
    makeConcrete(getClassMeta());
    return true;
}

bool kaImage::setComponent(const kaImage* componentImage, KA_GFX_IMAGE_CMPNT component)
{
    // The original format is kept so a packed image can be converted back after the component is
    // written.
    const KA_GFX_TEXTURE_FORMAT remembered = _pfmt;
    if (!componentImage) {
        kaReportError("alphaImage (%x) should be non null", 0u);
        return false;
    }
    if (!hasComponent(component)) return false;
    bool refused = false;
    // The component image must be an unpacked, interpreted, non-palette image with a single
    // component.
    if (isPacked(componentImage->_pfmt) || componentImage->isUninterpreted() || componentImage->isIndexed()) {
        kaReportError("cImage is either packed uniterpreted or indexed");
        refused = true;
    }
    if (componentImage->_pz != 1) {
        kaReportError("cImage should have only one component");
        refused = true;
    }
    const KA_GFX_TEXTURE_FORMAT wanted =
        component == KA_GFX_IMAGE_CMPNT_A ? KA_GFX_TEXTURE_FORMAT_A_8 : KA_GFX_TEXTURE_FORMAT_L_8;
    // Alpha must come from an A_8 image and any other component from an L_8 image.
    if (componentImage->_pfmt != wanted) {
        const char* formatName = getKA_GFX_TEXTURE_FORMATMetaEnum()->getEnumName(_pfmt);
        const char* componentName = getKA_GFX_IMAGE_CMPNTMetaEnum()->getEnumName(component);
        kaReportError("invalid format (%s) for component (%s)", formatName ? formatName : "",
                      componentName ? componentName : "");
        refused = true;
    }
    if (componentImage->_px != _px) {
        kaReportError("cImage->width (%d) not equal to this width (%d)", static_cast<int>(componentImage->_px),
                      static_cast<int>(_px));
        refused = true;
    }
    if (componentImage->_py != _py) {
        kaReportError("cImage->height (%d) not equal to this height (%d)", static_cast<int>(componentImage->_py),
                      static_cast<int>(_py));
        refused = true;
    }
    // Each row of the component image must hold one byte per pixel across the full width.
    if (refused || !rowsFit(componentImage, _px)) return false;

    // A packed image is unpacked in place so the component can be written at a byte offset; this
    // is undone at the end.
    if (isPacked(_pfmt) && !convert(kaImageConvert::estimateUnpackedFormat(_pfmt))) {
        kaReportError("conversion failed");
        return false;
    }
    const int pixelBytes = getBytesPerPixel();
    if (pixelBytes <= 0 || !rowsFit(this, static_cast<long long>(_px) * pixelBytes)) return false;
    makeAbstract(getClassMeta());
    // The component values are read from a temporary copy, so the caller's image is not touched.
    kaSmartPointer<kaImage> values = makeTemporaryImage(this, "kaImage::setComponent");
    if (!values || !values->copy(componentImage, true)) return false;
    values->makeAbstract(getClassMeta());

    const int offset = getOffsetOfComponent(component);
    const size_t s = static_cast<size_t>(pixelBytes);
    const size_t at = offset >= 0 && static_cast<size_t>(offset) < s ? static_cast<size_t>(offset) : 0;
    for (unsigned int y = 0; y < _py; ++y) {
        unsigned char* row = _pImage + static_cast<size_t>(y) * _bytesPerRow;
        const unsigned char* from = values->_pImage + static_cast<size_t>(y) * values->_bytesPerRow;
        // Only the byte at the component's offset changes in each pixel; the other components keep
        // their values.
        for (unsigned int x = 0; x < _px; ++x) row[x * s + at] = from[x];
    }
    makeConcrete(getClassMeta());
    // A failed conversion back is reported, and the image is left in its unpacked format.
    if (_pfmt != remembered && !convert(remembered)) {
        kaReportError("conversion failed");
        return false;
    }
    return true;
}

bool kaImage::computeHistogram(KA_GFX_IMAGE_CMPNT component, kaIntHistogram* histogram) const
{
    if (!histogram) {
        kaReportError("iHist (%x) should be non null", 0u);
        return false;
    }
    // The histogram must already have bins, since samples are only added to it here.
    if (histogram->getBinCount() < 1) {
        kaReportError("iHist should be initialized");
        return false;
    }
    if (!hasComponent(component)) return false;
    // The method is const, so the pixels are read from a temporary copy, unpacked if packed.
    kaSmartPointer<kaImage> values = makeTemporaryImage(this, "kaImage::computeHistogram");
    if (!values) return false;
    if (isPacked(_pfmt)) {
        if (!values->convert(kaImageConvert::estimateUnpackedFormat(_pfmt), this)) {
            kaReportError("conversion failed");
            return false;
        }
    } else if (!values->copy(this, true)) {
        return false;
    }
    const int pixelBytes = values->getBytesPerPixel();
    if (pixelBytes <= 0 || !rowsFit(values, static_cast<long long>(values->_px) * pixelBytes)) return false;
    values->makeAbstract(getClassMeta());
    const int offset = values->getOffsetOfComponent(component);
    const size_t s = static_cast<size_t>(pixelBytes);
    // An offset outside the pixel falls back to the pixel's first byte.
    const size_t at = offset >= 0 && static_cast<size_t>(offset) < s ? static_cast<size_t>(offset) : 0;
    for (unsigned int y = 0; y < values->_py; ++y) {
        const unsigned char* row = values->_pImage + static_cast<size_t>(y) * values->_bytesPerRow;
        // Each pixel adds one sample, the byte at the component's offset, so samples range from 0
        // to 255.
        for (unsigned int x = 0; x < values->_px; ++x) histogram->addSample(static_cast<int>(row[x * s + at]));
    }
    return true;
}

} // namespace Gfx
} // namespace Vesk
