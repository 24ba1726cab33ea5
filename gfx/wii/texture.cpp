// kaWiiVisualContext: the texture table and its records: creation and deletion, the sampling settings, the
// binding of a texture to a stage, render-target and buffer textures, and the texture-format table with
// the level sizes of the Wii's tiled layout.
#include "wii/texture.h"

#include "common/ArrayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaRegistry.h>
#include <hollin/kaRegistryValue.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source tag passed with every internal-error report and tracked allocation in this file, so
// reports and memory statistics name this module.
const char* const kSource = "wii/texture";

using Wii::FORMAT_PALETTE;
using Wii::FORMAT_TILED;

// Each row maps a format given to createTexture, or carried by an image, to a second format, to
// the hardware number that getLevelSize uses to pick a level layout, and to FORMAT_TILED /
// FORMAT_PALETTE flags. findTextureFormatRow takes the first row whose first column matches.
// Several inputs share a target: RGBA_5551_16 and RGBA_4444_16 both pair with RGBA_5553_16 and
// hardware number 5. Only rows flagged FORMAT_PALETTE make createTexture mark a texture as
// paletted.
const Wii::TextureFormatRow kFormats[] = {
    {KA_GFX_TEXTURE_FORMAT_TILED_RGBA_8888_32_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_RGBA_8888_32_GAMECUBE, 6,
     FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE, 5,
     FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_RGB_565_16_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_RGB_565_16_GAMECUBE, 4, FORMAT_TILED,
     0},
    {KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE, 14, FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_L_8_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_L_8_GAMECUBE, 1, FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_LA_88_16_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_LA_88_16_GAMECUBE, 3, FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_LA_44_8_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_LA_44_8_GAMECUBE, 2, FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_FORMAT_L_8, 1, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_A_8, KA_GFX_TEXTURE_FORMAT_A_8, 9, FORMAT_PALETTE, 0},
    {KA_GFX_TEXTURE_FORMAT_LA_44_8, KA_GFX_TEXTURE_FORMAT_LA_44_8, 2, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_TEXTURE_FORMAT_LA_88_16, 3, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGB_332_8, KA_GFX_TEXTURE_FORMAT_RGB_332_8, 9, FORMAT_PALETTE, 1},
    {KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, 9, FORMAT_PALETTE, 2},
    {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_3328_16, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_UNINTERPRETED, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_DDS, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_X_8, 9, FORMAT_PALETTE, -1},
    {KA_GFX_TEXTURE_FORMAT_X_4, KA_GFX_TEXTURE_FORMAT_X_4, 8, FORMAT_PALETTE, -1},
    {KA_GFX_TEXTURE_FORMAT_XA_88_16, KA_GFX_TEXTURE_FORMAT_XA_88_16, 10, FORMAT_PALETTE, -1},
    {KA_GFX_TEXTURE_FORMAT_RGB_DXT1, KA_GFX_TEXTURE_FORMAT_RGB_DXT1, 14, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 14, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, 14, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 14, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, FORMAT_TILED, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_8, KA_GFX_TEXTURE_FORMAT_Z_8, 17, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_16, KA_GFX_TEXTURE_FORMAT_Z_16, 19, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_24, KA_GFX_TEXTURE_FORMAT_Z_32, 22, 0, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_32, KA_GFX_TEXTURE_FORMAT_Z_32, 22, 0, 0},
};

// Bits per texel and tile size of the hardware formats that have a level size (14 is handled apart).
struct LevelLayout {
    // Hardware number as stored in Texture::_hwFormat; getLevelSize takes the first entry equal to
    // it.
    uint32_t hardware;
    int bits;
    // Each side of a level is padded up to a whole tile before the texels are counted.
    int tileWidth;
    int tileHeight;
};
// For entry 6, a 10x6 level pads to 12x8 = 96 texels at 32 bits, which is 384 bytes. For entry 8,
// a 10x10 level pads to 16x16 = 256 texels at 4 bits, which is 128 bytes.
const LevelLayout kLevelLayouts[] = {{1, 8, 8, 4},  {2, 8, 8, 4},  {3, 16, 4, 4}, {4, 16, 4, 4},
                                     {5, 16, 4, 4}, {6, 32, 4, 4}, {8, 4, 8, 8},  {9, 8, 8, 4}};

// Hardware number that getLevelSize sizes from 8-byte blocks instead of from kLevelLayouts.
const uint32_t kCompressed = 14;

// Smallest multiple of multiple that is not below value: roundUp(10, 4) = 12 and roundUp(0, 4) =
// 0. getLevelSize clamps negative sides to 0 before calling it.
int roundUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Prints the handle as eight hex digits, so the unbound handle -1 shows as 0xffffffff.
void reportInvalidHandle(int handle)
{
    kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
}

} // namespace

namespace Wii {

// Linear search that returns null for a format no row lists, leaving the report to the caller.
const TextureFormatRow* findTextureFormatRow(KA_GFX_TEXTURE_FORMAT format)
{
    for (const TextureFormatRow& row : kFormats) {
        if (row.format == format) return &row;
    }
    return nullptr;
}

// An unknown format is reported and answered with the first row, so the caller always has a row to
// read hardware and flags from. A texture created with such a format gets that row's hardware
// number and is not paletted.
const TextureFormatRow& getTextureFormatRow(KA_GFX_TEXTURE_FORMAT format)
{
    if (const TextureFormatRow* row = findTextureFormatRow(format)) return *row;
    kaReportError("Given texture format (%d) is not supported", static_cast<int>(format));
    return kFormats[0];
}

// Bytes one level occupies in the tiled layout. Negative sides count as 0, and the product is
// formed in 64 bits before it is cast back to unsigned int.
unsigned int getLevelSize(uint32_t hardwareFormat, int width, int height)
{
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    // Each side rounds up to a multiple of 8 and is divided by 4 into blocks, and each block takes
    // 8 bytes. A 10x10 level becomes 16x16, which is 4x4 blocks and 128 bytes.
    if (hardwareFormat == kCompressed) {
        const unsigned long long blocksW = static_cast<unsigned long long>((width + 7) & ~7) / 4;
        const unsigned long long blocksH = static_cast<unsigned long long>((height + 7) & ~7) / 4;
        return static_cast<unsigned int>(blocksW * blocksH * 8);
    }
    // Other hardware numbers use the first matching layout: the texels of the tile-padded level
    // times its bits, divided by 8.
    for (const LevelLayout& layout : kLevelLayouts) {
        if (layout.hardware != hardwareFormat) continue;
        const unsigned long long texels = static_cast<unsigned long long>(roundUp(width, layout.tileWidth)) *
            static_cast<unsigned long long>(roundUp(height, layout.tileHeight));
        return static_cast<unsigned int>(texels * layout.bits / 8);
    }
    // A hardware number that fits neither path is reported and contributes 0 bytes.
    kaReportInternalError(kSource, __LINE__, "0 && \"unsupported texture format\"");
    return 0;
}

// Total bytes of level 0 and every mip level of the record. Level 0 uses the attached image's size
// when there is one, otherwise the record's own width and height. setTextureSource clears _pImage
// before calling this, so the record's size is what gets used there.
unsigned int getTextureSize(const Texture& texture)
{
    int width = texture._pImage ? texture._pImage->getWidth() : texture._width;
    int height = texture._pImage ? texture._pImage->getHeight() : texture._height;
    // A zero side is reported, but the sum still goes on, with that level counting as 0 bytes.
    if (width == 0) kaReportInternalError(kSource, __LINE__, "width != 0");
    if (height == 0) kaReportInternalError(kSource, __LINE__, "height != 0");
    unsigned int size = getLevelSize(texture._hwFormat, width, height);
    // Level i + 1 halves level 0 i + 1 times, each side floored at 1. From 64x16 the levels are
    // 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1.
    for (uint32_t i = 0; i < texture._mipCount; ++i) {
        const int w = width >> (i + 1) > 0 ? width >> (i + 1) : 1;
        const int h = height >> (i + 1) > 0 ? height >> (i + 1) : 1;
        // A level with no image is sized from the halved dimensions. A supplied image is checked
        // against them and then sized from its own width and height.
        const kaImage* mip = texture._pMipMaps ? texture._pMipMaps[i].getRaw() : nullptr;
        if (!mip) {
            size += getLevelSize(texture._hwFormat, w, h);
            continue;
        }
        if (mip->getWidth() != w) kaReportInternalError(kSource, __LINE__, "pTex->_pMipMaps[i]->getWidth() == w");
        if (mip->getHeight() != h) kaReportInternalError(kSource, __LINE__, "pTex->_pMipMaps[i]->getHeight() == h");
        size += getLevelSize(texture._hwFormat, mip->getWidth(), mip->getHeight());
    }
    return size;
}

// Estimate for the allocated-texture statistic, taken from the API format and size rather than
// from the tiled layout. Formats 0 to 16 use kBits, and the three palette formats index
// kPaletteHalfBytes by their distance from X_8. For example, X_4 at 100x100 gives 10000 * 1 / 2 =
// 5000 bytes. Every other format counts as 0.
long long getTextureMemoryEstimate(KA_GFX_TEXTURE_FORMAT format, int width, int height)
{
    // Bits per texel of the formats 0 to 16.
    static const int kBits[17] = {8, 8, 16, 16, 8, 24, 8, 32, 16, 16, 16, 16, 16, 4, 4, 8, 8};
    // Half bytes per texel of the palette formats X_8, X_4, XA_88_16.
    static const int kPaletteHalfBytes[3] = {2, 1, 2};
    // The texel count is taken in 64 bits so that a large width times height does not overflow
    // int.
    const long long texels = static_cast<long long>(width) * height;
    const int value = static_cast<int>(format);
    if (value >= 0 && value < 17) return texels * kBits[value] / 8;
    if (value >= KA_GFX_TEXTURE_FORMAT_X_8 && value <= KA_GFX_TEXTURE_FORMAT_XA_88_16)
        return texels * kPaletteHalfBytes[value - KA_GFX_TEXTURE_FORMAT_X_8] / 2;
    return 0;
}

} // namespace Wii

// ---------------------------------------------------------------------------
// The table

void kaWiiVisualContext::initTexture()
{
    // Each registry read passes the current value as its default, so a missing key leaves the
    // built-in setting in place.
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "discardOriginalTextureImages",
                       Wii::gDiscardOriginalTextureImages, Wii::gDiscardOriginalTextureImages);
    // Capacity of the texture list; the registry may override the default.
    int capacity = KA_GFX_VC_TEXTURE_ARRAY_DEFAULT_SIZE;
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_TEXTURE_ARRAY_SIZE", capacity, capacity);
    // The list lives in the context's list pool, and texture handles are indices into it.
    _pTexList = new (getListMemoryPool(), 16, "Gfx", "textures", kSource, __LINE__, 0)
        ArrayList<Wii::Texture>(capacity, "KA_GFX_VC_TEXTURE_ARRAY_SIZE");
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        // No texture and no logical id is bound on any stage, and the sampling defaults match the
        // ones createTexture gives a new record.
        _currentTex[stage] = -1;
        _currentTextureLogicalId[stage] = -1;
        _currentTextureWrapU[stage] = KA_GFX_TEXTURE_WRAP_REPEAT;
        _currentTextureWrapV[stage] = KA_GFX_TEXTURE_WRAP_REPEAT;
        _currentTextureMinificationFilter[stage] = KA_GFX_TEXTURE_FILTER_NEAREST;
        _currentTextureMagnificationFilter[stage] = KA_GFX_TEXTURE_FILTER_NEAREST;
        _texEnable[stage] = false;
        _texStageColorSource[stage] = 1; // the diffuse colour
        _texStageProjective[stage] = false;
        _currentTextureDirty[stage] = 0;
    }
    _maxTexStages = 0;
    _iNextFreeTexID = 1;
    // Both updates are marked pending so that the defaults set here are picked up at the next mode
    // update.
    invalidateMode(KA_GFX_MODE_UPDATE_TEX);
    invalidateMode(KA_GFX_MODE_UPDATE_TEV);
    // The context's lookup-table clock starts at 1, which differs from the 0 that each new texture
    // record starts with.
    _currentTlutClock = 1;
    _tlutAllocated = 0;
    Wii::getBuiltInTlut(0); // the built-in lookup tables are made once, with the first context
    // For global wrap, and below for filter, the current setting is the default, the registry may
    // override it, and a notice reports the choice.
    bool useGlobal = getUseGlobalTextureWrap();
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "useGlobalTextureWrap", useGlobal, useGlobal);
    setUseGlobalTextureWrap(useGlobal);
    KA_WII_REPORT_FIRST_TIME(kaReportNotice, "%s will use %s texture wrap.", getMeta()->getName(),
                             useGlobal ? "global" : "per-texture");
    useGlobal = getUseGlobalTextureFilter();
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "useGlobalTextureFilter", useGlobal, useGlobal);
    setUseGlobalTextureFilter(useGlobal);
    KA_WII_REPORT_FIRST_TIME(kaReportNotice, "%s will use %s texture filter.", getMeta()->getName(),
                             useGlobal ? "global" : "per-texture");
    initSwapTable();
}

// Returns at once when the list was never made or has already been freed. Handles are walked from
// the highest down; each one still allocated is deleted and reported as outstanding, and then the
// list itself is deleted.
void kaWiiVisualContext::uninitTexture()
{
    if (!_pTexList) return;
    for (int handle = _pTexList->getNum() - 1; handle >= 0; --handle) {
        if (!_pTexList->isIndexAllocated(handle)) continue;
        deleteTexture(handle);
        kaReportInfo("Outstanding texture allocation at handle=%d. (G003)", handle);
    }
    delete _pTexList;
    _pTexList = nullptr;
}

// Every stage gets the modulate function and vertex coordinates, and the TEV update is marked
// pending so they are compiled in.
void kaWiiVisualContext::initTextureStage()
{
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        _texStageFunc[stage] = KA_GFX_TEXTURE_FUNCTION_MODULATE;
        _texCoordSource[stage] = KA_GFX_TEXTURE_COORD_SOURCE_VERTEX;
    }
    invalidateMode(KA_GFX_MODE_UPDATE_TEV);
}

// Gate that every handle-taking method passes through. An unallocated index, or a missing list, is
// reported and yields null; callers then return early or answer defaults.
Wii::Texture* kaWiiVisualContext::getTextureRecord(int handle) const
{
    if (!_pTexList || !_pTexList->isIndexAllocated(handle)) {
        reportInvalidHandle(handle);
        return nullptr;
    }
    return _pTexList->getElement(handle);
}

int kaWiiVisualContext::createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                                      unsigned int mode, unsigned int levelCount)
{
    // Fails with -1 when there is no list or no free element.
    const int handle = _pTexList ? _pTexList->getFreeElement(4) : -1;
    if (handle < 0) return -1;
    Wii::Texture* texture = _pTexList->getElement(handle);
    texture->_format = format;
    texture->_minFilter = KA_GFX_TEXTURE_FILTER_NEAREST;
    texture->_magFilter = KA_GFX_TEXTURE_FILTER_NEAREST;
    texture->_wrapS = KA_GFX_TEXTURE_WRAP_REPEAT;
    texture->_wrapT = KA_GFX_TEXTURE_WRAP_REPEAT;
    texture->_source = source;
    texture->_mode = mode;
    // Sizes are stored as given. A negative side is later filled from the first image
    // setTextureSource attaches, and a side below 1 is filled from a render destination.
    texture->_width = width;
    texture->_height = height;
    texture->_depth = -1;
    texture->_pImage = nullptr;
    texture->_pInternalData = nullptr;
    texture->_pMipMaps = nullptr;
    // levelCount counts level 0, so _mipCount holds only the extra levels; 0 and 1 both mean a
    // single level.
    texture->_mipCount = levelCount != 0 ? levelCount - 1 : 0;
    texture->_texMapId = -1;
    texture->_flags = Wii::TEXTURE_FLAGS_AT_CREATION;
    texture->_pClut = nullptr;
    texture->_pTlutData = nullptr;
    texture->_tlutClock = 0;
    texture->_ownsClutRef = false;
    texture->_isPaletted = false;
    texture->_tlutName = 0;
    texture->_internalDataSize = 0;
    texture->_tlutEntries = 0;

    // Added at creation; deleteTexture subtracts the estimate computed again from the record's
    // format and size.
    if (long long* memory = getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED))
        *memory += Wii::getTextureMemoryEstimate(format, width, height);

    // Automatic mipmaps with no explicit count halve the smaller side until it reaches 1, adding
    // one level per halving. For 64x16 the side goes 16, 8, 4, 2, 1, so there are 4 mip levels.
    if (mode == KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS && texture->_mipCount == 0) {
        for (int smaller = width < height ? width : height; smaller > 1; smaller >>= 1) ++texture->_mipCount;
    }
    if (texture->_mipCount != 0) {
        texture->_flags |= Wii::TEXTURE_MIP_LEVELS;
        // Array of _mipCount image pointers, zero-filled before any level is stored. If the
        // allocation fails, the error is reported and the texture keeps level 0 only.
        texture->_pMipMaps = static_cast<kaSmartPointer<kaImage>*>(
            kaMemory::kaMallocAlignedFromPoolTracked(texture->_mipCount * sizeof(kaSmartPointer<kaImage>), 16,
                                                     getListMemoryPool(), 16, "Gfx", "mip levels", kSource, __LINE__));
        if (texture->_pMipMaps) {
            std::memset(static_cast<void*>(texture->_pMipMaps), 0,
                        texture->_mipCount * sizeof(kaSmartPointer<kaImage>));
        } else {
            kaReportInternalError(kSource, __LINE__, "texBlock->_pMipMaps");
            texture->_mipCount = 0;
        }
    }
    // The format decides the hardware number used for every level size and whether the texture is
    // paletted. An unknown format has already been reported by getTextureFormatRow.
    const Wii::TextureFormatRow& row = Wii::getTextureFormatRow(format);
    texture->_hwFormat = row.hardware;
    texture->_isPaletted = (row.flags & FORMAT_PALETTE) != 0;
    return handle;
}

// For an invalid handle the outputs are left as the caller passed them.
void kaWiiVisualContext::getTextureInfo(int handle, int& width, int& height, int& format, int& source,
                                        unsigned int& mode) const
{
    const Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return;
    width = texture->_width;
    height = texture->_height;
    format = texture->_format;
    source = texture->_source;
    mode = texture->_mode;
}

// The statistic is taken back first, while format and size are still in the record. Then come the
// lookup data, the palette reference (released only when the record owns it), the level 0 memory
// and image, and the mip slots, which are set to null before the raw array is freed. Finally every
// stage bound to the handle is unbound and the element goes back to the list.
void kaWiiVisualContext::deleteTexture(int handle)
{
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return;
    if (long long* memory = getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED))
        *memory -= Wii::getTextureMemoryEstimate(texture->_format, texture->_width, texture->_height);
    if (texture->_pTlutData) {
        kaMemory::kaFreeTracked(texture->_pTlutData, 16, "Gfx", "TLUT", kSource, __LINE__);
        texture->_pTlutData = nullptr;
    }
    if (texture->_ownsClutRef && texture->_pClut) texture->_pClut->release();
    texture->_pClut = nullptr;
    texture->_ownsClutRef = false;
    texture->_texMapId = -1;
    texture->_tlutEntries = 0;
    // Memory of a video texture or of an image used in place belongs to its owner.
    releaseTextureMemory(texture);
    texture->_pImage = nullptr;
    if (texture->_pMipMaps) {
        for (uint32_t i = 0; i < texture->_mipCount; ++i) texture->_pMipMaps[i] = nullptr;
        kaMemory::kaFreeTracked(texture->_pMipMaps, 16, "Gfx", "mip levels", kSource, __LINE__);
        texture->_pMipMaps = nullptr;
    }
    texture->_mipCount = 0;
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        if (_currentTex[stage] == handle) _currentTex[stage] = -1;
    }
    _pTexList->freeElement(handle);
}

// ---------------------------------------------------------------------------
// Sampling settings

void kaWiiVisualContext::setTextureMinificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter)
{
    // A call with the same value returns without touching flags or marking the update. A change
    // sets TEXTURE_SAMPLING, which makes the next setTexture or loadTexture of this handle call
    // updateBind.
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture || texture->_minFilter == filter) return;
    texture->_minFilter = filter;
    texture->_flags |= Wii::TEXTURE_SAMPLING;
    invalidateMode(KA_GFX_MODE_UPDATE_TEX);
}

// An invalid handle answers NEAREST, the creation default.
KA_GFX_TEXTURE_FILTER kaWiiVisualContext::getTextureMinificationFilter(int handle)
{
    const Wii::Texture* texture = getTextureRecord(handle);
    return texture ? texture->_minFilter : KA_GFX_TEXTURE_FILTER_NEAREST;
}

void kaWiiVisualContext::setTextureMagnificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter)
{
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture || texture->_magFilter == filter) return;
    texture->_magFilter = filter;
    texture->_flags |= Wii::TEXTURE_SAMPLING;
    invalidateMode(KA_GFX_MODE_UPDATE_TEX);
}

KA_GFX_TEXTURE_FILTER kaWiiVisualContext::getTextureMagnificationFilter(int handle)
{
    const Wii::Texture* texture = getTextureRecord(handle);
    return texture ? texture->_magFilter : KA_GFX_TEXTURE_FILTER_NEAREST;
}

void kaWiiVisualContext::setTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV)
{
    Wii::Texture* texture = getTextureRecord(handle);
    // The call is skipped only when both wraps already match. A change sets TEXTURE_SAMPLING,
    // which updateBind picks up at the next bind.
    if (!texture || (texture->_wrapS == wrapU && texture->_wrapT == wrapV)) return;
    texture->_wrapS = wrapU;
    texture->_wrapT = wrapV;
    texture->_flags |= Wii::TEXTURE_SAMPLING;
}

void kaWiiVisualContext::getTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP& wrapU,
                                                  KA_GFX_TEXTURE_WRAP& wrapV) const
{
    // For an invalid handle the outputs are left untouched.
    if (const Wii::Texture* texture = getTextureRecord(handle)) {
        wrapU = texture->_wrapS;
        wrapV = texture->_wrapT;
    }
}

// Answers 0 for every memory kind.
int kaWiiVisualContext::getAvailableTextureMemory(KA_GFX_TEXTURE_MEMORY) const
{
    return 0;
}

// ---------------------------------------------------------------------------
// Binding and sources

void kaWiiVisualContext::setTexture(int handle, int stage, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV,
                                    KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification)
{
    // Handle -1 skips the per-texture settings and just unbinds the stage. Otherwise the wrap and
    // filters are stored on the texture itself before the bind, and the bind's result is dropped.
    if (handle != -1) {
        setTextureAddressingMode(handle, wrapU, wrapV);
        setTextureMinificationFilter(handle, minification);
        setTextureMagnificationFilter(handle, magnification);
    }
    setTexture(handle, stage);
}

// Any valid stage has its logical id cleared, even when the handle then proves invalid and the
// stage keeps its previous texture.
bool kaWiiVisualContext::setTexture(int handle, int stage)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("stage out of range [0..%d]", MAX_NUM_TEXTURE_STAGES - 1);
        return false;
    }
    _currentTextureLogicalId[stage] = -1;
    if (handle == -1) {
        _currentTex[stage] = -1;
        invalidateMode(KA_GFX_MODE_UPDATE_TEX);
        return true;
    }
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return false;
    // A dirty palette adds TEXTURE_CLUT_CHANGED. Any pending flag then sends the record through
    // updateBind before the stage points at it.
    if (texture->_pClut && texture->_pClut->getClutDirty()) texture->_flags |= Wii::TEXTURE_CLUT_CHANGED;
    if (texture->_flags != 0) updateBind(texture);
    // Each successful bind counts once, and a DXT1 or tiled-DXT1 texture also counts in its own
    // counter.
    if (long long* binds = getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_COUNT)) ++*binds;
    if (texture->_format == KA_GFX_TEXTURE_FORMAT_RGB_DXT1 || texture->_format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT1) {
        if (long long* binds = getStatisticCounter(KA_GFX_STATISTIC_DXT1_TEXTURE_COUNT)) ++*binds;
    }
    if (texture->_format == KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE) {
        if (long long* binds = getStatisticCounter(KA_GFX_STATISTIC_DXT1_TILED_TEXTURE_COUNT)) ++*binds;
    }
    _currentTex[stage] = handle;
    invalidateMode(KA_GFX_MODE_UPDATE_TEX);
    return true;
}

// Does the pre-bind update of setTexture without binding a stage or counting statistics.
bool kaWiiVisualContext::loadTexture(int handle)
{
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return false;
    if (texture->_pClut && texture->_pClut->getClutDirty()) texture->_flags |= Wii::TEXTURE_CLUT_CHANGED;
    if (texture->_flags != 0) updateBind(texture);
    return true;
}

int kaWiiVisualContext::getCurrentTexture(int stage) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("stage (%d) out of range [0..%d]", stage, MAX_NUM_TEXTURE_STAGES - 1);
        return -1;
    }
    return _currentTex[stage];
}

// Marks the palette and buffer as changed so that the next setTexture or loadTexture runs
// updateBind on the record; nothing is freed here.
void kaWiiVisualContext::unloadTexture(int handle)
{
    if (Wii::Texture* texture = getTextureRecord(handle))
        texture->_flags |= Wii::TEXTURE_CLUT_CHANGED | Wii::TEXTURE_BUFFER_CHANGED;
}

// Returns the level 0 image only: null for an invalid handle or for a texture with no image.
kaImage* kaWiiVisualContext::getTextureImage(int handle) const
{
    const Wii::Texture* texture = getTextureRecord(handle);
    return texture ? texture->_pImage.getRaw() : nullptr;
}

// Makes a buffer-source texture the target of a texture render destination. Sides below 1 take the
// destination's size. The old memory and image are dropped first, so getTextureSize sizes from the
// record, and then that many bytes are reserved.
void kaWiiVisualContext::setTextureSource(int handle, int renderDestination)
{
    Wii::Texture* texture = getTextureRecord(handle);
    Wii::RenderDestination* destination = getRenderDestinationRecord(renderDestination);
    if (!texture || !destination) return;
    if (destination->_type != KA_GFX_RENDERDESTINATION_TEXTURE) {
        kaReportError("given render destination must be of type KA_GFX_RENDERDESTINATION_TEXTURE");
        return;
    }
    if (texture->_source != KA_GFX_TEXTURE_SOURCE_BUFFER) {
        kaReportError("Given texture handle must refer to a texture which was created with source type "
                      "KA_GFX_TEXTURE_SOURCE_BUFFER");
        return;
    }
    if (texture->_width < 1) texture->_width = destination->_width;
    if (texture->_height < 1) texture->_height = destination->_height;
    releaseTextureMemory(texture);
    texture->_pImage = nullptr;
    reserveTextureMemory(texture, Wii::getTextureSize(*texture));
}

// Attaches level 0 and answers true in every case, including when the handle, image or level was
// refused.
bool kaWiiVisualContext::setTextureSource(int handle, kaImage* image)
{
    setTextureSource(handle, image, 0);
    return true;
}

void kaWiiVisualContext::setTextureSource(int handle, kaImage* image, unsigned int level)
{
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture || !image) return;
    // A level the texture does not have is refused before the image is touched.
    if (level > texture->_mipCount) {
        kaReportError("level (%d) out of range [0..%d]", static_cast<int>(level), static_cast<int>(texture->_mipCount));
        return;
    }
    // Called only for its report: an image whose format no row lists is reported but still
    // attached.
    Wii::getTextureFormatRow(image->getPixelFormat());
    // Converts the image in place to the GameCube component order, so the caller's image changes
    // too.
    if (image->getComponentOrder() != KA_GFX_IMAGE_ORDER_GAMECUBE) image->swapComponentOrder();
    if (level == 0) {
        texture->_pImage = image;
        texture->_flags |= Wii::TEXTURE_LEVEL0;
    } else {
        // Level n sets flag bit n - 1, so level 1 is bit 0 and level 3 is bit 2.
        texture->_flags |= 1u << (level - 1);
    }
    // Sides and depth left negative at creation are taken from the first image attached, at any
    // level.
    if (texture->_width < 0) texture->_width = image->getWidth();
    if (texture->_height < 0) texture->_height = image->getHeight();
    if (texture->_depth < 0) texture->_depth = image->getNumComponents();
    if (level == 0) {
        // Level 0 is rescaled in place to the record's size when the two differ, for example when
        // a later image has another size. Mip levels are stored without a size check.
        if (image->getWidth() != texture->_width || image->getHeight() != texture->_height) {
            kaReportNotice("Scaling texture (%dx%x)->(%dx%d). (G002)", image->getWidth(), image->getHeight(),
                           texture->_width, texture->_height);
            image->scale(texture->_width, texture->_height, image);
        }
    } else if (texture->_pMipMaps) {
        // A level above 0 is kept only when the mip array exists.
        texture->_pMipMaps[level - 1] = image;
    }
    // The minimum tile depends on the image's depth: 4 and 8 bits per pixel need 8 texels across,
    // 4 bits also needs 8 down, and others need 4x4. A 16-bit 2x2 image is warned about but kept.
    const int bits = image->getTotalBitsPerPixel();
    const int tileWidth = bits == 4 || bits == 8 ? 8 : 4;
    const int tileHeight = bits == 4 ? 8 : 4;
    if (image->getWidth() < tileWidth || image->getHeight() < tileHeight) {
        kaReportWarning("texture size(%dx%d) must be larger than minimum tile size(%dx%d).", image->getWidth(),
                        image->getHeight(), tileWidth, tileHeight);
    }
}

} // namespace Gfx
} // namespace Vesk
