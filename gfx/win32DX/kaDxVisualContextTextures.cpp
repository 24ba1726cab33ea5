// kaDxVisualContext: textures over the texture store, samplers, and the texture stages with the
// fixed-function pixel pipeline.
//
// Handle textures live in the texture store (kaDxTextureHelper); named textures are asset textures of
// the texture manager, found by logical name and hash. A stage holds at most one texture of either
// kind. Binding keeps the records' bind counts and states (3 loaded, 4 bound) in step with the stage
// table and sends the sampler states only when the stage's cached packed word differs from the
// texture's. Stage descriptions, coordinate sources and sampler-table changes are stored and marked
// dirty; the draw-time state update writes them (updatePixelPipeline, updateTextureCoordSource,
// refreshTextureSamplers).
#include "win32DX/kaDxVisualContext.h"

#include "common/kaNestedMetaEnum.h"
#include "dxCommon/kaDxCommonAssetTexture.h"
#include "win32DX/kaDxContextExtensions.h"

#include <kaGfx/kaImage.h>
#include <kaGfx/kaTextureManager.h>

#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_TEXTURE_STAGE_TYPE, KA_GFX_TEXTURE_STAGE_TYPE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_TEXTURE_FUNCTION_TYPE, KA_GFX_TEXTURE_FUNCTION_TYPE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_TEXTURE_STAGE_FUNC, KA_GFX_TEXTURE_STAGE_FUNC_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_TEXTURE_ARGUMENT, KA_GFX_TEXTURE_ARGUMENT_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_TEXTURE_ARGUMENT_MODIFIER_FLAGS,
                               KA_GFX_TEXTURE_ARGUMENT_MODIFIER_FLAGS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_DX_TEXTURE_STAGE_STATE_TYPE,
                               KA_GFX_DX_TEXTURE_STAGE_STATE_TYPE_VALUES)

namespace {

// Reports at the internal-error level through the per-site report macro; the unsupported paths
// below use it.
#define kaReportInternal(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR, __VA_ARGS__)

// Returns the core registry, or null when there is no core. kaGetRegistryValue is handed the
// result either way.
const kaRegistry* textureSettings()
{
    return ArkCore_function() ? ArkCore_function()->getRegistry() : nullptr;
}

// When set, updatePixelPipeline prints the device's texture stage setup after every pipeline
// update. It is read from the registry in initTextureStages and changed through
// setDumpTextureStageSetup.
bool gDumpTextureStageSetup = false;
// Report-site flags and one-shot guards for the two deprecation notices. Each bool stops its
// notice from being issued after the first call.
kaReportSiteFlag gTextureImageDeprecation = 0;
bool gTextureImageDeprecated = false;
kaReportSiteFlag gTextureRegionDeprecation = 0;
bool gTextureRegionDeprecated = false;

// Engine values to Direct3D values.
const DWORD kWrap[4] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP};
// The filter and mip filter tables share the engine filter index. filterOf picks the min/mag
// filter and mipFilterOf the mip filter; out-of-range values use entry 0 of each table.
const DWORD kFilter[7] = {D3DTEXF_POINT,  D3DTEXF_LINEAR, D3DTEXF_POINT,      D3DTEXF_POINT,
                          D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC};
const DWORD kMipFilter[7] = {D3DTEXF_NONE,  D3DTEXF_NONE,   D3DTEXF_POINT, D3DTEXF_LINEAR,
                             D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
// Indexed by the KA_GFX_TEXTURE_COORD_SOURCE value in getDXTextureCoordIndex.
const DWORD kCoordSource[5] = {D3DTSS_TCI_PASSTHRU, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_SPHEREMAP,
                               D3DTSS_TCI_CAMERASPACENORMAL, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR};
// getDXTextureOp indexes this by the function value of a two-argument stage. For example, function
// 2 selects D3DTOP_MODULATE and 24 selects D3DTOP_LERP.
const DWORD kStageOps[25] = {D3DTOP_SELECTARG1,
                             D3DTOP_SELECTARG2,
                             D3DTOP_MODULATE,
                             D3DTOP_MODULATE2X,
                             D3DTOP_MODULATE4X,
                             D3DTOP_ADD,
                             D3DTOP_ADDSIGNED,
                             D3DTOP_ADDSIGNED2X,
                             D3DTOP_SUBTRACT,
                             D3DTOP_ADDSMOOTH,
                             D3DTOP_BLENDTEXTUREALPHA,
                             D3DTOP_BLENDCURRENTALPHA,
                             D3DTOP_MODULATEALPHA_ADDCOLOR,
                             D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                             D3DTOP_BLENDDIFFUSEALPHA,
                             D3DTOP_BLENDFACTORALPHA,
                             D3DTOP_BLENDTEXTUREALPHAPM,
                             D3DTOP_PREMODULATE,
                             D3DTOP_MODULATECOLOR_ADDALPHA,
                             D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                             D3DTOP_BUMPENVMAP,
                             D3DTOP_BUMPENVMAPLUMINANCE,
                             D3DTOP_DOTPRODUCT3,
                             D3DTOP_MULTIPLYADD,
                             D3DTOP_LERP};
// Indexed by the low 16 bits of a stored stage argument in convertArgument.
const DWORD kArguments[5] = {D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTA_SPECULAR, D3DTA_TEXTURE, D3DTA_TFACTOR};
// The Direct3D state of each raw stage-state type.
const D3DTEXTURESTAGESTATETYPE gDX_TEXTURE_STAGE_TYPES[15] = {
    D3DTSS_COLOROP,      D3DTSS_COLORARG0,    D3DTSS_COLORARG1,    D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG0,    D3DTSS_ALPHAARG1,    D3DTSS_ALPHAARG2,    D3DTSS_RESULTARG,     D3DTSS_BUMPENVMAT00,
    D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};

// Out-of-range wrap values fall back to entry 1. For example, wrapOf(9) gives D3DTADDRESS_WRAP,
// while wrapOf(2) gives D3DTADDRESS_CLAMP.
DWORD wrapOf(unsigned int value)
{
    return kWrap[value < 4 ? value : 1];
}

// Out-of-range values use entry 0; for example, filterOf(9) gives kFilter[0], D3DTEXF_POINT.
DWORD filterOf(unsigned int value)
{
    return kFilter[value < 7 ? value : 0];
}

// Uses the same index as filterOf, so one engine filter yields both a min filter and a mip filter.
// For example, 5 gives D3DTEXF_LINEAR for both.
DWORD mipFilterOf(unsigned int value)
{
    return kMipFilter[value < 7 ? value : 0];
}

// A stored argument (argument in the low 16 bits, modifier flags above) as a Direct3D argument.
DWORD convertArgument(unsigned int stored)
{
    // Example: stored 0x10003 selects kArguments[3] = D3DTA_TEXTURE, and bit 0x10000 adds
    // D3DTA_ALPHAREPLICATE. An argument of 5 or more falls back to D3DTA_CURRENT.
    const unsigned int argument = stored & 0xFFFF;
    DWORD result = argument < 5 ? kArguments[argument] : D3DTA_CURRENT;
    if (stored & 0x10000) result |= D3DTA_ALPHAREPLICATE;
    if (stored & 0x20000) result |= D3DTA_COMPLEMENT;
    return result;
}

// Names are indexed by the numeric D3DTOP value, with slot 0 for values that are not ops. A value
// of 0, or anything from 27 up, is reported and named "<unknown>".
const char* opName(DWORD op)
{
    static const char* const names[] = {"<unknown>",
                                        "D3DTOP_DISABLE",
                                        "D3DTOP_SELECTARG1",
                                        "D3DTOP_SELECTARG2",
                                        "D3DTOP_MODULATE",
                                        "D3DTOP_MODULATE2X",
                                        "D3DTOP_MODULATE4X",
                                        "D3DTOP_ADD",
                                        "D3DTOP_ADDSIGNED",
                                        "D3DTOP_ADDSIGNED2X",
                                        "D3DTOP_SUBTRACT",
                                        "D3DTOP_ADDSMOOTH",
                                        "D3DTOP_BLENDDIFFUSEALPHA",
                                        "D3DTOP_BLENDTEXTUREALPHA",
                                        "D3DTOP_BLENDFACTORALPHA",
                                        "D3DTOP_BLENDTEXTUREALPHAPM",
                                        "D3DTOP_BLENDCURRENTALPHA",
                                        "D3DTOP_PREMODULATE",
                                        "D3DTOP_MODULATEALPHA_ADDCOLOR",
                                        "D3DTOP_MODULATECOLOR_ADDALPHA",
                                        "D3DTOP_MODULATEINVALPHA_ADDCOLOR",
                                        "D3DTOP_MODULATEINVCOLOR_ADDALPHA",
                                        "D3DTOP_BUMPENVMAP",
                                        "D3DTOP_BUMPENVMAPLUMINANCE",
                                        "D3DTOP_DOTPRODUCT3",
                                        "D3DTOP_MULTIPLYADD",
                                        "D3DTOP_LERP"};
    if (op == 0 || op >= 27) kaReportInternal("Unknown texture op.");
    return op < 27 ? names[op] : names[0];
}

// Prints one argument for the stage dump: the selector's name, in parentheses together with any
// COMPLEMENT or ALPHAREPLICATE modifier.
void printArgument(DWORD argument)
{
    // Indexed by the D3DTA selector value after masking with D3DTA_SELECTMASK. Selectors above 5
    // print as "<unknown>".
    static const char* const names[] = {"D3DTA_DIFFUSE", "D3DTA_CURRENT",  "D3DTA_TEXTURE",
                                        "D3DTA_TFACTOR", "D3DTA_SPECULAR", "D3DTA_TEMP"};
    const DWORD selector = argument & D3DTA_SELECTMASK;
    const char* name = selector < 6 ? names[selector] : "<unknown>";
    if (argument & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) {
        kaOutput("(%s ", name);
        if (argument & D3DTA_COMPLEMENT) kaOutput("| D3DTA_COMPLEMENT ");
        if (argument & D3DTA_ALPHAREPLICATE) kaOutput("| D3DTA_ALPHAREPLICATE ");
        kaOutput(") ");
    } else {
        kaOutput("%s ", name);
    }
}

} // namespace

bool kaDxVisualContext::getDumpTextureStageSetup()
{
    return gDumpTextureStageSetup;
}

void kaDxVisualContext::setDumpTextureStageSetup(bool on)
{
    gDumpTextureStageSetup = on;
}

// ORs the generation flag of the source into the coordinate set index, the form
// D3DTSS_TEXCOORDINDEX takes. For example, index 1 with source 2 gives 1 | D3DTSS_TCI_SPHEREMAP.
// Out-of-range sources give plain pass-through.
unsigned int kaDxVisualContext::getDXTextureCoordIndex(int index, KA_GFX_TEXTURE_COORD_SOURCE source)
{
    const unsigned int flag = (source >= 0 && source < 5) ? kCoordSource[source] : D3DTSS_TCI_PASSTHRU;
    return static_cast<unsigned int>(index) | flag;
}

// Reports stages beyond the device's blend count but rejects only stages outside the stored
// tables. A stage between _maxTexBlendStage and MAX_NUM_TEXTURE_STAGES is therefore still recorded
// after the error.
bool kaDxVisualContext::checkStage_Dx(int stage) const
{
    if (stage < 0 || stage >= _maxTexBlendStage) kaReportError("Invalid texture stage \"%d\".", stage);
    return stage >= 0 && stage < MAX_NUM_TEXTURE_STAGES;
}

// ---------------------------------------------------------------------------
// Life cycle of the texture stages and the texture group

void kaDxVisualContext::initTextureStages()
{
    // Sets every stage table to its defaults before any device exists. All stages start disabled
    // with texture and previous-output arguments and no texture bound; the raw Direct3D setup is
    // disabled except on stage 0. The registry anisotropy is stored for every stage here and sent
    // to the device later by setupTextureStages.
    int anisotropy = 1;
    kaGetRegistryValue(textureSettings(), KA_REGISTRY_SECTION_GFX, "maxAnisotropy", anisotropy, 1);
    kaGetRegistryValue(textureSettings(), KA_REGISTRY_SECTION_GFX, "dumpTextureStageSetup", gDumpTextureStageSetup,
                       gDumpTextureStageSetup);
    _nextUnusedPaletteId = 1;
    _pixelPipelineMode = KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT;
    _maxTexBlendStage = MAX_NUM_TEXTURE_STAGES;
    _maxTexStages = MAX_NUM_TEXTURE_STAGES;
    _forceMaxTexStages = 0;
    _disableUnusedTextureCoords = true;
    _disableTexCoordSrcCpos = false;
    _disableHardwareSphereMapping = false;
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        _texColorStageType[stage] = _texAlphaStageType[stage] = KA_TEX_STAGE_DISABLE;
        _texColorStageFunc[stage] = _texAlphaStageFunc[stage] = KA_GFX_TEXTURE_FUNCTION_MODULATE;
        _texColorArgs[stage][0] = _texAlphaArgs[stage][0] = KA_TEX_ARG_TEXTURE;
        _texColorArgs[stage][1] = _texAlphaArgs[stage][1] = KA_TEX_ARG_PREV_STAGE_OUTPUT;
        _texEnable[stage] = false;
        _maxAnisotropy[stage] = anisotropy;
        _maxMipMapLevel[stage] = 0;
        _mipMapLODBias[stage] = 0.0f;
        _currentTexture[stage] = -1;
        _currentTextureLogicalName[stage] = kaStringRef();
        _currentTextureHashValue[stage] = 0;
        _currentTextureWrapU[stage] = _currentTextureWrapV[stage] = KA_GFX_TEXTURE_WRAP_REPEAT;
        _currentTextureMinificationFilter[stage] = _currentTextureMagnificationFilter[stage] =
            KA_GFX_TEXTURE_FILTER_NEAREST;
        // All ones marks the cached sampler word as unsent. The first setTexture on the stage
        // finds it different from the texture's packed word and writes the sampler states.
        _packedTexParams[stage] = 0xFFFFFFFFu;
        // The sampler table starts as the identity: stage i uses sampler i.
        _textureSamplerTable[stage] = static_cast<unsigned int>(stage);
        unsigned int* setup = _dxTextureStageSetup[stage];
        // Clears states such as the bump-environment entries; the ops and arguments below are then
        // set explicitly.
        std::memset(setup, 0, sizeof(_dxTextureStageSetup[stage]));
        setup[KA_GFX_DX_TSS_COLOROP] = D3DTOP_DISABLE;
        setup[KA_GFX_DX_TSS_COLORARG0] = D3DTA_CURRENT;
        setup[KA_GFX_DX_TSS_COLORARG1] = D3DTA_TEXTURE;
        setup[KA_GFX_DX_TSS_COLORARG2] = D3DTA_CURRENT;
        setup[KA_GFX_DX_TSS_ALPHAOP] = D3DTOP_DISABLE;
        setup[KA_GFX_DX_TSS_ALPHAARG0] = D3DTA_CURRENT;
        setup[KA_GFX_DX_TSS_ALPHAARG1] = D3DTA_TEXTURE;
        setup[KA_GFX_DX_TSS_ALPHAARG2] = D3DTA_CURRENT;
        setup[KA_GFX_DX_TSS_RESULTARG] = D3DTA_CURRENT;
    }
    // Only stage 0 starts active in the raw setup. In DX fixed-function mode it modulates the
    // texture with CURRENT and takes alpha from the texture, while all later stages stay disabled.
    _dxTextureStageSetup[0][KA_GFX_DX_TSS_COLOROP] = D3DTOP_MODULATE;
    _dxTextureStageSetup[0][KA_GFX_DX_TSS_ALPHAOP] = D3DTOP_SELECTARG1;
}

void kaDxVisualContext::uninitTextureStages()
{
    // Drops the stages' name references; handles and hashes are left as they are.
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) _currentTextureLogicalName[stage] = kaStringRef();
}

void kaDxVisualContext::setupTextureStages()
{
    // Reads the coordinate settings and clamps the blend stage count to the device caps. It then
    // replays every stored stage type, function and anisotropy to the device and rebinds each
    // stage's texture, using the tables initTextureStages filled.
    const kaRegistry* settings = textureSettings();
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "disableUnusedTextureCoords", _disableUnusedTextureCoords,
                       true);
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "disableTexCoordSrcCpos", _disableTexCoordSrcCpos, false);
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "disableHardwareSphereMapping", _disableHardwareSphereMapping,
                       false);
    const D3DCAPS9* caps = getDeviceCaps(this);
    // Without hardware sphere-map generation, updateTextureCoordSource falls back to camera-space
    // normals whatever the registry says.
    if (caps && !(caps->VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP)) _disableHardwareSphereMapping = true;
    if (_disableTexCoordSrcCpos) kaReportDetail("Disabling TexCoord Src Camera Pos");
    // With no caps, or a device reporting 0 blend stages, the compile-time maximum is kept;
    // otherwise the smaller of the two is used. For example, a device reporting 4 stages gives 4
    // when the maximum is larger.
    _maxTexBlendStage = (caps && caps->MaxTextureBlendStages != 0)
        ? static_cast<int>(std::min<DWORD>(caps->MaxTextureBlendStages, MAX_NUM_TEXTURE_STAGES))
        : MAX_NUM_TEXTURE_STAGES;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "maxTexStages", _forceMaxTexStages, 0);
    // A positive registry value overrides the caps; with no caps and no override the count is 0.
    _maxTexStages =
        _forceMaxTexStages > 0 ? _forceMaxTexStages : (caps ? static_cast<int>(caps->MaxSimultaneousTextures) : 0);
    // Reapplies the stored mode so the device's pixel shader and stage arguments match it.
    setPixelPipelineMode(_pixelPipelineMode);
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        setTextureStageType_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, _texColorStageType[stage]);
        setTextureStageType_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA, _texAlphaStageType[stage]);
        // Functions are only replayed for two-argument stages, because setTextureStageFunc_Dx
        // checks that the stage type is COMBINE_2. Alpha is only considered when colour is
        // COMBINE_2 as well.
        if (_texColorStageType[stage] == KA_TEX_STAGE_COMBINE_2) {
            setTextureStageFunc_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, _texColorStageFunc[stage]);
            if (_texAlphaStageType[stage] == KA_TEX_STAGE_COMBINE_2) {
                setTextureStageFunc_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA, _texAlphaStageFunc[stage]);
            }
        }
        if (deviceExists_Dx()) {
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXANISOTROPY, "
                          "_maxAnisotropy[stage])",
                          getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXANISOTROPY,
                                                           static_cast<DWORD>(_maxAnisotropy[stage])));
        }
    }
    // Coordinate sources are written at draw time; setTextureStageState below marks them dirty as
    // well.
    setDirtyFlags(DIRTY_TEXTURE_COORD_SOURCE);
    // Rebinds each stage's current texture through the enable path, which sends it to the device
    // only when the stage is enabled.
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES; ++stage)
        setTextureStageState(stage, _texEnable[stage]);
}

void kaDxVisualContext::setupTexture()
{
    // Forgets every stage binding. It then applies the cube-map and pixel-shader switches to the
    // cached caps, re-sends the palettes of resident textures and unbinds every sampler.
    for (int i = 0; i < MAX_NUM_TEXTURE_STAGES; ++i) {
        _currentTextureLogicalName[i] = kaStringRef();
        _currentTextureHashValue[i] = 0;
        _currentTexture[i] = -1;
        _texEnable[i] = false;
        _packedTexParams[i] = 0xFFFFFFFFu;
        _textureSamplerTable[i] = static_cast<unsigned int>(i);
    }
    bool disableCubeMaps = false;
    bool disablePixelShaders = false;
    kaGetRegistryValue(textureSettings(), KA_REGISTRY_SECTION_GFX, "disableCubeMaps", disableCubeMaps, false);
    kaGetRegistryValue(textureSettings(), KA_REGISTRY_SECTION_GFX, "disablePixelShaders", disablePixelShaders, false);
    D3DCAPS9* caps = getDeviceCaps(this);
    if (disableCubeMaps) {
        // Changes the cached caps in place, so later reads through getDeviceCaps see cube maps and
        // pixel shaders as unsupported.
        if (caps) caps->TextureCaps &= ~static_cast<DWORD>(D3DPTEXTURECAPS_CUBEMAP);
        kaReportInfo("Cube map support has been disabled.");
    }
    if (disablePixelShaders) {
        if (caps) caps->PixelShaderVersion = 0;
        kaReportInfo("Pixel shader support has been disabled.");
    }
    // The palettes and samplers need a device; the caps changes above do not.
    if (!deviceExists_Dx()) return;
    kaTextureHandlePool* pool = _textureHelper ? _textureHelper->getTexList() : nullptr;
    for (int i = 0; pool && i < pool->getCapacity(); ++i) {
        if (!pool->isIndexAllocated(i)) continue;
        Texture* tex = pool->getElement(i);
        // Only textures that have a device object (loaded or bound) and a palette have entries to
        // restore.
        if ((tex->_state == Texture::TEX_LOADED || tex->_state == Texture::TEX_ACTIVE) && tex->_palette) {
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetPaletteEntries((kaUnsignedInt)(tex->_paletteId), tex->_palette)",
                          getDevice(this)->SetPaletteEntries(static_cast<UINT>(tex->_paletteId), tex->_palette));
        }
    }
    for (int i = 0; i < _maxTexBlendStage && i < MAX_NUM_TEXTURE_STAGES; ++i) {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(i), NULL)",
                      getDevice(this)->SetTexture(sampler(i), nullptr));
        // Resetting the cache makes the next setTexture on this stage send its sampler states.
        _packedTexParams[i] = 0xFFFFFFFFu;
    }
}

// ---------------------------------------------------------------------------
// Handle textures

int kaDxVisualContext::createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                                     unsigned int mode, unsigned int levels)
{
    // -1 is the failure handle when there is no texture store.
    if (!_textureHelper) return -1;
    return _textureHelper->createTexture(width, height, format, source, mode, levels, getDriverDataMemoryPool());
}

int kaDxVisualContext::createTextureCubeEnvMap_Dx(int width, int height, KA_GFX_TEXTURE_FORMAT format,
                                                  KA_GFX_TEXTURE_SOURCE source, unsigned int mode, unsigned int levels,
                                                  int images)
{
    if (!_textureHelper) return -1;
    return _textureHelper->internalCreateTexture(width, height, format, source, mode, levels, images,
                                                 KA_GFX_TEXTURE_USAGE_CUBEMAP, getDriverDataMemoryPool());
}

int kaDxVisualContext::createTextureCubeEnvMap(int width, int height, KA_GFX_TEXTURE_FORMAT format,
                                               KA_GFX_TEXTURE_SOURCE source, unsigned int mode, unsigned int levels)
{
    // The cube map is requested with six images.
    return createTextureCubeEnvMap_Dx(width, height, format, source, mode, levels, 6);
}

void kaDxVisualContext::getTextureInfo(int handle, int& width, int& height, int& format, int& source,
                                       unsigned int& mode) const
{
    const Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    // With an unknown handle the out-parameters are left untouched, so callers see their own
    // initial values.
    if (!texture) return;
    width = texture->_width;
    height = texture->_height;
    format = texture->_pixelFormat;
    source = texture->_source;
    mode = texture->_mode;
}

void kaDxVisualContext::setTexture(int handle, int stage, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV,
                                   KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification)
{
    setTextureAddressingMode(handle, wrapU, wrapV);
    setTextureMinificationFilter(handle, minification);
    setTextureMagnificationFilter(handle, magnification);
    setTexture(handle, stage);
}

// Binds a handle texture to a stage. It loads the texture on first use and sends filter and
// address states only when the stage's cached packed word differs. It then applies the palette and
// sends the texture only if the stage is enabled, and records the binding whatever the enable
// state. Returns false for a bad stage, no device or an unknown handle.
bool kaDxVisualContext::setTexture(int handle, int stage)
{
    // Stages past the device's blend count are reported but still accepted up to the table size.
    if (stage < 0 || stage >= _maxTexBlendStage) kaReportError("Invalid texture stage \"%d\".", stage);
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return false;
    KA_CHECK(deviceExists_Dx());
    if (!deviceExists_Dx() || !_textureHelper) return false;
    Texture* tex = _textureHelper->getTexture(handle);
    if (!tex) return false;
    // A texture whose source is defined but not loaded is loaded here; a failed load leaves the
    // stage unchanged.
    if (tex->_state == Texture::TEX_SOURCE_DEFINED && !loadTexture(handle)) return false;
    IDirect3DDevice9* device = getDevice(this);
    const unsigned int packed = tex->getPackedParams();
    // With global filtering the per-texture filters are not sent; the stage keeps what
    // setTextureFilter wrote.
    if (!_useGlobalTextureFilter && _packedTexParams[stage] != packed) {
        DWORD minFilter, magFilter, mipFilter;
        // Forced mip-maps override the texture's own filters.
        if (_textureHelper->getForceMipMaps()) {
            minFilter = _textureHelper->getMipMapMinFilter();
            magFilter = _textureHelper->getMipMapMagFilter();
            mipFilter = _textureHelper->getMipMapMipFilter();
        } else {
            minFilter = filterOf(tex->_minFilter);
            magFilter = filterOf(tex->_magFilter);
            mipFilter = mipFilterOf(tex->_minFilter);
        }
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, magFilter)",
                      device->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, magFilter));
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, minFilter)",
                      device->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, minFilter));
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilter)",
                      device->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilter));
    }
    // The cache still holds the old word here. setCurrentTexture_Dx stores the new one at the end,
    // so both checks make the same comparison.
    if (!_useGlobalTextureWrap && _packedTexParams[stage] != packed) {
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, addressU)",
                      device->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, wrapOf(tex->_wrapS)));
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, addressV)",
                      device->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, wrapOf(tex->_wrapT)));
    }
    // Direct3D has one current palette, set by stage 0 or by the first palette used. A later stage
    // with a different palette only gets a notice and is left with the current palette.
    if (tex->_palette && _idOfCurrentPalette != tex->_paletteId) {
        if (stage == 0 || _idOfCurrentPalette == -1) {
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetCurrentTexturePalette((kaUnsignedInt)tex->_paletteId)",
                          device->SetCurrentTexturePalette(static_cast<UINT>(tex->_paletteId)));
            _idOfCurrentPalette = tex->_paletteId;
        } else {
            kaReportNotice(
                "All texture stages must use the same palette as stage 0.\nThe palette for the texture bound "
                "to stage %d will be ignored.\nstage 0 palette handle = 0x%08x, stage %d palette handle = "
                "0x%08x.",
                stage, _idOfCurrentPalette, stage, tex->_paletteId);
        }
    }
    // A disabled stage gets its texture later, in setTextureStageState, from the recorded binding.
    if (_texEnable[stage]) {
        if (tex->_type == KA_GFX_TEXTURE_USAGE_INVALID) kaReportError("Texture not defined. Invalid tex->_type.");
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), tex->_dxTexture)",
                      device->SetTexture(sampler(stage), tex->_dxTexture));
        // Counts one texture bind per call that reaches the device.
        addStatistic(KA_GFX_STATISTIC_TEXTURE_COUNT, 1);
    }
    // Records the binding and moves the bind counts even when the stage is disabled.
    setCurrentTexture_Dx(handle, stage);
    return true;
}

// Makes handle the stage's only texture. It releases the named asset binding, then the previous
// handle binding, then binds the new handle. Releasing lowers the bind count and returns the
// record to loaded at zero; binding raises it and marks the record active. Pass -1 to clear the
// stage. The device is not touched.
void kaDxVisualContext::setCurrentTexture_Dx(int handle, int stage)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    kaTextureManager* manager = getTextureManager();
    // A hash of 0 means the stage holds no named texture, so nothing is looked up.
    if (manager && _currentTextureHashValue[stage] != 0) {
        kaDxCommonAssetTexture* asset = kaDxCommonAssetTexture::dynamicCast(
            manager->lookupAsset(_currentTextureLogicalName[stage], _currentTextureHashValue[stage]));
        if (asset && asset->getState() == KA_GFX_TEXTURE_STATE_ACTIVE && asset->getBindCount() > 0) {
            asset->setBindCount(asset->getBindCount() - 1);
            if (asset->getBindCount() == 0) asset->setState(KA_GFX_TEXTURE_STATE_LOADED);
        }
    }
    _currentTextureLogicalName[stage] = kaStringRef();
    _currentTextureHashValue[stage] = 0;
    // Read before _currentTexture is overwritten below; getCurrentTexture adds back the
    // HANDLE_TEXTURE bit needed for the lookup.
    const int previous = getCurrentTexture(stage);
    if (previous != -1 && _textureHelper) {
        Texture* prevTex = _textureHelper->getTexture(previous);
        if (prevTex) {
            KA_CHECK(prevTex->_state == Texture::TEX_ACTIVE);
            KA_CHECK(prevTex->_bindCount > 0);
            --prevTex->_bindCount;
            if (prevTex->_bindCount < 1) prevTex->_state = Texture::TEX_LOADED;
        }
    }
    // Stored without the HANDLE_TEXTURE bit; getCurrentTexture adds it back.
    _currentTexture[stage] = handle == -1 ? -1 : (handle & ~HANDLE_TEXTURE);
    if (_currentTexture[stage] >= 0 && _textureHelper) {
        // The packed cache follows the new texture, so a later setTexture with the same parameters
        // sends no sampler states.
        Texture* tex = _textureHelper->getTexture(handle | HANDLE_TEXTURE);
        if (tex) {
            ++tex->_bindCount;
            tex->_state = Texture::TEX_ACTIVE;
            _packedTexParams[stage] = tex->getPackedParams();
        }
    }
}

// Fails without a device or a texture store; otherwise returns the store's load result.
bool kaDxVisualContext::loadTexture(int handle)
{
    KA_CHECK(deviceExists_Dx());
    return deviceExists_Dx() && _textureHelper && _textureHelper->loadTexture(handle);
}

// Returns -1 for an empty or out-of-range stage; otherwise the stored index with HANDLE_TEXTURE
// added back.
int kaDxVisualContext::getCurrentTexture(int stage) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return -1;
    return _currentTexture[stage] == -1 ? -1 : (_currentTexture[stage] | HANDLE_TEXTURE);
}

// Frees a handle's device texture but keeps its record, so the texture can be loaded again. Every
// stage holding it is unbound first, and its bind count is cleared.
void kaDxVisualContext::unloadTexture(int handle)
{
    Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    KA_CHECK(tex);
    if (!tex) return;
    // A buffer-sourced texture that belongs to the current render destination is left loaded.
    if (tex->_source == KA_GFX_TEXTURE_SOURCE_BUFFER && _pBufList && _currentBuf >= 0 &&
        _pBufList->isIndexAllocated(_currentBuf & HANDLE_MASK) &&
        _pBufList->getElement(_currentBuf & HANDLE_MASK)->_textureHandle == handle) {
        return;
    }
    if (tex->_bindCount != 0) {
        int bindCount = 0;
        // Stops once every recorded binding has been found; the check below compares the count
        // found with the record.
        for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES && bindCount < tex->_bindCount;
             ++stage) {
            if (getCurrentTexture(stage) != handle) continue;
            ++bindCount;
            // Cleared directly rather than through setCurrentTexture_Dx, because the bind count is
            // reset in one step below.
            _currentTexture[stage] = -1;
            if (deviceExists_Dx()) {
                kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), NULL)",
                              getDevice(this)->SetTexture(sampler(stage), nullptr));
            }
        }
        KA_CHECK(bindCount == tex->_bindCount);
        tex->_bindCount = 0;
    }
    if (tex->_dxTexture) {
        // Video-sourced textures are not released here; only the pointer is dropped, and no
        // allocation is subtracted.
        if (tex->_source != KA_GFX_TEXTURE_SOURCE_VIDEO) {
            // Subtracts the texture's video memory from the allocation statistic before releasing
            // it.
            addStatistic(KA_GFX_STATISTIC_TEXTURE_ALLOCATED, -static_cast<long long>(tex->_videoMemorySize));
            tex->_dxTexture->Release();
        }
        tex->_dxTexture = nullptr;
        tex->_videoMemorySize = 0;
    }
    // Returns the record to the state in which setTexture reloads it on the next bind.
    // Buffer-sourced textures return to TEX_NOT_BOUND_TO_IMAGE, the state setTextureSource with a
    // buffer handle expects.
    tex->_state =
        tex->_source == KA_GFX_TEXTURE_SOURCE_BUFFER ? Texture::TEX_NOT_BOUND_TO_IMAGE : Texture::TEX_SOURCE_DEFINED;
}

// Unloads first, so no stage still refers to the texture when its record is freed.
void kaDxVisualContext::deleteTexture(int handle)
{
    Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (!texture) return;
    unloadTexture(handle);
    texture->release();
    _textureHelper->freeTexture(handle);
}

// Stores the native pointer as is; no load state or statistic changes. The result is true even for
// an unknown handle.
bool kaDxVisualContext::setTextureSource(int handle, void* nativeTexture)
{
    Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (tex) tex->_dxTexture = static_cast<IDirect3DBaseTexture9*>(nativeTexture);
    return true;
}

// Attaches a texture to a render destination of texture type. It creates the device texture, marks
// the record as defined and creates the destination's surfaces. Other buffer kinds and texture
// handles are reported as not implemented.
void kaDxVisualContext::setTextureSource(int handle, int bufferHandle)
{
    KA_CHECK(deviceExists_Dx());
    // The handle's type bits choose the source kind; the low bits index the render destination
    // list.
    if ((bufferHandle & HANDLE_TYPE_MASK) == HANDLE_BUFFER) {
        const int index = bufferHandle & HANDLE_MASK;
        if (!_pBufList || index >= _pBufList->getCapacity() || !_pBufList->isIndexAllocated(index)) {
            kaReportError("Invalid handle: 0x%08x", bufferHandle);
            return;
        }
        RenderDestination* srcRenderDestination = _pBufList->getElement(index);
        KA_CHECK(srcRenderDestination != NULL);
        if (!srcRenderDestination) return;
        if (srcRenderDestination->_iType == KA_GFX_RENDERDESTINATION_TEXTURE) {
            Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
            KA_CHECK(tex);
            if (!tex) return;
            KA_CHECK(tex->_state == Texture::TEX_NOT_BOUND_TO_IMAGE);
            KA_CHECK((tex->_dxTexture == NULL) && (tex->_type != KA_GFX_TEXTURE_USAGE_INVALID));
            // When the device texture cannot be created, the record stays in
            // TEX_NOT_BOUND_TO_IMAGE.
            if (!_textureHelper->createDXTexture(handle)) return;
            tex->_state = Texture::TEX_SOURCE_DEFINED;
            checkAndCreateSurfaces(srcRenderDestination, tex);
            return;
        }
        kaReportInternal("Function not implemented.");
        return;
    }
    if ((bufferHandle & HANDLE_TYPE_MASK) == HANDLE_TEXTURE) {
        kaReportInternal("Function not implemented.");
        return;
    }
    kaReportError("Invalid buffer handle 0x%08x", bufferHandle);
}

void kaDxVisualContext::setTextureSource(int handle, kaImage* image, unsigned int level)
{
    // The single image is passed as a one-element array, the same form the cube-map overload uses
    // for its image list.
    kaImage* images[1] = {image};
    if (_textureHelper) _textureHelper->internalSetTextureSource(handle, images, level);
}

bool kaDxVisualContext::setTextureSource(int handle, kaImage* image)
{
    kaImage* images[1] = {image};
    return _textureHelper && _textureHelper->internalSetTextureSource(handle, images, 0);
}

bool kaDxVisualContext::setTextureSourceCubeEnvMap_Dx(int handle, kaImage** images)
{
    return _textureHelper && _textureHelper->internalSetTextureSource(handle, images, 0);
}

bool kaDxVisualContext::setTextureSourceCubeEnvMap(int handle, kaImage** images)
{
    return setTextureSourceCubeEnvMap_Dx(handle, images);
}

kaImage* kaDxVisualContext::getTextureImage(int handle) const
{
    // The deprecation notice is issued on the first call only.
    if (!gTextureImageDeprecated) {
        gTextureImageDeprecated = true;
        kaReportAtSite(&gTextureImageDeprecation, KA_REPORT_LEVEL_DEPRECATED, "getTextureImage() is deprecated.");
    }
    const Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    // Returns the texture's first image, or null when the texture or its image list is missing.
    return (tex && tex->_images) ? tex->_images[0] : nullptr;
}

// Stores the wrap modes on the texture. If the texture is bound, each stage holding it is updated
// on the device and in its cache: the per-stage values in global mode, the upper 16 bits of the
// packed word otherwise.
void kaDxVisualContext::setTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV)
{
    Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    KA_CHECK(tex);
    if (!tex) return;
    tex->_wrapS = static_cast<unsigned char>(wrapU);
    tex->_wrapT = static_cast<unsigned char>(wrapV);
    // A texture bound to no stage only keeps the new values on its record.
    if (tex->_state != Texture::TEX_ACTIVE) return;
    KA_CHECK(tex->_bindCount > 0);
    int bindCount = 0;
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES && bindCount < tex->_bindCount;
         ++stage) {
        if (getCurrentTexture(stage) != handle) continue;
        ++bindCount;
        if (_useGlobalTextureWrap) {
            _currentTextureWrapU[stage] = wrapU;
            _currentTextureWrapV[stage] = wrapV;
        } else {
            // Wrap U goes in bits 16–23 and wrap V in bits 24–31, the same layout setTextureWrap
            // writes; the filters in the low 16 bits are kept.
            _packedTexParams[stage] = (_packedTexParams[stage] & 0x0000FFFFu) |
                ((static_cast<unsigned int>(wrapU) & 0xFF) << 16) | ((static_cast<unsigned int>(wrapV) & 0xFF) << 24);
        }
        if (!deviceExists_Dx()) continue;
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, addressU)",
                      getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, wrapOf(wrapU)));
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, addressV)",
                      getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, wrapOf(wrapV)));
    }
    KA_CHECK(bindCount == tex->_bindCount);
}

void kaDxVisualContext::getTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP& wrapU,
                                                 KA_GFX_TEXTURE_WRAP& wrapV) const
{
    const Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (!tex) return;
    wrapU = static_cast<KA_GFX_TEXTURE_WRAP>(tex->_wrapS);
    wrapV = static_cast<KA_GFX_TEXTURE_WRAP>(tex->_wrapT);
}

// Stores the filter on the texture only in per-texture mode. It then rewrites the min and mip
// filters of each stage holding the bound texture.
void kaDxVisualContext::setTextureMinificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter)
{
    Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    KA_CHECK(tex);
    if (!tex) return;
    if (!_useGlobalTextureFilter) tex->_minFilter = static_cast<unsigned char>(filter);
    if (tex->_state != Texture::TEX_ACTIVE) return;
    DWORD minFilter = filterOf(filter);
    DWORD mipFilter = mipFilterOf(filter);
    // Forced mip-maps override the requested filter, except in global mode, where the loop below
    // recomputes both filters from the argument.
    if (_textureHelper->getForceMipMaps()) {
        minFilter = _textureHelper->getMipMapMinFilter();
        mipFilter = _textureHelper->getMipMapMipFilter();
    }
    KA_CHECK(tex->_bindCount > 0);
    int bindCount = 0;
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES && bindCount < tex->_bindCount;
         ++stage) {
        if (getCurrentTexture(stage) != handle) continue;
        ++bindCount;
        if (_useGlobalTextureFilter) {
            _currentTextureMinificationFilter[stage] = filter;
            minFilter = filterOf(filter);
            mipFilter = mipFilterOf(filter);
        } else {
            // The minification filter is kept in bits 0–7 of the packed word.
            _packedTexParams[stage] = (_packedTexParams[stage] & ~0xFFu) | (static_cast<unsigned int>(filter) & 0xFF);
        }
        if (!deviceExists_Dx()) continue;
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, minFilter)",
                      getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, minFilter));
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilter)",
                      getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilter));
    }
    KA_CHECK(bindCount == tex->_bindCount);
}

KA_GFX_TEXTURE_FILTER kaDxVisualContext::getTextureMinificationFilter(int handle)
{
    const Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    return tex ? static_cast<KA_GFX_TEXTURE_FILTER>(tex->_minFilter) : KA_GFX_TEXTURE_FILTER_NEAREST;
}

// Works like setTextureMinificationFilter for the magnification filter, which is kept in bits 8–15
// of the packed word.
void kaDxVisualContext::setTextureMagnificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter)
{
    Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    KA_CHECK(tex);
    if (!tex) return;
    if (!_useGlobalTextureFilter) tex->_magFilter = static_cast<unsigned char>(filter);
    if (tex->_state != Texture::TEX_ACTIVE) return;
    DWORD magFilter = _textureHelper->getForceMipMaps() ? static_cast<DWORD>(_textureHelper->getMipMapMagFilter())
                                                        : static_cast<DWORD>(filterOf(filter));
    KA_CHECK(tex->_bindCount > 0);
    int bindCount = 0;
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES && bindCount < tex->_bindCount;
         ++stage) {
        if (getCurrentTexture(stage) != handle) continue;
        ++bindCount;
        if (_useGlobalTextureFilter) {
            _currentTextureMagnificationFilter[stage] = filter;
            magFilter = filterOf(filter);
        } else {
            _packedTexParams[stage] =
                (_packedTexParams[stage] & ~0xFF00u) | ((static_cast<unsigned int>(filter) & 0xFF) << 8);
        }
        if (!deviceExists_Dx()) continue;
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, magFilter)",
                      getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, magFilter));
    }
    KA_CHECK(bindCount == tex->_bindCount);
}

KA_GFX_TEXTURE_FILTER kaDxVisualContext::getTextureMagnificationFilter(int handle)
{
    const Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    return tex ? static_cast<KA_GFX_TEXTURE_FILTER>(tex->_magFilter) : KA_GFX_TEXTURE_FILTER_NEAREST;
}

// The memory kind is ignored; the device's single available-texture-memory figure is cast to int.
int kaDxVisualContext::getAvailableTextureMemory(KA_GFX_TEXTURE_MEMORY) const
{
    KA_CHECK(deviceExists_Dx());
    return deviceExists_Dx() ? static_cast<int>(getDevice(this)->GetAvailableTextureMem()) : 0;
}

bool kaDxVisualContext::copyImage_Dx(kaImage* image, int sourceX, int sourceY, int width, int height, int handle,
                                     int destX, int destY)
{
    return _textureHelper && _textureHelper->copyImage_Dx(image, sourceX, sourceY, width, height, handle, destX, destY);
}

// Emulated through copyImage_Dx: loads the texture, fills negative sizes from the image and copies
// the image from its top-left corner to (x, y). For example, width -1 with a 64-wide image copies
// 64 columns. Textures created without KA_GFX_TEXTURE_MODE_SUB_IMAGE are reported but still copied
// to.
void kaDxVisualContext::setTextureRegion(int handle, int x, int y, int width, int height, kaImage* image)
{
    if (!gTextureRegionDeprecated) {
        gTextureRegionDeprecated = true;
        kaReportAtSite(&gTextureRegionDeprecation, KA_REPORT_LEVEL_DEPRECATED,
                       "setTextureRegion has been deprecated. It is currently emulated (not supported natively) in "
                       "DirectX.");
    }
    loadTexture(handle);
    if (image && width < 0) width = image->getWidth();
    if (image && height < 0) height = image->getHeight();
    const Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (tex && !(tex->_mode & KA_GFX_TEXTURE_MODE_SUB_IMAGE)) {
        kaReportError("setTextureRegion() can only be called for textures created with KA_GFX_TEXTURE_MODE_SUB_IMAGE.");
    }
    copyImage_Dx(image, 0, 0, width, height, handle, x, y);
}

// The extra int argument is ignored.
void kaDxVisualContext::setTextureRegion(int handle, int x, int y, int width, int height, int, kaImage* image)
{
    setTextureRegion(handle, x, y, width, height, image);
}

// ---------------------------------------------------------------------------
// Named textures

void kaDxVisualContext::setTexture(const kaStringRef& name, unsigned int hash, short stage)
{
    // Binds an asset texture from the texture manager by name and hash. It clears the stage's
    // previous binding of either kind and sends the asset's 2D or cube texture if the stage is
    // enabled. It then records the name and hash, raises the asset's bind count and marks the
    // asset active.
    if (stage < 0 || stage >= _maxTexBlendStage) kaReportError("Invalid texture stage \"%d\".", stage);
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    KA_CHECK(deviceExists_Dx());
    kaTextureManager* manager = getTextureManager();
    if (!manager) {
        kaReportError("Texture manager cannot be NULL. \t\t\t\t\t\t\t\t\t\t\t\t    Make sure that the texture manager "
                      "has been created.");
        return;
    }
    kaDxCommonAssetTexture* textureAsset = kaDxCommonAssetTexture::dynamicCast(manager->lookupAsset(name, hash));
    if (!textureAsset) {
        kaReportWarning("Asset, %s, could not be found or has not been created.", name.getText());
        return;
    }
    if (textureAsset->getState() == KA_GFX_TEXTURE_STATE_RELEASED) {
        kaReportError("Trying to set a texture (%s) that has already loaded!", name.getText());
    }
    if (!_useGlobalTextureFilter) {
        kaReportWarning("Texture Asset Manager textures' filter mode must be specified using the VC-global accessors "
                        "rather than per-texture accessors. (useGlobalTextureFilter=true, use setTextureFilter())");
    }
    if (!_useGlobalTextureWrap) {
        kaReportWarning("Texture Asset Manager textures' filter mode must be specified using the VC-global accessors "
                        "rather than per-texture accessors. (useGlobalTextureWrap=true, use setTextureWrap())");
    }
    // Holds the asset while the stage's previous texture is let go (it may be the same one).
    kaSmartPointer<kaDxCommonAssetTexture> hold = textureAsset;
    // A copy is kept because name may refer to the stage's stored name, which setCurrentTexture_Dx
    // clears next.
    const kaStringRef keptName = name;
    // Releases whatever the stage held, handle or named. When it is the same asset, its bind count
    // drops here and rises again at the end.
    setCurrentTexture_Dx(-1, stage);
    if (_texEnable[stage] && deviceExists_Dx()) {
        if (textureAsset->getPalette() && _idOfCurrentPalette != textureAsset->getPaletteId()) {
            if (stage == 0 || _idOfCurrentPalette == -1) {
                kaCheckDXCall(
                    __FILE__, __LINE__,
                    "getDevice(this)->SetCurrentTexturePalette((kaUnsignedInt)textureAsset->getPaletteId())",
                    getDevice(this)->SetCurrentTexturePalette(static_cast<UINT>(textureAsset->getPaletteId())));
                _idOfCurrentPalette = textureAsset->getPaletteId();
            } else {
                kaReportNotice("All texture stages must use the same palette as stage 0.\nThe palette for the texture "
                               "bound to stage %d will be ignored.\nstage 0 palette handle = 0x%08x, stage %d palette "
                               "handle = 0x%08x.",
                               stage, _idOfCurrentPalette, stage, textureAsset->getPaletteId());
            }
        }
        if (textureAsset->getType() == KA_GFX_TEXTURE_USAGE_INVALID) {
            kaReportError("Texture not defined. Invalid tex->_type.");
        }
        // Cube-map assets expose their texture through a separate accessor; both kinds are passed
        // as the base interface.
        IDirect3DBaseTexture9* native = textureAsset->getType() == KA_GFX_TEXTURE_USAGE_CUBEMAP
            ? static_cast<IDirect3DBaseTexture9*>(textureAsset->getDxCubeTexture())
            : static_cast<IDirect3DBaseTexture9*>(textureAsset->getDxTexture());
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), textureAsset->getDxTexture())",
                      getDevice(this)->SetTexture(sampler(stage), native));
        addStatistic(KA_GFX_STATISTIC_TEXTURE_COUNT, 1);
    }
    _currentTextureLogicalName[stage] = keptName;
    _currentTextureHashValue[stage] = hash;
    // The bind count rises even when the stage is disabled, as on the handle path.
    textureAsset->setBindCount(textureAsset->getBindCount() + 1);
    textureAsset->setState(KA_GFX_TEXTURE_STATE_ACTIVE);
}

// The out-parameters are left unchanged for stages outside the table.
void kaDxVisualContext::getTexture(kaStringRef& name, unsigned int& hash, short stage) const
{
    if (stage < 0 || stage >= _maxTexBlendStage) kaReportError("Invalid texture stage \"%d\".", stage);
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    name = _currentTextureLogicalName[stage];
    hash = _currentTextureHashValue[stage];
}

// Unbinds an asset from every stage holding it and zeroes its bind count; the asset's state is not
// changed here.
void kaDxVisualContext::unloadTexture(const kaStringRef& name, unsigned int hash)
{
    kaTextureManager* manager = getTextureManager();
    kaDxCommonAssetTexture* texture =
        manager ? kaDxCommonAssetTexture::dynamicCast(manager->lookupAsset(name, hash)) : nullptr;
    if (!texture) {
        kaReportError("Requested an invalid texture. Logical name, %s, could not be located.", name.getText());
        return;
    }
    // Nothing to do for an asset that no stage holds.
    if (texture->getBindCount() == 0) return;
    int bindCount = 0;
    for (int stage = 0;
         stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES && bindCount < texture->getBindCount(); ++stage) {
        if (_currentTextureLogicalName[stage] != name || _currentTextureHashValue[stage] != hash) continue;
        ++bindCount;
        _currentTextureLogicalName[stage] = kaStringRef();
        _currentTextureHashValue[stage] = 0;
        if (deviceExists_Dx()) {
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), NULL)",
                          getDevice(this)->SetTexture(sampler(stage), nullptr));
        }
    }
    // Every binding counted on the asset must have been found on a stage.
    KA_CHECK(bindCount == texture->getBindCount());
    texture->setBindCount(0);
}

// Rebinds the stage's named texture if its hash matches. Hash 0 never matches, since it marks an
// empty stage. The bind count ends unchanged, because setTexture releases and rebinds the same
// asset.
void kaDxVisualContext::refreshTexture(unsigned int hash, int stage)
{
    KA_CHECK(deviceExists_Dx());
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    if (hash != 0 && hash == _currentTextureHashValue[stage]) {
        // Copied because setTexture clears the stage's stored name before reading it back.
        const kaStringRef name = _currentTextureLogicalName[stage];
        setTexture(name, hash, static_cast<short>(stage));
    }
}

void kaDxVisualContext::refreshTexture(const kaStringRef& name, int stage)
{
    KA_CHECK(deviceExists_Dx());
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    // An empty name never matches, since an empty stage has an empty name.
    if (!name.isEmpty() && name == _currentTextureLogicalName[stage]) {
        const kaStringRef kept = _currentTextureLogicalName[stage];
        setTexture(kept, _currentTextureHashValue[stage], static_cast<short>(stage));
    }
}

// ---------------------------------------------------------------------------
// Context-wide and per-stage sampler values

void kaDxVisualContext::setTextureWrap(KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV, short stage)
{
    // In per-texture wrap mode the call does nothing after the range check. In global mode the
    // wrap goes at once to the stage's values, its packed word and the device, whatever texture is
    // bound.
    if (stage < 0 || stage >= _maxTexBlendStage) kaReportError("Invalid texture stage \"%d\".", stage);
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES || !_useGlobalTextureWrap) return;
    _currentTextureWrapU[stage] = wrapU;
    _currentTextureWrapV[stage] = wrapV;
    _packedTexParams[stage] = (_packedTexParams[stage] & 0x0000FFFFu) |
        ((static_cast<unsigned int>(wrapU) & 0xFF) << 16) | ((static_cast<unsigned int>(wrapV) & 0xFF) << 24);
    if (!deviceExists_Dx()) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, addressU)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, wrapOf(wrapU)));
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, addressV)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, wrapOf(wrapV)));
}

void kaDxVisualContext::getTextureWrap(KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV, short stage) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    wrapU = _currentTextureWrapU[stage];
    wrapV = _currentTextureWrapV[stage];
}

// Global-mode counterpart of the per-texture filter setters, and does nothing in per-texture mode.
// Otherwise it rewrites the low 16 bits of the packed word and all three filter states, deriving
// the mip filter from minification.
void kaDxVisualContext::setTextureFilter(KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification,
                                         short stage)
{
    if (stage < 0 || stage >= _maxTexBlendStage) kaReportError("Invalid texture stage \"%d\".", stage);
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES || !_useGlobalTextureFilter) return;
    _currentTextureMinificationFilter[stage] = minification;
    _currentTextureMagnificationFilter[stage] = magnification;
    _packedTexParams[stage] = (_packedTexParams[stage] & 0xFFFF0000u) |
        (static_cast<unsigned int>(minification) & 0xFF) | ((static_cast<unsigned int>(magnification) & 0xFF) << 8);
    if (!deviceExists_Dx()) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, magFilter)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, filterOf(magnification)));
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, minFilter)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, filterOf(minification)));
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilter)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilterOf(minification)));
}

void kaDxVisualContext::getTextureFilter(KA_GFX_TEXTURE_FILTER& minification, KA_GFX_TEXTURE_FILTER& magnification,
                                         short stage) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    minification = _currentTextureMinificationFilter[stage];
    magnification = _currentTextureMagnificationFilter[stage];
}

// Out-of-range biases are warned about but still stored and sent; an unchanged bias sends nothing.
void kaDxVisualContext::setMipMapLODBias(int stage, float bias)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("setMipMapLODBias(): Invalid texture stage \"%d\".", stage);
        return;
    }
    if (bias < -16.0f || bias >= 16.0f) {
        kaReportWarning("setMipMapLODBias(): Invalid parameter. bias values range from -16.0 to 15.99 (%f).",
                        static_cast<double>(bias));
    }
    if (bias == _mipMapLODBias[stage]) return;
    _mipMapLODBias[stage] = bias;
    if (!deviceExists_Dx()) return;
    DWORD bits;
    // Direct3D takes the bias as the float's bit pattern in a DWORD; memcpy copies the bits
    // without a pointer cast. For example, 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &bias, sizeof(bits));
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPMAPLODBIAS, (*(DWORD*)&bias))",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPMAPLODBIAS, bits));
}

void kaDxVisualContext::getMipMapLODBias(int stage, float& bias) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("getMipMapLODBias(): Invalid texture stage \"%d\".", stage);
        return;
    }
    bias = _mipMapLODBias[stage];
}

// Cached per stage; an unchanged level is not sent again.
void kaDxVisualContext::setMaxMipMapLevel(int stage, int level)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("setMaxMipMapLevel(): Invalid texture stage \"%d\".", stage);
        return;
    }
    if (level == _maxMipMapLevel[stage]) return;
    _maxMipMapLevel[stage] = level;
    if (!deviceExists_Dx()) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXMIPLEVEL, maxLevel)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXMIPLEVEL, static_cast<DWORD>(level)));
}

void kaDxVisualContext::getMaxMipMapLevel(int stage, int& level) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("getMaxMipMapLevel(): Invalid texture stage \"%d\".", stage);
        return;
    }
    level = _maxMipMapLevel[stage];
}

// Values outside 1..16 are warned about but still stored and sent; unchanged values send nothing.
void kaDxVisualContext::setMaxAnisotropy(int stage, int value)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("setMaxAnisotropy(): Invalid texture stage \"%d\".", stage);
        return;
    }
    if (value < 1 || value > 16) {
        kaReportWarning("setMaxAnisotropy(): Invalid parameter. maxAnisotropy values range from 1 to 16 (%d).", value);
    }
    if (value == _maxAnisotropy[stage]) return;
    _maxAnisotropy[stage] = value;
    if (!deviceExists_Dx()) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXANISOTROPY, maxAnisotropy)",
                  getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(value)));
}

void kaDxVisualContext::getMaxAnisotropy(int stage, int& value) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("getMaxAnisotropy(): Invalid texture stage \"%d\".", stage);
        return;
    }
    value = _maxAnisotropy[stage];
}

// Resends every enabled stage's texture and sampler states from the stored tables, ignoring the
// packed cache; disabled or empty stages get a null texture. Handle textures take their filters
// from forced mip-maps first, then the global values, then the texture itself. Named textures go
// through setTexture.
void kaDxVisualContext::refreshTextureSamplers()
{
    KA_CHECK(deviceExists_Dx());
    if (!deviceExists_Dx()) return;
    IDirect3DDevice9* device = getDevice(this);
    for (int i = 0; i < _maxTexBlendStage && i < MAX_NUM_TEXTURE_STAGES; ++i) {
        const int handle = getCurrentTexture(i);
        // A stage counts as empty only when it holds neither a handle texture nor a named texture.
        if (!_texEnable[i] || (handle == -1 && _currentTextureHashValue[i] == 0)) {
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(i), NULL)",
                          device->SetTexture(sampler(i), nullptr));
            continue;
        }
        if (handle != -1) {
            // Rebinding the same handle leaves its bind count unchanged and refreshes the packed
            // cache.
            setCurrentTexture_Dx(handle, i);
            Texture* tex = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
            KA_CHECK(tex);
            if (!tex) continue;
            DWORD minFilter, magFilter, mipFilter, addressU, addressV;
            if (_textureHelper->getForceMipMaps()) {
                minFilter = _textureHelper->getMipMapMinFilter();
                magFilter = _textureHelper->getMipMapMagFilter();
                mipFilter = _textureHelper->getMipMapMipFilter();
            } else if (_useGlobalTextureFilter) {
                minFilter = filterOf(_currentTextureMinificationFilter[i]);
                magFilter = filterOf(_currentTextureMagnificationFilter[i]);
                mipFilter = mipFilterOf(_currentTextureMinificationFilter[i]);
            } else {
                minFilter = filterOf(tex->_minFilter);
                magFilter = filterOf(tex->_magFilter);
                mipFilter = mipFilterOf(tex->_minFilter);
            }
            if (_useGlobalTextureWrap) {
                addressU = wrapOf(_currentTextureWrapU[i]);
                addressV = wrapOf(_currentTextureWrapV[i]);
            } else {
                addressU = wrapOf(tex->_wrapS);
                addressV = wrapOf(tex->_wrapT);
            }
            if (tex->_type == KA_GFX_TEXTURE_USAGE_INVALID) kaReportError("Texture not defined. Invalid tex->_type.");
            const DWORD s = sampler(i);
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), tex->_dxTexture)",
                          device->SetTexture(s, tex->_dxTexture));
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAGFILTER, magFilter)",
                          device->SetSamplerState(s, D3DSAMP_MAGFILTER, magFilter));
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MINFILTER, minFilter)",
                          device->SetSamplerState(s, D3DSAMP_MINFILTER, minFilter));
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MIPFILTER, mipFilter)",
                          device->SetSamplerState(s, D3DSAMP_MIPFILTER, mipFilter));
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSU, addressU)",
                          device->SetSamplerState(s, D3DSAMP_ADDRESSU, addressU));
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_ADDRESSV, addressV)",
                          device->SetSamplerState(s, D3DSAMP_ADDRESSV, addressV));
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetSamplerState(sampler(stage), D3DSAMP_MAXANISOTROPY, "
                          "_maxAnisotropy[stage])",
                          device->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(_maxAnisotropy[i])));
        } else {
            const kaStringRef name = _currentTextureLogicalName[i];
            setTexture(name, _currentTextureHashValue[i], static_cast<short>(i));
        }
    }
}

// ---------------------------------------------------------------------------
// Texture stages

void kaDxVisualContext::setTextureStageState(int stage, bool enable)
{
    // Enables or disables a stage and sends its recorded texture: the handle texture first,
    // otherwise the named asset, otherwise null. Coordinate sources and the default pipeline are
    // marked dirty for the next draw.
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    // The disable-texture extension overrides any enable request.
    if (kaDxDisableExt::isDisabled(kaDisableExt::KA_GFX_DISABLE_TEXTURE)) enable = false;
    _texEnable[stage] = enable;
    setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE | DIRTY_TEXTURE_COORD_SOURCE);
    if (!deviceExists_Dx()) return;
    IDirect3DDevice9* device = getDevice(this);
    if (enable && _currentTexture[stage] >= 0 && _textureHelper) {
        Texture* tex = _textureHelper->getTexture(getCurrentTexture(stage));
        if (!tex) return;
        if (tex->_type == KA_GFX_TEXTURE_USAGE_INVALID) kaReportError("Texture not defined. Invalid tex->_type.");
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), tex->_dxTexture)",
                      device->SetTexture(sampler(stage), tex->_dxTexture));
    } else if (enable && _currentTextureHashValue[stage] != 0) {
        kaTextureManager* manager = getTextureManager();
        kaDxCommonAssetTexture* textureAsset = manager
            ? kaDxCommonAssetTexture::dynamicCast(
                  manager->lookupAsset(_currentTextureLogicalName[stage], _currentTextureHashValue[stage]))
            : nullptr;
        if (textureAsset && textureAsset->getType() == KA_GFX_TEXTURE_USAGE_INVALID) {
            kaReportError("Texture not defined. Invalid tex->_type.");
        }
        // A named binding whose asset can no longer be found sends a null texture.
        IDirect3DBaseTexture9* native = nullptr;
        if (textureAsset) {
            native = textureAsset->getType() == KA_GFX_TEXTURE_USAGE_CUBEMAP
                ? static_cast<IDirect3DBaseTexture9*>(textureAsset->getDxCubeTexture())
                : static_cast<IDirect3DBaseTexture9*>(textureAsset->getDxTexture());
        }
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), textureAsset->getDxTexture())",
                      device->SetTexture(sampler(stage), native));
    } else {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler(stage), NULL)",
                      device->SetTexture(sampler(stage), nullptr));
    }
}

bool kaDxVisualContext::getTextureStageState(int stage) const
{
    return stage >= 0 && stage < MAX_NUM_TEXTURE_STAGES && _texEnable[stage];
}

// REPLACE makes both colour and alpha single-argument stages. MODULATE and ADD make them
// two-argument stages with that function.
void kaDxVisualContext::setTextureStageFunc(int stage, KA_GFX_TEXTURE_FUNCTION function)
{
    switch (function) {
    case ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_REPLACE:
        setTextureStageType_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, KA_TEX_STAGE_COMBINE_1);
        break;
    case ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE:
        setTextureStageType_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, KA_TEX_STAGE_COMBINE_2);
        setTextureStageFunc_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, KA_GFX_TEXTURE_FUNCTION_MODULATE);
        break;
    case ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_ADD:
        setTextureStageType_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, KA_TEX_STAGE_COMBINE_2);
        setTextureStageFunc_Dx(stage, KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, KA_GFX_TEXTURE_FUNCTION_ADD);
        break;
    default:
        kaReportError("Invalid parameter.");
        break;
    }
}

// Reverses setTextureStageFunc from the colour side only. A disabled stage reports MODULATE and a
// single-argument stage REPLACE; a two-argument stage reports ADD, or otherwise MODULATE. Setups
// made through the _Dx calls may not fit this mapping, which the notice reports.
KA_GFX_TEXTURE_FUNCTION kaDxVisualContext::getTextureStageFunc(int stage)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE;
    if (_texColorStageType[stage] == KA_TEX_STAGE_DISABLE) return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE;
    if (_texColorStageType[stage] == KA_TEX_STAGE_COMBINE_1) {
        KA_CHECK(_texColorArgs[stage][0] == KA_TEX_ARG_TEXTURE);
        return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_REPLACE;
    }
    if (!(_texColorStageType[stage] == KA_TEX_STAGE_COMBINE_2 && _texColorArgs[stage][0] == KA_TEX_ARG_TEXTURE)) {
        kaReportNotice("kaDxVisualContext::getTextureStageFunc(): texture function could not\nbe determined.  This can "
                       "happen when getTextureStageFunc() is called\nafter the texture function has been changed with "
                       "kaMultiTextureExt.");
    }
    return _texColorStageFunc[stage] == KA_GFX_TEXTURE_FUNCTION_ADD ? ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_ADD
                                                                    : ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE;
}

void kaDxVisualContext::setTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE source, int index)
{
    if (!checkStage_Dx(stage)) return;
    // Vertex coordinates take a set index in 0..7; an out-of-range index is reported and replaced
    // by 0.
    if (source == KA_GFX_TEXTURE_COORD_SOURCE_VERTEX) {
        if (index < 0 || index > 7) {
            kaReportError("kaDxVisualContext::setTextureStageCoordSource() coordIndex must be in the range 0..%d, "
                          "inclusive.",
                          7);
            index = 0;
        }
    } else {
        // Generated sources skip the index check and bump _blendIndex; their index is stored as
        // passed.
        ++_blendIndex;
    }
    _texCoordIndex[stage] = index;
    _texCoordSource[stage] = source;
    setDirtyFlags(DIRTY_TEXTURE_COORD_SOURCE);
    // Reapplies both states with their current values after the coordinate source has changed.
    setNormalizeNormalsState(getNormalizeNormalsState());
    setTextureMatrixState(stage, getTextureMatrixState(stage));
}

void kaDxVisualContext::getTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE& source, int& index) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    source = _texCoordSource[stage];
    index = _texCoordIndex[stage];
}

// Switches between the default stage pipeline, the raw Direct3D stage setup and pixel shaders,
// marking the matching state dirty. An invalid mode is reported and leaves the mode unchanged.
void kaDxVisualContext::setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE mode)
{
    switch (mode) {
    case KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT:
        if (deviceExists_Dx()) {
            IDirect3DDevice9* device = getDevice(this);
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetPixelShader(NULL)", device->SetPixelShader(nullptr));
            // The default pipeline writes only the ops and arguments 1 and 2, so ARG0 and
            // RESULTARG are reset to CURRENT here for every stage.
            for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
                kaCheckDXCall(__FILE__, __LINE__,
                              "getDevice(this)->SetTextureStageState(stage, D3DTSS_COLORARG0, D3DTA_CURRENT)",
                              device->SetTextureStageState(stage, D3DTSS_COLORARG0, D3DTA_CURRENT));
                kaCheckDXCall(__FILE__, __LINE__,
                              "getDevice(this)->SetTextureStageState(stage, D3DTSS_ALPHAARG0, D3DTA_CURRENT)",
                              device->SetTextureStageState(stage, D3DTSS_ALPHAARG0, D3DTA_CURRENT));
                kaCheckDXCall(__FILE__, __LINE__,
                              "getDevice(this)->SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT)",
                              device->SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT));
            }
        }
        changeTextureSamplerTable(nullptr);
        setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE);
        break;
    case KA_GFX_PIXEL_PIPELINE_MODE_DX_FIXED_FUNCTION:
        if (deviceExists_Dx()) {
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetPixelShader(NULL)",
                          getDevice(this)->SetPixelShader(nullptr));
        }
        changeTextureSamplerTable(nullptr);
        setDirtyFlags(DIRTY_DX_PIXEL_PIPELINE);
        break;
    case KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER:
        setDirtyFlags(DIRTY_PIXEL_SHADER);
        break;
    default:
        kaReportError("Invalid/unsupported mode passed to setPixelPipelineMode (%d).", static_cast<int>(mode));
        return;
    }
    _pixelPipelineMode = mode;
}

KA_GFX_PIXEL_PIPELINE_MODE kaDxVisualContext::getPixelPipelineMode()
{
    return _pixelPipelineMode;
}

// COLOR sets only colour and ALPHA only alpha; any other function type, such as COLOR_AND_ALPHA,
// sets both.
void kaDxVisualContext::setTextureStageType_Dx(int stage, int functionType, int stageType)
{
    if (!checkStage_Dx(stage)) return;
    if (functionType != KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA) _texColorStageType[stage] = stageType;
    if (functionType != KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR) _texAlphaStageType[stage] = stageType;
    // Stage types take effect at the next default pipeline update.
    setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE);
}

int kaDxVisualContext::getTextureStageType_Dx(int stage, int functionType)
{
    if (!checkStage_Dx(stage)) return KA_TEX_STAGE_DISABLE;
    if (functionType == KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA) return _texAlphaStageType[stage];
    KA_CHECK(functionType == KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR);
    return _texColorStageType[stage];
}

// Chooses the side the same way as setTextureStageType_Dx; the side being set must already be
// COMBINE_2.
void kaDxVisualContext::setTextureStageFunc_Dx(int stage, int functionType, int function)
{
    if (!checkStage_Dx(stage)) return;
    if (functionType != KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA) {
        KA_CHECK(_texColorStageType[stage] == KA_TEX_STAGE_COMBINE_2);
        _texColorStageFunc[stage] = function;
    }
    if (functionType != KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR) {
        KA_CHECK(_texAlphaStageType[stage] == KA_TEX_STAGE_COMBINE_2);
        _texAlphaStageFunc[stage] = function;
    }
    setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE);
}

int kaDxVisualContext::getTextureStageFunc_Dx(int stage, int functionType)
{
    if (!checkStage_Dx(stage)) return KA_GFX_TEXTURE_FUNCTION_MODULATE;
    if (functionType == KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA) return _texAlphaStageFunc[stage];
    KA_CHECK(functionType == KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR);
    return _texColorStageFunc[stage];
}

void kaDxVisualContext::setTextureStageArgument_Dx(int stage, int functionType, int argNumber, int argument,
                                                   unsigned int modifierFlags)
{
    if (!checkStage_Dx(stage)) return;
    KA_CHECK((argNumber >= 0) && (argNumber < MAX_NUM_TEXTURE_STAGE_ARGS));
    if (argNumber < 0 || argNumber >= MAX_NUM_TEXTURE_STAGE_ARGS) return;
    // The argument goes in the low 16 bits and the modifier flags in the high 16; flag bits in the
    // low half are dropped. For example, argument 3 with flags 0x20000 stores 0x20003.
    const unsigned int stored = (static_cast<unsigned int>(argument) & 0xFFFF) | (modifierFlags & 0xFFFF0000u);
    if (functionType != KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA) _texColorArgs[stage][argNumber] = stored;
    if (functionType != KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR) _texAlphaArgs[stage][argNumber] = stored;
    setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE);
}

void kaDxVisualContext::getTextureStageArgument_Dx(int stage, int functionType, int argNumber, int& argument,
                                                   unsigned int& modifierFlags)
{
    if (!checkStage_Dx(stage)) return;
    KA_CHECK((argNumber >= 0) && (argNumber < MAX_NUM_TEXTURE_STAGE_ARGS));
    if (argNumber < 0 || argNumber >= MAX_NUM_TEXTURE_STAGE_ARGS) return;
    const unsigned int stored = functionType == KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA ? _texAlphaArgs[stage][argNumber]
                                                                                   : _texColorArgs[stage][argNumber];
    argument = static_cast<int>(stored & 0xFFFF);
    modifierFlags = stored & 0xFFFF0000u;
}

// Stores a raw Direct3D value for the DX fixed-function mode; it reaches the device at the next
// update in that mode. The default pipeline also sends the bump states from this table.
void kaDxVisualContext::setTextureStageState_Dx(int stage, int type, unsigned int value)
{
    if (!checkStage_Dx(stage)) return;
    if (type < 0 || type >= MAX_TEXTURE_STAGE_STATE_TYPE) {
        kaReportError("Invalid texture stage state type (%d).", type);
        return;
    }
    _dxTextureStageSetup[stage][type] = value;
    setDirtyFlags(DIRTY_DX_PIXEL_PIPELINE);
}

void kaDxVisualContext::getTextureStageState_Dx(int stage, int type, unsigned int* value)
{
    if (!checkStage_Dx(stage)) return;
    if (!value) {
        kaReportError("getTextureStageState_Dx: 'value' can not be NULL.");
        return;
    }
    if (type < 0 || type >= MAX_TEXTURE_STAGE_STATE_TYPE) {
        kaReportError("Invalid texture stage state type (%d).", type);
        return;
    }
    *value = _dxTextureStageSetup[stage][type];
}

// Gives the Direct3D op for one side of a stage. Stage 0 with no texture selects argument 2 (the
// texture factor or diffuse colour from updateDefaultPixelPipeline), or is disabled when lighting
// or vertex colours are on. Later stages are disabled, use SELECTARG1 for one argument, or use
// kStageOps[function] for two.
unsigned int kaDxVisualContext::getDXTextureOp(int stage, int type, int function, bool vertexColor) const
{
    const bool enabled = stage >= 0 && stage < MAX_NUM_TEXTURE_STAGES && _texEnable[stage];
    if (stage == 0 && (!enabled || type == KA_TEX_STAGE_DISABLE)) {
        return (getLightingState() || vertexColor) ? D3DTOP_DISABLE : D3DTOP_SELECTARG2;
    }
    if (!enabled || type == KA_TEX_STAGE_DISABLE) return D3DTOP_DISABLE;
    if (type == KA_TEX_STAGE_COMBINE_1) return D3DTOP_SELECTARG1;
    if (type == KA_TEX_STAGE_COMBINE_2)
        return (function >= 0 && function < 25) ? static_cast<unsigned int>(kStageOps[function])
                                                : static_cast<unsigned int>(D3DTOP_DISABLE);
    kaReportError("Invalid parameter.");
    return D3DTOP_DISABLE;
}

// Writes the ops and arguments 1 and 2 of each stage from the stored types, functions and
// arguments. It stops after the first stage whose colour and alpha are both disabled. Stage 0
// takes its second argument from the global vertex colour or the diffuse colour, not from its
// stored argument.
void kaDxVisualContext::updateDefaultPixelPipeline()
{
    if (!deviceExists_Dx()) return;
    IDirect3DDevice9* device = getDevice(this);
    if (_usesVertexArray2) KA_CHECK(getVertexStream(0));
    // Colours on any bound stream count (a second-generation array may carry them on stream 1).
    bool vertexColor = geometryHasVertexColors_Dx();
    // Material vertex-colour emulation counts as vertex colours.
    if (!vertexColor) vertexColor = getMaterialVertexColorEmulationState();
    const bool lighting = getLightingState();
    for (int s = 0; s < _maxTexBlendStage && s < MAX_NUM_TEXTURE_STAGES; ++s) {
        const DWORD colorOp = getDXTextureOp(s, _texColorStageType[s], _texColorStageFunc[s], vertexColor);
        const DWORD alphaOp = getDXTextureOp(s, _texAlphaStageType[s], _texAlphaStageFunc[s], vertexColor);
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp)",
                      device->SetTextureStageState(s, D3DTSS_COLOROP, colorOp));
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp)",
                      device->SetTextureStageState(s, D3DTSS_ALPHAOP, alphaOp));
        const DWORD colorArg1 = convertArgument(_texColorArgs[s][0]);
        const DWORD alphaArg1 = convertArgument(_texAlphaArgs[s][0]);
        DWORD colorArg2, alphaArg2;
        if (s > 0) {
            colorArg2 = convertArgument(_texColorArgs[s][1]);
            alphaArg2 = convertArgument(_texAlphaArgs[s][1]);
        } else if (!lighting && !vertexColor) {
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetRenderState(D3DRS_TEXTUREFACTOR, _globalVertexColor)",
                          device->SetRenderState(D3DRS_TEXTUREFACTOR, _globalVertexColor));
            addStatistic(KA_GFX_STATISTIC_STATE_CHANGE_COUNT, 1);
            colorArg2 = alphaArg2 = D3DTA_TFACTOR;
        } else {
            colorArg2 = alphaArg2 = D3DTA_DIFFUSE;
        }
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1)",
                      device->SetTextureStageState(s, D3DTSS_COLORARG1, colorArg1));
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2)",
                      device->SetTextureStageState(s, D3DTSS_COLORARG2, colorArg2));
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1)",
                      device->SetTextureStageState(s, D3DTSS_ALPHAARG1, alphaArg1));
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2)",
                      device->SetTextureStageState(s, D3DTSS_ALPHAARG2, alphaArg2));
        // A stage with both sides disabled ends the Direct3D cascade; later stages are not
        // written.
        if (colorOp == D3DTOP_DISABLE && alphaOp == D3DTOP_DISABLE) break;
        // Bump ops also need the bump-environment matrix from the raw setup table, and the
        // luminance op also needs the scale and offset.
        if (colorOp == D3DTOP_BUMPENVMAP || colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            const int last = colorOp == D3DTOP_BUMPENVMAP ? KA_GFX_DX_TSS_BUMPENVMAT11 : KA_GFX_DX_TSS_BUMPENVLOFFSET;
            for (int type = KA_GFX_DX_TSS_BUMPENVMAT00; type <= last; ++type) {
                kaCheckDXCall(
                    __FILE__, __LINE__,
                    "getDevice(this)->SetTextureStageState(stage, gDX_TEXTURE_STAGE_TYPES[type], "
                    "_dxTextureStageSetup[stage]->get(type))",
                    device->SetTextureStageState(s, gDX_TEXTURE_STAGE_TYPES[type], _dxTextureStageSetup[s][type]));
            }
        }
    }
}

// Writes every raw state of each stage from _dxTextureStageSetup, stopping after the first stage
// whose colour op is disabled. Colour and alpha ops must become disabled at the same stage, or an
// error is reported.
void kaDxVisualContext::updateDxFixedFunctionPixelPipeline()
{
    if (!deviceExists_Dx()) return;
    IDirect3DDevice9* device = getDevice(this);
    for (int s = 0; s < _maxTexBlendStage && s < MAX_NUM_TEXTURE_STAGES; ++s) {
        for (int type = 0; type < MAX_TEXTURE_STAGE_STATE_TYPE; ++type) {
            kaCheckDXCall(
                __FILE__, __LINE__,
                "getDevice(this)->SetTextureStageState(stage, gDX_TEXTURE_STAGE_TYPES[type], "
                "_dxTextureStageSetup[stage]->get(type))",
                device->SetTextureStageState(s, gDX_TEXTURE_STAGE_TYPES[type], _dxTextureStageSetup[s][type]));
        }
        // The stages are compared on their raw ops as stored, not as read back from the device.
        const bool colorDisabled = _dxTextureStageSetup[s][KA_GFX_DX_TSS_COLOROP] == D3DTOP_DISABLE;
        const bool alphaDisabled = _dxTextureStageSetup[s][KA_GFX_DX_TSS_ALPHAOP] == D3DTOP_DISABLE;
        if (colorDisabled != alphaDisabled) {
            kaReportError(
                "The DirectX alpha and color pixel pipelines do not have the same\nnumber of stages enabled.  "
                "In order to work around potential video\ndriver bugs, Velmora requires that the alpha and "
                "color pipelines\nhave the same number of stages enabled.");
        }
        if (colorDisabled) break;
    }
}

// Runs the update for the current mode only when its dirty bit is set, then dumps the stage setup
// if the dump is enabled.
void kaDxVisualContext::updatePixelPipeline()
{
    switch (_pixelPipelineMode) {
    case KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT:
        if (isAnythingDirty(DIRTY_DEFAULT_PIXEL_PIPELINE)) updateDefaultPixelPipeline();
        break;
    case KA_GFX_PIXEL_PIPELINE_MODE_DX_FIXED_FUNCTION:
        if (isAnythingDirty(DIRTY_DX_PIXEL_PIPELINE)) updateDxFixedFunctionPixelPipeline();
        break;
    case KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER:
        if (isAnythingDirty(DIRTY_PIXEL_SHADER)) updatePixelShader();
        break;
    default:
        kaReportInternal("Invalid/unsupported mode pixel pipeline mode(%d).", static_cast<int>(_pixelPipelineMode));
        return;
    }
    if (gDumpTextureStageSetup) dumpDxTextureStageSetup();
}

// Without fixed function, each stage reads coordinate set s. With it, enabled stages holding a
// texture get their stored index and generation flag, with camera-position and sphere-map sources
// replaced where settings or caps disable them. Other stages get set 0 when
// _disableUnusedTextureCoords is on and are left unchanged otherwise.
void kaDxVisualContext::updateTextureCoordSource(bool fixedFunction)
{
    if (!deviceExists_Dx()) return;
    IDirect3DDevice9* device = getDevice(this);
    for (int s = 0; s < _maxTexBlendStage && s < MAX_NUM_TEXTURE_STAGES; ++s) {
        if (!fixedFunction) {
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage)",
                          device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s)));
            continue;
        }
        if (_texEnable[s] && (_currentTexture[s] >= 0 || _currentTextureHashValue[s] != 0)) {
            KA_GFX_TEXTURE_COORD_SOURCE source = _texCoordSource[s];
            // Camera-position generation falls back to plain vertex coordinates when the registry
            // disables it. Sphere mapping falls back to camera-space normals when the registry or
            // the caps disable it.
            if (source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION && _disableTexCoordSrcCpos) {
                source = KA_GFX_TEXTURE_COORD_SOURCE_VERTEX;
            } else if (source == KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP && _disableHardwareSphereMapping) {
                source = KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_NORMAL;
            }
            const DWORD dxIndex = getDXTextureCoordIndex(_texCoordIndex[s], source);
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, dxIndex)",
                          device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, dxIndex));
        } else if (_disableUnusedTextureCoords) {
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0)",
                          device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0));
        }
    }
}

// Reads the colour and alpha ops and arguments back from the device and prints one line per stage,
// up to the first disabled stage. "XXXX" marks the argument a select op does not use. In
// pixel-shader mode only a placeholder line is printed.
void kaDxVisualContext::dumpDxTextureStageSetup()
{
    kaOutput("-------------------------------\n");
    if (_pixelPipelineMode == KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER) {
        kaOutput("pixel shader (0x%08x)\n", 0u);
    } else if (deviceExists_Dx()) {
        IDirect3DDevice9* device = getDevice(this);
        const D3DTEXTURESTAGESTATETYPE sections[2][3] = {{D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2},
                                                         {D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2}};
        for (int section = 0; section < 2; ++section) {
            kaOutput(section == 0 ? "Color blending pipeline:\n" : "\nAlpha blending pipeline:\n");
            for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
                DWORD op = 0, arg1 = 0, arg2 = 0;
                device->GetTextureStageState(stage, sections[section][0], &op);
                device->GetTextureStageState(stage, sections[section][1], &arg1);
                device->GetTextureStageState(stage, sections[section][2], &arg2);
                kaOutput("%d: ", stage);
                if (op == D3DTOP_DISABLE) {
                    kaOutput("(%s) ", opName(op));
                } else if (op == D3DTOP_SELECTARG1) {
                    printArgument(arg1);
                    kaOutput("(%s) XXXX ", opName(op));
                } else if (op == D3DTOP_SELECTARG2) {
                    kaOutput("XXXX (%s) ", opName(op));
                    printArgument(arg2);
                } else {
                    printArgument(arg1);
                    kaOutput("(%s) ", opName(op));
                    printArgument(arg2);
                }
                kaOutput("\n");
                // The dump stops at the first disabled stage, like the pipelines it prints.
                if (op == D3DTOP_DISABLE) break;
            }
        }
    }
    kaOutput("-------------------------------\n");
}

} // namespace Gfx
} // namespace Vesk
