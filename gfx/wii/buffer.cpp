// kaWiiVisualContext: render destinations, the viewport, clears (the one GPU command a clear writes),
// the copy settings and the copies of a render destination into a texture or into memory.
//
// The copies validate their arguments. The readback itself (the GPU's copy of the embedded frame buffer
// in a copy format's tiles) is the platform's: a copy to memory takes it from the readback function
// (setReadbackFunction), untiles it and converts it into the image. None of it reaches the display list.
#include "wii/kaWiiVisualContext.h"

#include "common/ArrayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/texture.h"

#include <kaGfx/kaImage.h>

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaRegistry.h>
#include <hollin/kaRegistryValue.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// The file name passed to internal-error reports and to the tracked allocations, so both point
// back to this file.
const char* const kSource = "wii/buffer";

// One readback function for the whole process, shared by every kaWiiVisualContext. It is null
// until setReadbackFunction and is set back to null by Wii::resetBuffers. While it is null, a copy
// to memory untiles and converts a zero-filled buffer.
kaWiiVisualContext::ReadbackFunction gReadback = nullptr;

// getReadbackFormat looks rows up by their first column, the format a copy reads the destination
// as. A format missing from this table is refused by the copies that need a row.
const Wii::ReadbackFormat kReadbackFormats[] = {
    {KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_FORMAT_L_8, 1, 8, 4, 8, 17},
    {KA_GFX_TEXTURE_FORMAT_A_8, KA_GFX_TEXTURE_FORMAT_A_8, 39, 8, 4, 8, 17},
    {KA_GFX_TEXTURE_FORMAT_LA_44_8, KA_GFX_TEXTURE_FORMAT_LA_44_8, 2, 8, 4, 8, 17},
    {KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_TEXTURE_FORMAT_LA_88_16, 3, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_RGB_332_8, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 4, 4, 32, 22},
    {KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 4, 4, 32, 22},
    {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 4, 4, 32, 22},
    {KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_RGBA_3328_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 4, 4, 32, 22},
    {KA_GFX_TEXTURE_FORMAT_Z_8, KA_GFX_TEXTURE_FORMAT_Z_8, 17, 8, 4, 8, 17},
    {KA_GFX_TEXTURE_FORMAT_Z_16, KA_GFX_TEXTURE_FORMAT_Z_16, 19, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_Z_24, KA_GFX_TEXTURE_FORMAT_Z_32, 22, 4, 4, 32, 22},
    {KA_GFX_TEXTURE_FORMAT_Z_32, KA_GFX_TEXTURE_FORMAT_Z_32, 22, 4, 4, 32, 22},
    {KA_GFX_TEXTURE_FORMAT_TILED_Z_8_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_Z_8_GAMECUBE, 17, 8, 4, 8, 17},
    {KA_GFX_TEXTURE_FORMAT_TILED_Z_16_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_Z_16_GAMECUBE, 19, 4, 4, 16, 19},
    {KA_GFX_TEXTURE_FORMAT_TILED_Z_32_GAMECUBE, KA_GFX_TEXTURE_FORMAT_TILED_Z_32_GAMECUBE, 22, 4, 4, 32, 22},
};

// Bits per pixel of the Wii texture formats (39 is listed twice; the last entry of a format counts).
const int kFormatBits[][2] = {{0, 4},  {1, 8},   {39, 8},  {2, 8},   {3, 16}, {4, 16},  {5, 16}, {6, 32},
                              {17, 8}, {19, 16}, {22, 32}, {32, 4},  {34, 8}, {35, 16}, {39, 8}, {40, 8},
                              {41, 8}, {42, 8},  {43, 16}, {44, 16}, {48, 4}, {57, 8},  {58, 8}, {60, 16}};

// Scans the whole table without stopping, so the last matching row wins; a format that isn't
// listed gives -1. For example, formatBits(6) is 32 and formatBits(7) is -1.
int formatBits(int format)
{
    int bits = -1;
    for (const auto& entry : kFormatBits) {
        if (entry[0] == format) bits = entry[1];
    }
    return bits;
}

// Prints the handle in hexadecimal, so -1 shows as 0xffffffff.
void reportInvalidHandle(int handle)
{
    kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
}

// Allocates a 32-byte aligned block from the context's temporary memory pool, tracked under the
// caller's line so a leak report points at the copy that allocated it. It returns null when the
// pool cannot supply the block, and the callers report the failure and return.
void* allocateTemporary(kaVisualContext* context, unsigned int size, int line)
{
    return kaMemory::kaMallocAlignedFromPoolTracked(size, 32, context->getTemporaryMemoryPool(), 16, "Gfx", "readback",
                                                    kSource, line);
}

// Null is ignored, so a block that failed to allocate may be passed here.
void freeBlock(void* block, int line)
{
    if (block) kaMemory::kaFreeTracked(block, 16, "Gfx", "readback", kSource, line);
}

} // namespace

namespace Wii {

// Only the readback function is forgotten; the tables in this file are constants.
void resetBuffers()
{
    gReadback = nullptr;
}

// Returns the first row whose source matches, or null. The pointer points into the constant table
// and stays valid for the life of the process.
const ReadbackFormat* getReadbackFormat(KA_GFX_TEXTURE_FORMAT source)
{
    for (const ReadbackFormat& row : kReadbackFormats) {
        if (row.source == source) return &row;
    }
    return nullptr;
}

// Equal formats always match, even formats that formatBits doesn't know; otherwise both must be
// listed with the same bits. For example, 4 and 5 match (16 bits each), 6 and 4 do not (32 against
// 16), and an unlisted format never matches a different one.
bool copyFormatBitsMatch(int a, int b)
{
    if (a == b) return true;
    const int bitsA = formatBits(a);
    const int bitsB = formatBits(b);
    return bitsA >= 0 && bitsB >= 0 && bitsA == bitsB;
}

// Reorders tiles, stored one after another row by row, into linear rows of width pixels; both
// buffers hold width * height * bitsPerPixel / 8 bytes. For 16 bits with 4 x 4 tiles and width 8,
// a tile is 32 bytes, and pixel (r 1, c 2) of tile (tx 1, ty 0) lands at pixel (0 * 4 + 1) * 8 + 4
// + 2 = 14, which is byte 28.
bool untile(const unsigned char* tiles, unsigned char* pixels, int width, int height, int bitsPerPixel, int tileWidth,
            int tileHeight)
{
    // The mask test checks for a multiple of tileWidth when tileWidth is a power of two: width 10
    // with tileWidth 4 gives 10 & 3 = 2 and is refused. copyRenderDestinationToMemory_WII rounds
    // both sizes up to whole tiles before calling.
    if ((width & (tileWidth - 1)) != 0) {
        kaReportInternalError(kSource, __LINE__, "(width & (tileWidth-1)) == 0");
        return false;
    }
    if ((height & (tileHeight - 1)) != 0) {
        kaReportInternalError(kSource, __LINE__, "(height & (tileHeight-1)) == 0");
        return false;
    }
    // Only whole-byte pixel sizes are handled; 4-bit formats are refused here.
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) {
        kaReportError("Readback of %d bits per pixel cannot be untiled", bitsPerPixel);
        return false;
    }
    const int bytes = bitsPerPixel / 8;
    const int tileBytes = tileWidth * tileHeight * bytes;
    const int tilesPerRow = width / tileWidth;
    for (int ty = 0; ty < height / tileHeight; ++ty) {
        for (int tx = 0; tx < tilesPerRow; ++tx) {
            // Tiles are stored back to back, so tile (tx, ty) starts at tileBytes times its
            // row-major tile number.
            const unsigned char* tile = tiles + static_cast<size_t>(ty * tilesPerRow + tx) * tileBytes;
            for (int r = 0; r < tileHeight; ++r) {
                for (int c = 0; c < tileWidth; ++c) {
                    const int index = r * tileWidth + c;
                    unsigned char* to =
                        pixels + (static_cast<size_t>(ty * tileHeight + r) * width + tx * tileWidth + c) * bytes;
                    // With 4 x 4 tiles a 32-bit tile is 64 bytes: index * 2 covers bytes 0 to 31
                    // of the first half, and 32 plus that offset covers the second half. The
                    // joined value is stored in host byte order.
                    if (bitsPerPixel == 32) {
                        // Two 32-byte halves: the upper 16 bits from the first, the lower from the second.
                        uint16_t high;
                        uint16_t low;
                        std::memcpy(&high, tile + index * 2, 2);
                        std::memcpy(&low, tile + 32 + index * 2, 2);
                        const uint32_t value = (static_cast<uint32_t>(high) << 16) | low;
                        std::memcpy(to, &value, 4);
                    } else {
                        // 8 and 16 bits copy straight across: the pixel's index in the tile times
                        // its byte size.
                        std::memcpy(to, tile + index * bytes, bytes);
                    }
                }
            }
        }
    }
    return true;
}

} // namespace Wii

void kaWiiVisualContext::setReadbackFunction(ReadbackFunction function)
{
    // Replaces the function for every context at once, since the pointer is file-wide; passing
    // null stops the readback.
    gReadback = function;
}

// ---------------------------------------------------------------------------
// The destination table

void kaWiiVisualContext::initRenderDestinations()
{
    // The registry value KA_GFX_VC_RD_ARRAY_SIZE, when it is set, replaces the default capacity;
    // the list is given the same name.
    int capacity = KA_GFX_VC_RD_ARRAY_DEFAULT_SIZE;
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_RD_ARRAY_SIZE", capacity, capacity);
    // Allocated from the context's list memory pool; uninitRenderDestinations deletes it.
    _pBufList = new (getListMemoryPool(), 16, "Gfx", "render destinations", kSource, __LINE__, 0)
        ArrayList<Wii::RenderDestination>(capacity, "KA_GFX_VC_RD_ARRAY_SIZE");
    // -1 means there is no current destination. setRenderDestination treats it as coming from a
    // texture destination and does not report it as invalid.
    _currentBuf = -1;
}

void kaWiiVisualContext::uninitRenderDestinations()
{
    if (_pBufList) {
        // Walks the handles from the highest down, freeing each one that is still allocated and
        // reporting it as outstanding, before the list itself is deleted.
        for (int handle = _pBufList->getNum() - 1; handle >= 0; --handle) {
            if (!_pBufList->isIndexAllocated(handle)) continue;
            _pBufList->freeElement(handle);
            kaReportInfo("Outstanding render destination allocation at handle=%d. (G003)", handle);
        }
        delete _pBufList;
    }
    // Both fields are reset even when no list existed, so a second call does nothing more.
    _pBufList = nullptr;
    _currentBuf = -1;
}

Wii::RenderDestination* kaWiiVisualContext::getRenderDestinationRecord(int handle) const
{
    // Having no list, or a handle that is free or out of range as isIndexAllocated judges it, is
    // reported and gives null; every per-handle getter below goes through this lookup.
    if (!_pBufList || !_pBufList->isIndexAllocated(handle)) {
        reportInvalidHandle(handle);
        return nullptr;
    }
    return _pBufList->getElement(handle);
}

int kaWiiVisualContext::createRenderDestination(kaRenderDestinationFormat* format)
{
    if (!format) {
        kaReportError("createRenderDestination was given no format");
        return -1;
    }
    // With no list the handle is -1; otherwise the list's own free-element search picks it.
    const int handle = _pBufList ? _pBufList->getFreeElement(4) : -1;
    // The new handle becomes current at once, without setRenderDestination's viewport step, and a
    // failed create leaves -1 as the current destination.
    _currentBuf = handle;
    if (handle < 0) return -1;
    Wii::RenderDestination* record = _pBufList->getElement(handle);
    // The format's values are copied into the record; the format pointer itself is not kept.
    record->_type = format->_iType;
    record->_width = format->_iWidth;
    record->_height = format->_iHeight;
    record->_colorBits = format->_iColorBits;
    record->_alphaBits = format->_iAlphaBits;
    record->_depthBits = format->_iDepthBits;
    record->_stencilBits = format->_iStencilBits;
    record->_pixelAspectRatio = format->_fPixelAspectRatio;
    return handle;
}

void kaWiiVisualContext::setRenderDestination(int handle, int*)
{
    // The int pointer argument is ignored.
    setRenderDestination(handle);
}

void kaWiiVisualContext::setRenderDestination(int handle)
{
    Wii::RenderDestination* next = getRenderDestinationRecord(handle);
    // The current handle may have been freed since it was set. That case is reported, but -1 (no
    // destination yet) is not.
    const bool haveCurrent = _pBufList && _pBufList->isIndexAllocated(_currentBuf);
    if (!haveCurrent && _currentBuf != -1) reportInvalidHandle(_currentBuf);
    // An invalid next handle leaves the current one unchanged, and setting the handle that is
    // already current does nothing, so the viewport is not reapplied.
    if (!next || handle == _currentBuf) return;
    // Coming back from a texture destination (or from none) to a visible one: the stored viewport again.
    const bool wasTexture =
        !haveCurrent || _pBufList->getElement(_currentBuf)->_type == KA_GFX_RENDERDESTINATION_TEXTURE;
    _currentBuf = handle;
    // Only a switch from a texture destination, or from none, to a visible one calls setViewport
    // again with the stored values. Texture to texture or visible to visible skips it; after init
    // (-1), the first visible destination set reapplies the viewport.
    if (next->_type != KA_GFX_RENDERDESTINATION_TEXTURE && wasTexture) {
        setViewport(_iViewportX, _iViewportY, _iViewportW, _iViewportH, _viewportNear, _viewportFar);
    }
}

int kaWiiVisualContext::getCurrentRenderDestination() const
{
    return _currentBuf;
}

KA_GFX_RENDERDESTINATION_TYPE kaWiiVisualContext::getRenderDestinationType(int handle)
{
    const Wii::RenderDestination* record = getRenderDestinationRecord(handle);
    // An invalid handle is reported and reads as a single-buffered visual destination.
    return record ? static_cast<KA_GFX_RENDERDESTINATION_TYPE>(record->_type)
                  : KA_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL;
}

bool kaWiiVisualContext::setRenderDestinationSize(int, int, int)
{
    return true;
}

void kaWiiVisualContext::getRenderDestinationSize(int handle, int& width, int& height) const
{
    // On an invalid handle, width and height are left untouched, so callers keep whatever the
    // variables held before.
    if (const Wii::RenderDestination* record = getRenderDestinationRecord(handle)) {
        width = record->_width;
        height = record->_height;
    }
}

int kaWiiVisualContext::getColorBitsPerPixel(int handle) const
{
    const Wii::RenderDestination* record = getRenderDestinationRecord(handle);
    // Returns 0 after a report for an invalid handle; the three getters below do the same, and
    // getPixelAspectRatio gives 0.0.
    return record ? record->_colorBits : 0;
}

int kaWiiVisualContext::getAlphaBitsPerPixel(int handle) const
{
    const Wii::RenderDestination* record = getRenderDestinationRecord(handle);
    return record ? record->_alphaBits : 0;
}

int kaWiiVisualContext::getDepthBitsPerPixel(int handle) const
{
    const Wii::RenderDestination* record = getRenderDestinationRecord(handle);
    return record ? record->_depthBits : 0;
}

int kaWiiVisualContext::getStencilBitsPerPixel(int handle) const
{
    const Wii::RenderDestination* record = getRenderDestinationRecord(handle);
    return record ? record->_stencilBits : 0;
}

float kaWiiVisualContext::getPixelAspectRatio(int handle) const
{
    const Wii::RenderDestination* record = getRenderDestinationRecord(handle);
    return record ? record->_pixelAspectRatio : 0.0f;
}

// ---------------------------------------------------------------------------
// Viewport

void kaWiiVisualContext::setViewport(int x, int y, int width, int height, float nearZ, float farZ)
{
    // The values are stored as short, so values outside -32768 to 32767 do not keep their value.
    // These stored values are what setRenderDestination reapplies.
    _iViewportX = static_cast<short>(x);
    _iViewportY = static_cast<short>(y);
    _iViewportW = static_cast<short>(width);
    _iViewportH = static_cast<short>(height);
    _viewportNear = nearZ;
    _viewportFar = farZ;
    // A scissor that follows the viewport must be rebuilt from the new rectangle, so its mode is
    // marked for update; other scissor types are left alone.
    if (_scissorType == KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT) invalidateMode(KA_GFX_MODE_UPDATE_SCISSOR);
}

void kaWiiVisualContext::getViewport(int& x, int& y, int& width, int& height, float& nearZ, float& farZ) const
{
    getViewport(x, y, width, height);
    nearZ = _viewportNear;
    farZ = _viewportFar;
}

void kaWiiVisualContext::getViewport(int& x, int& y, int& width, int& height) const
{
    x = _iViewportX;
    y = _iViewportY;
    width = _iViewportW;
    height = _iViewportH;
}

// ---------------------------------------------------------------------------
// Clears

void kaWiiVisualContext::setClearColor(const kaVec4f& color)
{
    _clearColor = color;
    // Packs x into bits 0-7, y into 8-15, z into 16-23 and w into 24-31. clearRenderDestination
    // compares this packed value, not the vector, when deciding whether a clear can be skipped.
    _clearColorPack = Wii::toByte(color.x) | (static_cast<unsigned int>(Wii::toByte(color.y)) << 8) |
        (static_cast<unsigned int>(Wii::toByte(color.z)) << 16) |
        (static_cast<unsigned int>(Wii::toByte(color.w)) << 24);
}

void kaWiiVisualContext::setClearColor(unsigned int color)
{
    // The integer is kept as given for the comparison in clearRenderDestination, and the vector is
    // unpacked from it with the default colour-space format.
    _clearColor.unpackColor(color, KA_MATH_COLORSPACE_FORMAT_DEFAULT);
    _clearColorPack = color;
}

unsigned int kaWiiVisualContext::getClearColor() const
{
    // Repacked from the vector with the default format, not read from the packed field.
    return _clearColor.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

void kaWiiVisualContext::getClearColor(kaVec4f& color) const
{
    color = _clearColor;
}

void kaWiiVisualContext::setClearDepth(float depth)
{
    _clearDepth = depth;
}

float kaWiiVisualContext::getClearDepth() const
{
    return _clearDepth;
}

void kaWiiVisualContext::setClearStencil(unsigned int value)
{
    _clearStencil = value;
}

unsigned int kaWiiVisualContext::getClearStencil() const
{
    return _clearStencil;
}

void kaWiiVisualContext::clearRenderDestination(unsigned int buffers)
{
    // Only the colour and depth bits choose what is compared and written. Any other bit in buffers
    // still takes part in the _cleared test.
    const bool color = (buffers & KA_GFX_RENDER_BUFFER_BITS_COLOR) != 0;
    const bool depth = (buffers & KA_GFX_RENDER_BUFFER_BITS_DEPTH) != 0;
    // With auto-clear on, a clear of what was cleared with the same values since the last draw is skipped.
    if (_autoClearEnable && (static_cast<unsigned int>(_cleared) & buffers) == buffers &&
        (!color || _clearColorPack == _clearColorPackCurrent) && (!depth || _clearDepth == _clearDepthCurrent)) {
        // With auto-clear on, two colour-and-depth clears in a row with the same colour and depth
        // return here the second time. Changing the clear colour between them lets the second one
        // through, as does asking for a buffer that is not yet in _cleared.
        return;
    }
    // Past the skip test, the clear is counted, its buffers are added to _cleared and the values
    // it used are remembered; the next call's skip test compares against these.
    Wii::countClear();
    _cleared |= static_cast<int>(buffers);
    if (color) _clearColorPackCurrent = _clearColorPack;
    if (depth) _clearDepthCurrent = _clearDepth;
    // The clear draws through the depth unit: compare on with "always", updating depth when asked.
    const uint32_t kAlways = 7;
    dlSetZMode(1, kAlways, depth ? 1u : 0u);
    // The clear overwrote the depth settings of the draw state and uses the blend state, so both
    // modes are marked for update and the next draw writes them again.
    invalidateMode(KA_GFX_MODE_UPDATE_DEPTH);
    invalidateMode(KA_GFX_MODE_UPDATE_BLEND);
}

// ---------------------------------------------------------------------------
// Copy settings

void kaWiiVisualContext::setCopyFilterState_WII(bool on)
{
    if (on != _copyFilterState) _copyFilterState = on;
}

void kaWiiVisualContext::setDisplayCopyGamma_WII(float gamma)
{
    const float supported[] = {1.0f, 1.7f, 2.2f};
    for (float value : supported) {
        // A tolerance of 5e-7 accepts the float nearest each listed value, so 2.2f passes; 2.0f or
        // 1.8f gets a warning and gamma 1.0.
        if (std::fabs(gamma - value) <= 5e-7f) {
            _displayCopyGamma_WII = gamma;
            return;
        }
    }
    kaReportWarning("Bad display copy gamma value (%f), Wii supports only 1.0, 1.7, 2.2.", static_cast<double>(gamma));
    _displayCopyGamma_WII = 1.0f;
}

// ---------------------------------------------------------------------------
// Copies

bool kaWiiVisualContext::copyRenderDestinationToTexture(int destination, int texture, int srcX, int srcY, int width,
                                                        int height, int destX, int destY)
{
    // A copy format of -1 skips the format check against the texture.
    return copyRenderDestinationToTexture_WII(destination, texture, srcX, srcY, width, height, destX, destY, -1);
}

bool kaWiiVisualContext::copyRenderDestinationDepthToTexture(int destination, int texture, int srcX, int srcY,
                                                             int width, int height, int destX, int destY)
{
    return copyRenderDestinationDepthToTexture_WII(destination, texture, srcX, srcY, width, height, destX, destY, -1);
}

bool kaWiiVisualContext::copyRenderDestinationToMemory(int destination, kaImage* image, int x, int y, int width,
                                                       int height)
{
    // -1 lets the destination's readback row choose the copy format.
    return copyRenderDestinationToMemory_WII(destination, image, x, y, width, height, -1);
}

Wii::Texture* kaWiiVisualContext::textureForCopy(int destination, int texture, const char* operation)
{
    // The destination is looked up first, so a bad destination handle is reported even when the
    // texture handle is also bad.
    const Wii::RenderDestination* rd = getRenderDestinationRecord(destination);
    if (texture < 0) {
        kaReportError("%s was given an invalid texture handle (%d)", operation, texture);
        return nullptr;
    }
    Wii::Texture* tex = getTextureRecord(texture);
    if (!tex) kaReportInternalError(kSource, __LINE__, "tex");
    if (!rd) kaReportInternalError(kSource, __LINE__, "rd");
    if (!tex || !rd) return nullptr;
    // A texture with pending flags is brought up to date before the copy writes into it.
    if (tex->_flags != 0) updateBind(tex);
    return tex;
}

bool kaWiiVisualContext::finishTextureCopy(Wii::Texture* tex, int destX, int destY)
{
    // Copies land only at the texture's origin; any offset is refused before the texture is marked
    // changed.
    if (destX != 0) {
        kaReportError("copyRenderDestinationToTexture destX (%d) must be 0", destX);
        return false;
    }
    if (destY != 0) {
        kaReportError("copyRenderDestinationToTexture destY (%d) must be 0", destY);
        return false;
    }
    if (!tex->_pInternalData) {
        kaReportInternalError(kSource, __LINE__, "tex->_pInternalData");
        return false;
    }
    // The texture's memory now holds what the platform copied into it.
    tex->_flags |= Wii::TEXTURE_BUFFER_CHANGED;
    return true;
}

// srcX and srcY are unnamed, so the source offset plays no part in the checks.
bool kaWiiVisualContext::copyRenderDestinationToTexture_WII(int destination, int texture, int, int, int width,
                                                            int height, int destX, int destY, int copyFormat)
{
    Wii::Texture* tex = textureForCopy(destination, texture, "copyRenderDestinationToTexture");
    if (!tex) return false;
    // The copy is the texture's size, or twice it in both directions (a half-size copy).
    const bool half = width / 2 == tex->_width && height / 2 == tex->_height;
    // With a 320 x 240 texture, 640 x 480 is a half-size copy and 300 x 200 fits, but 400 x 240 is
    // refused. Integer halving also lets 641 x 481 count as half-size.
    if (!half && !(width <= tex->_width && height <= tex->_height)) {
        kaReportError("copyRenderDestinationToTexture texture size (%d, %d) must be the same or greater size than the "
                      "source size (%d, %d) or scaled by (.5, .5).",
                      tex->_width, tex->_height, width, height);
        return false;
    }
    // The copy format is compared with the texture's hardware format by bits per pixel, so two
    // different formats with equal bits pass.
    if (copyFormat != -1 && !Wii::copyFormatBitsMatch(copyFormat, static_cast<int>(tex->_hwFormat))) {
        kaReportError("invalid texture bpp and copy bpp.");
        return false;
    }
    return finishTextureCopy(tex, destX, destY);
}

bool kaWiiVisualContext::copyRenderDestinationDepthToTexture_WII(int destination, int texture, int, int, int, int,
                                                                 int destX, int destY, int copyFormat)
{
    Wii::Texture* tex = textureForCopy(destination, texture, "copyRenderDestinationDepthToTexture");
    if (!tex) return false;
    // The row is found from the texture's own format, and the copy format is checked against that
    // row's depth copy format; a texture format missing from the table cannot take a depth copy.
    const Wii::ReadbackFormat* row = Wii::getReadbackFormat(tex->_format);
    if (!row) {
        kaReportError("Given image format (%d) not supported for readback of depth.", static_cast<int>(tex->_format));
        return false;
    }
    if (copyFormat != -1 && !Wii::copyFormatBitsMatch(copyFormat, row->depthCopyFormat)) {
        kaReportError("invalid texture bpp and copy bpp.");
        return false;
    }
    return finishTextureCopy(tex, destX, destY);
}

bool kaWiiVisualContext::copyRenderDestinationDepthToMemory_WII(int destination, kaImage* image, int, int, int width,
                                                                int height, int destX, int destY, int copyFormat)
{
    const Wii::RenderDestination* rd = getRenderDestinationRecord(destination);
    if (!rd) kaReportInternalError(kSource, __LINE__, "rd");
    if (!image) kaReportInternalError(kSource, __LINE__, "dest");
    if (!rd || !image) return false;
    KA_GFX_TEXTURE_FORMAT format = image->getPixelFormat();
    // An image with no format yet is read as 16-bit depth.
    if (format == KA_GFX_TEXTURE_FORMAT_INVALID) format = KA_GFX_TEXTURE_FORMAT_Z_16;
    const Wii::ReadbackFormat* row = Wii::getReadbackFormat(format);
    if (!row) {
        kaReportError("Given image format (%d) not supported for readback of depth.", static_cast<int>(format));
        return false;
    }
    if (copyFormat != -1 && !Wii::copyFormatBitsMatch(copyFormat, row->depthCopyFormat)) {
        kaReportError("invalid texture bpp and copy bpp.");
        return false;
    }
    if (destX != 0) {
        kaReportError("copyRenderDestinationDepthToMemory_WII destX (%d) must be 0", destX);
        return false;
    }
    if (destY != 0) {
        kaReportError("copyRenderDestinationDepthToMemory_WII destY (%d) must be 0", destY);
        return false;
    }
    // Width and height are cut down to the image's size with a warning rather than refused.
    if (width > image->getWidth()) {
        kaReportWarning("limiting copy width to image's width (%d)", image->getWidth());
        width = image->getWidth();
    }
    if (height > image->getHeight()) {
        kaReportWarning("limiting copy height to image's height (%d)", image->getHeight());
        height = image->getHeight();
    }
    // Image memory is allocated when the image has none or its size is zero. Misalignment is only
    // reported, but having no data at all fails the copy.
    if (!image->getData() || image->getImageSize() == 0) image->allocateImageMemory();
    if (image->getData() && (reinterpret_cast<uintptr_t>(image->getData()) & 31u) != 0)
        kaReportError("image data must be 32 byte aligned");
    if (!image->getData()) {
        kaReportError("Memory allocation for dest image failed.");
        return false;
    }
    return true;
}

bool kaWiiVisualContext::copyRenderDestinationToMemory_WII(int destination, kaImage* image, int x, int y, int width,
                                                           int height, int copyFormat)
{
    const Wii::RenderDestination* rd = getRenderDestinationRecord(destination);
    // A bad destination was already reported by the lookup; a null image gets its own report.
    if (!image) kaReportError("Invalid destination image");
    if (!rd || !image) return false;
    // Zero or negative sizes are refused before anything is allocated.
    if (width < 1 || height < 1) {
        kaReportError("Readback of %d x %d pixels refused: the region is empty", width, height);
        return false;
    }

    KA_GFX_TEXTURE_FORMAT source;
    // The read format follows the destination's bits: no colour bits gives A_8, 24 gives
    // RGBA_8888_32, and any other colour depth gives RGB_565_16 without alpha bits or RGBA_5553_16
    // with them.
    if (rd->_colorBits == 0) {
        source = KA_GFX_TEXTURE_FORMAT_A_8;
    } else if (rd->_colorBits == 24) {
        source = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    } else {
        source = rd->_alphaBits == 0 ? KA_GFX_TEXTURE_FORMAT_RGB_565_16 : KA_GFX_TEXTURE_FORMAT_RGBA_5553_16;
    }
    const Wii::ReadbackFormat* row = Wii::getReadbackFormat(source);
    if (!row) {
        kaReportError("Given image format (%d) not supported for readback.", static_cast<int>(source));
        return false;
    }

    // Width and height are rounded up to whole tiles, in 64 bits so the product below can't
    // overflow int. With 4 x 4 tiles a 100 x 50 region becomes 100 x 52, and at 32 bits per pixel
    // the buffer is 100 * 52 * 32 / 8 = 20800 bytes.
    const long long alignedWidth =
        (static_cast<long long>(width) + row->tileWidth - 1) / row->tileWidth * row->tileWidth;
    const long long alignedHeight =
        (static_cast<long long>(height) + row->tileHeight - 1) / row->tileHeight * row->tileHeight;
    const long long bufferSize = alignedWidth * alignedHeight * row->bitsPerPixel / 8;
    // A buffer larger than the int range is refused; after this check, size fits in an unsigned
    // int.
    if (bufferSize > 0x7FFFFFFFLL) {
        kaReportError("Out of memory requesting (%d) bytes", 0x7FFFFFFF);
        return false;
    }
    const unsigned int size = static_cast<unsigned int>(bufferSize);
    unsigned char* readback = static_cast<unsigned char*>(allocateTemporary(this, size, __LINE__));
    if (!readback) {
        kaReportError("Out of memory requesting (%d) bytes", static_cast<int>(size));
        return false;
    }

    // -1 takes the row's own copy format. Any other format must match it in bits per pixel, and
    // the readback buffer is freed before the copy is refused.
    if (copyFormat == -1) {
        copyFormat = row->copyFormat;
    } else if (!Wii::copyFormatBitsMatch(copyFormat, row->copyFormat)) {
        kaReportError("invalid texture bpp and copy bpp.");
        freeBlock(readback, __LINE__);
        return false;
    }
    // The buffer is zeroed first, so without a readback function, or with one that writes less,
    // the bytes it doesn't write come out as zero.
    std::memset(readback, 0, size);
    // The function gets the unrounded region but the rounded buffer and its size.
    if (gReadback) gReadback(this, destination, x, y, width, height, copyFormat, readback, size);

    const int w = static_cast<int>(alignedWidth);
    const int h = static_cast<int>(alignedHeight);
    bool done = false;
    // When the row reads back in the source format, the tiles go straight into the image;
    // otherwise they are untiled into a temporary buffer and converted.
    if (row->readback == source) {
        // If the image differs or has no data, it is reshaped to the rounded size and read format,
        // so a 100 x 50 request leaves a 100 x 52 image in this branch.
        if (!image->getData() || image->getWidth() != w || image->getHeight() != h ||
            image->getPixelFormat() != row->readback) {
            image->setPixelFormat(row->readback);
            image->setWidth(w);
            image->setHeight(h);
            image->allocateImageMemory();
            if (!image->getData()) kaReportInternalError(kSource, __LINE__, "failed to allocate image memory");
        }
        // Untiling needs at least size bytes in the image; a smaller image leaves done false, and
        // the readback is freed unused.
        if (image->getData() && image->getImageSize() >= static_cast<int>(size)) {
            done = Wii::untile(readback, image->getData(), w, h, row->bitsPerPixel, row->tileWidth, row->tileHeight);
            // The component order is set to the GameCube order and then swapped.
            image->setComponentOrder(KA_GFX_IMAGE_ORDER_GAMECUBE);
            image->swapComponentOrder();
        }
        freeBlock(readback, __LINE__);
    } else {
        // A second block, the same size as the readback, holds the untiled pixels; the readback is
        // freed as soon as untiling ends.
        unsigned char* linear = static_cast<unsigned char*>(allocateTemporary(this, size, __LINE__));
        if (!linear) {
            freeBlock(readback, __LINE__);
            kaReportError("Out of memory requesting (%d) bytes", static_cast<int>(size));
            return false;
        }
        const bool untiled = Wii::untile(readback, linear, w, h, row->bitsPerPixel, row->tileWidth, row->tileHeight);
        freeBlock(readback, __LINE__);
        if (untiled) {
            // The staging image holds the linear pixels in the read format and is released by the
            // smart pointer at the end of the block; convert writes into the caller's image in the
            // source format.
            kaSmartPointer<kaImage> staging(
                kaImage::instantiateRefTracked(16, "Gfx", "readback", kSource, __LINE__, 0));
            if (staging) {
                staging->load(linear, row->readback, w, h);
                done = image->convert(source, staging);
                image->swapComponentOrder();
            }
        }
        // Freed on every path once it was allocated, whether untiling or conversion worked or not.
        freeBlock(linear, __LINE__);
    }
    // True only when untiling succeeded, and in the conversion branch only when the conversion did
    // too.
    return done;
}

} // namespace Gfx
} // namespace Vesk
