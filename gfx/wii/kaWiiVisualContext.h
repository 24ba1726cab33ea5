#ifndef GFX_WII_KAWIIVISUALCONTEXT_H
#define GFX_WII_KAWIIVISUALCONTEXT_H

// kaWiiVisualContext: the visual context of the Wii back end. Nothing reaches Wii hardware: the context
// keeps the Wii render state, checks it against the Wii's limits and, before each draw, writes the state
// that changed as GPU register loads into the current display list, which the caller owns and makes
// current with kaWiiSDKWrapper::GDSetCurrent.
//
//   kaSmartPointer<kaWiiVisualContext> context(kaWiiVisualContext::instantiateRefTracked(16, "Gfx"));
//   kaRenderDestinationFormat format = {KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 640, 480, 24, 8, 24, 0, 1.0f};
//   context->createRenderDestination(&format);
//   context->open();                       // 0: open; 1: no visible render destination
//   kaWiiSDKWrapper::GDSetCurrent(&list);
//   context->setDepthTestState(true);      // recorded, marked dirty
//   context->updateCachedState_WII();      // the dirty state written into the list (a draw does the same)
//
// The context is created by its own class (instantiating kaVisualContext gives the Direct3D 9 context);
// it is written to object files as kaVisualContext.
//
// State setters only record values and set bits of the dirty word _needsValidate (one bit per
// KA_GFX_MODE_UPDATE_WII value); updateModes, run before drawing, writes each marked group into the
// display list in a fixed order (kaWiiVisualContextModes.cpp) and clears the word.
//
// Its work is split over source files by concern:
//   kaWiiVisualContext.cpp          record and reflection, instantiation, open, release, frame calls, draw
//                                   entries, render lists, current colour, bound arrays, capabilities
//   buffer.cpp                      render destinations, viewport, clears, copies and readback
//   lighting.cpp                    lights, material and the lighting update
//   kaWiiVisualContextMatrices.cpp  matrix stacks and the matrix and projection writes
//   kaWiiVisualContextModes.cpp     render modes, fog, the mode update and the video mode
//   statistic.cpp                   statistics
//   texture.cpp                     the texture table and its records
//   va1support.cpp                  classic vertex arrays: the draw entry, draw preparation with the vertex
//                                   format cache and the blending ring, the primitive writer, sprites
//   va2support.cpp                  second-generation arrays: binding, component descriptions, the stream
//                                   writer and the stream draw
//   kaWiiVisualContextVertexCache.cpp  the stream preparation: cached attribute records and CPU blending
//
// Process-wide state (the statistics, the first-matrix flag, the lighting interfaces, the reports made
// once a run) goes back to its state at load with kaWiiResetProcessState.

#include "wii/buffer.h"
#include "wii/kaWiiSimplePool.h"
#include "wii/kaWiiVertexArray1_1.h"
#include "wii/kaWiiVertexAttrFormat.h"
#include "wii/lighting.h"
#include "wii/tev.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/kaVertexArray1_1.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaDataList.h>
#include <basken/kaSmartPointer.h>
#include <hollin/kaMatrixStack.h>

namespace Vesk {
class kaVec3fMetaField;
class kaVec4fMetaField;
class kaDriverDatabase;

namespace Gfx {

template <class T>
class ArrayList;
class kaWiiVertexStream;
struct VertexDataCacheEntry;
// Texture binding (textureBinding.h).
class kaClut;
class kaWiiAssetTexture;
struct GXTexInterface;
struct UpdateTexturesParams;

namespace Wii {
struct BlendPalette;
struct Texture;
} // namespace Wii

// The record chosen for the video output: the frame-buffer width (u16 at byte 4), the embedded
// frame-buffer height (u16 at 6), the external frame-buffer height (u16 at 8) and the anti-aliasing flag
// (byte 25) are what the context reads.
struct _GXRenderModeObj {
    uint32_t viTVmode;
    uint16_t fbWidth;
    uint16_t efbHeight;
    uint16_t xfbHeight;
    uint16_t viXOrigin;
    uint16_t viYOrigin;
    uint16_t viWidth;
    uint16_t viHeight;
    uint32_t xfbMode;
    uint8_t fieldRendering;
    uint8_t aa;
    uint8_t samplePattern[12][2];
    uint8_t vfilter[7];
};

class DRAVIK_API kaWiiVisualContext : public kaVisualContext {
    KA_DECLARE_CLASS(kaWiiVisualContext, kaVisualContext)
    KA_DECLARE_FIELD(kaBoolMetaField, current)
    KA_DECLARE_FIELD(kaBoolMetaField, iContextOpen)
    KA_DECLARE_FIELD(kaRawRefMetaField, pTexList)
    KA_DECLARE_FIELD(kaIntMetaField, currentTex)
    KA_DECLARE_FIELD(kaIntMetaField, currentBind)
    KA_DECLARE_FIELD(kaIntMetaField, iNextFreeTexID)
    KA_DECLARE_FIELD(kaIntMetaField, currentCLUT)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, currentTlutClock)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, tlutAllocated)
    KA_DECLARE_FIELD(kaIntMetaField, currentTextureFilter)
    KA_DECLARE_FIELD(kaIntMetaField, currentTextureClamp)
    KA_DECLARE_FIELD(kaBoolMetaField, texPageEnable)
    KA_DECLARE_FIELD(kaBoolMetaField, texEnable)
    KA_DECLARE_FIELD(kaBoolMetaField, mipOverride)
    KA_DECLARE_FIELD(kaFloatMetaField, mipLodBias)
    KA_DECLARE_FIELD(kaFloatMetaField, mipMinLod)
    KA_DECLARE_FIELD(kaFloatMetaField, mipMaxLod)
    KA_DECLARE_FIELD(kaBoolMetaField, mipBiasClamp)
    KA_DECLARE_FIELD(kaBoolMetaField, mipDoEdgeLod)
    KA_DECLARE_FIELD(kaIntMetaField, mipMinFilter)
    KA_DECLARE_FIELD(kaIntMetaField, mipMagFilter)
    KA_DECLARE_FIELD(kaIntMetaField, mipAnisotropy)
    KA_DECLARE_FIELD(kaIntMetaField, texStage)
    KA_DECLARE_FIELD(kaEnumMetaField, texStageFunc)
    KA_DECLARE_FIELD(kaEnumMetaField, texCoordSource)
    KA_DECLARE_FIELD(kaIntMetaField, texCoordIndex)
    KA_DECLARE_FIELD(kaBoolMetaField, texCoordManualScaleEnable)
    KA_DECLARE_FIELD(kaIntMetaField, texCoordManualScaleWidth)
    KA_DECLARE_FIELD(kaIntMetaField, texCoordManualScaleHeight)
    KA_DECLARE_FIELD(kaIntMetaField, maxTexStages)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorInputA)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorInputB)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorInputC)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorInputD)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorOp)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorBias)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorClamp)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorScale)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorOutputReg)
    KA_DECLARE_FIELD(kaCharMetaField, texStageColorSource)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaInputA)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaInputB)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaInputC)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaInputD)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaOp)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaBias)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaClamp)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaScale)
    KA_DECLARE_FIELD(kaCharMetaField, texStageAlphaOutputReg)
    KA_DECLARE_FIELD(kaRawRefMetaField, pBufList)
    KA_DECLARE_FIELD(kaIntMetaField, currentBuf)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, clearColorPack)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, clearColorPackCurrent)
    KA_DECLARE_FIELD(kaVec4fMetaField, clearColor)
    KA_DECLARE_FIELD(kaFloatMetaField, clearDepth)
    KA_DECLARE_FIELD(kaFloatMetaField, clearDepthCurrent)
    KA_DECLARE_FIELD(kaBoolMetaField, autoClearEnable)
    KA_DECLARE_FIELD(kaIntMetaField, cleared)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, clearStencil)
    KA_DECLARE_FIELD(kaShortMetaField, iViewportX)
    KA_DECLARE_FIELD(kaShortMetaField, iViewportY)
    KA_DECLARE_FIELD(kaShortMetaField, iViewportW)
    KA_DECLARE_FIELD(kaShortMetaField, iViewportH)
    KA_DECLARE_FIELD(kaFloatMetaField, viewportNear)
    KA_DECLARE_FIELD(kaFloatMetaField, viewportFar)
    KA_DECLARE_FIELD(kaShortMetaField, iFBWidth)
    KA_DECLARE_FIELD(kaShortMetaField, iFBHeight)
    KA_DECLARE_FIELD(kaObjectRefMetaField, pVertexArray)
    KA_DECLARE_FIELD(kaObjectRefMetaField, pIndexArray)
    KA_DECLARE_FIELD(kaObjectRefMetaField, pStripLengthArray)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vMask)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, currentColor)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, lightMask)
    KA_DECLARE_FIELD(kaIntMetaField, currentDListHandle)
    KA_DECLARE_FIELD(kaBoolMetaField, dlistFailed)
    KA_DECLARE_FIELD(kaBoolMetaField, executingDList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, projMat)
    KA_DECLARE_FIELD(kaObjectRefMetaField, mvMat)
    KA_DECLARE_FIELD(kaRawRefMetaField, texMat)
    KA_DECLARE_FIELD(kaBoolMetaField, bVertexBlendingEnabled)
    KA_DECLARE_FIELD(kaIntMetaField, vertexBlendingBufferCount)
    KA_DECLARE_FIELD(kaRawRefMetaField, vertexBlendingBuffers)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexBlendingBufferSize)
    KA_DECLARE_FIELD(kaBoolMetaField, needGraphicsSync)
    KA_DECLARE_FIELD(kaRawRefMetaField, pSync)
    KA_DECLARE_FIELD(kaBoolMetaField, alphaEnable)
    KA_DECLARE_FIELD(kaEnumMetaField, alphaFunc)
    KA_DECLARE_FIELD(kaFloatMetaField, alphaVal)
    KA_DECLARE_FIELD(kaBoolMetaField, bBlendingEnabled)
    KA_DECLARE_FIELD(kaEnumMetaField, blendSrcMode)
    KA_DECLARE_FIELD(kaEnumMetaField, blendDestMode)
    KA_DECLARE_FIELD(kaBoolMetaField, clippingEnable)
    KA_DECLARE_FIELD(kaBoolMetaField, scissorEnable)
    KA_DECLARE_FIELD(kaIntMetaField, scissorOrgX)
    KA_DECLARE_FIELD(kaIntMetaField, scissorOrgY)
    KA_DECLARE_FIELD(kaIntMetaField, scissorWidth)
    KA_DECLARE_FIELD(kaIntMetaField, scissorHeight)
    KA_DECLARE_FIELD(kaBoolMetaField, colorMaskR)
    KA_DECLARE_FIELD(kaBoolMetaField, colorMaskG)
    KA_DECLARE_FIELD(kaBoolMetaField, colorMaskB)
    KA_DECLARE_FIELD(kaBoolMetaField, colorMaskA)
    KA_DECLARE_FIELD(kaEnumMetaField, shadingMode)
    KA_DECLARE_FIELD(kaBoolMetaField, cullFaceEnable)
    KA_DECLARE_FIELD(kaEnumMetaField, cullFaceMode)
    KA_DECLARE_FIELD(kaBoolMetaField, bDepthWrite)
    KA_DECLARE_FIELD(kaBoolMetaField, depthTestEnable)
    KA_DECLARE_FIELD(kaEnumMetaField, depthTestFunc)
    KA_DECLARE_FIELD(kaBoolMetaField, depthWriteEnable)
    KA_DECLARE_FIELD(kaEnumMetaField, renderMode)
    KA_DECLARE_FIELD(kaEnumMetaField, renderSides)
    KA_DECLARE_FIELD(kaBoolMetaField, fogEnable)
    KA_DECLARE_FIELD(kaFloatMetaField, fogDensity)
    KA_DECLARE_FIELD(kaEnumMetaField, fogMode)
    KA_DECLARE_FIELD(kaVec4fMetaField, fogColor)
    KA_DECLARE_FIELD(kaFloatMetaField, fogNear)
    KA_DECLARE_FIELD(kaFloatMetaField, fogFar)
    KA_DECLARE_FIELD(kaRawRefMetaField, pLightList)
    KA_DECLARE_FIELD(kaBoolMetaField, bLightingEnabled)
    KA_DECLARE_FIELD(kaBoolMetaField, specularEnable)
    KA_DECLARE_FIELD(kaBoolMetaField, specularChannelEnable)
    KA_DECLARE_FIELD(kaCharMetaField, separateAmbientChannelMode)
    KA_DECLARE_FIELD(kaRawRefMetaField, currentMaterial)
    KA_DECLARE_FIELD(kaEnumMetaField, colorMode)
    KA_DECLARE_FIELD(kaIntMetaField, iVideoFieldCount)
    KA_DECLARE_FIELD(kaIntMetaField, iVideoFieldSize)
    KA_DECLARE_FIELD(kaBoolMetaField, bVideoInterlaced)
    KA_DECLARE_FIELD(kaCharMetaField, iVideoType)
    KA_DECLARE_FIELD(kaIntMetaField, iVideoSwapInterval)
    KA_DECLARE_FIELD(kaBoolMetaField, bNormalizeNormalsState)
    KA_DECLARE_FIELD(kaBoolMetaField, bTextureMatrixState)
    KA_DECLARE_FIELD(kaEnumMetaField, statisticState)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, needsValidate)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, needsValidateMatrices)
    KA_DECLARE_FIELD(kaRawRefMetaField, frameBuffer0)
    KA_DECLARE_FIELD(kaRawRefMetaField, frameBuffer1)
    KA_DECLARE_FIELD(kaRawRefMetaField, currentFrameBuffer)
    KA_DECLARE_FIELD(kaStructMetaField, previousVertexAttr)
    KA_DECLARE_FIELD(kaStructMetaField, vertexAttrCache)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexAttrCacheNext)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexAttrIndex)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexFuncSelect)
    KA_DECLARE_FIELD(kaBoolMetaField, inSpriteMode)
    KA_DECLARE_FIELD(kaFloatMetaField, spriteSize)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, blendedVertices)
    KA_DECLARE_FIELD(kaIntMetaField, blendedVertexCount)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, blendedNormals)
    KA_DECLARE_FIELD(kaIntMetaField, blendedNormalCount)
    KA_DECLARE_FIELD(kaBoolMetaField, indirectTexStageEnable)
    KA_DECLARE_FIELD(kaIntMetaField, indirectTexStageTexture)
    KA_DECLARE_FIELD(kaEnumMetaField, indirectTexStageCoordSource)
    KA_DECLARE_FIELD(kaEnumMetaField, indirectTexStageFunc)
    KA_DECLARE_FIELD(kaIntMetaField, indirectTileSizeS)
    KA_DECLARE_FIELD(kaIntMetaField, indirectTileSizeT)
    KA_DECLARE_FIELD(kaIntMetaField, indirectTileSpacingS)
    KA_DECLARE_FIELD(kaIntMetaField, indirectTileSpacingT)
    KA_DECLARE_FIELD(kaFloatMetaField, indirectWarpScaleX)
    KA_DECLARE_FIELD(kaFloatMetaField, indirectWarpScaleY)
    KA_DECLARE_FIELD(kaIntMetaField, texStageIndirectStage)
    KA_DECLARE_FIELD(kaIntMetaField, maxIndirectTexStages)
    KA_DECLARE_FIELD(kaCharMetaField, tevSwapTableRed)
    KA_DECLARE_FIELD(kaCharMetaField, tevSwapTableGreen)
    KA_DECLARE_FIELD(kaCharMetaField, tevSwapTableBlue)
    KA_DECLARE_FIELD(kaCharMetaField, tevSwapTableAlpha)
    KA_DECLARE_FIELD(kaCharMetaField, texStageTextureColorSwap)
    KA_DECLARE_FIELD(kaCharMetaField, texStageRasterColorSwap)
    KA_DECLARE_FIELD(kaCharMetaField, tevKonstAlpha)
    KA_DECLARE_FIELD(kaCharMetaField, tevKonstColor)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, konst)
    KA_DECLARE_FIELD(kaVec4fMetaField, tevColor)
    KA_DECLARE_FIELD(kaBoolMetaField, texStageProjective)
    KA_DECLARE_FIELD(kaBoolMetaField, dstAlphaEnabled)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, dstAlphaValue)
    KA_DECLARE_FIELD(kaRawRefMetaField, FIFOBase)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, FIFOSize)
    KA_DECLARE_FIELD(kaBoolMetaField, forceOneWeightBlending)
    KA_DECLARE_FIELD(kaEnumMetaField, renderlistMode)
    KA_DECLARE_FIELD(kaRawRefMetaField, getBasePointerFunction)
    KA_DECLARE_FIELD(kaObjectRefMetaField, activeLights)
    KA_DECLARE_FIELD(kaEnumMetaField, currentTextureMinificationFilter)
    KA_DECLARE_FIELD(kaEnumMetaField, currentTextureMagnificationFilter)
    KA_DECLARE_FIELD(kaFloatMetaField, currentTextureLODBias)
    KA_DECLARE_FIELD(kaBoolMetaField, currentTextureBiasClamp)
    KA_DECLARE_FIELD(kaBoolMetaField, currentTextureDoEdgeLOD)
    KA_DECLARE_FIELD(kaIntMetaField, currentTextureMaxAniso)
    KA_DECLARE_FIELD(kaEnumMetaField, currentTextureWrapU)
    KA_DECLARE_FIELD(kaEnumMetaField, currentTextureWrapV)
    KA_DECLARE_FIELD(kaIntMetaField, currentTextureLogicalId)
    KA_DECLARE_FIELD(kaIntMetaField, currentTextureDirty)
    KA_DECLARE_FIELD(kaEnumMetaField, blendMode)
    KA_DECLARE_FIELD(kaEnumMetaField, blendLogicMode)
    KA_DECLARE_FIELD(kaStructMetaField, vertexBlendPool)
    KA_DECLARE_FIELD(kaFloatMetaField, displayCopyGamma_WII)
    KA_DECLARE_FIELD(kaBoolMetaField, copyFilterState)
    KA_DECLARE_FIELD(kaBoolMetaField, displayCopyFilterState_WII)

public:
    // clang-format off
#define WII_CONSTANTS_VALUES(X) \
    X(MAX_NUM_TEXTURE_STAGES, 16) X(MAX_NUM_TEXTURE_COORDS, 8) X(NUM_TEXTURE_MATRIX_STACKS, 8) \
    X(NUM_INDIRECT_TEXTURE_STAGES, 4)
#define KA_GFX_MODE_UPDATE_WII_VALUES(X) \
    X(KA_GFX_MODE_UPDATE_DEPTH, 0) X(KA_GFX_MODE_UPDATE_BLEND, 1) X(KA_GFX_MODE_UPDATE_ATEST, 2) \
    X(KA_GFX_MODE_UPDATE_FOG, 3) X(KA_GFX_MODE_UPDATE_SCISSOR, 4) X(KA_GFX_MODE_UPDATE_CULL, 5) \
    X(KA_GFX_MODE_UPDATE_TEV, 6) X(KA_GFX_MODE_UPDATE_TEV_SWAP, 7) X(KA_GFX_MODE_UPDATE_LIGHTING, 8) \
    X(KA_GFX_MODE_UPDATE_MATRICES, 9) X(KA_GFX_MODE_UPDATE_TEX, 10) X(KA_GFX_MODE_UPDATE_CLIPPING, 11) \
    X(KA_GFX_MODE_UPDATE_DITHER, 12) X(KA_GFX_MODE_UPDATE_TEV_COLORS, 13) \
    X(KA_GFX_MODE_UPDATE_TEXGEN_MATRICES, 14)
#define KA_GFX_RENDERLIST_MODE_WII_VALUES(X) X(KA_RENDERLIST_MODE_COPY_WII, 0) X(KA_RENDERLIST_MODE_REF_WII, 1)
#define PREDRAWSTATUS_VALUES(X) \
    X(PREDRAWSTATUS_DONT_USE_RENDERLIST, 0) X(PREDRAWSTATUS_USE_RENDERLIST, 1) X(PREDRAWSTATUS_ERROR, 2)
#define KA_GFX_WII_BLEND_MODE_VALUES(X) \
    X(KA_GFX_WII_BLEND_MODE_BLEND, 0) X(KA_GFX_WII_BLEND_MODE_SUBTRACT, 1) \
    X(KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA, 2) X(KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_INV_SRC_ALPHA, 3) \
    X(KA_GFX_WII_BLEND_MODE_LOGIC, 4)
#define KA_GFX_WII_BLEND_LOGIC_MODE_VALUES(X) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_CLEAR, 0) X(KA_GFX_WII_BLEND_LOGIC_MODE_SET, 1) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_COPY, 2) X(KA_GFX_WII_BLEND_LOGIC_MODE_INVCOPY, 3) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_NOOP, 4) X(KA_GFX_WII_BLEND_LOGIC_MODE_INV, 5) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_AND, 6) X(KA_GFX_WII_BLEND_LOGIC_MODE_NAND, 7) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_OR, 8) X(KA_GFX_WII_BLEND_LOGIC_MODE_NOR, 9) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_XOR, 10) X(KA_GFX_WII_BLEND_LOGIC_MODE_EQUIV, 11) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_REVAND, 12) X(KA_GFX_WII_BLEND_LOGIC_MODE_INVAND, 13) \
    X(KA_GFX_WII_BLEND_LOGIC_MODE_REVOR, 14) X(KA_GFX_WII_BLEND_LOGIC_MODE_INVOR, 15)
    // clang-format on
    KA_GFX_DECLARE_ENUM(WII_CONSTANTS, WII_CONSTANTS_VALUES);
    static kaMetaEnum* getWII_CONSTANTSMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_MODE_UPDATE_WII, KA_GFX_MODE_UPDATE_WII_VALUES);
    static kaMetaEnum* getKA_GFX_MODE_UPDATE_WIIMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_RENDERLIST_MODE_WII, KA_GFX_RENDERLIST_MODE_WII_VALUES);
    static kaMetaEnum* getKA_GFX_RENDERLIST_MODE_WIIMetaEnum();
    KA_GFX_DECLARE_ENUM(PREDRAWSTATUS, PREDRAWSTATUS_VALUES);
    static kaMetaEnum* getPREDRAWSTATUSMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_WII_BLEND_MODE, KA_GFX_WII_BLEND_MODE_VALUES);
    static kaMetaEnum* getKA_GFX_WII_BLEND_MODEMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_WII_BLEND_LOGIC_MODE, KA_GFX_WII_BLEND_LOGIC_MODE_VALUES);
    static kaMetaEnum* getKA_GFX_WII_BLEND_LOGIC_MODEMetaEnum();
    // --- Texture environment: enumerations (kaWiiVisualContextTevStages.cpp) ---
    // clang-format off
#define KA_GFX_TEXTURE_STAGE_FUNC_WII_VALUES(X) X(KA_GFX_TEXTURE_STAGE_FUNC_REPLACE, 0) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_MODULATE, 1) X(KA_GFX_TEXTURE_STAGE_FUNC_MODULATE_2X, 2) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_MODULATE_4X, 3) X(KA_GFX_TEXTURE_STAGE_FUNC_ADD, 4) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_ADD_SIGNED, 5) X(KA_GFX_TEXTURE_STAGE_FUNC_ADD_SIGNED_2X, 6) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_SUBTRACT, 7) X(KA_GFX_TEXTURE_STAGE_FUNC_ADD_SMOOTH, 8) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_BLEND_TEXTURE_ALPHA, 9) X(KA_GFX_TEXTURE_STAGE_FUNC_BLEND_PREV_STAGE_ALPHA, 10) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_PASS, 11) X(KA_GFX_TEXTURE_STAGE_FUNC_ADD_ADDHALF, 12) \
    X(KA_GFX_TEXTURE_STAGE_FUNC_SUBTRACT_ADDHALF, 13)
#define KA_GFX_TEXTURE_COLOR_INPUT_VALUES(X) X(KA_GFX_TEXTURE_COLOR_INPUT_C0, 0) X(KA_GFX_TEXTURE_COLOR_INPUT_C1, 1) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_C2, 2) X(KA_GFX_TEXTURE_COLOR_INPUT_CPREV, 3) X(KA_GFX_TEXTURE_COLOR_INPUT_A0, 4) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_A1, 5) X(KA_GFX_TEXTURE_COLOR_INPUT_A2, 6) X(KA_GFX_TEXTURE_COLOR_INPUT_APREV, 7) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_TEXC, 8) X(KA_GFX_TEXTURE_COLOR_INPUT_TEXRRR, 9) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_TEXGGG, 10) X(KA_GFX_TEXTURE_COLOR_INPUT_TEXBBB, 11) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_TEXA, 12) X(KA_GFX_TEXTURE_COLOR_INPUT_RASC, 13) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_RASA, 14) X(KA_GFX_TEXTURE_COLOR_INPUT_ONE, 15) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_HALF, 16) X(KA_GFX_TEXTURE_COLOR_INPUT_KONST, 17) \
    X(KA_GFX_TEXTURE_COLOR_INPUT_ZERO, 18)
#define KA_GFX_TEXTURE_ALPHA_INPUT_VALUES(X) X(KA_GFX_TEXTURE_ALPHA_INPUT_A0, 0) X(KA_GFX_TEXTURE_ALPHA_INPUT_A1, 1) \
    X(KA_GFX_TEXTURE_ALPHA_INPUT_A2, 2) X(KA_GFX_TEXTURE_ALPHA_INPUT_APREV, 3) X(KA_GFX_TEXTURE_ALPHA_INPUT_TEXA, 4) \
    X(KA_GFX_TEXTURE_ALPHA_INPUT_RASA, 5) X(KA_GFX_TEXTURE_ALPHA_INPUT_KONST, 6) \
    X(KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, 7)
#define KA_GFX_TEXTURE_COLOR_BIAS_VALUES(X) X(KA_GFX_TEXTURE_COLOR_BIAS_ZERO, 0) \
    X(KA_GFX_TEXTURE_COLOR_BIAS_ADDHALF, 1) X(KA_GFX_TEXTURE_COLOR_BIAS_SUBHALF, 2)
#define KA_GFX_TEXTURE_COLOR_SCALE_VALUES(X) X(KA_GFX_TEXTURE_COLOR_SCALE_ONE, 0) \
    X(KA_GFX_TEXTURE_COLOR_SCALE_TWO, 1) X(KA_GFX_TEXTURE_COLOR_SCALE_FOUR, 2) X(KA_GFX_TEXTURE_COLOR_SCALE_HALF, 3)
#define KA_GFX_TEXTURE_ALPHA_BIAS_VALUES(X) X(KA_GFX_TEXTURE_ALPHA_BIAS_ZERO, 0) \
    X(KA_GFX_TEXTURE_ALPHA_BIAS_ADDHALF, 1) X(KA_GFX_TEXTURE_ALPHA_BIAS_SUBHALF, 2)
#define KA_GFX_TEXTURE_ALPHA_SCALE_VALUES(X) X(KA_GFX_TEXTURE_ALPHA_SCALE_ONE, 0) \
    X(KA_GFX_TEXTURE_ALPHA_SCALE_TWO, 1) X(KA_GFX_TEXTURE_ALPHA_SCALE_FOUR, 2) X(KA_GFX_TEXTURE_ALPHA_SCALE_HALF, 3)
#define KA_GFX_TEXTURE_COLOR_OP_VALUES(X) X(KA_GFX_TEXTURE_COLOR_OP_ADD, 0) X(KA_GFX_TEXTURE_COLOR_OP_SUB, 1) \
    X(KA_GFX_TEXTURE_COLOR_OP_R8_GT, 2) X(KA_GFX_TEXTURE_COLOR_OP_R8_EQ, 3) X(KA_GFX_TEXTURE_COLOR_OP_GR16_GT, 4) \
    X(KA_GFX_TEXTURE_COLOR_OP_GR16_EQ, 5) X(KA_GFX_TEXTURE_COLOR_OP_BGR24_GT, 6) \
    X(KA_GFX_TEXTURE_COLOR_OP_BGR24_EQ, 7) X(KA_GFX_TEXTURE_COLOR_OP_RGB8_GT, 8) \
    X(KA_GFX_TEXTURE_COLOR_OP_RGB8_EQ, 9)
#define KA_GFX_TEXTURE_ALPHA_OP_VALUES(X) X(KA_GFX_TEXTURE_ALPHA_OP_ADD, 0) X(KA_GFX_TEXTURE_ALPHA_OP_SUB, 1) \
    X(KA_GFX_TEXTURE_ALPHA_OP_A8_GT, 2) X(KA_GFX_TEXTURE_ALPHA_OP_A8_EQ, 3)
#define KA_GFX_TEXTURE_COLOR_OUTPUT_VALUES(X) X(KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_0, 0) \
    X(KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_1, 1) X(KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_2, 2) \
    X(KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_PREV, 3)
#define KA_GFX_TEXTURE_ALPHA_OUTPUT_VALUES(X) X(KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_0, 0) \
    X(KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_1, 1) X(KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_2, 2) \
    X(KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_PREV, 3)
#define KA_GFX_TEXTURE_COORD_SOURCE_WII_VALUES(X) X(KA_GFX_TEXTURE_COORD_SOURCE_WII_VERTEX, 0) \
    X(KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_POSITION, 1) X(KA_GFX_TEXTURE_COORD_SOURCE_WII_SPHERE_MAP, 2) \
    X(KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_NORMAL, 3) \
    X(KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_REFLECTION_VEC, 4) X(KA_GFX_TEXTURE_COORD_SOURCE_WII_BUMP_MAP, 5) \
    X(KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_BINORMAL, 6) \
    X(KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_TANGENT, 7)
#define KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VALUES(X) X(KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_SHARED, 0) \
    X(KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VERTEX, 1) \
    X(KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, 2)
#define KA_GFX_INDIRECT_TEXTURE_FUNCTION_VALUES(X) X(KA_GFX_INDIRECT_TEXTURE_FUNCTION_DIRECT, 0) \
    X(KA_GFX_INDIRECT_TEXTURE_FUNCTION_TILE, 1) X(KA_GFX_INDIRECT_TEXTURE_FUNCTION_WARP, 2) \
    X(KA_GFX_INDIRECT_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_XYZ, 3) \
    X(KA_GFX_INDIRECT_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_ST, 4)
#define KA_GFX_TEXTURE_COLOR_SOURCE_VALUES(X) X(KA_GFX_TEXTURE_COLOR_SOURCE_PREVIOUS_STAGE, 0) \
    X(KA_GFX_TEXTURE_COLOR_SOURCE_DIFFUSE, 1) X(KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR, 2)
#define KA_GFX_TEXTURE_SWAP_VALUES(X) X(KA_GFX_TEXTURE_SWAP_RED, 0) X(KA_GFX_TEXTURE_SWAP_GREEN, 1) \
    X(KA_GFX_TEXTURE_SWAP_BLUE, 2) X(KA_GFX_TEXTURE_SWAP_ALPHA, 3)
#define KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_VALUES(X) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_1, 0) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_7_8, 1) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_3_4, 2) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_5_8, 3) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_1_2, 4) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_3_8, 5) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_1_4, 6) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_1_8, 7) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_1, 8) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_2, 9) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_3, 10) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_4, 11) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_5, 12) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_6, 13) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_7, 14) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_8, 15) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K0_RED, 16) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K1_RED, 17) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K2_RED, 18) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K3_RED, 19) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K0_GREEN, 20) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K1_GREEN, 21) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K2_GREEN, 22) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K3_GREEN, 23) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K0_BLUE, 24) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K1_BLUE, 25) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K2_BLUE, 26) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K3_BLUE, 27) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K0_ALPHA, 28) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K1_ALPHA, 29) X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K2_ALPHA, 30) \
    X(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K3_ALPHA, 31)
#define KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_VALUES(X) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_1, 0) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_7_8, 1) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_3_4, 2) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_5_8, 3) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_1_2, 4) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_3_8, 5) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_1_4, 6) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_1_8, 7) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_RESERVED_1, 8) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_RESERVED_2, 9) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_RESERVED_3, 10) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_RESERVED_4, 11) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K0_RGB, 12) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K1_RGB, 13) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K2_RGB, 14) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K3_RGB, 15) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K0_RED, 16) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K1_RED, 17) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K2_RED, 18) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K3_RED, 19) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K0_GREEN, 20) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K1_GREEN, 21) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K2_GREEN, 22) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K3_GREEN, 23) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K0_BLUE, 24) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K1_BLUE, 25) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K2_BLUE, 26) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K3_BLUE, 27) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K0_ALPHA, 28) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K1_ALPHA, 29) X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K2_ALPHA, 30) \
    X(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_K3_ALPHA, 31)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_STAGE_FUNC, KA_GFX_TEXTURE_STAGE_FUNC_WII_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_STAGE_FUNCMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COLOR_INPUT, KA_GFX_TEXTURE_COLOR_INPUT_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COLOR_INPUTMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ALPHA_INPUT, KA_GFX_TEXTURE_ALPHA_INPUT_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_ALPHA_INPUTMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COLOR_BIAS, KA_GFX_TEXTURE_COLOR_BIAS_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COLOR_BIASMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COLOR_SCALE, KA_GFX_TEXTURE_COLOR_SCALE_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COLOR_SCALEMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ALPHA_BIAS, KA_GFX_TEXTURE_ALPHA_BIAS_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_ALPHA_BIASMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ALPHA_SCALE, KA_GFX_TEXTURE_ALPHA_SCALE_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_ALPHA_SCALEMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COLOR_OP, KA_GFX_TEXTURE_COLOR_OP_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COLOR_OPMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ALPHA_OP, KA_GFX_TEXTURE_ALPHA_OP_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_ALPHA_OPMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COLOR_OUTPUT, KA_GFX_TEXTURE_COLOR_OUTPUT_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COLOR_OUTPUTMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ALPHA_OUTPUT, KA_GFX_TEXTURE_ALPHA_OUTPUT_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_ALPHA_OUTPUTMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COORD_SOURCE_WII, KA_GFX_TEXTURE_COORD_SOURCE_WII_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COORD_SOURCE_WIIMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE, KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VALUES);
    static kaMetaEnum* getKA_GFX_INDIRECT_TEXTURE_COORD_SOURCEMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_INDIRECT_TEXTURE_FUNCTION, KA_GFX_INDIRECT_TEXTURE_FUNCTION_VALUES);
    static kaMetaEnum* getKA_GFX_INDIRECT_TEXTURE_FUNCTIONMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_COLOR_SOURCE, KA_GFX_TEXTURE_COLOR_SOURCE_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_COLOR_SOURCEMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_SWAP, KA_GFX_TEXTURE_SWAP_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_SWAPMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION, KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTIONMetaEnum();
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION, KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_CONSTANT_COLOR_SELECTIONMetaEnum();

    kaWiiVisualContext();
    // A context owns its tables, pools and frame buffers through plain pointers: it is not copied.
    kaWiiVisualContext(const kaWiiVisualContext&) = delete;
    kaWiiVisualContext& operator=(const kaWiiVisualContext&) = delete;
    ~kaWiiVisualContext() override;

    void userInstantiate(bool full) override;
    void userRelease() override;

    // --- Life cycle, frame, draw entries, capabilities (kaWiiVisualContext.cpp) ---
    // 0 when open; 1 when there is no visible render destination, or when the FIFO or a frame buffer
    // cannot be allocated (reported; the context stays closed and holds none of them).
    int open() override;
    int getCapability(KA_GFX_CAPABILITY capability) const override;
    void detectDriverDatabaseProperties(kaDriverDatabase* database) override;
    // The Wii has no window: the handle is not kept.
    void setNativeWindowHandle(void* handle) override;
    void* getNativeWindowHandle() const override;
    bool beginDraw() override;
    void endDraw() override;
    void flushDraw() override;
    void activate() override;
    void deactivate() override;
    void reset() override;
    void draw(KA_GFX_DRAW type, int count, int offset) override;
    void drawMultiple(KA_GFX_DRAW_MULTIPLE type, int count, int vertexOffset, int firstStrip) override;
    void setIndexArray(kaIndexArray* array) override;
    kaIndexArray* getIndexArray() const override;
    void setPrimLengthArray(kaPrimLengthArray* array) override;
    kaPrimLengthArray* getPrimLengthArray() const override;
    void setColor(unsigned int color) override;
    void setColor(const kaVec4f& color) override;
    unsigned int getColor() const override;
    void getColor(kaVec4f& color) const override;
    int createRenderList() override;
    bool executeRenderList(int handle) override;
    void beginRenderListDraw(int handle) override;
    // False when the recording failed: marked with setDlistFailed, or a write into the list was dropped
    // since the recording began.
    bool endRenderListDraw() override;
    void startRenderListDraw2();
    int getCurrentDListHandle() const
    {
        return _currentDListHandle;
    }
    void setDlistFailed(bool failed)
    {
        _dlistFailed = failed;
    }
    bool getDlistFailed() const
    {
        return _dlistFailed;
    }
    KA_GFX_RENDERLIST_MODE_WII getRenderListMode_WII() const
    {
        return static_cast<KA_GFX_RENDERLIST_MODE_WII>(_renderlistMode);
    }
    // How a recorded display list carries vertices: copied (direct data) or as indices into the arrays.
    void setRenderListMode_WII(KA_GFX_RENDERLIST_MODE_WII mode)
    {
        _renderlistMode = mode;
    }
    // Marks a hardware-state group for the next mode update (bit mode & 31).
    void invalidateMode(KA_GFX_MODE_UPDATE_WII mode)
    {
        _needsValidate |= 1u << (static_cast<unsigned int>(mode) & 31u);
    }
    // Runs the mode update when a group is marked: the marked state goes into the current display list.
    void updateCachedState_WII();
    unsigned int getNeedsValidate() const
    {
        return _needsValidate;
    }
    bool isOpen() const
    {
        return _iContextOpen;
    }

    // Global mip settings and other plain accessors.
    void setMipOverride(bool on)
    {
        _mipOverride = on;
    }
    bool getMipOverride() const
    {
        return _mipOverride;
    }
    void setMipLodBias(float bias)
    {
        _mipLodBias = bias;
    }
    float getMipLodBias() const
    {
        return _mipLodBias;
    }
    void setMipMinLod(float lod)
    {
        _mipMinLod = lod;
    }
    float getMipMinLod() const
    {
        return _mipMinLod;
    }
    void setMipMaxLod(float lod)
    {
        _mipMaxLod = lod;
    }
    float getMipMaxLod() const
    {
        return _mipMaxLod;
    }
    void setMipBiasClamp(bool on)
    {
        _mipBiasClamp = on;
    }
    bool getMipBiasClamp() const
    {
        return _mipBiasClamp;
    }
    void setMipDoEdgeLod(bool on)
    {
        _mipDoEdgeLod = on;
    }
    bool getMipDoEdgeLod() const
    {
        return _mipDoEdgeLod;
    }
    void setMipMinFilter(int filter)
    {
        _mipMinFilter = filter;
    }
    int getMipMinFilter() const
    {
        return _mipMinFilter;
    }
    void setMipMagFilter(int filter)
    {
        _mipMagFilter = filter;
    }
    int getMipMagFilter() const
    {
        return _mipMagFilter;
    }
    void setMipAnisotropy(int anisotropy)
    {
        _mipAnisotropy = anisotropy;
    }
    int getMipAnisotropy() const
    {
        return _mipAnisotropy;
    }
    void setAutoClearEnable(bool on)
    {
        _autoClearEnable = on;
    }
    bool getAutoClearEnable() const
    {
        return _autoClearEnable;
    }
    short getIFBWidth() const
    {
        return _iFBWidth;
    }
    short getIFBHeight() const
    {
        return _iFBHeight;
    }
    void setFIFOSize(unsigned int size)
    {
        _FIFOSize = size;
    }
    unsigned int getFIFOSize() const
    {
        return _FIFOSize;
    }
    void setForceOneWeightBlending_WII(bool on)
    {
        _forceOneWeightBlending = on;
    }
    bool getForceOneWeightBlending_WII() const
    {
        return _forceOneWeightBlending;
    }
    KA_GFX_WII_BLEND_MODE getBlendMode_WII() const
    {
        return static_cast<KA_GFX_WII_BLEND_MODE>(_blendMode);
    }
    KA_GFX_WII_BLEND_LOGIC_MODE getBlendLogicMode_WII() const
    {
        return static_cast<KA_GFX_WII_BLEND_LOGIC_MODE>(_blendLogicMode);
    }
    float getDisplayCopyGamma_WII() const
    {
        return _displayCopyGamma_WII;
    }
    void setDisplayCopyFilterState_WII(bool on)
    {
        _displayCopyFilterState_WII = on;
    }
    bool getDisplayCopyFilterState_WII() const
    {
        return _displayCopyFilterState_WII;
    }
    // A copy of the vertex-blend pool pair.
    wiiDoublePool getVertexBlendPool() const
    {
        return _vertexBlendPool;
    }
    // The pool pair the CPU vertex blending carves its data from.
    wiiDoublePool& vertexBlendPool()
    {
        return _vertexBlendPool;
    }
    // The render-mode record chosen by the last open (shared by every context).
    static const _GXRenderModeObj* getGXRenderMode()
    {
        return _gxRenderMode;
    }

    // --- Classic vertex arrays (va1support.cpp) ---
    // Binds a Wii classic array (null unbinds); binding one unbinds the array of stream 0. An array of
    // another class is refused with a report.
    void setVertexArray(kaVertexArray* array) override;
    kaVertexArray* getVertexArray() const override;
    void setVertexMask(kaVertexComponentFilter mask) override;
    kaVertexComponentFilter getVertexMask() override;
    // Forgets the vertex formats loaded so far: the next draw loads its format again.
    void resetVertexAttrCache();
    // Point-sprite drawing of classic arrays: while on, points are drawn as camera-facing quads of the
    // sprite size (half the side; 1.0 by default) or of their own sizes.
    void setSpriteMode_WII(bool on)
    {
        _inSpriteMode = on;
    }
    bool getSpriteMode_WII() const
    {
        return _inSpriteMode;
    }
    void setSpriteSize_WII(float halfSize)
    {
        _spriteSize = halfSize;
    }
    float getSpriteSize_WII() const
    {
        return _spriteSize;
    }
    // What the last draw preparation chose: the vertex format slot and the per-vertex writer.
    unsigned int getVertexAttrIndex() const
    {
        return _vertexAttrIndex;
    }
    unsigned int getVertexFuncSelect() const
    {
        return _vertexFuncSelect;
    }
    // The ring of CPU-blending buffers of indexed classic draws: count buffers of vertexCount x
    // componentCount x 12 bytes (count 0 frees the ring). A ring whose record array cannot be had keeps
    // its records and their count.
    struct VertexBlendingBuffer {
        void* _buffer;
        long long _sync;

        void* getBuffer() const { return _buffer; }
        void setBuffer(void* buffer) { _buffer = buffer; }
        long long getSync() const { return _sync; }
        void setSync(long long sync) { _sync = sync; }
        long long* getSyncPointer() { return &_sync; }
    };
    void configureVertexBlendingBuffers_WII(unsigned int count, unsigned int vertexCount, unsigned int componentCount);
    // A record whose draw-sync token has passed (else the oldest, after waiting for it); null without a
    // ring or when the record has no buffer.
    VertexBlendingBuffer* getVertexBlendingBuffer();
    int getVertexBlendingBufferCount() const
    {
        return _vertexBlendingBufferCount;
    }
    unsigned int getVertexBlendingBufferSize() const
    {
        return _vertexBlendingBufferSize;
    }
    bool getNeedGraphicsSync() const
    {
        return _needGraphicsSync;
    }

    // --- Second-generation arrays (va2support.cpp, kaWiiVisualContextVertexCache.cpp) ---
    // Binds a second-generation array to a stream (below 16); a non-null array unbinds the classic one.
    void setVertexArray(kaVertexArray2* array, unsigned int stream) override;
    using kaVisualContext::getVertexArray;
    // Finds a component (type, set) in the list: its vertex data, the address of its first element
    // (element `start` when an index array is bound) and, when fmt and desc are given,
    // its hardware attribute, component count, type and fraction bits, and its input type. False (records
    // of attribute 255) when the list has no such component.
    bool getComponentData(kaVertexDataList* list, kaVertexData::KA_VERTEX_COMPONENT_TYPE type, int index, int start,
                          kaVertexData** outData, unsigned char** outBase, _GXVtxAttrFmtList* fmt,
                          _GXVtxDescList* desc);
    // Vertices of n primitives of a type (strip lists: n strips); 0, reported, for quads and unknown types.
    static int getVertexCountForPrimitives(int type, int n);
    // One primitive of the stream's vertices offset .. offset + vertexCount - 1 (indices of the bound index
    // array when there is one), written attribute by attribute.
    void drawPrimitive2(kaWiiVertexStream* stream, int vertexCount, int offset, int primitiveCommand);
    // The primitives of a draw (strip lists: one per strip of the bound strip-length array).
    void drawVertexArray2Immediate(kaWiiVertexStream* stream, int type, int count, int offset, int stripOffset);
    // Refreshes the data addresses of a dirty stream's cached records.
    void flushCaches(kaWiiVertexStream* stream);
    // Before each draw of a stream: its cached records (built once), CPU blending, the attribute arrays,
    // the vertex descriptor and the attribute formats.
    PREDRAWSTATUS preDrawVertexArray2(kaWiiVertexStream* stream);
    void generateVertexDataCacheList(kaWiiVertexStream* stream, bool withSizes, bool allowConversion);
    PREDRAWSTATUS blendVertexStream(kaWiiVertexStream* stream);

    // --- Render destinations, viewport, clears, copies (buffer.cpp) ---
    int createRenderDestination(kaRenderDestinationFormat* format) override;
    void setRenderDestination(int handle, int* buffers) override;
    void setRenderDestination(int handle) override;
    int getCurrentRenderDestination() const override;
    KA_GFX_RENDERDESTINATION_TYPE getRenderDestinationType(int handle) override;
    bool setRenderDestinationSize(int handle, int width, int height) override;
    void getRenderDestinationSize(int handle, int& width, int& height) const override;
    int getColorBitsPerPixel(int handle) const override;
    int getAlphaBitsPerPixel(int handle) const override;
    int getDepthBitsPerPixel(int handle) const override;
    int getStencilBitsPerPixel(int handle) const override;
    float getPixelAspectRatio(int handle) const override;
    void setViewport(int x, int y, int width, int height, float nearZ, float farZ) override;
    void getViewport(int& x, int& y, int& width, int& height, float& nearZ, float& farZ) const override;
    void getViewport(int& x, int& y, int& width, int& height) const override;
    void clearRenderDestination(unsigned int buffers) override;
    void setClearColor(unsigned int color) override;
    void setClearColor(const kaVec4f& color) override;
    unsigned int getClearColor() const override;
    void getClearColor(kaVec4f& color) const override;
    void setClearDepth(float depth) override;
    float getClearDepth() const override;
    void setClearStencil(unsigned int value) override;
    unsigned int getClearStencil() const override;
    void setCopyFilterState_WII(bool on);
    bool getCopyFilterState_WII() const
    {
        return _copyFilterState;
    }
    // 1.0, 1.7 or 2.2; any other value is reported and 1.0 kept.
    void setDisplayCopyGamma_WII(float gamma);
    // The copies validate their arguments; the readback itself is the platform's (see buffer.cpp).
    bool copyRenderDestinationToTexture(int destination, int texture, int srcX, int srcY, int width, int height,
                                        int destX, int destY) override;
    bool copyRenderDestinationToMemory(int destination, kaImage* image, int x, int y, int width, int height) override;
    bool copyRenderDestinationDepthToTexture(int destination, int texture, int srcX, int srcY, int width, int height,
                                             int destX, int destY);
    bool copyRenderDestinationToTexture_WII(int destination, int texture, int srcX, int srcY, int width, int height,
                                            int destX, int destY, int copyFormat);
    bool copyRenderDestinationDepthToTexture_WII(int destination, int texture, int srcX, int srcY, int width,
                                                 int height, int destX, int destY, int copyFormat);
    bool copyRenderDestinationToMemory_WII(int destination, kaImage* image, int x, int y, int width, int height,
                                           int copyFormat);
    bool copyRenderDestinationDepthToMemory_WII(int destination, kaImage* image, int x, int y, int width, int height,
                                                int destX, int destY, int copyFormat);
    // Where the readback of a copy to memory comes from: a function that fills the buffer with the
    // destination's region in the copy format's tiles (the bytes the platform's copy unit would deliver).
    // Without one the buffer holds zero bytes. Process-wide; null removes it.
    typedef void (*ReadbackFunction)(kaWiiVisualContext* context, int destination, int x, int y, int width, int height,
                                     int copyFormat, unsigned char* buffer, unsigned int size);
    static void setReadbackFunction(ReadbackFunction function);

    // --- Lights and material (lighting.cpp) ---
    void setLightingState(bool enable) override;
    bool getLightingState() const override;
    int createLight(KA_GFX_LIGHT_TYPE type) override;
    void deleteLight(int handle) override;
    bool setLightState(int handle, bool enable) override;
    bool getLightState(int handle) const override;
    KA_GFX_LIGHT_TYPE getLightType(int handle) override;
    void setLightDiffuse(int handle, const kaVec4f& color) override;
    void getLightDiffuse(int handle, kaVec4f& color) const override;
    void setLightAmbient(int handle, const kaVec4f& color) override;
    void getLightAmbient(int handle, kaVec4f& color) const override;
    void setLightSpecular(int handle, const kaVec4f& color) override;
    void getLightSpecular(int handle, kaVec4f& color) const override;
    void setLightPosition(int handle, const kaVec3f& position) override;
    void getLightPosition(int handle, kaVec3f& position) const override;
    void setLightDirection(int handle, const kaVec3f& direction) override;
    void getLightDirection(int handle, kaVec3f& direction) const override;
    void setLightCutoffAngle(int handle, float angle) override;
    float getLightCutoffAngle(int handle) const override;
    // Stores rate x 128; the context does not answer the rate (getLightFalloffRate is the base's 0.0).
    void setLightFalloffRate(int handle, float rate) override;
    void setLightAttenuation(int handle, const kaVec3f& attenuation) override;
    void getLightAttenuation(int handle, kaVec3f& attenuation) const override;
    void setSceneAmbient(const kaVec4f& color) override;
    void getSceneAmbient(kaVec4f& color) const override;
    void setMaterialDiffuse(const kaVec4f& color) override;
    void getMaterialDiffuse(kaVec4f& color) const override;
    void setMaterialAmbient(const kaVec4f& color) override;
    void getMaterialAmbient(kaVec4f& color) const override;
    void setMaterialEmissive(const kaVec4f& color) override;
    void getMaterialEmissive(kaVec4f& color) const override;
    void setMaterialSpecular(const kaVec4f& color) override;
    void getMaterialSpecular(kaVec4f& color) const override;
    void setMaterialShininess(float shininess) override;
    float getMaterialShininess() const override;
    void setMaterial(const kaVec4f& ambient, const kaVec4f& diffuse, const kaVec4f& specular, const kaVec4f& emissive,
                     float shininess) override;
    void setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT mode) override;
    KA_GFX_MATERIAL_COMPONENT getMaterialColorMode() override;
    void setMaterialSpecularState(bool enable) override;
    bool getMaterialSpecularState() const override;
    // The lighting set-up for geometry without vertex colours (the draw path calls it; the argument is
    // not used): the current colour replaces the vertex colour until the next lighting update.
    void noColorSetLighting(bool unused);
    // The record of a created light handle, null otherwise.
    Wii::InternalLightObj* getLightRecord(int handle) const;
    // The results of the last lighting update.
    unsigned int getLightMask() const
    {
        return _lightMask;
    }
    bool getSpecularChannelEnable() const
    {
        return _specularChannelEnable;
    }
    char getSeparateAmbientChannelMode() const
    {
        return _separateAmbientChannelMode;
    }
    // The tables the lighting update (main) and noColorSetLighting (noColor) call; null, or a null slot,
    // means the library's operation. Process-wide.
    static void setLightingInterfaces(const GXLightingInterface* main, const GXLightingInterface* noColor);

    // --- Matrix stacks (kaWiiVisualContextMatrices.cpp) ---
    void setStackSize(KA_GFX_MATRIX_STACK stack, int size) override;
    int getStackSize(KA_GFX_MATRIX_STACK stack) const override;
    void pushMatrix(KA_GFX_MATRIX_STACK stack) override;
    void popMatrix(KA_GFX_MATRIX_STACK stack) override;
    void setMatrix(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override;
    void pushPreMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override;
    void pushPostMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override;
    void preMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override;
    void postMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override;
    const kaMatrix44f* getMatrix(KA_GFX_MATRIX_STACK stack) const override;
    void getMatrix(KA_GFX_MATRIX_STACK stack, kaMatrix44f& matrix) const override;
    void setTextureMatrixState(int stage, bool enable) override;
    bool getTextureMatrixState(int stage) const override;
    unsigned int getNeedsValidateMatrices() const
    {
        return _needsValidateMatrices;
    }

    // --- Render modes, fog, video mode (kaWiiVisualContextModes.cpp) ---
    void setBlendingState(bool enable) override;
    bool getBlendingState() const override;
    void setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION source, KA_GFX_BLENDING_FUNCTION destination) override;
    void getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION& source,
                                      KA_GFX_BLENDING_FUNCTION& destination) const override;
    void setBlendMode_WII(KA_GFX_WII_BLEND_MODE mode);
    void setBlendLogicMode_WII(KA_GFX_WII_BLEND_LOGIC_MODE mode);
    void setStencilState(bool enable) override;
    bool getStencilState() const override;
    void setStencilRefVal(unsigned int value) override;
    unsigned int getStencilRefVal() const override;
    void setStencilFunc(KA_GFX_STENCIL_FUNCTION function) override;
    KA_GFX_STENCIL_FUNCTION getStencilFunc() override;
    void setStencilOps(KA_GFX_STENCIL_OPERATION stencilFail, KA_GFX_STENCIL_OPERATION pass,
                       KA_GFX_STENCIL_OPERATION depthFail) override;
    void getStencilOps(KA_GFX_STENCIL_OPERATION& stencilFail, KA_GFX_STENCIL_OPERATION& pass,
                       KA_GFX_STENCIL_OPERATION& depthFail) const override;
    void setStencilReadMask(unsigned int mask) override;
    unsigned int getStencilReadMask() const override;
    void setStencilWriteMask(unsigned int mask) override;
    unsigned int getStencilWriteMask() const override;
    void setScissor(int x, int y, int width, int height) override;
    void getScissor(int& x, int& y, int& width, int& height) const override;
    void setScissorType(KA_GFX_SCISSOR_TYPE type) override;
    void setScissoringState(bool enable);
    bool getScissoringState() const
    {
        return _scissorEnable;
    }
    void setScissorWindow(int x, int y, int width, int height);
    void setDitherState(bool enable) override;
    void setAlphaTestState(bool enable) override;
    bool getAlphaTestState() const override;
    void setAlphaFunc(KA_GFX_ALPHA_FUNCTION function) override;
    KA_GFX_ALPHA_FUNCTION getAlphaFunc() override;
    void setAlphaRefValue(float value) override;
    float getAlphaRefValue() const override;
    void setViewportClippingState(bool enable) override;
    bool getViewportClippingState() const override;
    void setColorMask(bool red, bool green, bool blue, bool alpha) override;
    void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const override;
    void setShadingMode(KA_GFX_SHADING_MODE mode) override;
    KA_GFX_SHADING_MODE getShadingMode() override;
    void setCullFaceState(bool enable) override;
    bool getCullFaceState() const override;
    void setCullFaceMode(KA_GFX_CULL_FACE_MODE mode) override;
    KA_GFX_CULL_FACE_MODE getCullFaceMode() override;
    void setDepthTestState(bool enable) override;
    bool getDepthTestState() const override;
    void setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION function) override;
    KA_GFX_DEPTH_TEST_FUNCTION getDepthTestFunction() override;
    void setDepthWriteState(bool enable) override;
    bool getDepthWriteState() const override;
    void setRenderMode(KA_GFX_RENDER_MODE mode) override;
    // Not answered by this context: the base's KA_GFX_RENDER_MODE_FILL.
    KA_GFX_RENDER_MODE getRenderMode() override;
    void setNormalizeNormalsState(bool enable) override;
    bool getNormalizeNormalsState() const override;
    void setVertexBlendingState(bool enable) override;
    bool getVertexBlendingState() const override;
    void setFogState(bool enable) override;
    bool getFogState() const override;
    void setFogDensity(float density) override;
    float getFogDensity() const override;
    void setFogMode(KA_GFX_FOG_MODE mode) override;
    KA_GFX_FOG_MODE getFogMode() override;
    void setFogColor(const kaVec4f& color) override;
    void getFogColor(kaVec4f& color) const override;
    void setFogNear(float nearZ) override;
    float getFogNear() const override;
    void setFogFar(float farZ) override;
    float getFogFar() const override;
    // Written into the display list at once.
    void setDestinationAlpha_WII(bool enable, unsigned char value);
    void getDestinationAlpha_WII(bool& enable, unsigned char& value) const;
    // The Wii reading of the video format record: interlaced (byte 1), field count (word 1), field size
    // (word 2), refresh rate (float word 3), swap interval (word 4), video type (byte 20). Refused (1)
    // while the context is open.
    int setVideoMode(kaVideoFormat& format) override;
    void getVideoMode(kaVideoFormat& format) override;
    void resetToDefault(KA_GFX_DEFAULT_STATE groups) override;
    // Marks every group for the next mode update (the whole state is written again).
    void makeModesCurrent() override;

    // --- Statistics (statistic.cpp) ---
    bool setStatistic(KA_GFX_STATISTIC statistic, bool enable) override;
    bool getStatistic() override;
    bool getStatistic(KA_GFX_STATISTIC statistic) override;
    bool getStatisticCapability(KA_GFX_STATISTIC statistic) override;
    float getStatisticValue(KA_GFX_STATISTIC statistic) override;
    void getHandleStatistics(unsigned int* renderDestinations, unsigned int* lights, unsigned int* textures,
                             unsigned int* cluts, unsigned int* renderLists, unsigned int* shaderConstants,
                             unsigned int* vertexShaders, unsigned int* pixelShaders) override;
    // The process-wide counter of a statistic this context keeps (null for another id), and the count of
    // clears.
    static long long* getStatisticCounter(KA_GFX_STATISTIC statistic);
    static long long getClearCount();
    static unsigned long long readDrawSyncToken()
    {
        return 0;
    }
    static void waitDrawSyncToken(unsigned long long) {}

    // --- Textures (texture.cpp) ---
    int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                      unsigned int mode, unsigned int levelCount) override;
    void getTextureInfo(int handle, int& width, int& height, int& format, int& source,
                        unsigned int& mode) const override;
    void setTexture(int handle, int stage, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV,
                    KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification) override;
    bool setTexture(int handle, int stage) override;
    bool loadTexture(int handle) override;
    int getCurrentTexture(int stage) const override;
    void unloadTexture(int handle) override;
    void deleteTexture(int handle) override;
    void setTextureSource(int handle, int renderDestination) override;
    void setTextureSource(int handle, kaImage* image, unsigned int level) override;
    bool setTextureSource(int handle, kaImage* image) override;
    kaImage* getTextureImage(int handle) const override;
    void setTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV) override;
    void getTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV) const override;
    void setTextureMinificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter) override;
    KA_GFX_TEXTURE_FILTER getTextureMinificationFilter(int handle) override;
    void setTextureMagnificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter) override;
    KA_GFX_TEXTURE_FILTER getTextureMagnificationFilter(int handle) override;
    int getAvailableTextureMemory(KA_GFX_TEXTURE_MEMORY kind) const override;
    // The record of an allocated texture handle, null (reported) otherwise.
    Wii::Texture* getTextureRecord(int handle) const;
    // Video textures: the caller's buffer becomes the texture memory (not owned). A texture not created
    // with the video source is refused (false, nothing changed).
    bool setTextureSource(int handle, void* data) override;
    // Per-stage settings, stored only to be answered (stages 0 to 15).
    void setTextureWrap(KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV, short stage) override;
    void getTextureWrap(KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV, short stage) const override;
    void setTextureFilter(KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification,
                          short stage) override;
    void getTextureFilter(KA_GFX_TEXTURE_FILTER& minification, KA_GFX_TEXTURE_FILTER& magnification,
                          short stage) const override;
    void setTextureLODBias(float bias, short stage);
    float getTextureLODBias(short stage) const;
    void setTextureBiasClamp(bool clamp, short stage);
    bool getTextureBiasClamp(short stage) const;
    void setTextureDoEdgeLOD(bool edge, short stage);
    bool getTextureDoEdgeLOD(short stage) const;
    void setTextureMaxAniso(int anisotropy, short stage);
    int getTextureMaxAniso(short stage) const;
    // Bits per pixel of the current render destination: colour, alpha and both.
    int getColorDepthOfCurrentBuf() const;
    int getAlphaDepthOfCurrentBuf() const;
    int getPixelDepthOfCurrentBuf() const;
    // The texture memory of a buffer texture, for writing into it (its contents are then loaded again).
    void* getTextureSource_WII(int handle);
    // Attaches a palette to a palette-format texture (a reference is held); false (reported) otherwise.
    bool setCLUTSource_WII(int handle, kaClut* clut);
    // The new texture manager is not supported by this context (reported).
    void updateBind2(kaWiiAssetTexture* texture, int stage);

    // --- Texture binding and loading (textureBinding.cpp) ---
    void setTextureStageState(int stage, bool enable) override;
    bool getTextureStageState(int stage) const override;
    // The texture an indirect lookup of the stage reads (-1: none).
    void setIndirectTexture(int handle, int stage);
    // The draw-time pass over the enabled stages: brings their textures up to date, gives palette
    // textures TLUT slots and every texture a texture map, and hands them to the emitter.
    void updateTexturesInternal(const GXTexInterface* emitter, const UpdateTexturesParams* params);
    // The emitter updateTextures uses; null, or a null slot, means the library's operation (which writes
    // the loads into the current display list). Process-wide.
    static void setTextureInterface(const GXTexInterface* emitter);
    unsigned int getCurrentTlutClock() const
    {
        return _currentTlutClock;
    }
    unsigned int getTlutAllocated() const
    {
        return _tlutAllocated;
    }
    int getTexStageIndirectStage(int stage) const
    {
        return stage >= 0 && stage < MAX_NUM_TEXTURE_STAGES ? _texStageIndirectStage[stage] : -1;
    }
    int getMaxIndirectTexStages() const
    {
        return _maxIndirectTexStages;
    }

    // --- Appended slots: the new texture manager is not supported (reported; getTexture2 answers -1) ---
    virtual void setTexture2(int handle, int stage);
    virtual int getTexture2(int stage);

    // --- Texture environment: stage state (kaWiiVisualContextTevStages.cpp) ---
    // Stage arguments are texture stages 0-15; a stage, row, selection or register outside its range is
    // reported and the call changes nothing (getters then answer 0, or what they state).
    // REPLACE, MODULATE and ADD apply the preset of that name; another function is reported.
    void setTextureStageFunc(int stage, KA_GFX_TEXTURE_FUNCTION function) override;
    // The engine function of the stage's settings: REPLACE, MODULATE or ADD (REPLACE, with a warning,
    // for any other preset; MODULATE when no preset matches or for a bad stage).
    KA_GFX_TEXTURE_FUNCTION getTextureStageFunc(int stage) override;
    void setTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE source, int index) override;
    void getTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE& source, int& index) const override;
    // The TEV settings of a stage. On stage 0, which has no previous stage, the previous colour and alpha
    // inputs are stored as the rasterised colour and alpha.
    virtual void setTextureStageFunc_WII(int stage, KA_GFX_TEXTURE_STAGE_FUNC function);
    // The first preset whose inputs, biases, scales and operations are the stage's; MODULATE when none is.
    virtual KA_GFX_TEXTURE_STAGE_FUNC getTextureStageFunc_WII(int stage) const;
    virtual void setTextureStageColorInput(int stage, KA_GFX_TEXTURE_COLOR_INPUT a, KA_GFX_TEXTURE_COLOR_INPUT b,
                                           KA_GFX_TEXTURE_COLOR_INPUT c, KA_GFX_TEXTURE_COLOR_INPUT d);
    virtual void getTextureStageColorInput(int stage, KA_GFX_TEXTURE_COLOR_INPUT& a, KA_GFX_TEXTURE_COLOR_INPUT& b,
                                           KA_GFX_TEXTURE_COLOR_INPUT& c, KA_GFX_TEXTURE_COLOR_INPUT& d) const;
    virtual void setTextureStageColorSource(int stage, KA_GFX_TEXTURE_COLOR_SOURCE source);
    virtual KA_GFX_TEXTURE_COLOR_SOURCE getTextureStageColorSource(int stage) const;
    virtual void setTextureStageColorFunction(int stage, KA_GFX_TEXTURE_COLOR_BIAS bias,
                                              KA_GFX_TEXTURE_COLOR_SCALE scale, KA_GFX_TEXTURE_COLOR_OP op, bool clamp);
    virtual void getTextureStageColorFunction(int stage, KA_GFX_TEXTURE_COLOR_BIAS& bias,
                                              KA_GFX_TEXTURE_COLOR_SCALE& scale, KA_GFX_TEXTURE_COLOR_OP& op,
                                              bool& clamp) const;
    virtual void setTextureStageAlphaInput(int stage, KA_GFX_TEXTURE_ALPHA_INPUT a, KA_GFX_TEXTURE_ALPHA_INPUT b,
                                           KA_GFX_TEXTURE_ALPHA_INPUT c, KA_GFX_TEXTURE_ALPHA_INPUT d);
    virtual void getTextureStageAlphaInput(int stage, KA_GFX_TEXTURE_ALPHA_INPUT& a, KA_GFX_TEXTURE_ALPHA_INPUT& b,
                                           KA_GFX_TEXTURE_ALPHA_INPUT& c, KA_GFX_TEXTURE_ALPHA_INPUT& d) const;
    virtual void setTextureStageAlphaFunction(int stage, KA_GFX_TEXTURE_ALPHA_BIAS bias,
                                              KA_GFX_TEXTURE_ALPHA_SCALE scale, KA_GFX_TEXTURE_ALPHA_OP op, bool clamp);
    virtual void getTextureStageAlphaFunction(int stage, KA_GFX_TEXTURE_ALPHA_BIAS& bias,
                                              KA_GFX_TEXTURE_ALPHA_SCALE& scale, KA_GFX_TEXTURE_ALPHA_OP& op,
                                              bool& clamp) const;
    virtual void setTextureStageColorOutput(int stage, KA_GFX_TEXTURE_COLOR_OUTPUT output);
    virtual KA_GFX_TEXTURE_COLOR_OUTPUT getTextureStageColorOutput(int stage) const;
    virtual void setTextureStageAlphaOutput(int stage, KA_GFX_TEXTURE_ALPHA_OUTPUT output);
    virtual KA_GFX_TEXTURE_ALPHA_OUTPUT getTextureStageAlphaOutput(int stage) const;

    void setTextureStageCoordManualScale(int stage, bool enable, int width, int height);
    void getTextureStageCoordManualScale(int stage, bool& enable, int& width, int& height) const;
    void setTextureMatrixProjectiveState_WII(int stage, bool projective);
    bool getTextureMatrixProjectiveState_WII(int stage) const;
    // Swap table row (0-3): the source channel of red, green, blue and alpha.
    void setTextureSwapTableEntry(int row, KA_GFX_TEXTURE_SWAP red, KA_GFX_TEXTURE_SWAP green, KA_GFX_TEXTURE_SWAP blue,
                                  KA_GFX_TEXTURE_SWAP alpha);
    void getTextureSwapTableEntry(int row, KA_GFX_TEXTURE_SWAP& red, KA_GFX_TEXTURE_SWAP& green,
                                  KA_GFX_TEXTURE_SWAP& blue, KA_GFX_TEXTURE_SWAP& alpha) const;
    // The swap tables (0-3) a stage applies to the rasterised and the texture colour.
    void setTextureStageSwapMode(int stage, int rasterSelect, int textureSelect);
    void getTextureStageSwapMode(int stage, int& rasterSelect, int& textureSelect) const;
    // Konstant colour 0-3, RGBA8 with red in the low byte.
    void setTextureConstantRegister(int which, unsigned int color);
    unsigned int getTextureConstantRegister(int which) const;
    // Stored and answered only: the TEV program does not hand the selections on. A reserved selection is
    // reported and stored all the same.
    void setTextureStageConstantRegisterColorSelection(int stage, KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION selection);
    KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION getTextureStageConstantRegisterColorSelection(int stage) const;
    void setTextureStageConstantRegisterAlphaSelection(int stage, KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION selection);
    KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION getTextureStageConstantRegisterAlphaSelection(int stage) const;
    // Colour register 0-2: from RGBA8 (red in the low byte), or as four signed values (nominally 0-255).
    void setTextureEnvironmentColor(int which, unsigned int color);
    void setTextureEnvironmentSignedColor(int which, const kaVec4f& color);
    // Each channel truncated to an integer and added at its byte (red lowest), without clamping.
    unsigned int getTextureEnvironmentColor(int which) const;
    void setIndirectTextureStageState(int stage, bool enable);
    bool getIndirectTextureStageState(int stage) const;
    void setIndirectTextureStageFunction(int stage, KA_GFX_INDIRECT_TEXTURE_FUNCTION function);
    void getIndirectTextureStageFunc(int stage, KA_GFX_INDIRECT_TEXTURE_FUNCTION& function) const;
    void setIndirectTextureStageFunctionTile(int stage, int sizeS, int sizeT, int spacingS, int spacingT);
    void setIndirectTextureStageFunctionWarp(int stage, float scaleX, float scaleY);
    void setIndirectTextureStageCoordSource(int stage, KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE source);
    // The swap tables handed to a swap interface (the mode update uses the installed one).
    void updateTevSwapInternal(const GXTevSwapInterface* emitter, const UpdateTevSwapParams* params);
    // The konstant colours and colour registers written into the current display list.
    void updateTevColors();

    // --- Texture environment: the TEV program (kaWiiVisualContextTevProgram.cpp) ---
    // The context's state as the compile reads it.
    void fillTevParams(UpdateTevParams* params) const;
    // Compiles the state into a TEV program handed call by call to the emitter.
    void updateTevInternal(const GXTevInterface* emitter, const UpdateTevParams* params);
    // The texture-coordinate matrices reloaded where the matrices they come from changed (the program kept).
    void updateTexGenMatrices();
    int getMaxTexStages() const
    {
        return _maxTexStages;
    }
    // The tables the TEV program and the swap update call; null, or a null slot, means the library's
    // operation. Process-wide.
    static void setTevInterfaces(const GXTevInterface* tev, const GXTevSwapInterface* swap);

protected:
    // Protected: the host switches the vertex-blend pools between frames.
    void flipDoubleBuffers()
    {
        _vertexBlendPool.flip();
    }

    // The mode update: every marked group in its order, then the dirty word cleared.
    void updateModes();
    void initModes();
    void updateDepthFunc();
    void updateBlendMode();
    void updateAlphaTest();
    void updateFog();
    void updateScissor();
    void updateCull();
    void updateViewportClipping();
    void updateDither();
    void updateMatrices();
    void updateLighting();
    void updateLightingInternal(const GXLightingInterface* gx, Wii::InternalMaterialObj* material,
                                KA_GFX_MATERIAL_COMPONENT colorMode, bool specularEnable, bool lightingEnable,
                                const kaVec4f& vertexColor, unsigned int& lightMask, bool& specularChannel,
                                char& ambientMode);
    void initGXLightObj(int handle, _GXLightObj* object, const float color[3], const Wii::InternalMaterialObj* material,
                        bool forSpecular);
    void noColorSetLightingInternal(const GXLightingInterface* gx, KA_GFX_MATERIAL_COMPONENT colorMode,
                                    bool lightingEnable, unsigned int lightMask, const kaVec4f& color);
    // The texture groups of the mode update (textures, TEV stages, swap tables, TEV colours, texture
    // coordinate matrices); each clears its bit.
    void updateTextures();
    void updateTev();
    void updateTevSwap();

    void initStatistic();
    void initRenderDestinations();
    void uninitRenderDestinations();
    void initLighting();
    void uninitLighting();
    void initTexture();
    void uninitTexture();
    void initTextureStage();
    void initSwapTable();
    // False (reported with the message, whose %d is the stage and the highest stage) for a stage outside
    // 0-15.
    bool checkTevStage(int stage, const char* message) const;
    // The matrix a texture-coordinate generation loads for a stage's source (false without one), and the
    // matrix reload of one stage (updateTexGenMatrices).
    bool texGenMatrix(int source, int stage, bool textureMatrixOn, const kaMatrix44f& modelView,
                      float matrix[3][4]) const;
    void initBasePointerFunction();
    void uninitBasePointerFunction();
    // Brings a texture record up to date (what its flags ask for).
    void updateBind(Wii::Texture* texture);
    // The parts of updateBind (textureUpload.cpp): level 0, the mip levels, the lookup table.
    void uploadLevel0(Wii::Texture* texture);
    void uploadMipLevels(Wii::Texture* texture);
    void updateTlut(Wii::Texture* texture);
    // Takes a reference on the palette (dropping the one held on the previous palette).
    void attachClut(Wii::Texture* texture, kaClut* clut);
    // Texture memory of at least size bytes owned by the record (false when none could be had), and
    // its release (memory the record does not own is left alone).
    bool reserveTextureMemory(Wii::Texture* texture, unsigned int size);
    void releaseTextureMemory(Wii::Texture* texture);
    // The second-generation draw path: configures the bound array on its first draw, prepares the stream,
    // then copies its compiled display list or writes the primitives.
    void drawVertexArray2(int type, int count, int offset, int firstStrip);
    // The classic draw path (va1support.cpp).
    void draw_va1(KA_GFX_DRAW type, int count, int offset);
    void drawMultiple_va1(KA_GFX_DRAW_MULTIPLE type, int count, int vertexOffset, int firstStrip);
    // False (reported) when there is nothing to draw: no array, or an array without positions.
    bool preDraw(void* unused);
    void postDraw();
    void drawPrimitive(int vertexCount, int offset, int primitive);
    // The checks every classic primitive makes before it writes: offset and count, the vertices or
    // indices it reads, the index storage (reported; false when it cannot be drawn).
    bool checkClassicRange(int vertexCount, int offset);
    void drawSpritePoints(int vertexCount, int offset);
    // The arrays of the patch grid (Wii classes).
    kaVertexArray* instantiateVertexArray(kaMemoryPool* pool, const char* source, int line) override;
    kaIndexArray* instantiateIndexArray(kaMemoryPool* pool, const char* source, int line) override;
    kaVertexArray* softwareBlendVertex(const kaVertexArray* source) override;
    PREDRAWSTATUS blendVertexStreamOriginal(kaWiiVertexStream* stream);
    PREDRAWSTATUS blendVertexStream_S16toF32(kaWiiVertexStream* stream);
    bool blendedNormalsNeeded() const;
    Wii::BlendPalette normalPalette(const Wii::BlendPalette& blend);
    // The blend matrices of the context for n matrices (null, reported, without any).
    const kaMatrix44f* blendPalette(unsigned int& count) const;

    Wii::RenderDestination* getRenderDestinationRecord(int handle) const;
    // The texture of a copy (reported: a bad texture or destination handle), brought up to date; and the
    // checks every copy into a texture ends with.
    Wii::Texture* textureForCopy(int destination, int texture, const char* operation);
    bool finishTextureCopy(Wii::Texture* texture, int destX, int destY);
    kaMatrixStack* getStack(KA_GFX_MATRIX_STACK stack) const;
    // The four multiplications (push: onto a copy of the top; first: the matrix first in the product).
    void multiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix, bool push, bool first, bool reportUnknown);
    // The dirty bits of a changed stack (stackBit: its bit in _needsValidateMatrices too).
    void markStack(KA_GFX_MATRIX_STACK stack, bool stackBit);
    void releaseFrameBuffers();

    // Fields in declaration order (see the record of the class description in kaWiiVisualContext.cpp).
    bool _mipOverride;
    float _mipLodBias;
    float _mipMinLod;
    float _mipMaxLod;
    bool _mipBiasClamp;
    bool _mipDoEdgeLod;
    int _mipMinFilter;
    int _mipMagFilter;
    int _mipAnisotropy;
    wiiDoublePool _vertexBlendPool;
    bool _copyFilterState;
    bool _displayCopyFilterState_WII;
    bool _current;
    bool _iContextOpen;
    ArrayList<Wii::Texture>* _pTexList;
    int _currentTex[MAX_NUM_TEXTURE_STAGES];
    int _currentBind;
    int _iNextFreeTexID;
    int _currentCLUT;
    unsigned int _currentTlutClock;
    unsigned int _tlutAllocated;
    int _currentTextureFilter;
    int _currentTextureClamp;
    bool _texPageEnable;
    bool _texEnable[MAX_NUM_TEXTURE_STAGES];
    int _texStage;
    KA_GFX_TEXTURE_FUNCTION _texStageFunc[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_COORD_SOURCE _texCoordSource[MAX_NUM_TEXTURE_STAGES];
    int _texCoordIndex[MAX_NUM_TEXTURE_STAGES];
    bool _texCoordManualScaleEnable[MAX_NUM_TEXTURE_STAGES];
    int _texCoordManualScaleWidth[MAX_NUM_TEXTURE_STAGES];
    int _texCoordManualScaleHeight[MAX_NUM_TEXTURE_STAGES];
    int _maxTexStages;
    char _texStageColorInputA[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorInputB[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorInputC[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorInputD[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorOp[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorBias[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorClamp[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorScale[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorOutputReg[MAX_NUM_TEXTURE_STAGES];
    char _texStageColorSource[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaInputA[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaInputB[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaInputC[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaInputD[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaOp[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaBias[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaClamp[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaScale[MAX_NUM_TEXTURE_STAGES];
    char _texStageAlphaOutputReg[MAX_NUM_TEXTURE_STAGES];
    ArrayList<Wii::RenderDestination>* _pBufList;
    int _currentBuf;
    unsigned int _clearColorPack;
    unsigned int _clearColorPackCurrent;
    kaVec4f _clearColor;
    float _clearDepth;
    float _clearDepthCurrent;
    bool _autoClearEnable;
    int _cleared;
    unsigned int _clearStencil;
    short _iViewportX;
    short _iViewportY;
    short _iViewportW;
    short _iViewportH;
    float _viewportNear;
    float _viewportFar;
    short _iFBWidth;
    short _iFBHeight;
    kaSmartPointer<kaWiiVertexArray1_1> _pVertexArray;
    kaSmartPointer<kaIndexArray> _pIndexArray;
    kaSmartPointer<kaPrimLengthArray> _pStripLengthArray;
    unsigned int _vMask;
    unsigned int _currentColor;
    unsigned int _lightMask;
    int _currentDListHandle;
    bool _dlistFailed;
    bool _executingDList;
    kaSmartPointer<kaMatrixStack> _projMat;
    kaSmartPointer<kaMatrixStack> _mvMat;
    kaMatrixStack** _texMat;
    bool _bVertexBlendingEnabled;
    int _vertexBlendingBufferCount;
    void* _vertexBlendingBuffers;
    unsigned int _vertexBlendingBufferSize;
    bool _needGraphicsSync;
    void* _pSync;
    bool _alphaEnable;
    KA_GFX_ALPHA_FUNCTION _alphaFunc;
    float _alphaVal;
    bool _bBlendingEnabled;
    KA_GFX_BLENDING_FUNCTION _blendSrcMode;
    KA_GFX_BLENDING_FUNCTION _blendDestMode;
    bool _clippingEnable;
    bool _scissorEnable;
    int _scissorOrgX;
    int _scissorOrgY;
    int _scissorWidth;
    int _scissorHeight;
    bool _colorMaskR;
    bool _colorMaskG;
    bool _colorMaskB;
    bool _colorMaskA;
    KA_GFX_SHADING_MODE _shadingMode;
    bool _cullFaceEnable;
    KA_GFX_CULL_FACE_MODE _cullFaceMode;
    bool _bDepthWrite;
    bool _depthTestEnable;
    KA_GFX_DEPTH_TEST_FUNCTION _depthTestFunc;
    bool _depthWriteEnable;
    KA_GFX_RENDER_MODE _renderMode;
    KA_GFX_RENDER_SIDE _renderSides;
    bool _fogEnable;
    float _fogDensity;
    KA_GFX_FOG_MODE _fogMode;
    kaVec4f _fogColor;
    float _fogNear;
    float _fogFar;
    ArrayList<Wii::InternalLightObj>* _pLightList;
    bool _bLightingEnabled;
    bool _specularEnable;
    bool _specularChannelEnable;
    char _separateAmbientChannelMode;
    Wii::InternalMaterialObj* _currentMaterial;
    KA_GFX_MATERIAL_COMPONENT _colorMode;
    int _iVideoFieldCount;
    int _iVideoFieldSize;
    bool _bVideoInterlaced;
    char _iVideoType;
    int _iVideoSwapInterval;
    bool _bNormalizeNormalsState;
    bool _bTextureMatrixState[MAX_NUM_TEXTURE_STAGES];
    int _statisticState;
    unsigned int _needsValidate;
    unsigned int _needsValidateMatrices;
    void* _frameBuffer0;
    void* _frameBuffer1;
    void* _currentFrameBuffer;
    unsigned long long _previousVertexAttr;
    unsigned long long _vertexAttrCache[8];
    unsigned int _vertexAttrCacheNext;
    unsigned int _vertexAttrIndex;
    unsigned int _vertexFuncSelect;
    bool _inSpriteMode;
    float _spriteSize;
    kaVec3f* _blendedVertices;
    int _blendedVertexCount;
    kaVec3f* _blendedNormals;
    int _blendedNormalCount;
    bool _indirectTexStageEnable[MAX_NUM_TEXTURE_STAGES];
    int _indirectTexStageTexture[MAX_NUM_TEXTURE_STAGES];
    int _indirectTexStageCoordSource[MAX_NUM_TEXTURE_STAGES];
    int _indirectTexStageFunc[MAX_NUM_TEXTURE_STAGES];
    int _indirectTileSizeS[MAX_NUM_TEXTURE_STAGES];
    int _indirectTileSizeT[MAX_NUM_TEXTURE_STAGES];
    int _indirectTileSpacingS[MAX_NUM_TEXTURE_STAGES];
    int _indirectTileSpacingT[MAX_NUM_TEXTURE_STAGES];
    float _indirectWarpScaleX[MAX_NUM_TEXTURE_STAGES];
    float _indirectWarpScaleY[MAX_NUM_TEXTURE_STAGES];
    int _texStageIndirectStage[MAX_NUM_TEXTURE_STAGES];
    int _maxIndirectTexStages;
    char _tevSwapTableRed[4];
    char _tevSwapTableGreen[4];
    char _tevSwapTableBlue[4];
    char _tevSwapTableAlpha[4];
    char _texStageTextureColorSwap[MAX_NUM_TEXTURE_STAGES];
    char _texStageRasterColorSwap[MAX_NUM_TEXTURE_STAGES];
    char _tevKonstAlpha[MAX_NUM_TEXTURE_STAGES];
    char _tevKonstColor[MAX_NUM_TEXTURE_STAGES];
    unsigned int _konst[4];
    kaVec4f _tevColor[3];
    bool _texStageProjective[MAX_NUM_TEXTURE_STAGES];
    bool _dstAlphaEnabled;
    unsigned char _dstAlphaValue;
    void* _FIFOBase;
    unsigned int _FIFOSize;
    bool _forceOneWeightBlending;
    int _renderlistMode;
    void* _getBasePointerFunction;
    kaSmartPointer<kaIntList> _activeLights;
    KA_GFX_TEXTURE_FILTER _currentTextureMinificationFilter[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_FILTER _currentTextureMagnificationFilter[MAX_NUM_TEXTURE_STAGES];
    float _currentTextureLODBias[MAX_NUM_TEXTURE_STAGES];
    bool _currentTextureBiasClamp[MAX_NUM_TEXTURE_STAGES];
    bool _currentTextureDoEdgeLOD[MAX_NUM_TEXTURE_STAGES];
    int _currentTextureMaxAniso[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_WRAP _currentTextureWrapU[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_WRAP _currentTextureWrapV[MAX_NUM_TEXTURE_STAGES];
    int _currentTextureLogicalId[MAX_NUM_TEXTURE_STAGES];
    int _currentTextureDirty[MAX_NUM_TEXTURE_STAGES];
    int _blendMode;
    int _blendLogicMode;
    float _displayCopyGamma_WII;

    static const _GXRenderModeObj* _gxRenderMode;
};

// The Wii back end's process-wide state back to its state at load: statistics and snapshots, the
// first-matrix flag, the lighting interfaces, the readback function, the reports made once a run, the
// vertex arrays' validation settings (read again), the hardware slot pools and the display-list slots (no
// current list, no overflow handler).
DRAVIK_API void kaWiiResetProcessState();

} // namespace Gfx
} // namespace Vesk

#endif
