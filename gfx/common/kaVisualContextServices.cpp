// The services the abstract visual context gives every back end: memory pools, the frame-rate and
// primitive-count displays, the handle-table printout, drawing without an index array, the driver
// database, the combined pipeline mode, the vertex array of each stream, the view-matrix hint, the
// texture manager, the blending matrices, the frustum volumes, new arrays of the context's classes
// and software vertex blending.
#include <kaGfx/kaVisualContext.h>

#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaTextureLoader.h>
#include <kaGfx/kaTextureLoaderTxb.h>
#include <kaGfx/kaTextureManager.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray2.h>

#include <basken/kaArkCore.h>
#include <basken/kaAssetManager.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <corvale/kaBox.h>
#include <corvale/kaMathScalar.h>
#include <corvale/kaSphere.h>
#include <hollin/kaRegistryValue.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// The display accumulators: shared by every context of the process and kept between frames.
struct FrameRateDisplay {
    // frameTime is the sum of frame times since the text was last formatted. It is compared
    // against 1.5 and divided into the frame count, so it is in seconds.
    float frameTime;
    float drawTime;
    int frames;
    // shortest and longest are the extreme frame times of the current window; the text shows them
    // inverted as frame rates.
    float shortest;
    float longest;
    char text[64];
};

// The same window scheme as FrameRateDisplay, but counting primitives instead of frame-time
// extremes.
struct PrimitiveDisplay {
    float frameTime;
    unsigned int primitives;
    unsigned int frames;
    char text[64];
};

// shortest starts at 1000000 and longest at 0, so the first frame of each window replaces both.
FrameRateDisplay gFrameRate = {0.0f, 0.0f, 0, 1000000.0f, 0.0f, ""};
PrimitiveDisplay gPrimitives = {0.0f, 0, 0, ""};

// The largest count setBlendingMatrices accepts.
const int kMaxBlendMatrices = 256;

} // namespace

// Clears _gVisualContext and returns both display accumulators to the values of their definitions.
// This drops any partial window and the last text.
void kaVisualContext::resetProcessState()
{
    _gVisualContext = nullptr;
    gFrameRate = FrameRateDisplay{0.0f, 0.0f, 0, 1000000.0f, 0.0f, ""};
    gPrimitives = PrimitiveDisplay{0.0f, 0, 0, ""};
}

// ---------------------------------------------------------------------------
// Memory pools

// The accessors of one pool: the context's getter and deprecated setter, and the deprecated static
// forms on the core pool of the id.
#define KA_VC_POOL_ACCESSORS(Name, field, coreFunction) \
    kaMemoryPool* kaVisualContext::get##Name##MemoryPool() \
    { \
        return field ? field.getRaw() : static_cast<kaMemoryPool*>(coreFunction()); \
    } \
    void kaVisualContext::set##Name##MemoryPool(kaMemoryPool* pool) \
    { \
        kaReportDeprecated("set" #Name "MemoryPool is deprecated."); \
        field = pool; \
    }
// Each default getter reports the deprecation on every call and returns the core pool directly,
// ignoring the pool set on the context.
#define KA_VC_POOL_DEFAULTS(Name, coreName, coreFunction) \
    kaMemoryPool* kaVisualContext::get##Name##MemoryPoolDefault() \
    { \
        kaReportDeprecated("get" #Name "MemoryPoolDefault is deprecated.  Use kKAMemoryPool" #coreName "."); \
        return coreFunction(); \
    }
// Binds the pool to the core id with kaSetMemoryPool. Every user of that id is affected, not only
// this context.
#define KA_VC_POOL_DEFAULT_SETTER(Name, id) \
    void kaVisualContext::set##Name##MemoryPoolDefault(kaMemoryPool* pool) \
    { \
        kaReportDeprecated("set" #Name "MemoryPoolDefault is deprecated."); \
        kaSetMemoryPool(id, pool); \
    }

// Each getter returns the pool set on the context if there is one, and the core pool otherwise.
// Internal falls back to the System core pool.
KA_VC_POOL_ACCESSORS(DriverData, _driverDataMemoryPool, kaMemoryPoolDriverData_function)
KA_VC_POOL_ACCESSORS(Vertex, _vertexMemoryPool, kaMemoryPoolVertex_function)
KA_VC_POOL_ACCESSORS(Internal, _internalMemoryPool, kaMemoryPoolSystem_function)
KA_VC_POOL_ACCESSORS(Temporary, _temporaryMemoryPool, kaMemoryPoolTemporary_function)
KA_VC_POOL_ACCESSORS(Image, _imageMemoryPool, kaMemoryPoolImage_function)
KA_VC_POOL_ACCESSORS(Texture, _textureMemoryPool, kaMemoryPoolTexture_function)
KA_VC_POOL_ACCESSORS(Statistics, _statisticsMemoryPool, kaMemoryPoolStatistics_function)

kaMemoryPool* kaVisualContext::getListMemoryPool()
{
    // The list pool is the context's general pool from getMemoryPool.
    return getMemoryPool();
}

void kaVisualContext::setListMemoryPool(kaMemoryPool* pool)
{
    kaReportDeprecated("setListMemoryPool is deprecated.");
    _listMemoryPool = pool;
}

// The Internal entry names and returns the System core pool, the same fallback the Internal getter
// uses.
KA_VC_POOL_DEFAULTS(DriverData, DriverData, kaMemoryPoolDriverData_function)
KA_VC_POOL_DEFAULTS(Vertex, Vertex, kaMemoryPoolVertex_function)
KA_VC_POOL_DEFAULTS(Internal, System, kaMemoryPoolSystem_function)
KA_VC_POOL_DEFAULTS(Temporary, Temporary, kaMemoryPoolTemporary_function)
KA_VC_POOL_DEFAULTS(Image, Image, kaMemoryPoolImage_function)
KA_VC_POOL_DEFAULTS(Texture, Texture, kaMemoryPoolTexture_function)
KA_VC_POOL_DEFAULTS(Statistics, Statistics, kaMemoryPoolStatistics_function)
KA_VC_POOL_DEFAULTS(List, List, kaMemoryPoolList_function)

KA_VC_POOL_DEFAULT_SETTER(DriverData, KA_MEMORY_POOL_DRIVERDATA)
KA_VC_POOL_DEFAULT_SETTER(Vertex, KA_MEMORY_POOL_VERTEX)
KA_VC_POOL_DEFAULT_SETTER(Temporary, KA_MEMORY_POOL_TEMPORARY)
KA_VC_POOL_DEFAULT_SETTER(Image, KA_MEMORY_POOL_IMAGE)
KA_VC_POOL_DEFAULT_SETTER(Texture, KA_MEMORY_POOL_TEXTURE)
KA_VC_POOL_DEFAULT_SETTER(Statistics, KA_MEMORY_POOL_STATISTICS)
KA_VC_POOL_DEFAULT_SETTER(List, KA_MEMORY_POOL_LIST)

// The internal pool has no core id of its own to bind.
void kaVisualContext::setInternalMemoryPoolDefault(kaMemoryPool*)
{
    // Nothing is bound; the call only reports the deprecation.
    kaReportDeprecated("setInternalMemoryPoolDefault is deprecated.");
}

#undef KA_VC_POOL_ACCESSORS
#undef KA_VC_POOL_DEFAULTS
#undef KA_VC_POOL_DEFAULT_SETTER

// ---------------------------------------------------------------------------
// Displays

void kaVisualContext::updateFrameRateDisplay(float frameTime, float drawTime)
{
    // Frame times are accumulated until they reach 1.5 seconds. The text is then formatted and the
    // window reset. For example, 90 frames summing to 1.5 s with a shortest frame of 0.01 and a
    // longest of 0.025 give "[40:100]  60 fps/f".
    gFrameRate.frameTime += frameTime;
    gFrameRate.drawTime += drawTime;
    ++gFrameRate.frames;
    if (gFrameRate.shortest > frameTime) gFrameRate.shortest = frameTime;
    if (gFrameRate.longest < frameTime) gFrameRate.longest = frameTime;
    if (gFrameRate.frameTime >= 1.5f) {
        std::snprintf(gFrameRate.text, sizeof(gFrameRate.text), "[%2.0f:%2.0f] %3.0f fps/f",
                      static_cast<double>(1.0f / gFrameRate.longest), static_cast<double>(1.0f / gFrameRate.shortest),
                      static_cast<double>(static_cast<float>(gFrameRate.frames) / gFrameRate.frameTime));
        gFrameRate.frameTime = 0.0f;
        gFrameRate.drawTime = 0.0f;
        gFrameRate.frames = 0;
        gFrameRate.shortest = 1000000.0f;
        gFrameRate.longest = 0.0f;
    }
    // On the command line the text is printed only on the frame that just reset the window (frames
    // is 0), so once per window. Otherwise the latest text is drawn at 0,0 every frame, and it is
    // empty until the first window closes.
    if (_commandLineFrameRate) {
        if (gFrameRate.frames == 0) kaOutput("FRAME RATE:       %s\n", gFrameRate.text);
    } else {
        outputText(0, 0, gFrameRate.text);
    }
}

void kaVisualContext::updatePrimitiveCountDisplay(float frameTime)
{
    // _primitiveCount is added once per call, so a window sums the count at each frame's end.
    gPrimitives.frameTime += frameTime;
    gPrimitives.primitives += static_cast<unsigned int>(_primitiveCount);
    ++gPrimitives.frames;
    // The window closes at 1.55 seconds. ppf is the integer mean per frame and pps is primitives
    // per second. For example, 93 frames of 1000 primitives over 1.55 s give 1000 ppf and 60000
    // pps. frames is incremented first, so the division never sees zero.
    if (gPrimitives.frameTime >= 1.55f) {
        std::snprintf(gPrimitives.text, sizeof(gPrimitives.text), "%7u ppf        %7.0f pps",
                      gPrimitives.primitives / gPrimitives.frames,
                      static_cast<double>(static_cast<float>(gPrimitives.primitives) / gPrimitives.frameTime));
        gPrimitives.frameTime = 0.0f;
        gPrimitives.primitives = 0;
        gPrimitives.frames = 0;
    }
    // Printed once per window on the command line; otherwise drawn every frame at 0,20, under the
    // frame-rate line.
    if (_commandLineFrameRate) {
        if (gPrimitives.frames == 0) kaOutput("RENDERING STATS: %s\n", gPrimitives.text);
    } else {
        outputText(0, 20, gPrimitives.text);
    }
}

void kaVisualContext::displayHandleStatistics(const char* title)
{
    char name[64];
    // The title is cut to 63 characters; a null title uses the default heading.
    std::snprintf(name, sizeof(name), "%s", title ? title : "kaVisualContext Handles");
    unsigned int values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The eight counts arrive in the order the labels are printed below.
    getHandleStatistics(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7]);
    kaOutput("%s:\n    KA_GFX_VC_RD_ARRAY_SIZE             = %u\n    KA_GFX_VC_LIGHT_ARRAY_SIZE          = %u\n "
             "   KA_GFX_VC_TEXTURE_ARRAY_SIZE        = %u\n    KA_GFX_VC_CLUT_ARRAY_SIZE           = %u\n    "
             "KA_GFX_VC_RENDERLIST_ARRAY_SIZE     = %u\n    KA_GFX_VC_SHADERCONSTANT_ARRAY_SIZE = %u\n    "
             "KA_GFX_VC_VSHADER_ARRAY_SIZE        = %u\n    KA_GFX_VC_PSHADER_ARRAY_SIZE        = %u\n",
             name, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]);
}

// ---------------------------------------------------------------------------
// Drawing without indices, the driver database, pipeline modes

void kaVisualContext::drawNonIndexed(KA_GFX_DRAW type, int primitiveCount, int offset)
{
    // The current index array is removed so that draw runs without indices, then the same array is
    // put back. A context with no index array is drawn as it is.
    kaIndexArray* indices = getIndexArray();
    // Keep the array alive while it is off the context.
    kaSmartPointer<kaIndexArray> kept(indices);
    if (indices) setIndexArray(nullptr);
    draw(type, primitiveCount, offset);
    if (indices) setIndexArray(indices);
}

// Steps run in order: hardware detection with this context, then the database file named in the
// registry if one is set, then the internal settings. When ignoreDriverDatabase is set, the
// function returns before any of these. If the context list cannot be made, detection is skipped
// but the later steps still run.
void kaVisualContext::loadDefaultDriverDatabase()
{
    kaRegistry* registry = ArkCore_function()->getRegistry();
    kaDriverDatabase* database = ArkCore_function()->getDriverDatabase();
    kaSmartPointer<kaContextList> contexts;
    contexts.adopt(kaContextList::instantiateFromPoolTracked(getInternalMemoryPool(), 16, "Gfx", nullptr,
                                                             "common/kaVisualContext", __LINE__, 0));
    bool ignore = false;
    registry->getValue(KA_REGISTRY_SECTION_GFX, "ignoreDriverDatabase", ignore, false, true);
    if (ignore) {
        kaReportInfo("Ignoring driver database.");
        return;
    }
    if (contexts) {
        contexts->append(this);
        database->detectAllProperties(contexts);
    }
    kaStringRef fileName;
    if (registry->getValue(KA_REGISTRY_SECTION_GFX, "driverDatabaseFile", fileName, kaStringRef(""), false)) {
        // File settings are applied only when the named file loads; internal settings below are
        // applied in either case.
        if (database->load(fileName.getText(), "")) database->applySettings(registry, KA_REGISTRY_SECTION_GFX, false);
    }
    database->applyInternalSettings(registry, KA_REGISTRY_SECTION_GFX, false);
}

// Maps each combined mode to a vertex and pixel pair. PSX2_MULTISTAGE keeps the default vertex
// pipeline, and SHADER_PIXEL_NULL pairs the shader vertex pipeline with the null pixel shader. An
// unknown mode leaves both pipelines unchanged.
void kaVisualContext::setPipelineMode(KA_GFX_PIPELINE_MODE mode)
{
    KA_GFX_VERTEX_PIPELINE_MODE vertexMode;
    KA_GFX_PIXEL_PIPELINE_MODE pixelMode;
    switch (mode) {
    case KA_GFX_PIPELINE_MODE_DEFAULT:
        vertexMode = KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT;
        pixelMode = KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT;
        break;
    case KA_GFX_PIPELINE_MODE_SHADER:
        vertexMode = KA_GFX_VERTEX_PIPELINE_MODE_SHADER;
        pixelMode = KA_GFX_PIXEL_PIPELINE_MODE_SHADER;
        break;
    case KA_GFX_PIPELINE_MODE_PSX2_MULTISTAGE:
        vertexMode = KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT;
        pixelMode = KA_GFX_PIXEL_PIPELINE_MODE_PSX2_MULTISTAGE;
        break;
    case KA_GFX_PIPELINE_MODE_SHADER_PIXEL_NULL:
        vertexMode = KA_GFX_VERTEX_PIPELINE_MODE_SHADER;
        pixelMode = KA_GFX_PIXEL_PIPELINE_MODE_NULL_SHADER;
        break;
    case KA_GFX_PIPELINE_MODE_KDM:
        vertexMode = KA_GFX_VERTEX_PIPELINE_MODE_KDM;
        pixelMode = KA_GFX_PIXEL_PIPELINE_MODE_KDM;
        break;
    default:
        return;
    }
    setVertexPipelineMode(vertexMode);
    setPixelPipelineMode(pixelMode);
}

// The answer depends only on the pixel pipeline mode. A default pixel mode reads back as DEFAULT
// whatever the vertex mode is.
KA_GFX_PIPELINE_MODE kaVisualContext::getPipelineMode()
{
    switch (getPixelPipelineMode()) {
    case KA_GFX_PIXEL_PIPELINE_MODE_SHADER:
        return KA_GFX_PIPELINE_MODE_SHADER;
    case KA_GFX_PIXEL_PIPELINE_MODE_PSX2_MULTISTAGE:
        return KA_GFX_PIPELINE_MODE_PSX2_MULTISTAGE;
    case KA_GFX_PIXEL_PIPELINE_MODE_NULL_SHADER:
        return KA_GFX_PIPELINE_MODE_SHADER_PIXEL_NULL;
    case KA_GFX_PIXEL_PIPELINE_MODE_KDM:
        return KA_GFX_PIPELINE_MODE_KDM;
    default:
        return KA_GFX_PIPELINE_MODE_DEFAULT;
    }
}

// ---------------------------------------------------------------------------
// Vertex arrays per stream, view matrix

void kaVisualContext::setVertexArray(kaVertexArray2* array, unsigned int stream)
{
    // The slot is stored before the checks. A null array clears the slot and returns without
    // touching the single-array binding. An array without an internal buffer is first configured
    // as points so it gets one. That buffer is then bound with the single-array setVertexArray,
    // and a failed cast passes null there.
    if (stream >= KA_GFX_MAX_VERTEX_STREAM_DEFAULT) {
        kaReportError("Invalid stream index for a vertex array. Maximum is KA_GFX_MAX_VERTEX_STREAM_DEFAULT");
        return;
    }
    _vertexArray2[stream] = array;
    if (!array) return;
    if (!array->getInternalBuffer()) array->configure(KA_GFX_DRAW_POINTS, nullptr, nullptr, nullptr);
    kaVertexArray* classic = kaVertexArray::dynamicCast(array->getInternalBuffer().getRaw());
    if (!classic) kaReportError("Cannot build an kaVertexArray");
    setVertexArray(classic);
}

kaVertexArray2* kaVisualContext::getVertexArray(unsigned int stream)
{
    if (stream >= KA_GFX_MAX_VERTEX_STREAM_DEFAULT) {
        kaReportError("Invalid stream index for a vertex array. Maximum is KA_GFX_MAX_VERTEX_STREAM_DEFAULT");
        return nullptr;
    }
    return _vertexArray2[stream];
}

// Marking the inverse dirty makes the next getViewMatrixInverse recompute it; repeated reads
// between sets invert only once.
void kaVisualContext::setViewMatrixHint(const kaMatrix44f& matrix)
{
    _viewMatrixHint = matrix;
    _viewMatrixDirty = true;
}

void kaVisualContext::getViewMatrixHint(kaMatrix44f& matrix) const
{
    matrix = _viewMatrixHint;
}

void kaVisualContext::getViewMatrixInverse(kaMatrix44f& matrix)
{
    if (_viewMatrixDirty) {
        _viewMatrixInverse.invert(_viewMatrixHint);
        _viewMatrixDirty = false;
    }
    matrix = _viewMatrixInverse;
}

// ---------------------------------------------------------------------------
// Texture manager and the texture operations the base does not implement

void kaVisualContext::initializeTextureManager()
{
    // Runs only when enableTextureManager is set, with expected counts defaulting to 5000 names,
    // 1000 assets and 10 unloads per update. The FIFO pager and the counts are configured before
    // activate. _textureManager is assigned before the null check, so a failed creation leaves it
    // null.
    const kaRegistry* registry = ArkCore_function()->getRegistry();
    bool enabled = false;
    kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "enableTextureManager", enabled, false, false);
    if (enabled) {
        int logicalNames = 5000;
        int assets = 1000;
        int unloadsPerUpdate = 10;
        kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "textureExpectedLogicalNameCount", logicalNames, 5000,
                           false);
        kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "textureExpectedAssetCount", assets, 1000, false);
        kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "textureUnloadPerUpdateCount", unloadsPerUpdate, 10,
                           false);
        kaMemoryPool* pool = getMemoryPool();
        kaSmartPointer<kaTextureManager> manager;
        manager.adopt(kaTextureManager::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, "common/kaVisualContext",
                                                                   __LINE__, 0));
        kaSmartPointer<kaAssetPagerFifo> pager;
        pager.adopt(kaAssetPagerFifo::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, "common/kaVisualContext",
                                                                 __LINE__, 0));
        _textureManager = manager;
        if (manager) {
            manager->configureAssetPager(pager);
            manager->configureExpectedLogicalNameCount(logicalNames);
            manager->configureExpectedAssetCount(assets);
            manager->setUnloadPerUpdateCount(unloadsPerUpdate);
            manager->activate();
            // One loader per texture file type; the manager holds them.
            kaSmartPointer<kaTextureLoader> tga;
            tga.adopt(kaTextureLoaderTga::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, "common/kaVisualContext",
                                                                     __LINE__, 0));
            kaSmartPointer<kaTextureLoader> png;
            png.adopt(kaTextureLoaderPng::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, "common/kaVisualContext",
                                                                     __LINE__, 0));
            kaSmartPointer<kaTextureLoader> txb;
            txb.adopt(kaTextureLoaderTxb::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, "common/kaVisualContext",
                                                                     __LINE__, 0));
            // Loaders are keyed by file extension: tga, png and txb.
            manager->registerLoader(tga, "tga");
            manager->registerLoader(png, "png");
            manager->registerLoader(txb, "txb");
        }
        // These flags are set whenever the manager is enabled, even if it could not be created.
        _useGlobalTextureWrap = true;
        _useGlobalTextureFilter = true;
    }
    kaReportNotice("%s %s is %sabled.", getMeta() ? getMeta()->getName() : "kaVisualContext", "kaTextureManager",
                   enabled ? "en" : "dis");
}

// Deactivates the manager before dropping the context's reference. Without a manager it does
// nothing.
void kaVisualContext::uninitializeTextureManager()
{
    if (!_textureManager) return;
    _textureManager->deactivate();
    _textureManager = nullptr;
}

// The meta name lets a derived back end report its own class name in the messages below.
#define KA_VC_CLASS_NAME (getMeta() ? getMeta()->getName() : "kaVisualContext")

// The base texture calls only report at detail level; the getters leave their output arguments as
// they were.
void kaVisualContext::setTextureRegion(int, int, int, int, int, int, kaImage*)
{
    kaReportDetail("%s::setTextureRegion() is not implemented.", KA_VC_CLASS_NAME);
}

void kaVisualContext::setTexture(const kaStringRef&, unsigned int, short)
{
    kaReportDetail("%s::setTexture() is not implemented.", KA_VC_CLASS_NAME);
}

void kaVisualContext::setTextureWrap(KA_GFX_TEXTURE_WRAP, KA_GFX_TEXTURE_WRAP, short)
{
    kaReportDetail("%s::setTextureWrap() is not implemented.", KA_VC_CLASS_NAME);
}

void kaVisualContext::getTextureWrap(KA_GFX_TEXTURE_WRAP&, KA_GFX_TEXTURE_WRAP&, short) const
{
    kaReportDetail("%s::getTextureWrap() is not implemented.", KA_VC_CLASS_NAME);
}

void kaVisualContext::setTextureFilter(KA_GFX_TEXTURE_FILTER, KA_GFX_TEXTURE_FILTER, short)
{
    kaReportDetail("%s::setTextureFilter() is not implemented.", KA_VC_CLASS_NAME);
}

void kaVisualContext::getTextureFilter(KA_GFX_TEXTURE_FILTER&, KA_GFX_TEXTURE_FILTER&, short) const
{
    kaReportDetail("%s::getTextureFilter() is not implemented.", KA_VC_CLASS_NAME);
}

void kaVisualContext::getTexture(kaStringRef&, unsigned int&, short) const
{
    kaReportDetail("%s::getTexture() is not implemented.", KA_VC_CLASS_NAME);
}

#undef KA_VC_CLASS_NAME

// ---------------------------------------------------------------------------
// Blending matrices

void kaVisualContext::setBlendingMatrices(unsigned int count, const kaMatrix44f* matrices)
{
    // A set the context could not hold, or could not read, is refused: the previous set stays.
    if (count > static_cast<unsigned int>(kMaxBlendMatrices)) {
        // The limit is kMaxBlendMatrices; a count of exactly 256 is accepted.
        kaReportError("only 256 blend matrices can be set on a visualContext");
        return;
    }
    if (!matrices && count != 0) {
        kaReportError("passing null pointer to setBlendingMatrices with non null matrixCount");
        return;
    }
    // A misaligned array is reported but still accepted.
    if (reinterpret_cast<std::uintptr_t>(matrices) % 16 != 0) kaReportError("matrixArray is not 16-bytes aligned.");
    _blendMatricesCount = static_cast<int>(count);
    // Only the pointer is kept, so the caller's array must stay valid while the context can read
    // it.
    _blendMatrices = matrices;
    ++_blendIndex;
    // The inverse-transpose storage only grows and its old contents are not kept. For example,
    // sets of 40, 20 and 60 matrices allocate for 40, then keep 40, then reallocate for 60. If the
    // allocation fails, the capacity drops to 0.
    if (count > _inverseTransposeCount) {
        if (_inverseTranspose)
            kaFreeTrackedInline(_inverseTranspose, 16, "Gfx", nullptr, "common/kaVisualContext", __LINE__, 0);
        _inverseTranspose = static_cast<kaMatrix44f*>(
            kaMemory::kaMallocAlignedFromPoolTracked(count * sizeof(kaMatrix44f), 16, getDriverDataMemoryPool(), 16,
                                                     "Gfx", nullptr, "common/kaVisualContext", __LINE__, 0));
        if (_inverseTranspose) {
            _inverseTransposeCount = count;
        } else {
            _inverseTransposeCount = 0;
            kaReportError("cannot allocate room for the inverse tranpose matrices");
        }
    }
}

void kaVisualContext::computeBlendingInverseTranspose()
{
    // When _inverseTransposeState is off, the notice is given but the matrices are still computed.
    if (!_inverseTransposeState) {
        kaReportNotice("We are computing the inverse transpose of blending matrices when we dont need them.");
    }
    // Only the entries that were both allocated and given.
    unsigned int count = _blendMatrices ? static_cast<unsigned int>(_blendMatricesCount) : 0;
    if (count > _inverseTransposeCount) count = _inverseTransposeCount;
    for (unsigned int i = 0; i < count; ++i) {
        kaMatrix44f& entry = _inverseTranspose[i];
        // The translation of the inverse is cleared before transposing, so each result carries
        // only the linear part.
        entry.invert(_blendMatrices[i]);
        entry.setTranslation(kaVec3f(0.0f, 0.0f, 0.0f));
        entry.transpose();
    }
}

// ---------------------------------------------------------------------------
// Frustum volumes

void kaVisualContext::setFrustum(float hfov, float vfov, float aspect, float nearZ, float farZ)
{
    // Both volumes must already exist; this fills them in place.
    if (!_frustumBox || !_frustumSphere) {
        kaReportError("Internal frustum volume are not constructed yet.");
        return;
    }
    makeBoxAndSphereFromFrustum(hfov, vfov, aspect, nearZ, farZ, _frustumBox, _frustumSphere);
}

// A negative hfov means the horizontal angle is derived from vfov and the aspect; otherwise the
// vertical angle is derived from hfov. For example, vfov 60 and aspect 2 give h = 2 atan(tan 30° x
// 2), about 98.2°. hfov 90 with aspect 1 gives v = 90°.
void kaVisualContext::makeBoxAndSphereFromFrustum(float hfov, float vfov, float aspect, float nearZ, float farZ,
                                                  kaBox* box, kaSphere* sphere)
{
    if (!box || !sphere) {
        kaReportError("kaVisualContext::makeBoxAndSphereFromFrustum() box or sphere destination is NULL.");
        return;
    }
    float h;
    float v;
    if (hfov < 0.0f) {
        v = kaDegreesToRadiansf(vfov);
        h = 2.0f * kaAtanf(kaTanf(v / 2.0f) * aspect);
    } else {
        h = kaDegreesToRadiansf(hfov);
        v = 2.0f * kaAtanf(kaTanf(h / 2.0f) / aspect);
    }
    const float ch = kaCosf(h / 2.0f);
    const float sh = kaSinf(h / 2.0f);
    const float cv = kaCosf(v / 2.0f);
    const float sv = kaSinf(v / 2.0f);
    // The four side planes pass through the origin, with normals tilted by the half angles. The
    // near plane has normal +z at distance -nearZ and the far plane has normal -z at distance
    // farZ.
    box->setPlane(0, kaVec3f(ch, 0.0f, sh), 0.0f);
    box->setPlane(1, kaVec3f(-ch, 0.0f, sh), 0.0f);
    box->setPlane(2, kaVec3f(0.0f, cv, sv), 0.0f);
    box->setPlane(3, kaVec3f(0.0f, -cv, sv), 0.0f);
    box->setPlane(4, kaVec3f(0.0f, 0.0f, 1.0f), -nearZ);
    box->setPlane(5, kaVec3f(0.0f, 0.0f, -1.0f), farZ);
    kaVec3f corners[kaBox::CORNER_COUNT];
    box->getCorners(corners);
    sphere->empty();
    // The centre lies halfway between the near and far distances. For example, nearZ 1 and farZ
    // 101 give z = -50 + 101 = 51. The radius reaches corners[1].
    const float middle = (nearZ - farZ) / 2.0f;
    const kaVec3f center(0.0f, 0.0f, middle + farZ);
    sphere->setCenter(center);
    sphere->setRadius(center.distance(corners[1]));
}

// ---------------------------------------------------------------------------
// Arrays of the context's classes

kaVertexArray* kaVisualContext::instantiateVertexArray(kaMemoryPool* pool, const char* source, int line)
{
    // The base creates a plain array from the given pool, recording source and line for allocation
    // tracking.
    return kaVertexArray::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, source, line, 0);
}

kaIndexArray* kaVisualContext::instantiateIndexArray(kaMemoryPool* pool, const char* source, int line)
{
    return kaIndexArray::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, source, line, 0);
}

// ---------------------------------------------------------------------------
// Software vertex blending

kaVertexArray* kaVisualContext::softwareBlendVertex(const kaVertexArray* source)
{
    kaReportWarning("The use of kaVisualContext::softwareBlendVertex is deprecated in this release.");
    if (!source) {
        kaReportInternalError("common/kaVisualContext", __LINE__, "vertexArray");
        return nullptr;
    }
    kaVertexArray* blended = kaVertexArray::instantiateFromPoolTracked(getVertexMemoryPool(), 16, "Gfx", nullptr,
                                                                       "common/kaVisualContext", __LINE__, 0);
    if (!blended) return nullptr;
    const kaVertexFormat sourceFormat = source->getVertexFormat();
    kaVertexFormat vertexFormat = sourceFormat;
    // A mismatch is reported but blending goes on, using the weight count of the source format.
    if (vertexFormat.getBlendWeightCount() != vertexFormat.getBlendIndexCount()) {
        kaReportInternalError("common/kaVisualContext", __LINE__,
                              "vertexFormat.getBlendWeightCount() == vertexFormat.getBlendIndexCount()");
    }
    // The result has no blend data; colours and texture coordinates are copied unchanged and
    // positions and normals are replaced by blended ones.
    vertexFormat.setBlendWeightCount(0);
    vertexFormat.setBlendIndexCount(0);
    const unsigned int count = source->getCount();
    blended->configure(vertexFormat, count, source->getUsageFlags(), this);

    if (vertexFormat.hasVertexColors()) {
        for (unsigned int i = 0; i < count; ++i) blended->setColor(i, source->getColor(i));
    }
    for (unsigned int set = 0; set < vertexFormat.getTextureCoordCount(); ++set) {
        for (unsigned int i = 0; i < count; ++i) {
            kaVec2f coord;
            source->getTextureCoord(set, i, coord);
            blended->setTextureCoord(set, i, coord);
        }
    }

    // Influences of matrix indices outside the set given to setBlendingMatrices are reported and
    // left out: the context holds no matrix for them.
    const unsigned int weights = sourceFormat.getBlendWeightCount();
    const unsigned int matrixCount = _blendMatrices ? static_cast<unsigned int>(_blendMatricesCount) : 0;
    for (unsigned int i = 0; i < count; ++i) {
        kaVec3f position;
        source->getPosition(i, position);
        // Each influence adds weight x (M·p - p) to the original position. For example, weights
        // 0.25 and 0.75 with translations (4,0,0) and (0,8,0) move p = 0 to (1,6,0). Weights need
        // not sum to 1; any remainder keeps the original position.
        kaVec3f sum = position;
        for (unsigned int k = 0; k < weights; ++k) {
            const float weight = source->getWeight(k, i);
            // Zero, negative and NaN weights all fail the test and are skipped.
            if (!(weight > 0.0f)) continue;
            const unsigned int matrixIndex = source->getBlendMatrixIndex(k, i);
            if (matrixIndex >= matrixCount) {
                kaReportInternalError("common/kaVisualContext", __LINE__, "matrixIndex < _blendMatricesCount");
                continue;
            }
            kaVec3f moved = position;
            moved.transformPoint(_blendMatrices[matrixIndex]);
            sum.add((moved - position) * weight);
        }
        blended->setPosition(i, sum);
    }

    // Normal matrices are the inverse transpose of each blend matrix, built per call in the
    // temporary pool rather than taken from _inverseTranspose. Normals are blended with the same
    // weighted-difference rule as positions and then renormalized.
    if (vertexFormat.hasNormals() && matrixCount > 0) {
        kaMatrix44f* normalMatrices = static_cast<kaMatrix44f*>(kaMemory::kaMallocAlignedFromPoolTracked(
            matrixCount * sizeof(kaMatrix44f), 16, kaMemoryPoolTemporary_function(), 16, "Gfx", nullptr,
            "common/kaVisualContext", __LINE__, 0));
        if (normalMatrices) {
            for (unsigned int m = 0; m < matrixCount; ++m) {
                // The pool returns raw memory, so each matrix is constructed in place before use.
                new (&normalMatrices[m]) kaMatrix44f();
                normalMatrices[m].invert(_blendMatrices[m]);
                normalMatrices[m].transpose();
            }
        }
        for (unsigned int i = 0; i < count && normalMatrices; ++i) {
            kaVec3f normal;
            source->getNormal(i, normal);
            kaVec3f sum = normal;
            for (unsigned int k = 0; k < weights; ++k) {
                const float weight = source->getWeight(k, i);
                if (!(weight > 0.0f)) continue;
                const unsigned int matrixIndex = source->getBlendMatrixIndex(k, i);
                if (matrixIndex >= matrixCount) continue;
                kaVec3f turned = normal;
                turned.transformVector(normalMatrices[matrixIndex]);
                sum.add((turned - normal) * weight);
            }
            sum.normalize();
            blended->setNormal(i, sum);
        }
        kaFreeTrackedInline(normalMatrices, 16, "Gfx", nullptr, "common/kaVisualContext", __LINE__, 0);
    } else if (vertexFormat.hasNormals()) {
        // No blending matrices: the normals stay as they are.
        for (unsigned int i = 0; i < count; ++i) {
            kaVec3f normal;
            source->getNormal(i, normal);
            normal.normalize();
            blended->setNormal(i, normal);
        }
    }
    return blended;
}

} // namespace Gfx
} // namespace Vesk
