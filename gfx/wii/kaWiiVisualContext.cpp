// kaWiiVisualContext: the record and its reflection, instantiation, open, release, the frame calls, the
// draw entries, render lists, the current colour, the bound arrays, capabilities and the process state.
#include "wii/kaWiiVisualContext.h"

#include "common/ArrayList.h"
#include "common/kaNestedMetaEnum.h"
#include "wii/HardwareSlotPool.h"
#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/texture.h"

#include <kaGfx/kaCapabilityManager.h>

#include <basken/kaArkCore.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaRegistry.h>
#include <basken/kaTimer.h>
#include <corvale/kaMathMetaFields.h>
#include <hollin/kaRegistryValue.h>

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace Wii {

// Counter of process-state resets: it starts at 1 and kaWiiResetProcessState raises it by one each
// time it runs.
unsigned int gReportRun = 1;

// The core's registry, from which userInstantiate and open read their gfx-section values (blend
// pool size, FIFO size, verify level and the flags).
kaRegistry* registry()
{
    return ArkCore_function()->getRegistry();
}

} // namespace Wii

namespace {

// Source tag passed, together with the caller's line, to every tracked allocation, tracked free
// and internal-error report in this file.
const char* const kSource = "wii/kaWiiVisualContext";

// The video outputs open chooses from. Values of the platform's render-mode records: TV mode, frame-buffer
// width, embedded and external frame-buffer heights, vertical origin, display height, external
// frame-buffer mode (0 single field, 1 double field), field rendering and anti-aliasing.
constexpr _GXRenderModeObj renderMode(uint32_t tvMode, uint16_t efbHeight, uint16_t xfbHeight, uint16_t yOrigin,
                                      uint16_t viHeight, uint32_t xfbMode, uint8_t fieldRendering, uint8_t aa)
{
    // Every record gets the same frame-buffer width and display width (640), the same horizontal
    // origin, sample pattern and vertical filter; only the arguments differ. Example:
    // renderMode(kPal + kInterlaced, 528, 528, 23, 528, kDoubleField, 0, 0) gives TV mode 4,
    // 528-line embedded and external buffers, vertical origin 23, double field, no field rendering
    // and no anti-aliasing.
    return _GXRenderModeObj{
        tvMode,
        640,
        efbHeight,
        xfbHeight,
        40,
        yOrigin,
        640,
        viHeight,
        xfbMode,
        fieldRendering,
        aa,
        {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
        {8, 8, 10, 12, 10, 8, 8}};
}

// TV modes: standard x 4 + (0 interlaced, 1 double strike, 2 progressive).
const uint32_t kNtsc = 0, kPal = 4, kMpal = 8, kEurgb60 = 20;
// Offsets added to a standard to form the TV mode; kProgressive appears only in the three
// progressive records at the end of kRenderModes.
const uint32_t kInterlaced = 0, kDoubleStrike = 1, kProgressive = 2;
const uint32_t kSingleField = 0, kDoubleField = 1;

// Five records per standard, in the order of the row offsets renderModeRow computes: 0 interlaced
// at full height, 1 double strike at half height (single field, anti-aliased), 2 interlaced built
// with the same arguments as 0, 3 half height with field rendering and anti-aliasing, then a fifth
// with an embedded height two lines above half. Example for kNtsc: the double-strike record has
// 240-line buffers on a 480-line display.
#define KA_WII_STANDARD_MODES(Standard, height, half, yOrigin) \
    renderMode(Standard + kInterlaced, height, height, yOrigin, height, kDoubleField, 0, 0), \
        renderMode(Standard + kDoubleStrike, half, half, yOrigin, height, kSingleField, 0, 1), \
        renderMode(Standard + kInterlaced, height, height, yOrigin, height, kDoubleField, 0, 0), \
        renderMode(Standard + kInterlaced, half, half, yOrigin, height, kDoubleField, 1, 1), \
        renderMode(Standard + kInterlaced, half + 2, height, yOrigin, height, kDoubleField, 0, 1)

// Indices 0 to 19 are the four standards with five records each (NTSC, PAL, MPAL, EURGB60 in that
// order); 20 and 21 are NTSC progressive without and with anti-aliasing, and 22 is EURGB60
// progressive.
const _GXRenderModeObj kRenderModes[] = {
    KA_WII_STANDARD_MODES(kNtsc, 480, 240, 0),
    KA_WII_STANDARD_MODES(kPal, 528, 264, 23),
    KA_WII_STANDARD_MODES(kMpal, 480, 240, 0),
    KA_WII_STANDARD_MODES(kEurgb60, 480, 240, 0),
    renderMode(kNtsc + kProgressive, 480, 480, 0, 480, kSingleField, 0, 0),
    renderMode(kNtsc + kProgressive, 242, 480, 0, 480, kSingleField, 0, 1),
    renderMode(kEurgb60 + kProgressive, 480, 480, 0, 480, kSingleField, 0, 0),
};

#undef KA_WII_STANDARD_MODES

// The 26 rows: rows 20 to 23 are the same progressive record.
const _GXRenderModeObj* const kRenderModeRows[26] = {
    &kRenderModes[0],  &kRenderModes[1],  &kRenderModes[2],  &kRenderModes[3],  &kRenderModes[4],  &kRenderModes[5],
    &kRenderModes[6],  &kRenderModes[7],  &kRenderModes[8],  &kRenderModes[9],  &kRenderModes[10], &kRenderModes[11],
    &kRenderModes[12], &kRenderModes[13], &kRenderModes[14], &kRenderModes[15], &kRenderModes[16], &kRenderModes[17],
    &kRenderModes[18], &kRenderModes[19], &kRenderModes[20], &kRenderModes[20], &kRenderModes[20], &kRenderModes[20],
    &kRenderModes[21], &kRenderModes[22]};

// Indexed by the same row as kRenderModeRows; the names appear only in the reports of open and
// renderModeRow.
const char* const kRenderModeNames[26] = {"GXNtsc480Int normal NTSC",
                                          "GXNtsc240DsAa Double strike anti-aliased",
                                          "GXNtsc480IntDf deflickered interlaced.",
                                          "GXNtsc240IntAa must run at 60Hz, interlaced anti-aliased.",
                                          "GXNtsc480IntAa Interlaced anti-aliased, must do 2 passes",
                                          "GXPal528Int normal PAL",
                                          "GXPal264DsAa double strike anti-aliased",
                                          "GXPal528IntDf deflickered interlaced",
                                          "GXPal264IntAa must run 50Hz, interlaced anti-aliased.",
                                          "GXPal524IntAa Interlaced anti-aliased, must do 2 passes",
                                          "GXMpal480Int Normal MPAL",
                                          "GXMpal240DsAa double strike anti-aliased",
                                          "GXMpal480IntDf deflickered interlaced",
                                          "GXMpal240IntAa must run 50Hz, interlaced anti-aliased.",
                                          "GXMpal480IntAa must do 2 passes ? I think.",
                                          "GXEurgb60Hz480Int european 60 Hz",
                                          "GXEurgb60Hz240DsAa european 60 Hz double strike anti-aliased",
                                          "GXEurgb60Hz480IntDf european 60 Hz deflickered anti-aliased",
                                          "GXEurgb60Hz240IntAa european 60 Hz must run 60 Hz, interlaced anti-aliased",
                                          "GXEurgb60Hz480IntAa european 60 Hz must do 2 passes",
                                          "GXNtsc480Prog 480 line progressive",
                                          "GXNtsc480Prog 480 line progressive",
                                          "GXNtsc480Prog 480 line progressive",
                                          "GXNtsc480Prog 480 line progressive",
                                          "GXNtsc480ProgAa 480 line progressive anti-aliased",
                                          "GXEurgb60Hz480Prog european 60 Hz progressive"};

// Indexed by the pixel format open picks (0, 1 or 2) and used only for its report; open never
// passes 3 to 7.
const char* const kPixelFormatNames[8] = {"GX_PF_RGB8_Z24", "GX_PF_RGBA6_Z24", "GX_PF_RGB565_Z16", "GX_PF_Z24",
                                          "GX_PF_Y8",       "GX_PF_U8",        "GX_PF_V8",         "GX_PF_YUV420"};

// open reports an internal error when the configured FIFO size is below this; the default of
// 0x40000 is four times it.
const unsigned int kFifoMinimumSize = 0x10000;

// The render-mode row of a video type and the field settings.
int renderModeRow(int videoType, bool interlaced, int fieldSize, int fieldCount)
{
    // Each video type owns a block of rows: 0, 5, 10 and 15 for the interlaced standards, 20 for
    // progressive and 24 for progressive European output. Any other video type uses the block at
    // 0.
    int base = 0;
    switch (videoType) {
    case KA_GFX_VIDEO_FORMAT_PAL:
        base = 5;
        break;
    case KA_GFX_VIDEO_FORMAT_MPAL:
        base = 10;
        break;
    case KA_GFX_VIDEO_FORMAT_EUR60:
        base = 15;
        break;
    case KA_GFX_VIDEO_FORMAT_PROGRESSIVE:
        base = 20;
        break;
    case KA_GFX_VIDEO_FORMAT_EUR60_PROGRESSIVE:
        base = 24;
        break;
    default:
        base = 0;
        break;
    }
    // The first test that holds wins. Not interlaced gives 1, even when the field settings would
    // also match. Interlaced with field size 1 gives 2, interlaced with a field count other than 2
    // gives 3, otherwise 0. The settings userInstantiate forces (interlaced, size 1, count 2) give
    // 2.
    int offset = 0;
    if (!interlaced) {
        offset = 1;
    } else if (fieldSize == 1) {
        offset = 2;
    } else if (fieldCount != 2) {
        offset = 3;
    }
    // Example: PAL interlaced with field size 2 and field count 1 is 5 + 3 = 8, the half-height
    // PAL record with field rendering; non-interlaced progressive European output is 24 + 1 = 25.
    const int row = base + offset;
    // Only the progressive European block can reach this: 24 + 2 = 26 and 24 + 3 = 27 fall past
    // the table, so those settings use row 0.
    if (row >= 26) {
        // Interlaced progressive European output has no record.
        kaReportError("Video type %d with these field settings has no display render mode: using %s", videoType,
                      kRenderModeNames[0]);
        return 0;
    }
    return row;
}

// The FIFO and the external frame buffers come 32-byte aligned from the system pool, tracked under
// the Gfx tag with this file and the caller's line.
void* allocateSystem(unsigned int size, const char* description, int line)
{
    return kaMemory::kaMallocAlignedFromPoolTracked(size, 32, kaMemoryPoolSystem_function(), 16, "Gfx", description,
                                                    kSource, line);
}

// Takes the pointer by reference and nulls it after freeing, so releaseFrameBuffers can run on
// every open and on a failed open without freeing a block twice; a null block is only nulled.
void freeSystem(void*& block, int line)
{
    if (block) kaMemory::kaFreeTracked(block, 16, "Gfx", nullptr, kSource, line);
    block = nullptr;
}

} // namespace

// One record shared by every context. Each open sets it before allocating anything, so an open
// that fails later still leaves its choice here.
const _GXRenderModeObj* kaWiiVisualContext::_gxRenderMode = nullptr;

KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, WII_CONSTANTS, WII_CONSTANTS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_MODE_UPDATE_WII, KA_GFX_MODE_UPDATE_WII_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_RENDERLIST_MODE_WII, KA_GFX_RENDERLIST_MODE_WII_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, PREDRAWSTATUS, PREDRAWSTATUS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_WII_BLEND_MODE, KA_GFX_WII_BLEND_MODE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_WII_BLEND_LOGIC_MODE, KA_GFX_WII_BLEND_LOGIC_MODE_VALUES)

// The fields in their registration order (the order in which they are saved); the members are declared
// in another order (the mip settings first, the display-copy gamma last).
KA_GFX_REFLECT_CLASS(kaWiiVisualContext, KA_CONCRETE)
{
    // Most defaults match the constructor's initialisers. userInstantiate later overwrites some of
    // them for a running context: vMask and currentColor become all ones, and the swap interval
    // becomes 1.
    KA_FIELD(current)->setDefault(false);
    KA_FIELD(iContextOpen)->setDefault(false);
    KA_FIELD(pTexList);
    // A per-stage array with a single default: -1, the value the constructor puts in every stage.
    KA_FIELD(currentTex)->setDefault(-1);
    KA_FIELD(currentBind)->setDefault(-1);
    KA_FIELD(iNextFreeTexID)->setDefault(0);
    KA_FIELD(currentCLUT)->setDefault(-1);
    KA_FIELD(currentTlutClock)->setDefault(0u);
    KA_FIELD(tlutAllocated)->setDefault(0u);
    KA_FIELD(currentTextureFilter)->setDefault(-1);
    KA_FIELD(currentTextureClamp)->setDefault(-1);
    KA_FIELD(texPageEnable)->setDefault(true);
    KA_FIELD(texEnable)->setDefault(false);
    KA_FIELD(mipOverride)->setDefault(false);
    KA_FIELD(mipLodBias)->setDefault(-2.0f);
    KA_FIELD(mipMinLod)->setDefault(0.0f);
    KA_FIELD(mipMaxLod)->setDefault(10.0f);
    KA_FIELD(mipBiasClamp)->setDefault(false);
    KA_FIELD(mipDoEdgeLod)->setDefault(true);
    KA_FIELD(mipMinFilter)->setDefault(KA_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR);
    KA_FIELD(mipMagFilter)->setDefault(KA_GFX_TEXTURE_FILTER_LINEAR);
    KA_FIELD(mipAnisotropy)->setDefault(1);
    KA_FIELD(texStage)->setDefault(0);
    KA_FIELD(texStageFunc)->setDefault(0);
    KA_FIELD(texCoordSource)->setDefault(0);
    KA_FIELD(texCoordIndex)->setDefault(0);
    KA_FIELD(texCoordManualScaleEnable)->setDefault(false);
    KA_FIELD(texCoordManualScaleWidth)->setDefault(0);
    KA_FIELD(texCoordManualScaleHeight)->setDefault(0);
    KA_FIELD(maxTexStages)->setDefault(0);
    KA_FIELD(texStageColorInputA);
    KA_FIELD(texStageColorInputB);
    KA_FIELD(texStageColorInputC);
    KA_FIELD(texStageColorInputD);
    KA_FIELD(texStageColorOp);
    KA_FIELD(texStageColorBias);
    KA_FIELD(texStageColorClamp);
    KA_FIELD(texStageColorScale);
    KA_FIELD(texStageColorOutputReg);
    KA_FIELD(texStageColorSource);
    KA_FIELD(texStageAlphaInputA);
    KA_FIELD(texStageAlphaInputB);
    KA_FIELD(texStageAlphaInputC);
    KA_FIELD(texStageAlphaInputD);
    KA_FIELD(texStageAlphaOp);
    KA_FIELD(texStageAlphaBias);
    KA_FIELD(texStageAlphaClamp);
    KA_FIELD(texStageAlphaScale);
    KA_FIELD(texStageAlphaOutputReg);
    KA_FIELD(pBufList);
    KA_FIELD(currentBuf)->setDefault(-1);
    KA_FIELD(clearColorPack)->setDefault(0u);
    KA_FIELD(clearColorPackCurrent)->setDefault(0u);
    KA_FIELD(clearColor);
    KA_FIELD(clearDepth)->setDefault(1.0f);
    KA_FIELD(clearDepthCurrent)->setDefault(0.0f);
    KA_FIELD(autoClearEnable)->setDefault(false);
    KA_FIELD(cleared)->setDefault(0);
    KA_FIELD(clearStencil)->setDefault(0u);
    KA_FIELD(iViewportX)->setDefault(0);
    KA_FIELD(iViewportY)->setDefault(0);
    KA_FIELD(iViewportW)->setDefault(640);
    KA_FIELD(iViewportH)->setDefault(480);
    KA_FIELD(viewportNear)->setDefault(0.0f);
    KA_FIELD(viewportFar)->setDefault(1.0f);
    KA_FIELD(iFBWidth)->setDefault(640);
    KA_FIELD(iFBHeight)->setDefault(480);
    KA_FIELD(pVertexArray);
    KA_FIELD(pIndexArray);
    KA_FIELD(pStripLengthArray);
    KA_FIELD(vMask)->setDefault(0u);
    KA_FIELD(currentColor)->setDefault(0u);
    KA_FIELD(lightMask)->setDefault(0u);
    KA_FIELD(currentDListHandle)->setDefault(-1);
    KA_FIELD(dlistFailed)->setDefault(false);
    KA_FIELD(executingDList)->setDefault(false);
    KA_FIELD(projMat);
    KA_FIELD(mvMat);
    KA_FIELD(texMat);
    KA_FIELD(bVertexBlendingEnabled)->setDefault(false);
    KA_FIELD(vertexBlendingBufferCount)->setDefault(0);
    KA_FIELD(vertexBlendingBuffers);
    KA_FIELD(vertexBlendingBufferSize)->setDefault(0u);
    KA_FIELD(needGraphicsSync)->setDefault(false);
    KA_FIELD(pSync);
    KA_FIELD(alphaEnable)->setDefault(false);
    KA_FIELD(alphaFunc)->setDefault(KA_GFX_ALPHA_FUNCTION_GEQUAL);
    KA_FIELD(alphaVal)->setDefault(0.0f);
    KA_FIELD(bBlendingEnabled)->setDefault(false);
    KA_FIELD(blendSrcMode)->setDefault(0);
    KA_FIELD(blendDestMode)->setDefault(0);
    KA_FIELD(clippingEnable)->setDefault(false);
    KA_FIELD(scissorEnable)->setDefault(false);
    KA_FIELD(scissorOrgX)->setDefault(0);
    KA_FIELD(scissorOrgY)->setDefault(0);
    KA_FIELD(scissorWidth)->setDefault(640);
    KA_FIELD(scissorHeight)->setDefault(480);
    KA_FIELD(colorMaskR)->setDefault(true);
    KA_FIELD(colorMaskG)->setDefault(true);
    KA_FIELD(colorMaskB)->setDefault(true);
    KA_FIELD(colorMaskA)->setDefault(true);
    KA_FIELD(shadingMode)->setDefault(0);
    KA_FIELD(cullFaceEnable)->setDefault(false);
    KA_FIELD(cullFaceMode)->setDefault(0);
    KA_FIELD(bDepthWrite)->setDefault(true);
    KA_FIELD(depthTestEnable)->setDefault(false);
    KA_FIELD(depthTestFunc)->setDefault(0);
    KA_FIELD(depthWriteEnable)->setDefault(false);
    KA_FIELD(renderMode)->setDefault(0);
    KA_FIELD(renderSides)->setDefault(0);
    KA_FIELD(fogEnable)->setDefault(false);
    KA_FIELD(fogDensity)->setDefault(0.0f);
    KA_FIELD(fogMode)->setDefault(0);
    KA_FIELD(fogColor);
    KA_FIELD(fogNear)->setDefault(1.0f);
    KA_FIELD(fogFar)->setDefault(10000.0f);
    KA_FIELD(pLightList);
    KA_FIELD(bLightingEnabled)->setDefault(false);
    KA_FIELD(specularEnable)->setDefault(true);
    KA_FIELD(specularChannelEnable)->setDefault(false);
    KA_FIELD(separateAmbientChannelMode)->setDefault(0);
    KA_FIELD(currentMaterial);
    KA_FIELD(colorMode)->setDefault(0);
    KA_FIELD(iVideoFieldCount)->setDefault(2);
    KA_FIELD(iVideoFieldSize)->setDefault(1);
    KA_FIELD(bVideoInterlaced)->setDefault(true);
    KA_FIELD(iVideoType)->setDefault(0);
    KA_FIELD(iVideoSwapInterval)->setDefault(0);
    KA_FIELD(bNormalizeNormalsState)->setDefault(false);
    KA_FIELD(bTextureMatrixState)->setDefault(false);
    KA_FIELD(statisticState)->setDefault(0);
    KA_FIELD(needsValidate)->setDefault(0u);
    KA_FIELD(needsValidateMatrices)->setDefault(0u);
    KA_FIELD(frameBuffer0);
    KA_FIELD(frameBuffer1);
    KA_FIELD(currentFrameBuffer);
    // 64 bits: no integer kind of the core is that wide, so these are eight opaque bytes each.
    kaRegistration_.addField<kaStructMetaField>("_previousVertexAttr", &k_previousVertexAttr,
                                                kaFieldOffset_previousVertexAttr(), 1, sizeof(unsigned long long));
    // Eight 64-bit keys registered as one opaque 64-byte block; the constructor zeroes all eight.
    kaRegistration_.addField<kaStructMetaField>("_vertexAttrCache", &k_vertexAttrCache, kaFieldOffset_vertexAttrCache(),
                                                8, 8 * sizeof(unsigned long long));
    KA_FIELD(vertexAttrCacheNext)->setDefault(0u);
    KA_FIELD(vertexAttrIndex)->setDefault(0u);
    KA_FIELD(vertexFuncSelect)->setDefault(0u);
    KA_FIELD(inSpriteMode)->setDefault(false);
    KA_FIELD(spriteSize)->setDefault(1.0f);
    // The blended positions and normals are registered as arrays of 3-float vectors, flagged for
    // destruction and for release on copy and on reset.
    KA_FIELD(blendedVertices)
        ->setMemType(kaVec3fMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true);
    KA_FIELD(blendedVertexCount)->setDefault(0);
    KA_FIELD(blendedNormals)
        ->setMemType(kaVec3fMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true);
    KA_FIELD(blendedNormalCount)->setDefault(0);
    KA_FIELD(indirectTexStageEnable)->setDefault(false);
    KA_FIELD(indirectTexStageTexture)->setDefault(-1);
    KA_FIELD(indirectTexStageCoordSource)->setDefault(0);
    KA_FIELD(indirectTexStageFunc)->setDefault(0);
    KA_FIELD(indirectTileSizeS)->setDefault(0);
    KA_FIELD(indirectTileSizeT)->setDefault(0);
    KA_FIELD(indirectTileSpacingS)->setDefault(0);
    KA_FIELD(indirectTileSpacingT)->setDefault(0);
    KA_FIELD(indirectWarpScaleX)->setDefault(0.0f);
    KA_FIELD(indirectWarpScaleY)->setDefault(0.0f);
    KA_FIELD(texStageIndirectStage)->setDefault(-1);
    KA_FIELD(maxIndirectTexStages)->setDefault(0);
    KA_FIELD(tevSwapTableRed);
    KA_FIELD(tevSwapTableGreen);
    KA_FIELD(tevSwapTableBlue);
    KA_FIELD(tevSwapTableAlpha);
    KA_FIELD(texStageTextureColorSwap);
    KA_FIELD(texStageRasterColorSwap);
    KA_FIELD(tevKonstAlpha);
    KA_FIELD(tevKonstColor);
    KA_FIELD(konst)->setDefault(0u);
    KA_FIELD(tevColor);
    KA_FIELD(texStageProjective)->setDefault(false);
    KA_FIELD(dstAlphaEnabled)->setDefault(false);
    KA_FIELD(dstAlphaValue)->setDefault(0);
    KA_FIELD(FIFOBase);
    // The FIFO size used when the registry has no gxFifoSize; it is a multiple of 32 and above the
    // minimum that open checks.
    KA_FIELD(FIFOSize)->setDefault(0x40000u);
    KA_FIELD(forceOneWeightBlending)->setDefault(true);
    KA_FIELD(renderlistMode)->setDefault(KA_RENDERLIST_MODE_REF_WII);
    // Not persistent: the constructor starts it as a null pointer, and it holds an address of this
    // process.
    KA_FIELD(getBasePointerFunction)->setPersistent(false);
    KA_FIELD(activeLights)->setConstruct(true);
    KA_FIELD(currentTextureMinificationFilter)
        ->setDefault(0)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FILTERMetaEnum)
        ->setPersistent(false);
    KA_FIELD(currentTextureMagnificationFilter)
        ->setDefault(0)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FILTERMetaEnum)
        ->setPersistent(false);
    KA_FIELD(currentTextureLODBias)->setDefault(0.0f)->setPersistent(false);
    KA_FIELD(currentTextureBiasClamp)->setDefault(false)->setPersistent(false);
    KA_FIELD(currentTextureDoEdgeLOD)->setDefault(false)->setPersistent(false);
    KA_FIELD(currentTextureMaxAniso)->setDefault(0)->setPersistent(false);
    KA_FIELD(currentTextureWrapU)
        ->setDefault(KA_GFX_TEXTURE_WRAP_REPEAT)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_WRAPMetaEnum);
    KA_FIELD(currentTextureWrapV)
        ->setDefault(KA_GFX_TEXTURE_WRAP_REPEAT)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_WRAPMetaEnum);
    KA_FIELD(currentTextureLogicalId)->setDefault(0)->setPersistent(false);
    KA_FIELD(currentTextureDirty)->setDefault(0)->setPersistent(false);
    KA_FIELD(blendMode)->setDefault(KA_GFX_WII_BLEND_MODE_BLEND);
    KA_FIELD(blendLogicMode)->setDefault(KA_GFX_WII_BLEND_LOGIC_MODE_NOOP);
    // Not persistent: userInstantiate gives the pool its memory from the registry size, and
    // userRelease gives it back.
    KA_FIELD(vertexBlendPool)->setPersistent(false);
    KA_FIELD(displayCopyGamma_WII)->setDefault(1.0f);
    KA_FIELD(copyFilterState)->setDefault(true);
    KA_FIELD(displayCopyFilterState_WII)->setDefault(true);
    KA_WRITE_PROXY(kaVisualContext);
    // Reflection dependencies on the array, matrix-stack and list types whose objects the context
    // holds.
    KA_DEPENDS_ON(kaWiiVertexArray1_1);
    KA_DEPENDS_ON(kaIndexArray);
    KA_DEPENDS_ON(kaPrimLengthArray);
    KA_DEPENDS_ON(kaMatrixStack);
    KA_DEPENDS_ON(kaIntList);
}

// Scalars are set here; the per-stage arrays, the TEV byte arrays, the swap tables and the
// attribute cache keys are filled in the body.
kaWiiVisualContext::kaWiiVisualContext()
    : _mipOverride(false), _mipLodBias(-2.0f), _mipMinLod(0.0f), _mipMaxLod(10.0f), _mipBiasClamp(false),
      _mipDoEdgeLod(true), _mipMinFilter(KA_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR),
      _mipMagFilter(KA_GFX_TEXTURE_FILTER_LINEAR), _mipAnisotropy(1), _copyFilterState(true),
      _displayCopyFilterState_WII(true), _current(false), _iContextOpen(false), _pTexList(nullptr), _currentBind(-1),
      _iNextFreeTexID(0), _currentCLUT(-1), _currentTlutClock(0), _tlutAllocated(0), _currentTextureFilter(-1),
      _currentTextureClamp(-1), _texPageEnable(true), _texStage(0), _maxTexStages(0), _pBufList(nullptr),
      _currentBuf(-1), _clearColorPack(0), _clearColorPackCurrent(0), _clearColor(0, 0, 0, 0), _clearDepth(1.0f),
      _clearDepthCurrent(0.0f), _autoClearEnable(false), _cleared(0), _clearStencil(0), _iViewportX(0), _iViewportY(0),
      _iViewportW(640), _iViewportH(480), _viewportNear(0.0f), _viewportFar(1.0f), _iFBWidth(640), _iFBHeight(480),
      _vMask(0), _currentColor(0), _lightMask(0), _currentDListHandle(-1), _dlistFailed(false), _executingDList(false),
      _texMat(nullptr), _bVertexBlendingEnabled(false), _vertexBlendingBufferCount(0), _vertexBlendingBuffers(nullptr),
      _vertexBlendingBufferSize(0), _needGraphicsSync(false), _pSync(nullptr), _alphaEnable(false),
      _alphaFunc(KA_GFX_ALPHA_FUNCTION_GEQUAL), _alphaVal(0.0f), _bBlendingEnabled(false),
      _blendSrcMode(KA_GFX_BLENDING_FUNCTION_ZERO), _blendDestMode(KA_GFX_BLENDING_FUNCTION_ZERO),
      _clippingEnable(false), _scissorEnable(false), _scissorOrgX(0), _scissorOrgY(0), _scissorWidth(640),
      _scissorHeight(480), _colorMaskR(true), _colorMaskG(true), _colorMaskB(true), _colorMaskA(true),
      _shadingMode(KA_GFX_SHADING_MODE_FACET), _cullFaceEnable(false), _cullFaceMode(KA_GFX_CULL_FACE_MODE_BACK),
      _bDepthWrite(true), _depthTestEnable(false), _depthTestFunc(KA_GFX_DEPTH_TEST_FUNCTION_NEVER),
      _depthWriteEnable(false), _renderMode(KA_GFX_RENDER_MODE_FILL), _renderSides(KA_GFX_RENDER_SIDE_FRONT),
      _fogEnable(false), _fogDensity(0.0f), _fogMode(KA_GFX_FOG_MODE_LINEAR), _fogColor(0, 0, 0, 0), _fogNear(1.0f),
      _fogFar(10000.0f), _pLightList(nullptr), _bLightingEnabled(false), _specularEnable(true),
      _specularChannelEnable(false), _separateAmbientChannelMode(0), _currentMaterial(nullptr),
      _colorMode(KA_GFX_MATERIAL_COMPONENT_NONE), _iVideoFieldCount(2), _iVideoFieldSize(1), _bVideoInterlaced(true),
      _iVideoType(0), _iVideoSwapInterval(0), _bNormalizeNormalsState(false), _statisticState(0), _needsValidate(0),
      _needsValidateMatrices(0), _frameBuffer0(nullptr), _frameBuffer1(nullptr), _currentFrameBuffer(nullptr),
      _previousVertexAttr(0), _vertexAttrCacheNext(0), _vertexAttrIndex(0), _vertexFuncSelect(0), _inSpriteMode(false),
      _spriteSize(1.0f), _blendedVertices(nullptr), _blendedVertexCount(0), _blendedNormals(nullptr),
      _blendedNormalCount(0), _maxIndirectTexStages(0), _dstAlphaEnabled(false), _dstAlphaValue(0), _FIFOBase(nullptr),
      _FIFOSize(0x40000u), _forceOneWeightBlending(true), _renderlistMode(KA_RENDERLIST_MODE_REF_WII),
      _getBasePointerFunction(nullptr), _blendMode(KA_GFX_WII_BLEND_MODE_BLEND),
      _blendLogicMode(KA_GFX_WII_BLEND_LOGIC_MODE_NOOP), _displayCopyGamma_WII(1.0f)
{
    // The pool object is constructed here but receives its memory only in userInstantiate through
    // init.
    _vertexBlendPool.construct();
    // Every texture stage starts with -1 in its texture and indirect-stage slots, vertex texture
    // coordinates, the replace function, repeat wrapping, nearest filters and no indirect stage
    // enabled.
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        _currentTex[stage] = -1;
        _texEnable[stage] = false;
        _texStageFunc[stage] = KA_GFX_TEXTURE_FUNCTION_REPLACE;
        _texCoordSource[stage] = KA_GFX_TEXTURE_COORD_SOURCE_VERTEX;
        _texCoordIndex[stage] = 0;
        _texCoordManualScaleEnable[stage] = false;
        _texCoordManualScaleWidth[stage] = 0;
        _texCoordManualScaleHeight[stage] = 0;
        _bTextureMatrixState[stage] = false;
        _indirectTexStageEnable[stage] = false;
        _indirectTexStageTexture[stage] = -1;
        _indirectTexStageCoordSource[stage] = 0;
        _indirectTexStageFunc[stage] = 0;
        _indirectTileSizeS[stage] = _indirectTileSizeT[stage] = 0;
        _indirectTileSpacingS[stage] = _indirectTileSpacingT[stage] = 0;
        _indirectWarpScaleX[stage] = _indirectWarpScaleY[stage] = 0.0f;
        _texStageIndirectStage[stage] = -1;
        _texStageProjective[stage] = false;
        _currentTextureMinificationFilter[stage] = KA_GFX_TEXTURE_FILTER_NEAREST;
        _currentTextureMagnificationFilter[stage] = KA_GFX_TEXTURE_FILTER_NEAREST;
        _currentTextureLODBias[stage] = 0.0f;
        _currentTextureBiasClamp[stage] = false;
        _currentTextureDoEdgeLOD[stage] = false;
        _currentTextureMaxAniso[stage] = 0;
        _currentTextureWrapU[stage] = KA_GFX_TEXTURE_WRAP_REPEAT;
        _currentTextureWrapV[stage] = KA_GFX_TEXTURE_WRAP_REPEAT;
        _currentTextureLogicalId[stage] = 0;
        _currentTextureDirty[stage] = 0;
    }
    // Each of these 23 TEV arrays holds one byte per texture stage, so a single loop can zero them
    // all.
    char* const tevBytes[] = {
        _texStageColorInputA,     _texStageColorInputB, _texStageColorInputC,    _texStageColorInputD,
        _texStageColorOp,         _texStageColorBias,   _texStageColorClamp,     _texStageColorScale,
        _texStageColorOutputReg,  _texStageColorSource, _texStageAlphaInputA,    _texStageAlphaInputB,
        _texStageAlphaInputC,     _texStageAlphaInputD, _texStageAlphaOp,        _texStageAlphaBias,
        _texStageAlphaClamp,      _texStageAlphaScale,  _texStageAlphaOutputReg, _texStageTextureColorSwap,
        _texStageRasterColorSwap, _tevKonstAlpha,       _tevKonstColor};
    // MAX_NUM_TEXTURE_STAGES bytes per array: one byte for each stage.
    for (char* bytes : tevBytes) std::memset(bytes, 0, MAX_NUM_TEXTURE_STAGES);
    for (int i = 0; i < 4; ++i) {
        _tevSwapTableRed[i] = _tevSwapTableGreen[i] = _tevSwapTableBlue[i] = _tevSwapTableAlpha[i] = 0;
        _konst[i] = 0;
    }
    // All eight vertex-attribute cache keys start at 0, like _previousVertexAttr and
    // _vertexAttrCacheNext.
    for (unsigned long long& key : _vertexAttrCache) key = 0;
}

kaWiiVisualContext::~kaWiiVisualContext() {}

// ---------------------------------------------------------------------------
// Life cycle

void kaWiiVisualContext::userInstantiate(bool full)
{
    // Base instantiation runs first; then statistics, the base-pointer function, render
    // destinations, textures, texture stages and lighting are set up, in that order.
    kaVisualContext::userInstantiate(full);
    initStatistic();
    initBasePointerFunction();
    initRenderDestinations();
    initTexture();
    initTextureStage();
    initLighting();

    // 256000 bytes unless the registry sets blendPoolSize; a negative registry value is raised to
    // 0.
    int blendPoolSize = 256000;
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "blendPoolSize", blendPoolSize, blendPoolSize);
    if (blendPoolSize < 0) blendPoolSize = 0;
    // The report shows the doubled size capped at 0x7FFFFFFF, and the product is compared in 64
    // bits so the int never overflows: 256000 reports a total of 512000.
    kaReportNotice("kaWiiVisualContext allocated blendPoolSize=%dByte (total: %dByte for double buffers)",
                   blendPoolSize, static_cast<int>(2LL * blendPoolSize > 0x7FFFFFFF ? 0x7FFFFFFF : 2 * blendPoolSize));
    _vertexBlendPool.init(static_cast<unsigned int>(blendPoolSize), false);

    // Each registry read passes the member as its own default, so an absent key keeps the
    // constructor's value: one weight forced, auto clear off, a FIFO of 0x40000 bytes,
    // display-copy filter on.
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "forceOneWeight", _forceOneWeightBlending,
                       _forceOneWeightBlending);
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "autoClearEnable", _autoClearEnable, _autoClearEnable);
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "gxFifoSize", _FIFOSize, _FIFOSize);
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "useDisplayCopyFilter", _displayCopyFilterState_WII,
                       _displayCopyFilterState_WII);

    // The context starts closed, with no legacy vertex array or index array bound; only a
    // successful open sets _iContextOpen.
    _iContextOpen = false;
    _pVertexArray = nullptr;
    _pIndexArray = nullptr;
    // Every mask bit is set and every byte of the packed current colour is 0xFF, unlike the
    // constructor's zeros.
    _vMask = 0xFFFFFFFFu;
    _currentColor = 0xFFFFFFFFu;

    // Both matrix stacks come from the driver-data pool and each starts with one
    // default-constructed matrix pushed; a stack that fails to instantiate stays null and gets no
    // push.
    kaMemoryPool* pool = getDriverDataMemoryPool();
    _projMat.adopt(kaMatrixStack::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, kSource, __LINE__, 0));
    _mvMat.adopt(kaMatrixStack::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, kSource, __LINE__, 0));
    if (_projMat) _projMat->push(kaMatrix44f());
    if (_mvMat) _mvMat->push(kaMatrix44f());
    // An array of NUM_TEXTURE_MATRIX_STACKS stack pointers, 16-byte aligned. If it cannot be
    // allocated, _texMat stays null and both this loop and userRelease skip the texture matrix
    // stacks.
    _texMat = static_cast<kaMatrixStack**>(
        kaMemory::kaMallocAlignedFromPoolTracked(NUM_TEXTURE_MATRIX_STACKS * sizeof(kaMatrixStack*), 16, pool, 16,
                                                 "Gfx", "texture matrix stacks", kSource, __LINE__));
    if (_texMat) {
        for (int i = 0; i < NUM_TEXTURE_MATRIX_STACKS; ++i) {
            _texMat[i] = kaMatrixStack::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, kSource, __LINE__, 0);
            if (_texMat[i]) _texMat[i]->push(kaMatrix44f());
        }
    }

    // The video settings are forced to interlaced, two fields, field size 1 and swap interval 1
    // whatever the fields held before, so the next open picks row offset 2 of its standard.
    _bVideoInterlaced = true;
    _iVideoFieldCount = 2;
    _iVideoFieldSize = 1;
    _iVideoSwapInterval = 1;
    if (_showFrameRate) _commandLineFrameRate = true;
    _currentDListHandle = -1;
}

// The platform state is released before the base class, so the base release runs after the stacks,
// buffers and bound arrays are gone.
void kaWiiVisualContext::userRelease()
{
    uninitBasePointerFunction();
    uninitRenderDestinations();
    uninitTexture();
    uninitLighting();
    // The pool got its memory in userInstantiate and gives it back here.
    _vertexBlendPool.release();
    // Nulling the smart pointers drops the matrix stacks that userInstantiate adopted.
    _projMat = nullptr;
    _mvMat = nullptr;
    if (_texMat) {
        for (int i = 0; i < NUM_TEXTURE_MATRIX_STACKS; ++i) {
            // Each texture matrix stack is released one at a time, then the pointer array is freed
            // under the same tag it was allocated with.
            if (_texMat[i]) _texMat[i]->release();
        }
        kaMemory::kaFreeTracked(_texMat, 16, "Gfx", "texture matrix stacks", kSource, __LINE__);
        _texMat = nullptr;
    }
    // Frees both external frame buffers and the FIFO even if open never ran, since freeSystem
    // skips null blocks.
    releaseFrameBuffers();
    configureVertexBlendingBuffers_WII(0, 0, 0);
    _pVertexArray = nullptr;
    _pIndexArray = nullptr;
    _pStripLengthArray = nullptr;
    // The blended vertices are freed by hand here, and their count is reset to 0.
    if (_blendedVertices) kaMemory::kaFreeTracked(_blendedVertices, 16, "Gfx", "blended vertices", kSource, __LINE__);
    _blendedVertices = nullptr;
    _blendedVertexCount = 0;
    kaVisualContext::userRelease();
}

// Also nulls the current frame buffer, so it never points into a freed block. Called by open
// (before allocating and on failure) and by userRelease.
void kaWiiVisualContext::releaseFrameBuffers()
{
    freeSystem(_frameBuffer0, __LINE__);
    freeSystem(_frameBuffer1, __LINE__);
    freeSystem(_FIFOBase, __LINE__);
    _currentFrameBuffer = nullptr;
}

// Returns 0 once the context is open, or 1 when there is no visible destination, no FIFO or no
// frame buffer; a failed open leaves _iContextOpen as it was.
int kaWiiVisualContext::open()
{
    loadDefaultDriverDatabase();

    // A visible (or texture) destination: the current one, else the first one in the table.
    auto isDestinationType = [](int type) {
        return type == KA_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL ||
            type == KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL || type == KA_GFX_RENDERDESTINATION_TEXTURE;
    };
    // The current destination is kept only if its handle is allocated and its type is drawable.
    // Otherwise the table is scanned from handle 0, and the first match becomes _currentBuf.
    Wii::RenderDestination* destination =
        _pBufList && _pBufList->isIndexAllocated(_currentBuf) ? _pBufList->getElement(_currentBuf) : nullptr;
    if (!destination || !isDestinationType(destination->_type)) {
        destination = nullptr;
        for (int handle = 0; _pBufList && handle < _pBufList->getNum(); ++handle) {
            if (!_pBufList->isIndexAllocated(handle)) continue;
            Wii::RenderDestination* candidate = _pBufList->getElement(handle);
            if (isDestinationType(candidate->_type)) {
                _currentBuf = handle;
                destination = candidate;
                break;
            }
        }
    }
    // A missing buffer list, an empty one or one without an allocated destination of those types
    // all end here.
    if (!destination) {
        kaReportError("No visible buffer defined.");
        return 1;
    }

    // Only double-buffered destinations get a second external frame buffer below.
    const bool doubleBuffered = destination->_type == KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
    int pixelFormat = 0;
    // If any alpha bits are requested, the destination gets 18 colour, 6 alpha and 24 depth bits
    // (pixel format 1); otherwise 24 colour, no alpha and 24 depth bits (format 0). Stencil is
    // always 0.
    if (getAlphaBitsPerPixel(_currentBuf) >= 1) {
        destination->_colorBits = 18;
        destination->_alphaBits = 6;
        destination->_depthBits = 24;
        pixelFormat = 1;
    } else {
        destination->_colorBits = 24;
        destination->_alphaBits = 0;
        destination->_depthBits = 24;
        pixelFormat = 0;
    }
    destination->_stencilBits = 0;

    // Example: an interlaced PAL context with field size 1 and two fields takes row 7,
    // kRenderModes[7], a 528-line record.
    const int row = renderModeRow(_iVideoType, _bVideoInterlaced, _iVideoFieldSize, _iVideoFieldCount);
    _gxRenderMode = kRenderModeRows[row];

    // Both FIFO checks only report an internal error; the allocation below still goes ahead with
    // the configured size.
    if (_FIFOSize < kFifoMinimumSize) kaReportInternalError(kSource, __LINE__, "_FIFOSize >= GX_FIFO_MINSIZE");
    if ((_FIFOSize & 31u) != 0) kaReportInternalError(kSource, __LINE__, "0 == (_FIFOSize&31)");
    // Blocks of an earlier open are given back first.
    releaseFrameBuffers();
    // The old blocks are already freed at this point, so repeated opens never hold two FIFOs.
    _FIFOBase = allocateSystem(_FIFOSize, "GX FIFO", __LINE__);
    if (!_FIFOBase) {
        kaReportError("Could not allocate the GX FIFO of %u bytes", _FIFOSize);
        return 1;
    }
    kaReportInfo("GX FIFO %p bytes at %p", reinterpret_cast<void*>(static_cast<uintptr_t>(_FIFOSize)), _FIFOBase);

    // The verify level is read and range-checked, but only the report depends on it here.
    int verifyLevel = 0;
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "gxVerifyLevel", verifyLevel, 0);
    if (verifyLevel < 0 || verifyLevel > 3) kaReportError("GXVerifyLevel supports 0 to 3.");

    // The width is rounded up to a multiple of 16 (640 stays 640) at 2 bytes per pixel. A 480-line
    // NTSC record needs 640 × 480 × 2 = 614400 bytes per buffer; a 528-line PAL record needs
    // 675840.
    const unsigned int width = static_cast<uint16_t>((_gxRenderMode->fbWidth + 15u) & ~15u);
    const unsigned int frameBufferSize = width * _gxRenderMode->xfbHeight * 2u;
    _frameBuffer0 = allocateSystem(frameBufferSize, "Frame buffer 0", __LINE__);
    // A misaligned block is only reported; the buffer is still used.
    if (_frameBuffer0 && (reinterpret_cast<uintptr_t>(_frameBuffer0) & 31u) != 0)
        kaReportInternalError(kSource, __LINE__, "0 == ((unsigned int)(void*)_frameBuffer0 & 31)");
    if (doubleBuffered) {
        _frameBuffer1 = allocateSystem(frameBufferSize, "Frame buffer 0", __LINE__);
        if (_frameBuffer1 && (reinterpret_cast<uintptr_t>(_frameBuffer1) & 31u) != 0)
            kaReportInternalError(kSource, __LINE__, "0 == ((unsigned int)(void*)_frameBuffer1 & 31)");
    }
    // If either needed buffer is missing, everything this open allocated, the FIFO included, is
    // freed before returning 1.
    if (!_frameBuffer0 || (doubleBuffered && !_frameBuffer1)) {
        kaReportError("Could not allocate the frame buffers of %u bytes", frameBufferSize);
        releaseFrameBuffers();
        return 1;
    }
    if (doubleBuffered) {
        kaReportInfo("XFB framebuffers at %p, %p", _frameBuffer0, _frameBuffer1);
    } else {
        kaReportInfo("XFB framebuffer at %p", _frameBuffer0);
    }

    _currentFrameBuffer = _frameBuffer0;
    // Width and height come from the chosen record. The height is the embedded one: the NTSC
    // progressive anti-aliased record renders 242 lines although its external buffer was sized for
    // 480.
    _iFBWidth = static_cast<short>(_gxRenderMode->fbWidth);
    // The embedded frame buffer's height: the height rendered into.
    _iFBHeight = static_cast<short>(_gxRenderMode->efbHeight);
    // Anti-aliased records override the format chosen above, whatever alpha was requested: 16
    // colour, no alpha and 16 depth bits (format 2).
    if (_gxRenderMode->aa) {
        pixelFormat = 2;
        destination->_colorBits = 16;
        destination->_alphaBits = 0;
        destination->_depthBits = 16;
    }
    // The destination takes the render size of the chosen record.
    destination->_width = _iFBWidth;
    destination->_height = _iFBHeight;

    kaReportInfo("Using display render mode %s.", kRenderModeNames[row]);
    kaReportInfo("interlace: %d,  fieldSize: %d, fieldCount: %d", _bVideoInterlaced ? 1 : 0, _iVideoFieldSize,
                 _iVideoFieldCount);
    kaReportInfo("framebuffer mode %s, aa %d", kPixelFormatNames[pixelFormat], static_cast<int>(_gxRenderMode->aa));

    // Re-applies the stored gamma once the new mode is chosen.
    setDisplayCopyGamma_WII(_displayCopyGamma_WII);
    _currentFrameBuffer = _frameBuffer0;
    initModes();
    // Set only after every allocation has succeeded and the modes have been initialised.
    _iContextOpen = true;
    return 0;
}

// ---------------------------------------------------------------------------
// Frame and draw entries

bool kaWiiVisualContext::beginDraw()
{
    // Records the frame start only when the frame rate is shown and a timer exists; the method
    // always returns true.
    if (_showFrameRate && _timer) _frameStartTime = _timer->getElapsedSeconds();
    return true;
}

// Ending, flushing, activating and resetting do nothing on this platform.
void kaWiiVisualContext::endDraw() {}

void kaWiiVisualContext::flushDraw() {}

void kaWiiVisualContext::activate() {}

void kaWiiVisualContext::deactivate() {}

void kaWiiVisualContext::reset() {}

void kaWiiVisualContext::updateCachedState_WII()
{
    // Nothing to do while no mode update is pending.
    if (_needsValidate == 0) return;
    // New texture-coordinate matrices need the texture and TEV set-up that uses them.
    if (_needsValidate & (1u << KA_GFX_MODE_UPDATE_TEXGEN_MATRICES)) {
        invalidateMode(KA_GFX_MODE_UPDATE_TEV);
        invalidateMode(KA_GFX_MODE_UPDATE_TEX);
    }
    updateModes();
}

void kaWiiVisualContext::draw(KA_GFX_DRAW type, int count, int offset)
{
    // A count below 1 draws nothing and leaves both the statistics and _cleared untouched.
    if (count < 1) return;
    _cleared = 0;
    // Both counters grow by the call's count whatever the primitive type, so a count of 30 adds 30
    // to each.
    _primitiveCount += count;
    if (long long* triangles = getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT)) *triangles += count;
    updateCachedState_WII();
    // A bound legacy vertex array takes precedence over any second-generation array.
    if (_pVertexArray) {
        draw_va1(type, count, offset);
        return;
    }
    if (!_vertexArray2[0]) {
        kaReportError("cannot draw if there's no vertex array bound to the visual context");
        return;
    }
    // A single draw always starts at strip 0.
    drawVertexArray2(type, count, offset, 0);
}

void kaWiiVisualContext::drawMultiple(KA_GFX_DRAW_MULTIPLE type, int count, int vertexOffset, int firstStrip)
{
    // Unlike draw, a multiple draw adds nothing to the primitive or triangle statistics.
    if (count < 1) return;
    updateCachedState_WII();
    _cleared = 0;
    if (_pVertexArray) {
        drawMultiple_va1(type, count, vertexOffset, firstStrip);
        return;
    }
    if (!_vertexArray2[0]) {
        kaReportError("cannot draw if there's no vertex array bound to the visual context");
        return;
    }
    // The offset and strip-array checks apply only on the second-generation path; the legacy path
    // receives the arguments unchecked.
    if (vertexOffset < 0) {
        kaReportError("offset is negative");
        return;
    }
    if (!_pStripLengthArray) {
        kaReportError("Invalid strip array for drawMultiple");
        return;
    }
    // Adding KA_GFX_DRAW_DRAWMULTIPLE to the type lets drawVertexArray2 tell a multiple draw from
    // a single one through the same type argument.
    drawVertexArray2(static_cast<int>(type) + KA_GFX_DRAW_DRAWMULTIPLE, count, vertexOffset, firstStrip);
}

// ---------------------------------------------------------------------------
// Render lists

int kaWiiVisualContext::createRenderList()
{
    // Returns -1, no list, after a deprecation report.
    KA_WII_REPORT_FIRST_TIME(kaReportDeprecated,
                             "createRenderList() is deprecated. Wii do not supported render list mode with "
                             "VertexArray1.");
    return -1;
}

// Always false, after a deprecation report.
bool kaWiiVisualContext::executeRenderList(int)
{
    KA_WII_REPORT_FIRST_TIME(kaReportDeprecated,
                             "executeRenderList() is deprecated. Wii do not supported render list mode with "
                             "VertexArray1.");
    return false;
}

// Clears both the context's failure flag and the display-list layer's, so endRenderListDraw
// reports only failures of this recording.
void kaWiiVisualContext::beginRenderListDraw(int handle)
{
    _currentDListHandle = handle;
    _dlistFailed = false;
    dlClearFailed();
}

bool kaWiiVisualContext::endRenderListDraw()
{
    _currentDListHandle = -1;
    // A failure seen either by the context flag or by the display-list layer makes the result
    // false; the handle returns to -1 in both cases.
    if (dlHasFailed()) _dlistFailed = true;
    return !_dlistFailed;
}

// Starts like beginRenderListDraw, with handle 0.
void kaWiiVisualContext::startRenderListDraw2()
{
    _currentDListHandle = 0;
    _dlistFailed = false;
    dlClearFailed();
}

// ---------------------------------------------------------------------------
// Current colour and bound arrays

void kaWiiVisualContext::setColor(unsigned int color)
{
    // The packed value is stored as given, without conversion.
    _currentColor = color;
}

void kaWiiVisualContext::setColor(const kaVec4f& color)
{
    // Packs with the default colour space; getColor(kaVec4f&) unpacks with the same one, so a
    // round trip returns the colour at packed precision.
    _currentColor = color.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

unsigned int kaWiiVisualContext::getColor() const
{
    return _currentColor;
}

void kaWiiVisualContext::getColor(kaVec4f& color) const
{
    color.unpackColor(_currentColor, KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

void kaWiiVisualContext::setIndexArray(kaIndexArray* array)
{
    // The Wii draws 8- and 16-bit indices only: a 32-bit array would be read as 16-bit.
    if (array && array->getDataSize() == KA_GFX_INDEX_SIZE_32_BIT) {
        // The refusal leaves the previously bound array in place.
        kaReportError("32-bit index arrays are not supported on Wii.");
        return;
    }
    // Null is accepted and unbinds the index array.
    _pIndexArray = array;
}

kaIndexArray* kaWiiVisualContext::getIndexArray() const
{
    return _pIndexArray;
}

void kaWiiVisualContext::setPrimLengthArray(kaPrimLengthArray* array)
{
    // Stored without checks; drawMultiple refuses a missing array on the second-generation path.
    _pStripLengthArray = array;
}

kaPrimLengthArray* kaWiiVisualContext::getPrimLengthArray() const
{
    return _pStripLengthArray;
}

// ---------------------------------------------------------------------------
// Capabilities, driver database, native handles

int kaWiiVisualContext::getCapability(KA_GFX_CAPABILITY capability) const
{
    // Each capability is looked up in the platform's fixed table, bounded by
    // KA_GFX_CAPABILITY_COUNT.
    return kaCapabilityManager::getCapabilityFromTable(capability, kaWiiCapabilityManager::getCapabilityTable(),
                                                       KA_GFX_CAPABILITY_COUNT);
}

void kaWiiVisualContext::detectDriverDatabaseProperties(kaDriverDatabase* database)
{
    // A null database is ignored; otherwise five property ids get fixed platform values.
    if (!database) return;
    database->setProperty(1, "wii");
    database->setProperty(2, "1.0");
    database->setProperty(3, "nintendo");
    database->setProperty(4, "wii");
    database->setProperty(5, "1.0");
}

// There is no native window here: the setter ignores its handle and the getter returns null.
void kaWiiVisualContext::setNativeWindowHandle(void*) {}

void* kaWiiVisualContext::getNativeWindowHandle() const
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Process state

void kaWiiResetProcessState()
{
    // Process-wide state is reset between runs: the run counter is raised, then the statistics,
    // matrices, lighting, buffers, textures, TEV state and TEV program are reset.
    ++Wii::gReportRun;
    Wii::resetStatistics();
    Wii::resetMatrices();
    Wii::resetLighting();
    Wii::resetBuffers();
    Wii::resetTextures();
    Wii::resetTev();
    Wii::resetTevProgram();
    // Then the legacy vertex array settings and the four pools of texture-coordinate generators,
    // texture matrices, textures and lights.
    kaWiiVertexArray1_1::resetSettings();
    Wii::texCoordGenPool.reset();
    Wii::textureMatrixPool.reset();
    Wii::texturePool.reset();
    Wii::lightPool.reset();
    // Passes null to the wrapper's GDSetCurrent and GDSetOverflowHandler, so neither a current
    // list nor a handler from the earlier run stays set.
    kaWiiSDKWrapper::GDSetCurrent(nullptr);
    kaWiiSDKWrapper::GDSetOverflowHandler(nullptr);
}

} // namespace Gfx
} // namespace Vesk
