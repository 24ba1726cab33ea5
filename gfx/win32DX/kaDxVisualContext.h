#ifndef GFX_WIN32DX_KADXVISUALCONTEXT_H
#define GFX_WIN32DX_KADXVISUALCONTEXT_H

// kaDxVisualContext: the Direct3D visual context, abstract; instantiating it (or kaVisualContext)
// gives the Direct3D 9 context, kaDx9VisualContext. Both are written to object files as
// kaVisualContext.
//
// The context owns a device wrapper (kaDxDevice) and its texture store (kaDxTextureHelper), and serves
// the Direct3D classes shared by the back ends (kaDxContextServices). Its work is split over source
// files by state group:
//   kaDxVisualContext.cpp                    reflection, instantiate/open/release, setupAll, the error
//                                            query, settings, adapters, driver database, accessors
//   kaDxVisualContextDevice.cpp              device creation (flags, HAL/REF, back-buffer binding)
//   kaDxVisualContextRenderDestinations.cpp  render destinations
//   kaDxVisualContextReset.cpp               device reset and the volatile resources
//   kaDxVisualContextCopies.cpp              surface copies and read-back
//   kaDxVisualContextFrame.cpp               frame, viewport, clears, video mode, surfaces, text
//   kaDxVisualContextStatistics.cpp          the statistic counters' registration and the queries
//   kaDxVisualContextModes.cpp               render modes (alpha test, blending, stencil, culling,
//                                            depth, fill, shading, colour mask, clipping, dither,
//                                            normals), the conversion tables, fog
//   kaDxVisualContextMatrices.cpp            the fifteen matrix stacks, texture transforms, vertex
//                                            blending switch, view-matrix hint
//   kaDxVisualContextLights.cpp              lights and their named shader constants
//   kaDxVisualContextMaterial.cpp            material, global vertex colour and its emulation
//   kaDxVisualContextConstants.cpp           the named shader constants (over kaDxShaderConstantHelper)
//   kaDxVisualContextGeometry.cpp            array bindings, the registered arrays, streams and index
//                                            arrays and their buffers around a reset, the geometry
//                                            settings and the draw-time state update
//   kaDxVisualContextDraw.cpp                the draw calls
//   kaDxVisualContextDeclarations.cpp        vertex declarations and their caches
//   kaDxVisualContextTextures.cpp            textures, texture stages and samplers over the texture store
//   kaDxVisualContextShaders.cpp             vertex shaders, the shader routing, the blending palette
//   kaDxVisualContextPixelShaders.cpp        pixel shaders and the sampler table
//   kaDxVisualContextShaderConstants.cpp     raw shader-constant registers, vertex pipeline mode, the
//                                            cached matrix constants
//   kaDxVisualContextCg.cpp                  the optional Cg runtime and Cg programs (dxCgProgram)
// Each group has its init, setup (sends the group's whole state after open and after every reset)
// and uninit step; setupAll and the life cycle call them in a fixed order.
//
// Handles: a render destination's handle is its index in _pBufList with HANDLE_BUFFER (0x20000)
// added, a texture's its index in the texture store with HANDLE_TEXTURE (0x10000) added.

#include <kaGfx/kaDxVertexDeclaration.h>
#include <kaGfx/kaGfxHandlePools.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/kaVisualContext.h>

#include "dxCommon/kaDxContextServices.h"
#include "dxCommon/kaDxDevice.h"
#include "dxCommon/kaDxShaderConstantHelper.h"
#include "dxCommon/kaDxTextureHelper.h"
#include "win32DX/index.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/vertex.h"

#include <basken/kaSemaphore.h>
#include <basken/kaSmartPointer.h>
#include <hollin/kaMatrixStack.h>

#include <d3d9.h>

// The Cg runtime's context (cg/kaCgRuntime.h).
struct kaCgContextRecord;

namespace Vesk {
class kaVec4fMetaField;
class kaDriverDatabase;

namespace Gfx {

class kaDxVertexArray1_1;
class kaDxVertexArray2;
class kaDxIndexArray;
class kaDxVertexStream;
class kaNonRefCountedDxVertexStreamList;
class kaGfxShaderConstantList;
class kaGfxShaderDefineList;
class kaTextureSamplerSourceList;
class kaVertexDataList;

// A render destination of the Direct3D context: its description, its surfaces (one reference each)
// and, for a texture destination, its texture.
struct RenderDestination : public kaRenderDestinationFormat {
    IDirect3DSurface9* _renderSurface;
    IDirect3DSurface9* _depthStencilSurface;
    Texture* _texture;
    int _textureHandle;
    bool _ownsTexture;
    int _textureLevel;

    // Double-buffered visual, no size, 24 colour, 8 alpha, 16 depth bits, no surfaces, no texture.
    void reset();
};

// A light of the Direct3D context: the engine-side values and the Direct3D light made from them.
// A light is enabled while it stands in the active list of its type (_lightTableIndex >= 0); its
// position there is also its element in the light constants of shaders.
struct InternalLightObj {
    enum LIGHT_FIELD {
        LIGHT_FIELD_DIFFUSE = 0x1,
        LIGHT_FIELD_SPECULAR = 0x2,
        LIGHT_FIELD_AMBIENT = 0x4,
        LIGHT_FIELD_POSITION = 0x8,
        LIGHT_FIELD_DIRECTION = 0x10,
        LIGHT_FIELD_ATTENUATION = 0x20
    };
    int _type;
    int _lightTableIndex;
    int _dxLightIndex;
    D3DLIGHT9 _dxLight;
    kaVec3f _position;
    kaVec3f _direction;
    unsigned int _dirtyFields;

    bool getState() const { return _lightTableIndex >= 0; }
    void markDirtyFields(unsigned int fields) { _dirtyFields |= fields; }
};

// The context's material: as set through the context, its colour mode, and the material sent in
// its place while the global vertex colour is emulated (emissive = the colour, diffuse alpha = its
// alpha, the rest zero).
struct InternalMaterial {
    D3DMATERIAL9 _dxMaterial;
    int _colorMode;
    D3DMATERIAL9 _emulationMaterial;
};

// A vertex shader of the context: the Direct3D shader (made from the kept tokens on first use and
// again after a device rebuild), the context's own copy of the tokens and their size in bytes, the
// named constants bound to its registers and the vertex inputs it reads (one reference each).
struct VertexShader {
    IDirect3DVertexShader9* _dxShaderHandle;
    DWORD* _assembledFunction;
    unsigned int _functionSize;
    kaGfxShaderConstantList* _constants;
    kaVertexDataList* _inputs;

    void reset();
    // The Direct3D shader released, the lists dropped, the tokens freed, then reset.
    void release();
    void releaseDxShader();
    // The Direct3D shader, created from the tokens when there is none; null after a failure (an
    // out-of-memory failure asks the current context for a defragmenting reset).
    IDirect3DVertexShader9* getDxShader(IDirect3DDevice9* device);
};

// A pixel shader of the context: the Direct3D shader, the context's copy of its tokens, its named
// constants and its texture samplers (one reference each).
struct PixelShader {
    IDirect3DPixelShader9* _dxShaderHandle;
    DWORD* _assembledFunction;
    kaGfxShaderConstantList* _constants;
    kaTextureSamplerSourceList* _samplers;

    // The tokens freed and every field cleared (the lists lose their reference); the Direct3D
    // shader is not released here.
    void destroy();
    void releaseDxShader();
    // Creates the Direct3D shader from the tokens; false after a failure (see VertexShader).
    bool createDxShader(IDirect3DDevice9* device);
};

// The registered arrays of a context (no references held).
class DRAVIK_API kaDxVertexArrayList : public kaTNonRefCountedObjectList<kaDxVertexArray1_1> {
    KA_DECLARE_CLASS(kaDxVertexArrayList, Vesk::kaNonRefCountedObjectList)
};

class DRAVIK_API kaDxIndexArrayList : public kaTNonRefCountedObjectList<kaDxIndexArray> {
    KA_DECLARE_CLASS(kaDxIndexArrayList, Vesk::kaNonRefCountedObjectList)
};

class DRAVIK_API kaDxVisualContext : public kaVisualContext, public kaDxContextServices {
    KA_DECLARE_CLASS(kaDxVisualContext, kaVisualContext)
    KA_DECLARE_FIELD(kaObjectRefMetaField, dxDevice)
    KA_DECLARE_FIELD(kaObjectRefMetaField, textureHelper)
    KA_DECLARE_FIELD(kaBoolMetaField, deviceLost)
    KA_DECLARE_FIELD(kaBoolMetaField, needDefragment)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, dirtyFlags)
    KA_DECLARE_FIELD(kaBoolMetaField, useFixedFunction)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, currentMultiSampleQuality)
    KA_DECLARE_FIELD(kaObjectRefMetaField, pBufList)
    KA_DECLARE_FIELD(kaIntMetaField, currentBuf)
    KA_DECLARE_FIELD(kaIntMetaField, backRenderDestinationHandle)
    KA_DECLARE_FIELD(kaVec4fMetaField, clearColor)
    KA_DECLARE_FIELD(kaFloatMetaField, clearDepth)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, clearStencil)
    KA_DECLARE_FIELD(kaIntMetaField, viewportX)
    KA_DECLARE_FIELD(kaIntMetaField, viewportY)
    KA_DECLARE_FIELD(kaIntMetaField, viewportWidth)
    KA_DECLARE_FIELD(kaIntMetaField, viewportHeight)
    KA_DECLARE_FIELD(kaFloatMetaField, viewportNear)
    KA_DECLARE_FIELD(kaFloatMetaField, viewportFar)
    KA_DECLARE_FIELD(kaBoolMetaField, viewportClipEnabled)
    KA_DECLARE_FIELD(kaObjectRefMetaField, registeredVertexArrays)
    KA_DECLARE_FIELD(kaObjectRefMetaField, registeredVertexStreams)
    KA_DECLARE_FIELD(kaObjectRefMetaField, registeredIndexArrays)
    KA_DECLARE_FIELD(kaObjectRefMetaField, externalDataSemaphore)
    KA_DECLARE_FIELD(kaObjectRefMetaField, lightList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, shaderConstantHelper)

public:
    // clang-format off
#define CONTEXT_STATE_DIRTY_FLAGS_VALUES(X) \
    X(DIRTY_MATERIAL, 0x1) X(DIRTY_LIGHTS, 0x2) X(DIRTY_ACTIVE_LIGHT_LIST, 0x4) X(DIRTY_LIGHTING_STATE, 0x8) \
    X(DIRTY_MATRICES, 0x10) X(DIRTY_MATRIX_PALETTE, 0x20) X(DIRTY_TEXTURE_MATRIX_STATE, 0x40) \
    X(DIRTY_TEXTURE_COORD_SOURCE, 0x80) X(DIRTY_DEFAULT_PIXEL_PIPELINE, 0x100) X(DIRTY_DX_PIXEL_PIPELINE, 0x200) \
    X(DIRTY_PIXEL_SHADER, 0x400) X(DIRTY_FOG, 0x800) X(DIRTY_VERTEX_ARRAY, 0x1000) X(DIRTY_INDEX_ARRAY, 0x2000) \
    X(DIRTY_VERTEX_SHADER, 0x4000) X(DIRTY_VERTEX_FORMAT, 0x8000) X(DIRTY_DISCARD_VERTEX_ARRAY1_1, 0x10000) \
    X(DIRTY_DISCARD_VERTEX_ARRAY2, 0x20000) X(DIRTY_SHADER_CONSTANTS, 0x40000) X(DIRTY_TEXTURE_STATE, 0x100000) \
    X(DIRTY_NEED_FENCE, 0x200000) X(DIRTY_EVERYTHING, static_cast<int>(0xFFFFFFFFu)) X(DIRTY_NOTHING, 0)
#define BUFFER_SELECT_VALUES(X) X(BUFFER_COLOR, 0) X(BUFFER_DEPTH, 1)
#define KA_GFX_USAGE_FLAGS_DX_VALUES(X) \
    X(KA_GFX_USAGE_DX_FORCE_VID_MEM_BUFFER, 0x1000000) X(KA_GFX_USAGE_DX_VERTEX_SHADER, 0x2000000) \
    X(KA_GFX_USAGE_DX_SOFTWARE_VERTEX_PROCESSING, 0x4000000)
#define D3D_CONSTANTS_VALUES(X) \
    X(NUM_MATRIX_STACKS, 15) X(MAX_NUM_TEXTURE_STAGES, 8) X(MAX_NUM_TEXTURE_STAGE_ARGS, 2) \
    X(DEFAULT_NUM_LIGHT_OBJECTS, 8) X(MAX_ACTIVE_LIGHTS, 256) X(NUM_LIGHT_TYPES, 3) X(MAX_NUM_VERTEX_STREAMS, 16) \
    X(MAX_DX_TEXTURE_STAGE_STATE_TYPE, 28) X(MAX_NUM_SHADER_CONSTANTS, 65535)
    // clang-format on
    KA_GFX_DECLARE_ENUM(CONTEXT_STATE_DIRTY_FLAGS, CONTEXT_STATE_DIRTY_FLAGS_VALUES);
    static kaMetaEnum* getCONTEXT_STATE_DIRTY_FLAGSMetaEnum();
    KA_GFX_DECLARE_ENUM(BUFFER_SELECT, BUFFER_SELECT_VALUES);
    static kaMetaEnum* getBUFFER_SELECTMetaEnum();
    // Direct3D bits of the usage flags of the arrays, streams and index arrays.
    KA_GFX_DECLARE_ENUM(KA_GFX_USAGE_FLAGS_DX, KA_GFX_USAGE_FLAGS_DX_VALUES);
    static kaMetaEnum* getKA_GFX_USAGE_FLAGS_DXMetaEnum();
    KA_GFX_DECLARE_ENUM(D3D_CONSTANTS, D3D_CONSTANTS_VALUES);
    static kaMetaEnum* getD3D_CONSTANTSMetaEnum();
    // clang-format off
#define KA_GFX_MATRIX_STACK_DX_VALUES(X) \
    X(KA_GFX_MATRIX_STACK_DX_PROJECTION, 0) X(KA_GFX_MATRIX_STACK_DX_WORLD_0, 1) \
    X(KA_GFX_MATRIX_STACK_DX_TEXTURE_0, 2) X(KA_GFX_MATRIX_STACK_DX_TEXTURE_1, 3) X(KA_GFX_MATRIX_STACK_DX_TEXTURE_2, 4) \
    X(KA_GFX_MATRIX_STACK_DX_TEXTURE_3, 5) X(KA_GFX_MATRIX_STACK_DX_TEXTURE_4, 6) X(KA_GFX_MATRIX_STACK_DX_TEXTURE_5, 7) \
    X(KA_GFX_MATRIX_STACK_DX_TEXTURE_6, 8) X(KA_GFX_MATRIX_STACK_DX_TEXTURE_7, 9) X(KA_GFX_MATRIX_STACK_DX_WORLD_1, 10) \
    X(KA_GFX_MATRIX_STACK_DX_WORLD_2, 11) X(KA_GFX_MATRIX_STACK_DX_WORLD_3, 12) X(KA_GFX_MATRIX_STACK_DX_WORLD_4, 13) \
    X(KA_GFX_MATRIX_STACK_DX_VIEW, 14)
#define TEXTURE_TRANSFORM_FLAGS_VALUES(X) X(PROJECTED, 1) X(AUTO_UPDATE, 2)
#define ENUM_TYPE_VALUES(X) \
    X(ENUM_COMPARE_FUNCTION, 0) X(ENUM_SHADE_MODE, 1) X(ENUM_FILL_MODE, 2) X(ENUM_BLEND_MODE, 3) \
    X(ENUM_BLEND_EQUATION, 4) X(ENUM_STENCIL_OP, 5) X(ENUM_CULL_MODE, 6) X(ENUM_ZBUF_STATE, 7) X(ENUM_FOG_MODE, 8) \
    X(ENUM_TEXTURE_FILTER, 9) X(ENUM_TEXTURE_ADDRESS, 10) X(ENUM_TEXTURE_COORD_SOURCE, 11) X(ENUM_PRIMITIVE, 12)
    // clang-format on
    // The context's own stack numbers: those of KA_GFX_MATRIX_STACK and the view (14).
    KA_GFX_DECLARE_ENUM(KA_GFX_MATRIX_STACK_DX, KA_GFX_MATRIX_STACK_DX_VALUES);
    static kaMetaEnum* getKA_GFX_MATRIX_STACK_DXMetaEnum();
    KA_GFX_DECLARE_ENUM(TEXTURE_TRANSFORM_FLAGS, TEXTURE_TRANSFORM_FLAGS_VALUES);
    static kaMetaEnum* getTEXTURE_TRANSFORM_FLAGSMetaEnum();
    // The conversion tables from engine values to Direct3D values (convertVelmoraEnums_Dx).
    KA_GFX_DECLARE_ENUM(ENUM_TYPE, ENUM_TYPE_VALUES);
    static kaMetaEnum* getENUM_TYPEMetaEnum();

    kaDxVisualContext();

    void userAllocateFields(bool full) override;
    void userInstantiate(bool full) override;
    void userRelease() override;

    // --- Life cycle, capabilities, native handles (kaDxVisualContext.cpp) ---
    int open() override;
    int getCapability(KA_GFX_CAPABILITY capability) const override;
    void detectDriverDatabaseProperties(kaDriverDatabase* database) override;
    void setNativeWindowHandle(void* window) override;
    void* getNativeWindowHandle() const override;
    void setNativeDeviceHandle(void* dc) override;
    void* getNativeDeviceHandle() const override;
    void resetToDefault(KA_GFX_DEFAULT_STATE groups) override;
    void reset() override;
    // While the device stays lost the query waits 200 ms (through the wait function) before it
    // answers KA_GFX_CONTEXT_ERROR_INVALID_DEVICE_STATE.
    KA_GFX_CONTEXT_ERROR getLastError() override;
    // The wait of the query above: Sleep unless another function was installed (a test installs one
    // that records the wait and returns at once; null puts Sleep back).
    typedef void(WINAPI* SleepFunction)(DWORD milliseconds);
    static void setSleepFunction(SleepFunction function);
    virtual int getNumAdapters_Dx();
    virtual void setAdapter_Dx(int adapter);
    virtual int getAdapter_Dx();
    virtual bool setGammaRamp(unsigned short* ramp);
    virtual bool getGammaRamp(unsigned short* ramp);
    virtual bool setGammaCorrection(float gamma);
    virtual bool getGammaCorrection(float& gamma);

    // --- Render destinations (kaDxVisualContextRenderDestinations.cpp) ---
    int createRenderDestination(kaRenderDestinationFormat* format) override;
    void deleteRenderDestination(int handle) override;
    void setRenderDestination(int handle, int* texture) override;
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
    int getRenderDestinationTexture(int handle) const override;
    bool setRenderDestinationLevel(int handle, int level);

    // --- Device reset (kaDxVisualContextReset.cpp) ---
    bool resetDevice();
    bool resetResources();
    bool getNeedDefragment() const
    {
        return _needDefragment;
    }
    void setNeedDefragment(bool on) override
    {
        _needDefragment = on;
    }

    // --- Surface copies (kaDxVisualContextCopies.cpp) ---
    bool copyRenderDestinationToTexture(int destination, int texture, int srcX, int srcY, int width, int height,
                                        int destX, int destY) override;
    bool copyRenderDestinationToMemory(int destination, kaImage* image, int sourceX, int sourceY, int width,
                                       int height) override;
    virtual bool copyRenderDestinationDepthToTexture(int destination, int texture, int srcX, int srcY, int width,
                                                     int height, int destX, int destY);
    virtual bool copyD3DSurfaces(void* source, void* destination, int srcX, int srcY, int width, int height, int destX,
                                 int destY, bool flag1, bool flag2);
    virtual bool copyRenderDestinationDepthToMemory(int destination, kaImage* image, int sourceX, int sourceY,
                                                    int width, int height);
    virtual bool copyD3DSurfaceToMemory(void* source, kaImage* destImage, int sourceX, int sourceY, int width,
                                        int height, bool flag);

    // --- Frame, viewport, clears, video mode (kaDxVisualContextFrame.cpp) ---
    bool beginDraw() override;
    void endDraw() override;
    void flushDraw() override;
    void clearRenderDestination(unsigned int buffers) override;
    void setClearColor(unsigned int color) override;
    void setClearColor(const kaVec4f& color) override;
    unsigned int getClearColor() const override;
    void getClearColor(kaVec4f& color) const override;
    void setClearDepth(float depth) override;
    float getClearDepth() const override;
    void setClearStencil(unsigned int value) override;
    unsigned int getClearStencil() const override;
    void setViewport(int x, int y, int width, int height, float nearZ, float farZ) override;
    void getViewport(int& x, int& y, int& width, int& height, float& nearZ, float& farZ) const override;
    void getViewport(int& x, int& y, int& width, int& height) const override;
    int setVideoMode(kaVideoFormat& format) override;
    void getVideoMode(kaVideoFormat& format) override;
    // The Direct3D surface of a render destination or texture handle, with one reference for the
    // caller; null for a handle of neither kind or when the surface cannot be made.
    IDirect3DSurface9* getSurfaceInternal(int handle, BUFFER_SELECT which);
    // The colour surface (getSurfaceInternal with BUFFER_COLOR).
    IDirect3DSurface9* getColorSurface_Dx(int handle) override;

    // --- Statistics (kaDxVisualContextStatistics.cpp) ---
    bool setStatistic(KA_GFX_STATISTIC statistic, bool enable) override;
    bool getStatistic() override;
    bool getStatistic(KA_GFX_STATISTIC statistic) override;
    bool getStatisticCapability(KA_GFX_STATISTIC statistic) override;
    float getStatisticValue(KA_GFX_STATISTIC statistic) override;
    void getHandleStatistics(unsigned int* renderDestinations, unsigned int* lights, unsigned int* textures,
                             unsigned int* cluts, unsigned int* renderLists, unsigned int* shaderConstants,
                             unsigned int* vertexShaders, unsigned int* pixelShaders) override;
    // The process-wide counters the Direct3D code raises (KA_GFX_STATISTIC values).
    static void addStatistic(KA_GFX_STATISTIC statistic, long long amount);
    static long long getStatisticCounter(KA_GFX_STATISTIC statistic);
    // The switch of the vertex statistics (null before a context registered its statistics).
    static const bool* getVertexStatisticsSwitch();
    // Forgets the snapshots and counters and takes the statistic group off the core's global
    // statistic context (for a test harness).
    static void resetStatistics();

    // --- Arrays and the draw-time state update (kaDxVisualContextGeometry.cpp) ---
    // One generation is bound at a time: classic arrays (one per stream, setVertexArray_Dx) or
    // second-generation arrays (setVertexArray(array, stream)); binding the other generation marks the
    // matching discard bit.
    void setVertexArray(kaVertexArray* array) override;
    kaVertexArray* getVertexArray() const override;
    void setVertexArray(kaVertexArray2* array, unsigned int stream) override;
    kaVertexArray2* getVertexArray(unsigned int stream) override;
    virtual void setVertexArray_Dx(kaVertexArray* array, int stream);
    kaVertexArray* getVertexArray_Dx(int stream) const;
    kaDxVertexArray2* getVertexArray2_Dx(unsigned int stream) const;
    kaDxVertexStream* getVertexStream(unsigned int stream) const;
    bool getUsesVertexArray2() const
    {
        return _usesVertexArray2;
    }
    void setIndexArray(kaIndexArray* array) override;
    kaIndexArray* getIndexArray() const override;
    void setPrimLengthArray(kaPrimLengthArray* array) override;
    kaPrimLengthArray* getPrimLengthArray() const override;
    void setVertexMask(kaVertexComponentFilter mask) override;
    kaVertexComponentFilter getVertexMask() override;
    // The objects whose Direct3D buffers live on this context (released and restored around a reset).
    void registerVertexArray(kaDxVertexArray1_1* va);
    void unregisterVertexArray(kaDxVertexArray1_1* va);
    void registerVertexStream(kaDxVertexStream* vs);
    void unregisterVertexStream(kaDxVertexStream* vs);
    void registerIndexArray(kaDxIndexArray* ia);
    void unregisterIndexArray(kaDxIndexArray* ia);
    void setSoftwareVertexProcessingState_Dx(bool state);
    virtual bool getSoftwareVertexProcessingState_Dx() const;
    // Brings the device up to date before a draw: the dirty state groups in their fixed order, then
    // skinning and buffer refills, then stream sources and indices.
    void updateCachedState_Dx();
    void updateContextState(int firstVertex, int lastVertex);
    void refreshVertexAndIndexBuffers(int firstVertex, int lastVertex, bool fixedFunction);
    void updateVertexAndIndexArrays();
    // The "GFX" switch "dumpVertexArrays" (every draw reports its vertices).
    static bool getDumpVertexArrays();
    static void setDumpVertexArrays(bool on);

    // --- Draw calls (kaDxVisualContextDraw.cpp) ---
    void draw(KA_GFX_DRAW type, int primitiveCount, int offset) override;
    void drawIndexed(KA_GFX_DRAW type, int primitiveCount, int indexOffset, int minVertexIndex,
                     int maxVertexIndex) override;
    void drawNonIndexed(KA_GFX_DRAW type, int primitiveCount, int offset) override;
    void drawMultiple(KA_GFX_DRAW_MULTIPLE type, int count, int first, int stride) override;
    void drawPatch(KA_GFX_DRAW_PATCH type, int width, int height, unsigned int flags) override;
    // Vertices of n primitives of a type; 0 (with an error) for a type that cannot be drawn.
    static int getNumVerts(KA_GFX_DRAW type, int numPrimitives);

    // --- Vertex declarations (kaDxVisualContextDeclarations.cpp) ---
    // Element buffers hold 256 elements, the end element included.
    enum { MAX_VERTEX_ELEMENTS = 256 };
    void buildVertexElementList_Dx_va1(D3DVERTEXELEMENT9* elements);
    void buildVertexElementList2_Dx(D3DVERTEXELEMENT9* elements);
    unsigned int computeVertexDeclarationHashVA1();
    unsigned int computeVertexDeclarationHash();
    // The declaration of the bound arrays of the current generation: looked up in its cache by key,
    // created (and cached) when the layout is new.
    IDirect3DVertexDeclaration9* getVertexDeclaration_Dx();
    kaIntVertexDeclarationHashTable* getVertexDeclarationTable() const
    {
        return _vertexDeclarationTable;
    }
    kaIntVertexDeclarationHashTable* getVertexDeclarationTableVA1() const
    {
        return _vertexDeclarationTableVA1;
    }

    // --- Textures and texture stages (kaDxVisualContextTextures.cpp) ---
    using kaVisualContext::createTexture;
    using kaVisualContext::setTexture;
    int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                      unsigned int mode, unsigned int levels) override;
    void getTextureInfo(int handle, int& width, int& height, int& format, int& source,
                        unsigned int& mode) const override;
    void setTexture(int handle, int stage, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV,
                    KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification) override;
    bool setTexture(int handle, int stage) override;
    bool loadTexture(int handle) override;
    int getCurrentTexture(int stage) const override;
    void unloadTexture(int handle) override;
    void deleteTexture(int handle) override;
    using kaVisualContext::setTextureSource;
    void setTextureSource(int handle, int source) override;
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
    bool setTextureSource(int handle, void* nativeTexture) override;
    void setTexture(const kaStringRef& name, unsigned int hash, short stage) override;
    void setTextureWrap(KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV, short stage) override;
    void getTextureWrap(KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV, short stage) const override;
    void setTextureFilter(KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification,
                          short stage) override;
    void getTextureFilter(KA_GFX_TEXTURE_FILTER& minification, KA_GFX_TEXTURE_FILTER& magnification,
                          short stage) const override;
    void getTexture(kaStringRef& name, unsigned int& hash, short stage) const override;
    void setTextureRegion(int handle, int x, int y, int width, int height, int level, kaImage* image) override;
    virtual int createTextureCubeEnvMap_Dx(int width, int height, KA_GFX_TEXTURE_FORMAT format,
                                           KA_GFX_TEXTURE_SOURCE source, unsigned int mode, unsigned int levels,
                                           int images);
    virtual int createTextureCubeEnvMap(int width, int height, KA_GFX_TEXTURE_FORMAT format,
                                        KA_GFX_TEXTURE_SOURCE source, unsigned int mode, unsigned int levels);
    virtual void setTextureRegion(int handle, int x, int y, int width, int height, kaImage* image);
    virtual void unloadTexture(const kaStringRef& name, unsigned int hash);
    virtual bool setTextureSourceCubeEnvMap_Dx(int handle, kaImage** images);
    virtual bool setTextureSourceCubeEnvMap(int handle, kaImage** images);
    virtual void refreshTexture(unsigned int hash, int stage);
    virtual void refreshTexture(const kaStringRef& name, int stage);
    virtual void setMipMapLODBias(int stage, float bias);
    virtual void getMipMapLODBias(int stage, float& bias) const;
    virtual void setMaxMipMapLevel(int stage, int level);
    virtual void getMaxMipMapLevel(int stage, int& level) const;
    virtual void setMaxAnisotropy(int stage, int value);
    virtual void getMaxAnisotropy(int stage, int& value) const;
    virtual bool copyImage_Dx(kaImage* image, int sourceX, int sourceY, int width, int height, int handle, int destX,
                              int destY);
    // The stage's binding bookkeeping: releases what the stage held, records the handle (-1: none).
    void setCurrentTexture_Dx(int handle, int stage);
    // A Direct3D palette number not handed out yet (the first is 1).
    unsigned int getNextUnusedPaletteId_Dx() override
    {
        return _nextUnusedPaletteId++;
    }
    // The Direct3D sampler a stage samples through.
    unsigned int sampler(int stage) const
    {
        return _textureSamplerTable[stage & 7];
    }
    // A coordinate-set index with the generation flag of the source (D3DTSS_TCI_*).
    static unsigned int getDXTextureCoordIndex(int index, KA_GFX_TEXTURE_COORD_SOURCE source);

    // --- Texture stages and the fixed-function pixel pipeline ---
    // clang-format off
#define KA_GFX_TEXTURE_STAGE_TYPE_VALUES(X) \
    X(KA_TEX_STAGE_DISABLE, 0) X(KA_TEX_STAGE_COMBINE_1, 1) X(KA_TEX_STAGE_COMBINE_2, 2)
#define KA_GFX_TEXTURE_FUNCTION_TYPE_VALUES(X) \
    X(KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, 0) X(KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA, 1) \
    X(KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, 2)
#define KA_GFX_TEXTURE_STAGE_FUNC_VALUES(X) \
    X(KA_GFX_TEXTURE_FUNCTION_SELECTARG1, 0) X(KA_GFX_TEXTURE_FUNCTION_SELECTARG2, 1) \
    X(KA_GFX_TEXTURE_FUNCTION_MODULATE, 2) X(KA_GFX_TEXTURE_FUNCTION_MODULATE_2X, 3) \
    X(KA_GFX_TEXTURE_FUNCTION_MODULATE_4X, 4) X(KA_GFX_TEXTURE_FUNCTION_ADD, 5) \
    X(KA_GFX_TEXTURE_FUNCTION_ADD_SIGNED, 6) X(KA_GFX_TEXTURE_FUNCTION_ADD_SIGNED_2X, 7) \
    X(KA_GFX_TEXTURE_FUNCTION_SUBTRACT, 8) X(KA_GFX_TEXTURE_FUNCTION_ADD_SMOOTH, 9) \
    X(KA_GFX_TEXTURE_FUNCTION_BLEND_TEXTURE_ALPHA, 10) X(KA_GFX_TEXTURE_FUNCTION_BLEND_PREV_STAGE_ALPHA, 11) \
    X(KA_GFX_TEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR, 12) \
    X(KA_GFX_TEXTURE_FUNCTION_MODULATE_ONE_MINUS_ALPHA_ADD_COLOR, 13) \
    X(KA_GFX_TEXTURE_FUNCTION_BLEND_DIFFUSE_ALPHA, 14) X(KA_GFX_TEXTURE_FUNCTION_BLEND_CONSTANT_ALPHA, 15) \
    X(KA_GFX_TEXTURE_FUNCTION_BLEND_TEXTURE_ALPHA_PRE_MULT, 16) X(KA_GFX_TEXTURE_FUNCTION_PRE_MODULATE, 17) \
    X(KA_GFX_TEXTURE_FUNCTION_MODULATE_COLOR_ADD_ALPHA, 18) \
    X(KA_GFX_TEXTURE_FUNCTION_MODULATE_ONE_MINUS_COLOR_ADD_ALPHA, 19) \
    X(KA_GFX_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_MAP, 20) X(KA_GFX_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_MAP_LUMINANCE, 21) \
    X(KA_GFX_TEXTURE_FUNCTION_DOTPRODUCT3, 22) X(KA_GFX_TEXTURE_FUNCTION_MULTIPLY_ADD, 23) \
    X(KA_GFX_TEXTURE_FUNCTION_LERP, 24)
#define KA_GFX_TEXTURE_ARGUMENT_VALUES(X) \
    X(KA_TEX_ARG_PREV_STAGE_OUTPUT, 0) X(KA_TEX_ARG_DIFFUSE, 1) X(KA_TEX_ARG_SPECULAR, 2) X(KA_TEX_ARG_TEXTURE, 3) \
    X(KA_TEX_ARG_CONSTANT_COLOR, 4)
#define KA_GFX_TEXTURE_ARGUMENT_MODIFIER_FLAGS_VALUES(X) \
    X(KA_TEX_ARG_FLAG_ALPHA_REPLICATE, 0x10000) X(KA_TEX_ARG_FLAG_COMPLEMENT, 0x20000)
#define KA_GFX_DX_TEXTURE_STAGE_STATE_TYPE_VALUES(X) \
    X(KA_GFX_DX_TSS_COLOROP, 0) X(KA_GFX_DX_TSS_COLORARG0, 1) X(KA_GFX_DX_TSS_COLORARG1, 2) \
    X(KA_GFX_DX_TSS_COLORARG2, 3) X(KA_GFX_DX_TSS_ALPHAOP, 4) X(KA_GFX_DX_TSS_ALPHAARG0, 5) \
    X(KA_GFX_DX_TSS_ALPHAARG1, 6) X(KA_GFX_DX_TSS_ALPHAARG2, 7) X(KA_GFX_DX_TSS_RESULTARG, 8) \
    X(KA_GFX_DX_TSS_BUMPENVMAT00, 9) X(KA_GFX_DX_TSS_BUMPENVMAT01, 10) X(KA_GFX_DX_TSS_BUMPENVMAT10, 11) \
    X(KA_GFX_DX_TSS_BUMPENVMAT11, 12) X(KA_GFX_DX_TSS_BUMPENVLSCALE, 13) X(KA_GFX_DX_TSS_BUMPENVLOFFSET, 14) \
    X(MAX_TEXTURE_STAGE_STATE_TYPE, 15)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_STAGE_TYPE, KA_GFX_TEXTURE_STAGE_TYPE_VALUES);
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_FUNCTION_TYPE, KA_GFX_TEXTURE_FUNCTION_TYPE_VALUES);
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_STAGE_FUNC, KA_GFX_TEXTURE_STAGE_FUNC_VALUES);
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ARGUMENT, KA_GFX_TEXTURE_ARGUMENT_VALUES);
    KA_GFX_DECLARE_ENUM(KA_GFX_TEXTURE_ARGUMENT_MODIFIER_FLAGS, KA_GFX_TEXTURE_ARGUMENT_MODIFIER_FLAGS_VALUES);
    KA_GFX_DECLARE_ENUM(KA_GFX_DX_TEXTURE_STAGE_STATE_TYPE, KA_GFX_DX_TEXTURE_STAGE_STATE_TYPE_VALUES);
    static kaMetaEnum* getKA_GFX_TEXTURE_STAGE_TYPEMetaEnum();
    static kaMetaEnum* getKA_GFX_TEXTURE_FUNCTION_TYPEMetaEnum();
    static kaMetaEnum* getKA_GFX_TEXTURE_STAGE_FUNCMetaEnum();
    static kaMetaEnum* getKA_GFX_TEXTURE_ARGUMENTMetaEnum();
    static kaMetaEnum* getKA_GFX_TEXTURE_ARGUMENT_MODIFIER_FLAGSMetaEnum();
    static kaMetaEnum* getKA_GFX_DX_TEXTURE_STAGE_STATE_TYPEMetaEnum();

    void setTextureStageState(int stage, bool enable) override;
    bool getTextureStageState(int stage) const override;
    void setTextureStageFunc(int stage, KA_GFX_TEXTURE_FUNCTION function) override;
    KA_GFX_TEXTURE_FUNCTION getTextureStageFunc(int stage) override;
    void setTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE source, int index) override;
    void getTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE& source, int& index) const override;
    void setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE mode) override;
    KA_GFX_PIXEL_PIPELINE_MODE getPixelPipelineMode() override;
    // The fixed-function texture-stage combiner: the stage type, function and arguments of the colour
    // part (function type 0), the alpha part (1) or both (2) of a stage.
    virtual void setTextureStageType_Dx(int stage, int functionType, int stageType);
    virtual int getTextureStageType_Dx(int stage, int functionType);
    virtual void setTextureStageFunc_Dx(int stage, int functionType, int function);
    virtual int getTextureStageFunc_Dx(int stage, int functionType);
    virtual void setTextureStageArgument_Dx(int stage, int functionType, int argumentNumber, int argument,
                                            unsigned int modifierFlags);
    virtual void getTextureStageArgument_Dx(int stage, int functionType, int argumentNumber, int& argument,
                                            unsigned int& modifierFlags);
    // Raw Direct3D texture-stage states of the DX_FIXED_FUNCTION pipeline mode.
    virtual void setTextureStageState_Dx(int stage, int type, unsigned int value);
    virtual void getTextureStageState_Dx(int stage, int type, unsigned int* value);
    int getMaxTexStages() const
    {
        return _maxTexStages;
    }
    // The process-wide switch of "dumpTextureStageSetup" (the stage set-up printed after every update).
    static bool getDumpTextureStageSetup();
    static void setDumpTextureStageSetup(bool on);

    // --- Render modes and fog (kaDxVisualContextModes.cpp) ---
    // Each setter stores its value and writes its render state at once (one state change counted per
    // render state); getters answer the stored values. Without a device the value is only stored.
    void setBlendingState(bool enable) override;
    bool getBlendingState() const override;
    void setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION source, KA_GFX_BLENDING_FUNCTION destination) override;
    void getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION& source,
                                      KA_GFX_BLENDING_FUNCTION& destination) const override;
    virtual void setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION equation);
    KA_GFX_BLENDING_EQUATION getBlendingEquation_Dx() const
    {
        return _blendEquation;
    }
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
    KA_GFX_RENDER_MODE getRenderMode() override;
    void setDitherState(bool enable) override;
    // Normals are normalised also while a stage generates reflection vectors or emulates a sphere
    // map; the getter answers the value asked for.
    void setNormalizeNormalsState(bool enable) override;
    bool getNormalizeNormalsState() const override;
    // The Direct3D value of an engine value in one of the conversion tables; 0 (with an error) for a
    // table type that does not exist or a value outside the table.
    static int convertVelmoraEnums_Dx(ENUM_TYPE type, int value);
    void setFogState(bool enable) override;
    bool getFogState() const override;
    void setFogDensity(float density) override;
    float getFogDensity() const override;
    void setFogMode(KA_GFX_FOG_MODE mode) override;
    KA_GFX_FOG_MODE getFogMode() override;
    void setFogColor(const kaVec4f& color) override;
    void getFogColor(kaVec4f& color) const override;
    void setFogNear(float fogNear) override;
    float getFogNear() const override;
    void setFogFar(float fogFar) override;
    float getFogFar() const override;

    // --- Matrix stacks (kaDxVisualContextMatrices.cpp) ---
    // The engine's model-view stack drives the Direct3D world matrix; the view carries the depth
    // flip that matches the projection (see computeMatrix_Dx).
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
    void setVertexBlendingState(bool enable) override;
    bool getVertexBlendingState() const override;
    void setViewMatrixHint(const kaMatrix44f& matrix) override;
    virtual void setMatrix_Dx(KA_GFX_MATRIX_STACK_DX stack, const kaMatrix44f& matrix);
    // Count -1: derived from the stage's coordinate source (AUTO_UPDATE).
    virtual void setTextureTransformCount_Dx(int stage, int count, bool projected);
    virtual int getTextureTransformCount_Dx(int stage);
    virtual bool getTextureProjectionState_Dx(int stage);
    // Converts a matrix of a stack to Direct3D's conventions into *convertedMatrix (a matrix of the
    // caller's); for the world stacks convertedMatrix is pointed at the source instead.
    void computeMatrix_Dx(KA_GFX_MATRIX_STACK_DX stack, D3DMATRIX*& convertedMatrix, const kaMatrix44f& source,
                          float& zScale, int count) const;
    static D3DTRANSFORMSTATETYPE getTransformType_Dx(KA_GFX_MATRIX_STACK_DX stack);

    // --- Lights (kaDxVisualContextLights.cpp) ---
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
    void setLightCutoffAngle(int handle, float degrees) override;
    float getLightCutoffAngle(int handle) const override;
    void setLightFalloffRate(int handle, float rate) override;
    float getLightFalloffRate(int handle) const override;
    void setLightAttenuation(int handle, const kaVec3f& attenuation) override;
    void getLightAttenuation(int handle, kaVec3f& attenuation) const override;
    void setSceneAmbient(const kaVec4f& color) override;
    void getSceneAmbient(kaVec4f& color) const override;
    virtual void setLightRange_Dx(int handle, float range);
    virtual float getLightRange_Dx(int handle);
    // The Direct3D light index of a light (-1 for a handle that is not allocated).
    int getLightHandle_Dx(int handle) const;

    // --- Material and colour (kaDxVisualContextMaterial.cpp) ---
    void setColor(unsigned int color) override;
    void setColor(const kaVec4f& color) override;
    unsigned int getColor() const override;
    void getColor(kaVec4f& color) const override;
    void setMaterialShininess(float shininess) override;
    float getMaterialShininess() const override;
    void setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT mode) override;
    KA_GFX_MATERIAL_COMPONENT getMaterialColorMode() override;
    void setMaterialDiffuse(const kaVec4f& color) override;
    void getMaterialDiffuse(kaVec4f& color) const override;
    void setMaterialEmissive(const kaVec4f& color) override;
    void getMaterialEmissive(kaVec4f& color) const override;
    void setMaterialAmbient(const kaVec4f& color) override;
    void getMaterialAmbient(kaVec4f& color) const override;
    void setMaterialSpecular(const kaVec4f& color) override;
    void getMaterialSpecular(kaVec4f& color) const override;
    void setMaterialSpecularState(bool enable) override;
    bool getMaterialSpecularState() const override;
    void setMaterial(const kaVec4f& ambient, const kaVec4f& diffuse, const kaVec4f& specular, const kaVec4f& emissive,
                     float shininess) override;
    // The global vertex colour emulated through the material (fixed-function and pixel-shader
    // pipelines), as the settings "useMaterialVertexColorEmulation" and
    // "disableMaterialVertexColorEmulation" allow.
    void setMaterialVertexColorEmulationState(bool request);

    // --- Named shader constants (kaDxVisualContextConstants.cpp) ---
    // Setters mark DIRTY_SHADER_CONSTANTS and hand the value to the store; name setters add the
    // name, name getters do not.
    int getShaderConstantIndex(const kaStringRef& name);
    int findShaderConstantIndex(const kaStringRef& name) const;
    void setDirtyConstant(int index);
    void setDirtyConstant(const kaStringRef& name);
    void removeConstant(const kaStringRef& name);
    void removeBoolConstant(const kaStringRef& name);
    void setMatrixConstant(int index, const kaMatrix44f& value);
    void setMatrixConstant(const kaStringRef& name, const kaMatrix44f& value);
    bool getMatrixConstant(int index, kaMatrix44f& value) const;
    bool getMatrixConstant(const kaStringRef& name, kaMatrix44f& value) const;
    void setVectorConstant(int index, const kaVec4f& value);
    void setVectorConstant(const kaStringRef& name, const kaVec4f& value);
    bool getVectorConstant(int index, kaVec4f& value) const;
    bool getVectorConstant(const kaStringRef& name, kaVec4f& value) const;
    void setIntegerConstant(int index, const kaVec4i& value);
    void setIntegerConstant(const kaStringRef& name, const kaVec4i& value);
    bool getIntegerConstant(int index, kaVec4i& value) const;
    bool getIntegerConstant(const kaStringRef& name, kaVec4i& value) const;
    void setBoolConstant(int index, int value);
    void setBoolConstant(const kaStringRef& name, int value);
    bool getBoolConstant(int index, int& value) const;
    bool getBoolConstant(const kaStringRef& name, int& value) const;
    void setVectorArrayConstant(int index, kaVec4fList* list);
    void setVectorArrayConstant(const kaStringRef& name, kaVec4fList* list);
    bool getVectorArrayConstant(int index, kaVec4fList*& list);
    bool getVectorArrayConstant(const kaStringRef& name, kaVec4fList*& list);
    void setMatrixArrayConstant(int index, kaMatrix44fList* list);
    void setMatrixArrayConstant(const kaStringRef& name, kaMatrix44fList* list);
    bool getMatrixArrayConstant(int index, kaMatrix44fList*& list);
    bool getMatrixArrayConstant(const kaStringRef& name, kaMatrix44fList*& list);
    void setBoolArrayConstant(int index, kaIntList* list);
    void setBoolArrayConstant(const kaStringRef& name, kaIntList* list);
    bool getBoolArrayConstant(int index, kaIntList*& list);
    bool getBoolArrayConstant(const kaStringRef& name, kaIntList*& list);

    // --- Shader constants on the device (kaDxVisualContextShaderConstants.cpp) ---
    // Only KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT and _SHADER are accepted (marks DIRTY_VERTEX_SHADER).
    void setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE mode) override;
    KA_GFX_VERTEX_PIPELINE_MODE getVertexPipelineMode() override;
    // Raw registers: one checked Direct3D call each (nothing without a device); a negative first int or
    // bool register is reported and nothing is written. With "dumpShaderConstants" every register
    // written is reported as a notice.
    void setVertexShaderConstantVec4f(unsigned int startRegister, const kaVec4f* data,
                                      unsigned int numRegisters) override;
    void setVertexShaderConstantVec4i(int startRegister, const kaVec4i* data, unsigned int numRegisters) override;
    void setVertexShaderConstantBool(int startRegister, const int* data, unsigned int numRegisters) override;
    void getVertexShaderConstantVec4f(unsigned int startRegister, kaVec4f* data, unsigned int numRegisters);
    void setPixelShaderConstantVec4f(unsigned int startRegister, const kaVec4f* data,
                                     unsigned int numRegisters) override;
    void setPixelShaderConstantVec4i(int startRegister, const kaVec4i* data, unsigned int numRegisters) override;
    void setPixelShaderConstantBool(int startRegister, const int* data, unsigned int numRegisters) override;
    virtual void getPixelShaderConstantVec4f(unsigned int startRegister, kaVec4f* data, unsigned int numRegisters);
    virtual void getPixelShaderConstant_Dx(unsigned int startRegister, kaVec4f* data, unsigned int numRegisters);
    void setPixelShaderConstant_Dx(unsigned int startRegister, const kaVec4f* data, unsigned int numRegisters);
    void setVertexShaderConstant_Dx(unsigned int startRegister, const kaVec4f* data, unsigned int numRegisters);
    // The process-wide switch of the "GFX" setting "dumpShaderConstants" (read at instantiation).
    static bool getDumpShaderConstants();
    static void setDumpShaderConstants(bool on);

    // --- Vertex and pixel shaders (kaDxVisualContextShaders.cpp, kaDxVisualContextPixelShaders.cpp) ---
    // Shader text is routed by its first characters: "//!Cg" to the Cg compiler (while its runtime is
    // loaded), "//!HLSL" to the HLSL compiler, anything else to the shader assembler; a failed
    // attempt falls back to the next way. Creators answer a handle, -1 on failure.
    virtual int createVertexShader_Dx(const DWORD* code, unsigned int size, unsigned int flags,
                                      kaVertexDataList* inputs, kaGfxShaderConstantList* constants,
                                      unsigned int* passThrough, void* unused1, int unused2);
    virtual int createVertexShader_Dx(const char* text, unsigned int flags, kaVertexDataList* inputs,
                                      kaGfxShaderConstantList* constants, const char* entryPoint, const char* profile,
                                      kaGfxShaderDefineList* defines, unsigned int* passThrough);
    virtual void deleteVertexShader(int handle);
    virtual void setVertexShader(int handle);
    virtual int getVertexShader();
    virtual int createPixelShader(const char* text, kaTextureSamplerSourceList* samplers,
                                  kaGfxShaderConstantList* constants, const char* entryPoint, const char* profile,
                                  kaGfxShaderDefineList* defines);
    virtual int createPixelShader(const DWORD* code, unsigned int size, kaTextureSamplerSourceList* samplers,
                                  kaGfxShaderConstantList* constants);
    virtual void deletePixelShader(int handle);
    virtual void setPixelShader(int handle);
    virtual int getPixelShader();
    // The records (null for a handle that is not allocated).
    VertexShader* findVertexShader(int handle) const;
    PixelShader* findPixelShader(int handle) const;
    kaVertexShaderHandlePool* getVertexShaderPool() const
    {
        return _pVertexShaders;
    }
    kaPixelShaderHandlePool* getPixelShaderPool() const
    {
        return _pPixelShaders;
    }
    // The vertex-blending palette: kept as the base does, and given to vertex shaders as the named
    // constant "matrix.blending" (three columns per matrix).
    void setBlendingMatrices(unsigned int count, const kaMatrix44f* matrices) override;

    // --- Accessors shared by the Direct3D code ---
    kaDxVisualContext* getDxVisualContext() override
    {
        return this;
    }
    kaDxDevice* getDxDevice() const override
    {
        return _dxDevice;
    }
    kaDxTextureHelper* getTextureHelper() const override
    {
        return _textureHelper;
    }
    kaDxShaderConstantHelper* getShaderConstantHelper() const
    {
        return _shaderConstantHelper;
    }
    int getMaxTexBlendStage() const
    {
        return _maxTexBlendStage;
    }
    kaSemaphore* getDataSemaphore() const
    {
        return _externalDataSemaphore;
    }
    kaRenderDestinationHandlePool* getRenderDestinationPool() const
    {
        return _pBufList;
    }
    void setDirtyFlags(unsigned int bits)
    {
        _dirtyFlags |= bits;
    }
    void clearDirtyFlags(unsigned int bits)
    {
        _dirtyFlags &= ~bits;
    }
    bool isAnythingDirty(unsigned int mask) const
    {
        return (_dirtyFlags & mask) != 0;
    }
    bool isEverythingDirty(unsigned int mask) const
    {
        return (_dirtyFlags & mask) == mask;
    }
    unsigned int getDirtyFlags() const
    {
        return _dirtyFlags;
    }
    bool getDeviceLost() const
    {
        return _deviceLost;
    }
    void setDeviceLost(bool lost)
    {
        _deviceLost = lost;
    }
    bool deviceExists_Dx() const
    {
        return _dxDevice && _dxDevice->getDevice() != nullptr;
    }
    unsigned int getDxDeviceFlags() const
    {
        return _dxDevice ? _dxDevice->getDeviceFlags() : 0;
    }
    D3DPRESENT_PARAMETERS* getDefaultDxDeviceParameters() const
    {
        return _dxDevice ? _dxDevice->getDefaultDeviceParameters() : nullptr;
    }
    bool getDebugShaders() const override
    {
        return _dxDevice && _dxDevice->getDebugShaders();
    }
    int getBackRenderDestinationIndex() const
    {
        return _backRenderDestinationHandle;
    }
    kaDxVertexArrayList* getRegisteredVertexArrays() const
    {
        return _registeredVertexArrays;
    }
    kaNonRefCountedDxVertexStreamList* getRegisteredVertexStreams() const
    {
        return _registeredVertexStreams;
    }
    kaDxIndexArrayList* getRegisteredIndexArrays() const
    {
        return _registeredIndexArrays;
    }

    // The context opened last (nothing clears it).
    static kaDxVisualContext* _pCurrentContext;

    // --- Cg programs (kaDxVisualContextCg.cpp) ---
    // initCg loads the Cg runtime (open calls it when the setting "useCgRuntime" is on), makes its
    // context and picks the latest profiles of the device; uninitCg destroys the Cg context. Without
    // the runtime Cg programs are unavailable and both creators answer -1 at once.
    void initCg();
    void uninitCg();
    bool isCgAvailable() const
    {
        return _cgContext != nullptr;
    }
    int getCgVertexProfile() const
    {
        return _cgVertexProfile;
    }
    int getCgPixelProfile() const
    {
        return _cgPixelProfile;
    }
    // Compile Cg text into assembler text and hand it to the context's assembler path; the handle of
    // the new shader, or -1. A null entry is Cg's default, a null or empty profile the one initCg
    // picked. The constant and sampler lists are bound on copies; the caller's lists are not changed.
    virtual int createVertexShader_Cg(const char* text, const kaGfxShaderConstantList* constants, const char* entry,
                                      const char* profile, kaGfxShaderDefineList* defines, unsigned int* passThrough);
    virtual int createPixelShader_Cg(const char* text, const kaTextureSamplerSourceList* samplers,
                                     const kaGfxShaderConstantList* constants, const char* entry, const char* profile,
                                     kaGfxShaderDefineList* defines);
    // Print each compiled Cg program's assembler text (setting "printCompiledShaders"); process-wide.
    static void setPrintCompiledShaders(bool print);
    static bool getPrintCompiledShaders();

protected:
    // Step list of the state groups; setupAll sends every group's whole state to the device.
    void setupAll();
    bool createDevice(int renderDestinationHandle);
    int getRefreshRate(D3DFORMAT format);
    void setupDrawing();
    void outputText(int x, int y, const char* text) override;
    void initStatistic();
    void initRenderDestinations();
    bool checkAndCreateSurfaces(RenderDestination* buf, Texture* tex);
    RenderDestination* findRenderDestination(int handle, const char* parameter) const;
    void releaseVolatileResources();
    void restoreVolatileResources();
    void resetCurrentPaletteId()
    {
        _idOfCurrentPalette = -1;
    }
    // The registered arrays' Direct3D buffers around a reset (kaDxVisualContextGeometry.cpp).
    void releaseRegisteredBuffers();
    void restoreRegisteredBuffers();
    // Group steps (each group's file).
    void initTextureStages();
    void setupTextureStages();
    void uninitTextureStages();
    void setupTexture();
    void initMatrices();
    void setupMatrices();
    void uninitMatrices();
    void setupModes();
    void setupFog();
    void initMaterial();
    void setupMaterial();
    void uninitMaterial();
    void initLighting();
    void setupLighting();
    void uninitLighting();
    void initVertexShader();
    void setupVertexShader();
    void uninitVertexShader();
    void initPixelShader();
    void setupPixelShader();
    void uninitPixelShader();
    void initGeometry();
    void setupGeometry();
    void uninitGeometry();
    // Releases the Direct3D objects made on a device that is about to be rebuilt (vertex
    // declarations, shader objects).
    void releaseDeviceObjects();
    // Releases every cached vertex declaration (both caches).
    void releaseVertexDeclarations();
    // Draw steps (kaDxVisualContextDraw.cpp).
    void preDrawCheck(KA_GFX_DRAW type, int numPrimitives, int offset, int lowVertex, int highVertex);
    void preDrawSetup(KA_GFX_DRAW type, int numPrimitives, int firstVertex, int lastVertex);
    void postDrawCleanup();
    void dumpVertexArray(int numPrimitives, KA_GFX_DRAW type, int firstVertex, int lastVertex);
    // Vertices of the bound data (stream 0 of the bound generation).
    int getArrayCount() const;
    // Whether the bound data carry blend weights.
    bool boundDataHasWeights() const;
    // The vertex-shader choice: the Direct3D shader (null: fixed function), the declaration of the
    // bound data and whether the fixed-function pipeline runs (kaDxVisualContextShaders.cpp).
    void pickVertexShader(IDirect3DVertexShader9*& shader, IDirect3DVertexDeclaration9*& declaration,
                          bool& fixedFunction);
    void pickVertexShader_va1(IDirect3DVertexShader9*& shader, IDirect3DVertexDeclaration9*& declaration,
                              bool& fixedFunction);
    void updateVertexShader(bool fixedFunction);
    void fillVertexShaderFields(VertexShader* record, kaVertexDataList* inputs, kaGfxShaderConstantList* constants);
    // Binds the current pixel shader and its sampler table (pixel-shader pipeline mode).
    void updatePixelShader();
    // Which Direct3D sampler each texture unit feeds: the list's units first, the other units the
    // free samplers in order; no list: unit n uses sampler n.
    void changeTextureSamplerTable(const kaTextureSamplerSourceList* samplers);
    // Releases every shader's Direct3D object (before the device is rebuilt).
    void releaseShaderObjects();
    // The shader-constant steps of the state update (kaDxVisualContextShaders.cpp).
    void updateMatrixPalette(bool fixedFunction);
    void updateCachedConstants();
    void updateVertexShaderConstants();
    void updatePixelShaderConstants();
    // The lighting and material steps of the state update (kaDxVisualContextLights.cpp,
    // kaDxVisualContextMaterial.cpp): lighting switch and device light enables; the light constants
    // of shaders; the material.
    void updateLightingState();
    void setActiveLightsEnabled_Dx(bool on, const char* callText);
    void updateLightState();
    void updateMaterial();
    bool getMaterialVertexColorEmulationState() const;
    // The texture steps of the state update (kaDxVisualContextTextures.cpp).
    void updatePixelPipeline();
    void updateTextureCoordSource(bool fixedFunction);
    void refreshTextureSamplers();
    // True when the bound geometry carries diffuse vertex colours.
    bool geometryHasVertexColors_Dx() const;
    // Sends the top of one stack to the device (the projection sends the view again).
    void setMatrix(KA_GFX_MATRIX_STACK_DX stack);
    unsigned int getDXTextureTransformFlags(int stage);
    // The light constants of shaders: made at every lighting set-up, detached at the end.
    void setupLightConstants();
    void teardownLightConstants();
    InternalLightObj* findLight(int handle) const;
    // Writes a render state through the checker and counts one state change (nothing without a
    // device).
    void writeRenderState(D3DRENDERSTATETYPE state, DWORD value, const char* file, int line, const char* callText);
    void updateDefaultPixelPipeline();
    void updateDxFixedFunctionPixelPipeline();
    void dumpDxTextureStageSetup();
    unsigned int getDXTextureOp(int stage, int type, int function, bool vertexColor) const;
    // The stage table entry or null (stage outside the tables, with the report).
    bool checkStage_Dx(int stage) const;

    kaSmartPointer<kaDxDevice> _dxDevice;
    kaSmartPointer<kaDxTextureHelper> _textureHelper;
    bool _deviceLost;
    bool _needDefragment;
    unsigned int _dirtyFlags;
    bool _useFixedFunction;
    unsigned int _currentMultiSampleQuality;
    kaSmartPointer<kaRenderDestinationHandlePool> _pBufList;
    int _currentBuf;
    int _backRenderDestinationHandle;
    kaVec4f _clearColor;
    float _clearDepth;
    unsigned int _clearStencil;
    int _viewportX;
    int _viewportY;
    int _viewportWidth;
    int _viewportHeight;
    float _viewportNear;
    float _viewportFar;
    bool _viewportClipEnabled;
    kaSmartPointer<kaDxVertexArrayList> _registeredVertexArrays;
    kaSmartPointer<kaNonRefCountedDxVertexStreamList> _registeredVertexStreams;
    kaSmartPointer<kaDxIndexArrayList> _registeredIndexArrays;
    kaSmartPointer<kaSemaphore> _externalDataSemaphore;

    // Render modes.
    bool _cullFaceEnabled;
    KA_GFX_CULL_FACE_MODE _cullFaceMode;
    bool _colorMaskR, _colorMaskG, _colorMaskB, _colorMaskA;
    bool _blendingEnabled;
    KA_GFX_BLENDING_FUNCTION _srcBlendMode;
    KA_GFX_BLENDING_FUNCTION _destBlendMode;
    bool _alphaTestEnabled;
    KA_GFX_ALPHA_FUNCTION _alphaFunc;
    float _alphaRefValue;
    bool _depthTestEnabled;
    KA_GFX_DEPTH_TEST_FUNCTION _depthTestFunc;
    bool _depthWriteEnabled;
    KA_GFX_RENDER_MODE _fillMode;
    bool _stencilState;
    unsigned int _stencilRefVal;
    unsigned int _stencilRMask;
    unsigned int _stencilWMask;
    unsigned int _stencilFunc;
    unsigned int _stencilOpSF;
    unsigned int _stencilOpZP;
    unsigned int _stencilOpZF;
    KA_GFX_BLENDING_EQUATION _blendEquation;
    bool _vertexBlendingEnabled;
    // Texture stage state kept by the texture group.
    int _currentTexture[MAX_NUM_TEXTURE_STAGES];
    int _texColorStageType[MAX_NUM_TEXTURE_STAGES];
    int _texAlphaStageType[MAX_NUM_TEXTURE_STAGES];
    int _texColorStageFunc[MAX_NUM_TEXTURE_STAGES];
    int _texAlphaStageFunc[MAX_NUM_TEXTURE_STAGES];
    int _texCoordIndex[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_COORD_SOURCE _texCoordSource[MAX_NUM_TEXTURE_STAGES];
    unsigned char _textureTransformFlags[MAX_NUM_TEXTURE_STAGES];
    bool _textureMatrixEnabled[MAX_NUM_TEXTURE_STAGES];
    unsigned char _textureTransformCount[MAX_NUM_TEXTURE_STAGES];
    int _idOfCurrentPalette;
    // Render modes, fog.
    KA_GFX_SHADING_MODE _shadingMode;
    bool _bNormalizeNormalsState;
    bool _fogEnable;
    float _fogDensity;
    KA_GFX_FOG_MODE _fogMode;
    kaVec4f _fogColor;
    float _fogNear;
    float _fogFar;
    // Matrix stacks and texture transforms.
    kaSmartPointer<kaMatrixStack> _matrixStacks[NUM_MATRIX_STACKS];
    float _projectionZscale;
    int _cachedMvmNameHandle;
    int _cachedProjNameHandle;
    int _cachedMvpNameHandle;
    int _cachedViewInverseNameHandle;
    int _cachedModelNameHandle;
    bool _disableHardwareSphereMapping;
    int _maxTexBlendStage;
    // Lights.
    bool _lightingEnabled;
    kaSmartPointer<kaInternalLightObjHandlePool> _lightList;
    int _maxActiveLights;
    int _activeLightCount;
    kaSmartPointer<kaIntList> _activeLightLists[NUM_LIGHT_TYPES];
    kaVec4f _sceneAmbient;
    // Material and global vertex colour.
    InternalMaterial* _material;
    unsigned int _globalVertexColor;
    bool _specularEnabled;
    bool _materialVertexColorEmulationState;
    bool _forceMaterialVertexColorEmulation;
    bool _disableMaterialVertexColorEmulation;
    // Named shader constants.
    kaSmartPointer<kaDxShaderConstantHelper> _shaderConstantHelper;
    unsigned int _nextUnusedPaletteId;
    // Texture stages and samplers kept by the texture group.
    unsigned int _texColorArgs[MAX_NUM_TEXTURE_STAGES][MAX_NUM_TEXTURE_STAGE_ARGS];
    unsigned int _texAlphaArgs[MAX_NUM_TEXTURE_STAGES][MAX_NUM_TEXTURE_STAGE_ARGS];
    bool _texEnable[MAX_NUM_TEXTURE_STAGES];
    unsigned int _dxTextureStageSetup[MAX_NUM_TEXTURE_STAGES][MAX_TEXTURE_STAGE_STATE_TYPE];
    int _maxTexStages;
    int _forceMaxTexStages;
    bool _disableUnusedTextureCoords;
    bool _disableTexCoordSrcCpos;
    int _maxAnisotropy[MAX_NUM_TEXTURE_STAGES];
    int _maxMipMapLevel[MAX_NUM_TEXTURE_STAGES];
    float _mipMapLODBias[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_PIXEL_PIPELINE_MODE _pixelPipelineMode;
    kaStringRef _currentTextureLogicalName[MAX_NUM_TEXTURE_STAGES];
    unsigned int _currentTextureHashValue[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_WRAP _currentTextureWrapU[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_WRAP _currentTextureWrapV[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_FILTER _currentTextureMinificationFilter[MAX_NUM_TEXTURE_STAGES];
    KA_GFX_TEXTURE_FILTER _currentTextureMagnificationFilter[MAX_NUM_TEXTURE_STAGES];
    unsigned int _packedTexParams[MAX_NUM_TEXTURE_STAGES];
    unsigned int _textureSamplerTable[MAX_NUM_TEXTURE_STAGES];
    // Geometry bindings kept by the geometry group.
    kaSmartPointer<kaIndexArray> _indexArray;
    kaSmartPointer<kaPrimLengthArray> _stripLengthArray;
    kaSmartPointer<kaDxVertexArray1_1> _vertexArray[MAX_NUM_VERTEX_STREAMS];
    bool _usesVertexArray2;
    bool _softwareVertexProcessing;
    kaSmartPointer<kaDxVertexArray1_1> _savedVertexArray;
    kaSmartPointer<kaVertexArray2> _savedVertexArray2;
    kaSmartPointer<kaIndexArray> _savedIndexArray;
    IDirect3DVertexShader9* _currentDXVertexShader;
    IDirect3DVertexDeclaration9* _currentDXVertexDeclaration;
    unsigned int _currentDXFlexibleVertexFormat[MAX_NUM_VERTEX_STREAMS];
    kaSmartPointer<kaIntVertexDeclarationHashTable> _vertexDeclarationTable;
    kaSmartPointer<kaIntVertexDeclarationHashTable> _vertexDeclarationTableVA1;
    // Vertex and pixel shaders.
    kaSmartPointer<kaVertexShaderHandlePool> _pVertexShaders;
    int _currentVertexShaderHandle = -1;
    int _internalVertexShaderHandle = -1;
    kaSmartPointer<kaPixelShaderHandlePool> _pPixelShaders;
    int _currentPixelShaderHandle = -1;
    // The model-view matrix was set to identity for a draw (restored after it unless a multiple draw
    // runs its strips).
    bool _mvmSetToIdentity;
    bool _enableMVMRestore;
    // Vertex pipeline mode (setVertexPipelineMode).
    KA_GFX_VERTEX_PIPELINE_MODE _vertexPipelineMode = KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT;
    // The Cg runtime's context (null while Cg is unavailable) and the profiles initCg picked.
    kaCgContextRecord* _cgContext;
    int _cgVertexProfile;
    int _cgPixelProfile;
};

// The device and capability record of a Direct3D context's wrapper (null without them).
DRAVIK_API IDirect3DDevice9* getDevice(const kaDxVisualContext* context);
DRAVIK_API D3DCAPS9* getDeviceCaps(const kaDxVisualContext* context);

} // namespace Gfx
} // namespace Vesk

#endif
