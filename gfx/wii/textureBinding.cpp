// kaWiiVisualContext: texture stages and the draw-time loading of textures: stage enables, indirect
// textures, TLUT slots with their clock, texture maps from the "gx Textures" pool, and the library's
// texture emitter.
#include "wii/textureBinding.h"

#include "common/ArrayList.h"
#include "wii/HardwareSlotPool.h"
#include "wii/kaWiiDisplayListPackets.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiRegisterLayout.h"
#include "wii/kaWiiVertexAttrFormat.h"
#include "wii/kaWiiVisualContext.h"
#include "wii/texture.h"

#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source name passed to kaReportInternalError with each internal report from this file.
const char* const kSource = "wii/textureBinding";

using namespace WiiRegister;

// The register of a texture map (maps 4-7 lie 0x20 above the first four).
uint32_t mapRegister(uint32_t base, uint32_t map)
{
    // Maps 0-3 take consecutive registers from base; maps 4-7 restart at base plus
    // BP_TX_HIGH_MAPS. For example, map 5 lands on base + BP_TX_HIGH_MAPS + 1.
    return map < 4 ? base + map : base + BP_TX_HIGH_MAPS + (map - 4);
}

// The library's TLUT load. It copies the record's 12 opaque bytes into a TlutObj with memcpy,
// because the record's byte array has no alignment or type of its own. It then writes the table
// address and the slot's placement.
void loadTlutObject(const unsigned char* tlutObj, uint32_t tlutName)
{
    Wii::TlutObj tlut;
    std::memcpy(&tlut, tlutObj, sizeof tlut);
    dlWriteBPReg(BP_LOADTLUT0, tlut.address);
    // The slot's TMEM address is TMEM_TLUT_BASE plus name times TMEM_TLUT_STRIDE, shifted right by
    // 9. The entry count goes in as a number of 16-entry blocks from bit 10, so 256 entries give
    // 16 << 10 and a count below 16 gives 0.
    dlWriteBPReg(BP_LOADTLUT1, ((TMEM_TLUT_BASE + tlutName * TMEM_TLUT_STRIDE) >> 9) | ((tlut.entries / 16) << 10));
}

// The library's texture-map load. MODE0, MODE1, IMAGE0 and IMAGE3 come from the record's object.
// IMAGE1 and IMAGE2, the even and odd TMEM regions with their 32K cache sizes, are derived from
// the map number alone.
void loadTextureObject(const unsigned char* texObj, uint32_t map)
{
    Wii::TexObj object;
    std::memcpy(&object, texObj, sizeof object);
    const uint32_t cache = (TX_CACHE_32K << 15) | (TX_CACHE_32K << 18);
    dlWriteBPReg(mapRegister(BP_TX_MODE0, map), object.mode0);
    dlWriteBPReg(mapRegister(BP_TX_MODE1, map), object.mode1);
    dlWriteBPReg(mapRegister(BP_TX_IMAGE0, map), object.image0);
    dlWriteBPReg(mapRegister(BP_TX_IMAGE1, map), ((map * TMEM_EVEN_MAP_STRIDE) >> 5) | cache);
    dlWriteBPReg(mapRegister(BP_TX_IMAGE2, map), ((TMEM_ODD_BASE + map * TMEM_EVEN_MAP_STRIDE) >> 5) | cache);
    dlWriteBPReg(mapRegister(BP_TX_IMAGE3, map), object.image3);
    // TX_TLUT is written only for a paletted object; fillTextureObject sets paletted and tlut
    // together.
    if (object.paletted) dlWriteBPReg(mapRegister(BP_TX_TLUT, map), object.tlut);
}

// kDefaultInterface is the fixed library table; gInterface is the one updateTextures hands to the
// draw-time pass.
const GXTexInterface kDefaultInterface = {&loadTlutObject, &loadTextureObject};
GXTexInterface gInterface = kDefaultInterface;

// The address field of a texture or lookup table: its 32-bit list address >> 5 (low 24 bits).
uint32_t addressField(const void* data)
{
    // A block at list address 0x123460 gives 0x91A3. The five low bits are dropped, so the data
    // must be 32-byte aligned, as allocateTextureMemory, the TLUT allocation and BuiltInTluts
    // provide.
    return (dlBufferAddress(data) >> 5) & 0xFFFFFF;
}

// Hardware minification codes by engine filter.
const uint32_t kMinFilter[7] = {0, 4, 1, 2, 5, 6, 6};

// True for the four filters whose magnification is linear. Any other filter leaves bit 4 of MODE0
// clear.
bool linearMagnification(KA_GFX_TEXTURE_FILTER filter)
{
    return filter == KA_GFX_TEXTURE_FILTER_LINEAR || filter == KA_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST ||
        filter == KA_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR || filter == KA_GFX_TEXTURE_FILTER_ANISOTROPIC;
}

// The lookup table a palette texture reads: its own, or a built-in one.
const void* tlutData(const Wii::Texture& texture, uint32_t& format, uint32_t& entries)
{
    // A format missing from the table is treated like one that reads the texture's own palette.
    const Wii::TextureFormatRow* row = Wii::findTextureFormatRow(texture._format);
    const int table = row ? row->builtInTlut : -1;
    if (table >= 0) {
        // The built-in table index doubles as the TLUT format code: 0 IA8, 1 RGB565, 2 RGB5A3.
        format = static_cast<uint32_t>(table);
        entries = 256;
        return Wii::getBuiltInTlut(table);
    }
    format = 2; // RGB5A3, the form updateBind gives a palette
    // _tlutEntries stays 0, and _pTlutData null, until updateTlut has built the texture's table.
    entries = texture._tlutEntries;
    return texture._pTlutData;
}

void fillTlutObject(Wii::Texture& texture)
{
    Wii::TlutObj tlut = {};
    const void* data = tlutData(texture, tlut.format, tlut.entries);
    // With no table data the address field is 0.
    tlut.address = data ? addressField(data) : 0;
    std::memcpy(texture._tlutObj, &tlut, sizeof tlut);
}

void fillTextureObject(Wii::Texture& texture)
{
    Wii::TexObj object = {};
    // Once the source image has been dropped after upload, the record's own width and height stand
    // in for it.
    const int width = texture._pImage ? texture._pImage->getWidth() : texture._width;
    const int height = texture._pImage ? texture._pImage->getHeight() : texture._height;
    // A minification filter beyond the seven-entry table falls back to code 0.
    const uint32_t minFilter = static_cast<uint32_t>(texture._minFilter) < 7 ? kMinFilter[texture._minFilter] : 0;
    // Bit 0 of MODE0 holds wrapS, bit 2 wrapT, bit 4 linear magnification, and bits 5 and up the
    // minification code. Only the low bit of each wrap value is used.
    object.mode0 = (static_cast<uint32_t>(texture._wrapS) & 1) | ((static_cast<uint32_t>(texture._wrapT) & 1) << 2) |
        (linearMagnification(texture._magFilter) ? 1u << 4 : 0) | (minFilter << 5);
    // For example, three mip slots give 48 << 8, which is 0x3000.
    object.mode1 = (texture._mipCount * 16) << 8;
    // Width and height are stored minus one in 10-bit fields, so sizes run from 1 to 1024. For
    // example, 256x128 gives 255 | 127 << 10, with the hardware format in bits 20-23.
    object.image0 = ((static_cast<uint32_t>(width - 1) & 0x3FF)) | ((static_cast<uint32_t>(height - 1) & 0x3FF) << 10) |
        ((texture._hwFormat & 0xF) << 20);
    object.image3 = texture._pInternalData ? addressField(texture._pInternalData) : 0;
    // This reads _tlutName, so the TLUT slot must already be chosen. That is why step 4 of
    // updateTexturesInternal runs after steps 2 and 3.
    if (texture._isPaletted) {
        uint32_t format = 0;
        uint32_t entries = 0;
        tlutData(texture, format, entries);
        object.paletted = 1;
        object.tlut = ((TMEM_TLUT_BASE + texture._tlutName * TMEM_TLUT_STRIDE) >> 9) | (format << 10);
    }
    std::memcpy(texture._texObj, &object, sizeof object);
}

// Palette textures are checked here when their TLUT slot is loaded. updateBind checks the others
// at a level-0 upload.
void checkPowerOfTwo(const Wii::Texture& texture)
{
    if (!Wii::isPowerOfTwo(texture._width) && texture._wrapS != KA_GFX_TEXTURE_WRAP_CLAMP)
        kaReportError("Texture width is non power of 2, WrapS must be use CLAMP on Wii.");
    if (!Wii::isPowerOfTwo(texture._height) && texture._wrapT != KA_GFX_TEXTURE_WRAP_CLAMP)
        kaReportError("Texture height is non power of 2, WrapT must be use CLAMP on Wii.");
}

} // namespace

// Answers the fixed library table, not the one currently installed.
const GXTexInterface& GXTexInterface::getDefault()
{
    return kDefaultInterface;
}

// Each call starts again from the library table, so an earlier custom table is replaced rather
// than merged. A null emitter restores the library's table.
void kaWiiVisualContext::setTextureInterface(const GXTexInterface* emitter)
{
    gInterface = kDefaultInterface;
    if (!emitter) return;
    if (emitter->loadTlutObject) gInterface.loadTlutObject = emitter->loadTlutObject;
    if (emitter->loadTextureObject) gInterface.loadTextureObject = emitter->loadTextureObject;
}

namespace Wii {

// Puts the library table back; resetTextures calls this.
void resetTextureBinding()
{
    gInterface = kDefaultInterface;
}

} // namespace Wii

// ---------------------------------------------------------------------------
// Stages

void kaWiiVisualContext::setTextureStageState(int stage, bool enable)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("stage out of range [0..%d]", MAX_NUM_TEXTURE_STAGES - 1);
        return;
    }
    // Setting the value a stage already has changes nothing and invalidates nothing.
    if (_texEnable[stage] == enable) return;
    _texEnable[stage] = enable;
    // A changed enable can move the end of the leading run of stages, so both the texture and TEV
    // passes must run again.
    invalidateMode(KA_GFX_MODE_UPDATE_TEX);
    invalidateMode(KA_GFX_MODE_UPDATE_TEV);
}

bool kaWiiVisualContext::getTextureStageState(int stage) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("stage out of range [0..%d]", MAX_NUM_TEXTURE_STAGES - 1);
        return false;
    }
    return _texEnable[stage];
}

void kaWiiVisualContext::setIndirectTexture(int handle, int stage)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("Given stage (%d) is out of range 0 .. %d", stage, MAX_NUM_TEXTURE_STAGES - 1);
        return;
    }
    // Handle -1 clears the stage's indirect texture without looking up any record.
    if (handle == -1) {
        _indirectTexStageTexture[stage] = -1;
        invalidateMode(KA_GFX_MODE_UPDATE_TEX);
        invalidateMode(KA_GFX_MODE_UPDATE_TEV);
        return;
    }
    // A handle that names no texture is refused: the draw-time pass reads the record it binds.
    Wii::Texture* texture = getTextureRecord(handle);
    if (!texture) return;
    _indirectTexStageTexture[stage] = handle;
    // Reported, but the stage keeps the handle.
    if (!texture->_pImage) kaReportInternalError(kSource, __LINE__, "pTex->_pImage");
    // The statistic counter may be absent; a bind is counted only when it exists.
    if (long long* binds = getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_COUNT)) ++*binds;
    // Pending changes are uploaded at once rather than waiting for the draw-time pass.
    if (texture->_flags != 0) updateBind(texture);
    invalidateMode(KA_GFX_MODE_UPDATE_TEX);
    invalidateMode(KA_GFX_MODE_UPDATE_TEV);
}

// ---------------------------------------------------------------------------
// The draw-time pass

void kaWiiVisualContext::updateTextures()
{
    // Points at the context's own enable and handle arrays. updateTexturesInternal accepts any
    // arrays of 16 entries.
    const UpdateTexturesParams params = {_texEnable, _currentTex};
    updateTexturesInternal(&gInterface, &params);
    // Only the TEX bit of _needsValidate is cleared; the TEV bit stays for its own pass.
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_TEX);
}

void kaWiiVisualContext::updateTexturesInternal(const GXTexInterface* emitter, const UpdateTexturesParams* params)
{
    // Any null input skips the whole pass, leaving _maxTexStages unchanged.
    if (!emitter || !params || !params->texEnable || !params->textures) return;
    // A stage's handle that names no texture takes no part (reported once by the record lookup).
    auto record = [this](int handle) -> Wii::Texture* {
        // Unlike getTextureRecord, this lookup reports nothing, so each later step can use it
        // freely.
        return handle != -1 && _pTexList && _pTexList->isIndexAllocated(handle) ? _pTexList->getElement(handle)
                                                                                : nullptr;
    };

    // 1. The leading enabled stages, brought up to date.
    int stages = 0;
    // With enables 1, 1, 0, 1 the loop ends at stage 2, so stages becomes 2 and stage 3 is never
    // loaded.
    for (; stages < MAX_NUM_TEXTURE_STAGES && params->texEnable[stages]; ++stages) {
        const int handle = params->textures[stages];
        if (handle != -1) {
            Wii::Texture* texture = record(handle);
            if (!texture) {
                // Called only so that an unknown handle is reported once per pass.
                getTextureRecord(handle); // the report
            } else if (texture->_flags != 0) {
                updateBind(texture);
            }
        } else if (_currentTextureLogicalId[stages] != -1) {
            // A stage with no handle but a logical id set cannot be served by this path and is
            // reported.
            kaReportInternalError(kSource, __LINE__, "updateTexturesInternal() new texture manager is not supported.");
        }
    }
    // Steps 2 to 5 all use this count.
    _maxTexStages = stages;

    // 2. TLUT slots: textures whose clock is current keep theirs; the others take free slots.
    uint32_t inUse = 0;
    // validStages holds one bit per stage whose palette is loaded. inUse holds one bit per slot
    // this frame needs.
    uint32_t validStages = 0;
    unsigned int next = 0;
    bool overflow = false;
    // Takes the first free slot at or after next, marks it in both masks and stamps the current
    // clock. It then fills the TLUT object and emits its load. It answers false when all 20 slots
    // are taken.
    auto takeSlot = [&](Wii::Texture* texture) -> bool {
        unsigned int n = next;
        while (n < Wii::MAX_TLUT_NAMES && (_tlutAllocated & (1u << n))) ++n;
        if (n >= Wii::MAX_TLUT_NAMES) return false;
        _tlutAllocated |= 1u << n;
        inUse |= 1u << n;
        texture->_tlutName = static_cast<uint8_t>(n);
        texture->_tlutClock = _currentTlutClock;
        checkPowerOfTwo(*texture);
        fillTlutObject(*texture);
        if (emitter->loadTlutObject) emitter->loadTlutObject(texture->_tlutObj, n);
        return true;
    };
    for (int i = 0; i < _maxTexStages; ++i) {
        Wii::Texture* texture = record(params->textures[i]);
        if (!texture || !texture->_isPaletted) continue;
        // A dirty palette forces a reload by zeroing the clock. The clock's advance reports
        // reaching 0, so a zeroed clock never matches.
        if (texture->_pClut && texture->_pClut->getClutDirty()) texture->_tlutClock = 0;
        // A current clock keeps the slot and skips the load. A texture bound on two stages is
        // loaded on the first and found current on the second.
        if (texture->_tlutClock == _currentTlutClock) {
            inUse |= 1u << texture->_tlutName;
            validStages |= 1u << i;
        } else if (takeSlot(texture)) {
            // It is marked valid so that, if the clock advances below, it is re-stamped instead of
            // being loaded again.
            validStages |= 1u << i; // loaded this frame: keeps its slot if the clock advances
        } else {
            overflow = true;
        }
    }
    // 3. Out of slots: a new clock frees every slot this frame does not use.
    if (overflow) {
        // The new clock makes every stamp from earlier frames stale.
        ++_currentTlutClock;
        if (_currentTlutClock == 0) kaReportInternalError(kSource, __LINE__, "_currentTlutClock != 0");
        // Only the slots this frame already uses stay allocated; every other slot becomes free.
        _tlutAllocated = inUse;
        next = 0;
        for (int i = 0; i < _maxTexStages; ++i) {
            Wii::Texture* texture = record(params->textures[i]);
            if (!texture || !texture->_isPaletted) continue;
            if (validStages & (1u << i)) {
                // Textures already loaded this frame move to the new clock, so they keep their
                // slot on the next frame.
                texture->_tlutClock = _currentTlutClock;
            } else if (texture->_tlutClock != _currentTlutClock && !takeSlot(texture)) {
                // More palette textures in one frame than slots: this one keeps no lookup table.
                kaReportInternalError(kSource, __LINE__, "tlutName < MAX_TLUT_NAMES");
            }
        }
    }

    // 4. Texture maps.
    Wii::texturePool.reset();
    for (int i = 0; i < _maxTexStages; ++i) {
        Wii::Texture* texture = record(params->textures[i]);
        if (!texture) continue;
        // Regular stages use pool keys 0-15 and indirect stages 16 + i, so the two kinds never
        // share a key.
        const signed char slot = Wii::texturePool.allocateHardwareSlot(static_cast<unsigned int>(i));
        if (slot < 0) continue; // reported by the pool; the stage gets no map
        // A texture bound on several stages takes each stage's map in turn; it is filled and
        // emitted before the next stage overwrites it.
        texture->_texMapId = Wii::texturePool.getHardwareId(slot);
        fillTextureObject(*texture);
        if (emitter->loadTextureObject) emitter->loadTextureObject(texture->_texObj, texture->_texMapId);
    }

    // 5. Indirect textures.
    _maxIndirectTexStages = 0;
    for (int i = 0; i < _maxTexStages; ++i) {
        if (!_indirectTexStageEnable[i]) {
            _texStageIndirectStage[i] = -1;
            continue;
        }
        if (_maxIndirectTexStages >= NUM_INDIRECT_TEXTURE_STAGES) {
            kaReportError("too many indirect tev stages are enabled, max is %d", NUM_INDIRECT_TEXTURE_STAGES);
            _texStageIndirectStage[i] = -1;
            continue;
        }
        _texStageIndirectStage[i] = _maxIndirectTexStages++;
        Wii::Texture* texture = record(_indirectTexStageTexture[i]);
        // A stage without an indirect texture still uses up its indirect index.
        if (!texture) continue;
        const signed char slot = Wii::texturePool.allocateHardwareSlot(static_cast<unsigned int>(16 + i));
        if (slot < 0) continue;
        texture->_texMapId = Wii::texturePool.getHardwareId(slot);
        fillTextureObject(*texture);
        if (emitter->loadTextureObject) emitter->loadTextureObject(texture->_texObj, texture->_texMapId);
    }
}

} // namespace Gfx
} // namespace Vesk
