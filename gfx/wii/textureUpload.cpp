// kaWiiVisualContext: the upload rule of textures (updateBind): source images (and their mip levels) in
// the Wii's tiled layout and hardware format, converted where the Wii has no matching format; palettes
// as 16-bit lookup tables (TLUTs); the built-in lookup tables; palette, video and buffer sources.
//
// Byte order: a palette entry of an RGBA 8888 palette is read as the bytes red, green, blue, alpha (the
// 32-bit value with red in bits 31..24); lookup-table entries, the texture's own and the built-in ones,
// are written most significant byte first, the byte order of the Wii that loads them.
#include "wii/texture.h"

#include "common/ArrayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaMemory.h>
#include <basken/kaRegistry.h>
#include <hollin/kaRegistryValue.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source name passed to the tracked allocators and internal reports of this file.
const char* const kSource = "wii/textureUpload";

// For example, 0x1234 is stored as the bytes 0x12, 0x34.
void putBigEndian16(uint8_t* to, uint16_t value)
{
    to[0] = static_cast<uint8_t>(value >> 8);
    to[1] = static_cast<uint8_t>(value);
}

// Two bits widened to eight by repeating them.
uint8_t widen2(unsigned int bits)
{
    // Values 0-3 become 0x00, 0x55, 0xAA, 0xFF; for example, 2 gives 0xAA.
    return static_cast<uint8_t>(bits * 0x55u);
}

// Three bits widened to eight (x << 5 | x << 2 | x >> 1).
uint8_t widen3(unsigned int bits)
{
    // For example, 5 gives 0xA0 | 0x14 | 0x02, which is 0xB6, and 7 gives 0xFF.
    return static_cast<uint8_t>((bits << 5) | (bits << 2) | (bits >> 1));
}

// Three tables of 256 two-byte entries. They are 32-byte aligned because addressField drops the
// five low bits of their address.
struct BuiltInTluts {
    alignas(32) uint8_t tables[3][512];
    BuiltInTluts() : tables()
    {
        for (unsigned int i = 0; i < 256; ++i) {
            // 0: the texel is the alpha; the lookup answers it over full intensity.
            putBigEndian16(tables[0] + 2 * i, static_cast<uint16_t>((i << 8) | 0xFF));
            // 1: 3-3-2 colour as RGB565 (green from bits 4..2 only).
            const unsigned int red = widen3((i >> 5) & 7);
            // Red comes from bits 7..5 and blue from bits 1..0 of the index.
            const unsigned int green = widen3((i >> 2) & 7);
            const unsigned int blue = widen2(i & 3);
            // Each widened channel is cut to 5, 6 and 5 bits. For example, index 0xFF gives 31 <<
            // 11 | 63 << 5 | 31, which is 0xFFFF.
            putBigEndian16(tables[1] + 2 * i,
                           static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3)));
            // 2: 2-2-2-2 colour as RGB5A3.
            const unsigned int r = widen2((i >> 6) & 3);
            const unsigned int g = widen2((i >> 4) & 3);
            const unsigned int b = widen2((i >> 2) & 3);
            const unsigned int a = widen2(i & 3);
            // Alpha values 0, 0x55 and 0xAA take the form with a 3-bit alpha and 4-bit channels.
            // For example, a = 0xAA puts 5 << 12. Only 0xFF takes the opaque form with bit 15 set,
            // the same split tlutEntry makes at alpha 224.
            const uint16_t entry = a < 224
                ? static_cast<uint16_t>(((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4))
                : static_cast<uint16_t>(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            putBigEndian16(tables[2] + 2 * i, entry);
        }
    }
};

const BuiltInTluts& builtInTluts()
{
    // The tables are built on the first call and shared afterwards.
    static const BuiltInTluts tables;
    return tables;
}

void* allocateTextureMemory(kaVisualContext* context, unsigned int size, int line)
{
    // Texture memory is 32-byte aligned from the context's texture pool; a failed allocation
    // answers null.
    return kaMemory::kaMallocAlignedFromPoolTracked(size, 32, context->getTextureMemoryPool(), 16, "Gfx",
                                                    "texture memory", kSource, line);
}

kaSmartPointer<kaImage> newImage(kaVisualContext* context, const char* what, int line)
{
    kaSmartPointer<kaImage> image;
    // The new instance is adopted rather than referenced again. A failed allocation leaves the
    // pointer empty.
    image.adopt(kaImage::instantiateFromPoolTracked(context->getImageMemoryPool(), 16, "Gfx", what, kSource, line, 0));
    return image;
}

// Writes one level of an image into texture memory at `to` (room bytes free there): tiled, or copied for
// a row whose images are already tiled, after a conversion to the storage format when the image has
// another. `notice` is the G001 text of a conversion. False (reported) when nothing was written.
bool writeLevel(kaVisualContext* context, const kaImage* image, const Wii::TextureFormatRow& row,
                unsigned int levelSize, uint8_t* to, unsigned int room, const char* notice)
{
    // A size of 0 means getLevelSize had no size for the format. Writing a level larger than the
    // room left would run past the block.
    if (levelSize == 0 || levelSize > room) {
        kaReportError("Texture level (%dx%d) does not fit the texture's memory", image->getWidth(), image->getHeight());
        return false;
    }
    kaSmartPointer<kaImage> converted;
    const kaImage* level = image;
    // A differing format is converted into a temporary image that is dropped on return, and the
    // conversion is reported as a notice.
    if (image->getPixelFormat() != row.storage) {
        converted = newImage(context, "texture conversion", __LINE__);
        if (!converted || !converted->convert(row.storage, image)) {
            kaReportError("Texture image of format %d cannot be converted to %d",
                          static_cast<int>(image->getPixelFormat()), static_cast<int>(row.storage));
            return false;
        }
        kaReportNotice(notice, static_cast<int>(image->getPixelFormat()), static_cast<int>(row.storage));
        level = converted.getRaw();
    }
    if (row.flags & Wii::FORMAT_TILED) {
        // Tiled rows are copied byte for byte, at most levelSize and at most the image's bytes. A
        // negative image size copies nothing, yet the level still counts as written.
        const int available = level->getImageSize() > 0 ? level->getImageSize() : 0;
        if (level->getData()) std::memcpy(to, level->getData(), std::min<unsigned int>(levelSize, available));
        return true;
    }
    // Untiled images are tiled by makeTiledFormat, whose result is returned.
    return kaImage::makeTiledFormat(level, to);
}

} // namespace

namespace Wii {

// Off until an application enables it; resetTextures turns it off again.
bool gDiscardOriginalTextureImages = false;

const uint8_t* getBuiltInTlut(int table)
{
    // An index outside 0-2 answers null.
    return table >= 0 && table < 3 ? builtInTluts().tables[table] : nullptr;
}

uint16_t tlutEntry(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    // Alpha 224 and above takes the opaque form with 5-bit channels. For example, (255, 128, 0,
    // 255) gives 0x8000 | 31 << 10 | 16 << 5, which is 0xFE00.
    if ((alpha >> 5) == 7)
        return static_cast<uint16_t>(0x8000 | ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
    // Otherwise the top three alpha bits go in bits 14-12 and four bits of each channel below
    // them. For example, (255, 128, 0, 128) gives 0x4000 | 0xF00 | 0x80, which is 0x4F80.
    return static_cast<uint16_t>(((alpha >> 5) << 12) | ((red >> 4) << 8) | ((green >> 4) << 4) | (blue >> 4));
}

void resetTextures()
{
    gDiscardOriginalTextureImages = false;
    resetTextureBinding();
}

} // namespace Wii

// ---------------------------------------------------------------------------
// Memory of a record

bool kaWiiVisualContext::reserveTextureMemory(Wii::Texture* texture, unsigned int size)
{
    // A size of 0 is refused, so no zero-byte block is allocated.
    if (size == 0) return false;
    // An owned block that is large enough is reused; blocks never shrink.
    if (texture->_pInternalData && texture->_internalDataSize >= size) return true;
    // Memory the record does not own (an image's pixels, a caller's buffer) is left to its owner.
    if (texture->_internalDataSize != 0)
        kaMemory::kaFreeTracked(texture->_pInternalData, 16, "Gfx", "texture memory", kSource, __LINE__);
    texture->_pInternalData = allocateTextureMemory(this, size, __LINE__);
    // On failure both the pointer and the size are cleared, so later calls see no memory.
    texture->_internalDataSize = texture->_pInternalData ? size : 0;
    return texture->_pInternalData != nullptr;
}

void kaWiiVisualContext::releaseTextureMemory(Wii::Texture* texture)
{
    if (texture->_internalDataSize != 0)
        kaMemory::kaFreeTracked(texture->_pInternalData, 16, "Gfx", "texture memory", kSource, __LINE__);
    // The pointer is cleared even when it was borrowed, so the record stops referring to it.
    texture->_pInternalData = nullptr;
    texture->_internalDataSize = 0;
}

// ---------------------------------------------------------------------------
// The upload rule

void kaWiiVisualContext::uploadLevel0(Wii::Texture* texture)
{
    kaImage* image = texture->_pImage.getRaw();
    if (!image) {
        kaReportError("Texture has no source image to upload");
        return;
    }
    // The row comes from the image's pixel format, not the record's _format.
    const Wii::TextureFormatRow* row = Wii::findTextureFormatRow(image->getPixelFormat());
    if (!row) {
        kaReportError("Given texture format (%d) is not supported", static_cast<int>(image->getPixelFormat()));
        return;
    }
    texture->_hwFormat = row->hardware;
    // Once set, the palette flag is not cleared by an upload.
    if (row->flags & Wii::FORMAT_PALETTE) texture->_isPaletted = true;
    const unsigned int levelSize = Wii::getLevelSize(row->hardware, image->getWidth(), image->getHeight());
    // size covers level 0 and every mip slot, so mip levels can follow level 0 in one block.
    const unsigned int size = Wii::getTextureSize(*texture);
    if (levelSize == 0 || size == 0) return; // reported by the level size: nothing is tiled into no memory
    const bool sameFormat = image->getPixelFormat() == row->storage;
    const bool tiled = (row->flags & Wii::FORMAT_TILED) != 0;
    // Data is used in place only without mip slots, because mip levels need room after level 0 in
    // memory the context owns.
    if (sameFormat && tiled && texture->_mipCount == 0) {
        // Already in the Wii's layout: used in place; the image stays the owner of its pixels.
        if ((reinterpret_cast<uintptr_t>(image->getData()) & 31) != 0)
            kaReportError("Image data must be aligned to GC_IMAGE_ALIGN boundary to use TILED format");
        // A short or missing image leaves the record's earlier memory untouched.
        if (!image->getData() || static_cast<unsigned int>(std::max(image->getImageSize(), 0)) < levelSize) {
            kaReportError("Texture image (%dx%d) holds fewer bytes than its level", image->getWidth(),
                          image->getHeight());
            return;
        }
        // Owned memory is freed first. The size of 0 that follows means the image's pixels are
        // never freed by the record.
        releaseTextureMemory(texture);
        texture->_pInternalData = image->getData();
    } else {
        if (!reserveTextureMemory(texture, size)) return;
        // The write's result is not checked; a failed write leaves the block's previous contents.
        writeLevel(this, image, *row, levelSize, static_cast<uint8_t*>(texture->_pInternalData),
                   texture->_internalDataSize, "Different format between image (%d) and texture (%d) (G001)");
    }
    // Only palette formats take the image's palette, through attachClut, which holds a reference
    // on it.
    if ((row->flags & Wii::FORMAT_PALETTE) && image->getClut()) attachClut(texture, image->getClut());
}

void kaWiiVisualContext::uploadMipLevels(Wii::Texture* texture)
{
    // Texture memory the context owns (a level 0 used in place has no mip levels).
    if (texture->_internalDataSize == 0 || !texture->_pMipMaps) return;
    const kaImage* level0 = texture->_pImage.getRaw();
    const int width = level0 ? level0->getWidth() : texture->_width;
    const int height = level0 ? level0->getHeight() : texture->_height;
    const Wii::TextureFormatRow* row = Wii::findTextureFormatRow(level0 ? level0->getPixelFormat() : texture->_format);
    if (!row) return;
    // Level 0 occupies the start of the block, so the first mip slot begins after it.
    unsigned int offset = Wii::getLevelSize(texture->_hwFormat, width, height);
    const kaImage* previous = level0;
    uint8_t* memory = static_cast<uint8_t*>(texture->_pInternalData);
    for (uint32_t i = 0; i < texture->_mipCount; ++i) {
        kaSmartPointer<kaImage>& slot = texture->_pMipMaps[i];
        const uint32_t bit = 1u << i;
        // Slot i is level i + 1. For a 64x32 texture, slot 0 is 32x16 and slot 5 is 1x1, with the
        // height clamped up from 0.
        const int w = std::max(1, width >> (i + 1));
        const int h = std::max(1, height >> (i + 1));
        if (!slot) {
            // The slot's pending bit is cleared whether or not a level can be generated.
            texture->_flags &= ~bit;
            // Without the level above (its image dropped after upload) there is nothing to reduce.
            if (previous) {
                kaSmartPointer<kaImage> reduced = newImage(this, "mip level", __LINE__);
                if (reduced) {
                    reduced->reduce(const_cast<kaImage*>(previous));
                    // The generated level is kept in the slot, so the next slot can be reduced
                    // from it.
                    slot = reduced;
                    writeLevel(this, reduced.getRaw(), *row,
                               Wii::getLevelSize(texture->_hwFormat, reduced->getWidth(), reduced->getHeight()),
                               memory + offset,
                               texture->_internalDataSize - std::min(offset, texture->_internalDataSize),
                               "Different format between image (%d) and texture (%d) (auto mipmap) (G001)");
                }
            }
        } else if (texture->_flags & bit) {
            texture->_flags &= ~bit;
            writeLevel(this, slot.getRaw(), *row,
                       Wii::getLevelSize(texture->_hwFormat, slot->getWidth(), slot->getHeight()), memory + offset,
                       texture->_internalDataSize - std::min(offset, texture->_internalDataSize),
                       "Different format between image (%d) and texture (%d) (mipmap) (G001)");
        }
        // A slot that could not be filled still advances the offset by its nominal size, so later
        // levels keep their places.
        offset += slot ? Wii::getLevelSize(texture->_hwFormat, slot->getWidth(), slot->getHeight())
                       : Wii::getLevelSize(texture->_hwFormat, w, h);
        // A slot left empty becomes a null previous level, so no further levels are generated.
        previous = slot.getRaw();
    }
}

void kaWiiVisualContext::updateTlut(Wii::Texture* texture)
{
    kaClut* clut = texture->_pClut;
    // The dirty flag is cleared first, so updateTexturesInternal stops forcing a reload for this
    // palette.
    clut->setClutDirty(false);
    // Another format is reported. It is still read when each entry spans at least four bytes,
    // taking the first four bytes as red, green, blue, alpha.
    if (clut->getPixelFormat() != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        kaReportError("Only 32 bit format for CLUT is supported");
        // Entries narrower than four bytes would be read past the palette's data.
        if (clut->getStride() < 4) return;
    }
    const int count = clut->getNumEntries();
    // Read through the constant palette: reading does not change its entries.
    const uint8_t* entries = static_cast<const kaClut*>(clut)->getData();
    if (count <= 0 || !entries) return;
    // An existing table is reused when it holds enough entries; only a larger palette replaces it.
    if (texture->_pTlutData && texture->_tlutEntries < static_cast<unsigned int>(count)) {
        kaMemory::kaFreeTracked(texture->_pTlutData, 16, "Gfx", "TLUT", kSource, __LINE__);
        texture->_pTlutData = nullptr;
    }
    if (!texture->_pTlutData) {
        texture->_pTlutData = static_cast<uint16_t*>(kaMemory::kaMallocAlignedFromPoolTracked(
            static_cast<size_t>(count) * 2, 32, getDriverDataMemoryPool(), 16, "Gfx", "TLUT", kSource, __LINE__));
        // A failed allocation leaves no table and a count of 0, so tlutData answers null and 0
        // entries.
        texture->_tlutEntries = texture->_pTlutData ? static_cast<unsigned int>(count) : 0;
        if (!texture->_pTlutData) return;
    }
    // Entries are at least four bytes apart, matching the four bytes read from each.
    const int stride = clut->getStride() >= 4 ? clut->getStride() : 4;
    uint8_t* out = reinterpret_cast<uint8_t*>(texture->_pTlutData);
    for (int i = 0; i < count; ++i) {
        const uint8_t* v = entries + static_cast<size_t>(i) * stride;
        putBigEndian16(out + 2 * i, Wii::tlutEntry(v[0], v[1], v[2], v[3]));
    }
}

void kaWiiVisualContext::attachClut(Wii::Texture* texture, kaClut* clut)
{
    // Attaching the same palette again changes nothing, and no second reference is taken.
    if (texture->_pClut == clut) return;
    // The record holds a reference on every palette it keeps: an image's palette outlives a dropped image.
    clut->ref();
    if (texture->_ownsClutRef && texture->_pClut) texture->_pClut->release();
    texture->_pClut = clut;
    texture->_ownsClutRef = true;
}

void kaWiiVisualContext::updateBind(Wii::Texture* texture)
{
    if (!texture) return;
    switch (texture->_source) {
    case KA_GFX_TEXTURE_SOURCE_IMAGE:
    case KA_GFX_TEXTURE_SOURCE_IMAGE_REF:
        // Level 0 is uploaded first, because mip offsets and owned memory depend on it.
        if (texture->_flags & Wii::TEXTURE_LEVEL0) uploadLevel0(texture);
        // Mip levels need memory in place, so a failed level-0 upload skips them.
        if (texture->_mipCount != 0 && (texture->_flags & Wii::TEXTURE_MIP_LEVELS) && texture->_pInternalData)
            uploadMipLevels(texture);
        break;
    case KA_GFX_TEXTURE_SOURCE_BUFFER:
    case KA_GFX_TEXTURE_SOURCE_BUFFER_REF:
        // An unknown format is reported by getTextureFormatRow and takes row 0's hardware format.
        texture->_hwFormat = Wii::getTextureFormatRow(texture->_format).hardware;
        // Buffer memory is reserved once, sized for every level.
        if (!texture->_pInternalData) reserveTextureMemory(texture, Wii::getTextureSize(*texture));
        texture->_flags |= Wii::TEXTURE_BUFFER_CHANGED;
        break;
    case KA_GFX_TEXTURE_SOURCE_VIDEO:
        if (!texture->_pInternalData) kaReportError("Video texture source is null. Perhaps not set before drawing?");
        texture->_flags |= Wii::TEXTURE_BUFFER_CHANGED;
        break;
    default:
        kaReportError("Unsupported texture source (%d)", static_cast<int>(texture->_source));
        break;
    }
    const Wii::TextureFormatRow* row =
        Wii::findTextureFormatRow(texture->_pImage ? texture->_pImage->getPixelFormat() : texture->_format);
    if (texture->_isPaletted) {
        // Only a format that reads the texture's own palette needs one (the others have built-in tables).
        if ((texture->_flags & Wii::TEXTURE_CLUT_ATTACHED) && !texture->_pClut && row && row->builtInTlut < 0)
            kaReportNotice("color index texture with no clut handle");
        // The TLUT is rebuilt when a palette was attached or its entries changed.
        if (texture->_pClut && (texture->_flags & (Wii::TEXTURE_CLUT_ATTACHED | Wii::TEXTURE_CLUT_CHANGED)))
            updateTlut(texture);
    }
    // Non-palette textures are checked here on a level-0 upload and have their sampling marked for
    // rebuilding.
    if (!texture->_isPaletted && (texture->_flags & Wii::TEXTURE_LEVEL0)) {
        if (!Wii::isPowerOfTwo(texture->_width) && texture->_wrapS != KA_GFX_TEXTURE_WRAP_CLAMP)
            kaReportError("Texture width is non power of 2, WrapS must be use CLAMP on Wii.");
        if (!Wii::isPowerOfTwo(texture->_height) && texture->_wrapT != KA_GFX_TEXTURE_WRAP_CLAMP)
            kaReportError("Texture height is non power of 2, WrapT must be use CLAMP on Wii.");
        texture->_flags |= Wii::TEXTURE_SAMPLING;
    } else if (texture->_isPaletted) {
        // A zero clock makes the next draw-time pass load the palette texture's TLUT again.
        texture->_tlutClock = 0;
    }
    if (texture->_flags & Wii::TEXTURE_SAMPLING) {
        if (texture->_minFilter > KA_GFX_TEXTURE_FILTER_ANISOTROPIC)
            kaReportInternalError(kSource, __LINE__, "_minFilter out of range");
        if (texture->_magFilter > KA_GFX_TEXTURE_FILTER_ANISOTROPIC)
            kaReportInternalError(kSource, __LINE__, "_magFilter out of range");
    }
    // Every pending bit is cleared, so the draw-time pass calls updateBind again only after a new
    // change.
    texture->_flags = 0;
    if (Wii::gDiscardOriginalTextureImages) {
        // An image whose pixels are the texture memory is kept, because the record points straight
        // at them.
        const bool inPlace = texture->_pImage && texture->_pInternalData == texture->_pImage->getData();
        if (!inPlace) texture->_pImage = nullptr;
        // Dropped mip images cannot be regenerated later, because uploadMipLevels finds no
        // previous level to reduce.
        for (uint32_t i = 0; texture->_pMipMaps && i < texture->_mipCount; ++i) texture->_pMipMaps[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Sources

bool kaWiiVisualContext::setTextureSource(int handle, void* data)
{
    // An unknown handle is reported by getTextureRecord and answers false.
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return false;
    if (texture->_source != KA_GFX_TEXTURE_SOURCE_VIDEO) {
        // Changing it anyway would leak the texture's memory and later free the caller's buffer.
        kaReportError("given texture handle %d is not a video texture", handle);
        return false;
    }
    texture->_pImage = nullptr;
    // The caller's buffer is borrowed: a size of 0 keeps reserveTextureMemory and
    // releaseTextureMemory from freeing it.
    texture->_pInternalData = data;
    texture->_internalDataSize = 0;
    // The level-0 bit makes the next draw-time pass run updateBind on the new buffer.
    texture->_flags |= Wii::TEXTURE_LEVEL0;
    return true;
}

void* kaWiiVisualContext::getTextureSource_WII(int handle)
{
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return nullptr;
    // Every pending bit is replaced by BUFFER_CHANGED, so the next draw-time pass runs updateBind
    // on this record.
    texture->_flags = Wii::TEXTURE_BUFFER_CHANGED;
    return texture->_pInternalData;
}

bool kaWiiVisualContext::setCLUTSource_WII(int handle, kaClut* clut)
{
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return false;
    // Any palette the record held is released first, so a refused call leaves the record with
    // none.
    if (texture->_ownsClutRef && texture->_pClut) texture->_pClut->release();
    texture->_pClut = nullptr;
    texture->_ownsClutRef = false;
    // Only a paletted record takes a palette; a null palette or a non-palette record gets the
    // warning.
    if (clut && texture->_isPaletted) {
        attachClut(texture, clut);
        texture->_flags |= Wii::TEXTURE_CLUT_ATTACHED;
        return true;
    }
    kaReportWarning("Texture is not clut format.");
    return false;
}

void kaWiiVisualContext::updateBind2(kaWiiAssetTexture*, int)
{
    // The asset path is not served by this context; each of these three calls only reports, and
    // getTexture2 answers -1.
    kaReportInternalError(kSource, __LINE__, "updateBind2() new texture manager is not supported.");
}

void kaWiiVisualContext::setTexture2(int, int)
{
    kaReportInternalError(kSource, __LINE__, "setTexture2() new texture manager is not supported.");
}

int kaWiiVisualContext::getTexture2(int)
{
    kaReportInternalError(kSource, __LINE__, "getTexture2() new texture manager is not supported.");
    return -1;
}

// ---------------------------------------------------------------------------
// Per-stage settings and the depths of the current destination

namespace {

bool stageInRange(short stage)
{
    // MAX_NUM_TEXTURE_STAGES bounds every per-stage array used below.
    if (stage >= 0 && stage < kaWiiVisualContext::MAX_NUM_TEXTURE_STAGES) return true;
    kaReportError("Given texture stage index (%d) out of range [0,15]", static_cast<int>(stage));
    return false;
}

} // namespace

void kaWiiVisualContext::setTextureWrap(KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV, short stage)
{
    if (!stageInRange(stage)) return;
    _currentTextureWrapU[stage] = wrapU;
    _currentTextureWrapV[stage] = wrapV;
    // Wrap changes set TEXTURE_CREATED in the stage's dirty mask; the other sampling setters below
    // set TEXTURE_SAMPLING.
    _currentTextureDirty[stage] |= Wii::TEXTURE_CREATED;
}

void kaWiiVisualContext::getTextureWrap(KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV, short stage) const
{
    // An out-of-range stage leaves both outputs unchanged.
    if (!stageInRange(stage)) return;
    wrapU = _currentTextureWrapU[stage];
    wrapV = _currentTextureWrapV[stage];
}

void kaWiiVisualContext::setTextureFilter(KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification,
                                          short stage)
{
    if (!stageInRange(stage)) return;
    _currentTextureMinificationFilter[stage] = minification;
    _currentTextureMagnificationFilter[stage] = magnification;
    _currentTextureDirty[stage] |= Wii::TEXTURE_SAMPLING;
}

void kaWiiVisualContext::getTextureFilter(KA_GFX_TEXTURE_FILTER& minification, KA_GFX_TEXTURE_FILTER& magnification,
                                          short stage) const
{
    if (!stageInRange(stage)) return;
    minification = _currentTextureMinificationFilter[stage];
    magnification = _currentTextureMagnificationFilter[stage];
}

void kaWiiVisualContext::setTextureLODBias(float bias, short stage)
{
    if (!stageInRange(stage)) return;
    _currentTextureLODBias[stage] = bias;
    _currentTextureDirty[stage] |= Wii::TEXTURE_SAMPLING;
}

float kaWiiVisualContext::getTextureLODBias(short stage) const
{
    // An out-of-range stage answers 0.
    return stageInRange(stage) ? _currentTextureLODBias[stage] : 0.0f;
}

void kaWiiVisualContext::setTextureBiasClamp(bool clamp, short stage)
{
    if (!stageInRange(stage)) return;
    _currentTextureBiasClamp[stage] = clamp;
    _currentTextureDirty[stage] |= Wii::TEXTURE_SAMPLING;
}

bool kaWiiVisualContext::getTextureBiasClamp(short stage) const
{
    // An out-of-range stage answers false.
    return stageInRange(stage) && _currentTextureBiasClamp[stage];
}

void kaWiiVisualContext::setTextureDoEdgeLOD(bool edge, short stage)
{
    if (!stageInRange(stage)) return;
    _currentTextureDoEdgeLOD[stage] = edge;
    _currentTextureDirty[stage] |= Wii::TEXTURE_SAMPLING;
}

bool kaWiiVisualContext::getTextureDoEdgeLOD(short stage) const
{
    return stageInRange(stage) && _currentTextureDoEdgeLOD[stage];
}

void kaWiiVisualContext::setTextureMaxAniso(int anisotropy, short stage)
{
    if (!stageInRange(stage)) return;
    _currentTextureMaxAniso[stage] = anisotropy;
    _currentTextureDirty[stage] |= Wii::TEXTURE_SAMPLING;
}

int kaWiiVisualContext::getTextureMaxAniso(short stage) const
{
    // An out-of-range stage answers 0.
    return stageInRange(stage) ? _currentTextureMaxAniso[stage] : 0;
}

int kaWiiVisualContext::getColorDepthOfCurrentBuf() const
{
    return getColorBitsPerPixel(_currentBuf);
}

int kaWiiVisualContext::getAlphaDepthOfCurrentBuf() const
{
    return getAlphaBitsPerPixel(_currentBuf);
}

int kaWiiVisualContext::getPixelDepthOfCurrentBuf() const
{
    // The pixel depth is the colour bits plus the alpha bits of the current destination.
    return getColorDepthOfCurrentBuf() + getAlphaDepthOfCurrentBuf();
}

} // namespace Gfx
} // namespace Vesk
