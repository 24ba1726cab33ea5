#ifndef KAGFX_KAVISUALCONTEXT_H
#define KAGFX_KAVISUALCONTEXT_H

// kaVisualContext: the engine's rendering interface. One object owns what a renderer needs between
// the application and a graphics back end: render destinations, the arrays to draw, lights,
// material, textures, blending, stencil, clears, viewport, matrix stacks, render states, fog,
// statistics, sprites and patches. Instantiating kaVisualContext gives the Direct3D 9 context
// (kaDx9VisualContext); the Wii back end implements the same interface.
//
// The operations are declared below in their dispatch order, group by group. Pure ones are the
// back end's; every other one has the base answer written beside it: a base setter does nothing, a
// base getter that fills reference arguments leaves them as they are, one that returns a value
// returns 0, false or null, and creation functions answer the handle -1. Render destinations,
// lights, textures and render lists are integer handles of the back end.
//
// Current context: the first context instantiated becomes the current one (getInstance); later
// ones do not replace it. Releasing the current context clears it; releasing another one leaves it.
//
// The base class also carries services every back end uses (kaVisualContextServices.cpp): memory
// pools, the frame-rate and primitive-count displays, the handle-table printout, drawing without an
// index array, the driver database, the combined pipeline mode, the vertex array of each stream,
// the view-matrix hint, the texture manager, the blending matrices with their inverse transposes,
// the frustum volumes, new arrays of the context's classes and software vertex blending; and patch
// tessellation on the processor (kaVisualContextPatch.cpp).
//
// kaVisualContextList: a list of contexts that holds no references.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaTObjectList.h>
#include <kaGfx/kaVertexFormat.h>

#include <basken/kaContext.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringRef.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

namespace Vesk {

class kaTimer;
class kaMemoryPool;
class kaStatisticDataList;
class kaSphere;
class kaBox;
class kaMatrix44fMetaField;

namespace Gfx {

class kaImage;
class kaVertexArray;
class kaVertexArray2;
class kaIndexArray;
class kaPrimLengthArray;
class kaSpriteArray2;
class kaTextureManager;
class kaVertexDataList;
class kaTextureSamplerSourceList;
// Described by the back ends: the format of a new render destination, and a video mode.
class kaRenderDestinationFormat;
class kaVideoFormat;

class DRAVIK_API kaVisualContext : public kaContext {
    KA_DECLARE_CLASS(kaVisualContext, Vesk::kaContext)
    KA_DECLARE_FIELD(kaIntMetaField, contextIndex)
    KA_DECLARE_FIELD(kaObjectRefMetaField, timer)
    KA_DECLARE_FIELD(kaBoolMetaField, showFrameRate)
    KA_DECLARE_FIELD(kaBoolMetaField, commandLineFrameRate)
    KA_DECLARE_FIELD(kaIntMetaField, primitiveCount)
    KA_DECLARE_FIELD(kaFloatMetaField, frameStartTime)
    KA_DECLARE_FIELD(kaIntMetaField, blendMatricesCount)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, blendIndex)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, inverseTranspose)
    KA_DECLARE_FIELD(kaRawRefMetaField, blendMatrices)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, inverseTransposeCount)
    KA_DECLARE_FIELD(kaBoolMetaField, inverseTransposeState)
    KA_DECLARE_FIELD(kaStructMetaField, renderingTime)
    KA_DECLARE_FIELD(kaEnumMetaField, scissorType)
    KA_DECLARE_FIELD(kaMatrix44fMetaField, viewMatrixHint)
    KA_DECLARE_FIELD(kaMatrix44fMetaField, viewMatrixInverse)
    KA_DECLARE_FIELD(kaBoolMetaField, viewMatrixDirty)
    KA_DECLARE_FIELD(kaIntMetaField, patchDivU)
    KA_DECLARE_FIELD(kaIntMetaField, patchDivV)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexArray2)
    KA_DECLARE_FIELD(kaBoolMetaField, ditherState)
    KA_DECLARE_FIELD(kaObjectRefMetaField, driverDataMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, internalMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, temporaryMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, imageMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, textureMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, statisticsMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, listMemoryPool)
    KA_DECLARE_FIELD(kaObjectRefMetaField, statisticContext)
    KA_DECLARE_FIELD(kaObjectRefMetaField, frustumSphere)
    KA_DECLARE_FIELD(kaObjectRefMetaField, frustumBox)
    KA_DECLARE_FIELD(kaFloatMetaField, hfov)
    KA_DECLARE_FIELD(kaFloatMetaField, vfov)
    KA_DECLARE_FIELD(kaFloatMetaField, aspect)
    KA_DECLARE_FIELD(kaObjectRefMetaField, spriteArray)
    KA_DECLARE_FIELD(kaBoolMetaField, useGlobalTextureFilter)
    KA_DECLARE_FIELD(kaBoolMetaField, useGlobalTextureWrap)
    KA_DECLARE_FIELD(kaObjectRefMetaField, textureManager)

public:
    // clang-format off
#define KA_GFX_DEFAULT_ARRAY_SIZE_VALUES(X) \
    X(KA_GFX_VC_RD_ARRAY_DEFAULT_SIZE, 4) X(KA_GFX_VC_LIGHT_ARRAY_DEFAULT_SIZE, 8) \
    X(KA_GFX_VC_TEXTURE_ARRAY_DEFAULT_SIZE, 64) X(KA_GFX_VC_CLUT_ARRAY_DEFAULT_SIZE, 64) \
    X(KA_GFX_VC_RENDERLIST_ARRAY_DEFAULT_SIZE, 16) X(KA_GFX_VC_SHADERCONSTANT_ARRAY_DEFAULT_SIZE, 128) \
    X(KA_GFX_VC_VSHADER_ARRAY_DEFAULT_SIZE, 16) X(KA_GFX_VC_PSHADER_ARRAY_DEFAULT_SIZE, 16)
#define KA_GFX_MAX_VERTEX_STREAM_VALUES(X) X(KA_GFX_MAX_VERTEX_STREAM_DEFAULT, 16)
    // clang-format on
    // Default capacities of the back ends' handle tables.
    KA_GFX_DECLARE_ENUM(KA_GFX_DEFAULT_ARRAY_SIZE, KA_GFX_DEFAULT_ARRAY_SIZE_VALUES);
    static kaMetaEnum* getKA_GFX_DEFAULT_ARRAY_SIZEMetaEnum();

protected:
    // The number of vertex streams.
    KA_GFX_DECLARE_ENUM(KA_GFX_MAX_VERTEX_STREAM, KA_GFX_MAX_VERTEX_STREAM_VALUES);
    static kaMetaEnum* getKA_GFX_MAX_VERTEX_STREAMMetaEnum();

public:
    kaVisualContext();
    kaVisualContext(const kaVisualContext& other);
    ~kaVisualContext() override;

    // 1. Object hooks: a timer is made and started (userAllocateFields); the first context becomes
    // the current one and reads "showFrameRate" and "commandLineFrameRate" (userInstantiate).
    void userAllocateFields(bool full) override;
    void userInstantiate(bool full) override;
    void userRelease() override;

    // 2. Context operations (those of kaContext).
    void makeCurrent() override;
    bool isCurrent() const override;

    // 3. Opening (0 on success) and capabilities.
    virtual int open() = 0;
    virtual int getCapability(KA_GFX_CAPABILITY capability) const = 0;

    // 4. Native handles.
    virtual void setNativeWindowHandle(void* handle) = 0;
    virtual void* getNativeWindowHandle() const = 0;
    virtual void setNativeDeviceHandle(void*) {}
    virtual void* getNativeDeviceHandle() const
    {
        return nullptr;
    }
    virtual void setNativeRenderContextHandle(void*) {}
    virtual void* getNativeRenderContextHandle() const
    {
        return nullptr;
    }
    virtual void setNativeVisualInfo(void*) {}
    virtual void* getNativeVisualInfo() const
    {
        return nullptr;
    }

    // 5. Render destinations.
    virtual int createRenderDestination(kaRenderDestinationFormat* format) = 0;
    virtual void deleteRenderDestination(int) {}
    virtual void setRenderDestination(int handle, int* buffers) = 0;
    virtual void setRenderDestination(int handle) = 0;
    virtual int getCurrentRenderDestination() const = 0;
    virtual KA_GFX_RENDERDESTINATION_TYPE getRenderDestinationType(int handle) = 0;
    virtual bool setRenderDestinationSize(int handle, int width, int height) = 0;
    virtual void getRenderDestinationSize(int handle, int& width, int& height) const = 0;
    virtual int getColorBitsPerPixel(int handle) const = 0;
    // Base: the colour bits of the same destination.
    virtual int getFrontColorBitsPerPixel(int handle) const
    {
        return getColorBitsPerPixel(handle);
    }
    virtual int getAlphaBitsPerPixel(int handle) const = 0;
    virtual int getDepthBitsPerPixel(int handle) const = 0;
    virtual int getStencilBitsPerPixel(int handle) const = 0;
    virtual float getPixelAspectRatio(int handle) const = 0;
    virtual int getRenderDestinationTexture(int) const
    {
        return -1;
    }

    // 6. Arrays. The stream forms are services of the base class.
    virtual void setVertexArray(kaVertexArray2* array, unsigned int stream);
    virtual void setVertexArray(kaVertexArray*) {}
    virtual void setIndexArray(kaIndexArray* array) = 0;
    virtual kaVertexArray2* getVertexArray(unsigned int stream);
    virtual kaVertexArray* getVertexArray() const
    {
        return nullptr;
    }
    virtual kaIndexArray* getIndexArray() const = 0;
    virtual void setPrimLengthArray(kaPrimLengthArray* array) = 0;
    virtual kaPrimLengthArray* getPrimLengthArray() const = 0;

    // 7. Current colour and vertex mask.
    virtual void setColor(unsigned int) {}
    virtual void setColor(const kaVec4f&) {}
    virtual unsigned int getColor() const
    {
        return 0;
    }
    virtual void getColor(kaVec4f&) const {}
    virtual void setVertexMask(kaVertexComponentFilter) {}
    virtual kaVertexComponentFilter getVertexMask()
    {
        return kaVertexComponentFilter();
    }

    // 8. Drawing.
    virtual void draw(KA_GFX_DRAW type, int primitiveCount, int offset) = 0;
    // Base: draw(type, primitiveCount, indexOffset); the vertex range is not used.
    virtual void drawIndexed(KA_GFX_DRAW type, int primitiveCount, int indexOffset, int minVertexIndex,
                             int maxVertexIndex);
    virtual void drawNonIndexed(KA_GFX_DRAW type, int primitiveCount, int offset);
    virtual void drawMultiple(KA_GFX_DRAW_MULTIPLE type, int count, int first, int stride) = 0;

    // 9. Lights (the base has none).
    virtual void setLightingState(bool) {}
    virtual bool getLightingState() const
    {
        return false;
    }
    virtual int createLight(KA_GFX_LIGHT_TYPE)
    {
        return -1;
    }
    virtual void deleteLight(int) {}
    virtual bool setLightState(int, bool)
    {
        return false;
    }
    virtual bool getLightState(int) const
    {
        return false;
    }
    virtual KA_GFX_LIGHT_TYPE getLightType(int)
    {
        return KA_GFX_LIGHT_TYPE_DIRECTIONAL;
    }
    virtual void setLightDiffuse(int, const kaVec4f&) {}
    virtual void getLightDiffuse(int, kaVec4f&) const {}
    virtual void setLightAmbient(int, const kaVec4f&) {}
    virtual void getLightAmbient(int, kaVec4f&) const {}
    virtual void setLightSpecular(int, const kaVec4f&) {}
    virtual void getLightSpecular(int, kaVec4f&) const {}
    virtual void setLightPosition(int, const kaVec3f&) {}
    virtual void getLightPosition(int, kaVec3f&) const {}
    virtual void setLightDirection(int, const kaVec3f&) {}
    virtual void getLightDirection(int, kaVec3f&) const {}
    virtual void setLightCutoffAngle(int, float) {}
    virtual float getLightCutoffAngle(int) const
    {
        return 0.0f;
    }
    virtual void setLightFalloffRate(int, float) {}
    virtual float getLightFalloffRate(int) const
    {
        return 0.0f;
    }
    virtual void setLightAttenuation(int, const kaVec3f&) {}
    virtual void getLightAttenuation(int, kaVec3f&) const {}

    // 10. Material.
    virtual void setMaterialShininess(float) {}
    virtual float getMaterialShininess() const
    {
        return 0.0f;
    }
    virtual void setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT) {}
    virtual KA_GFX_MATERIAL_COMPONENT getMaterialColorMode()
    {
        return KA_GFX_MATERIAL_COMPONENT_NONE;
    }
    virtual void setMaterialDiffuse(const kaVec4f&) {}
    virtual void getMaterialDiffuse(kaVec4f&) const {}
    virtual void setMaterialEmissive(const kaVec4f&) {}
    virtual void getMaterialEmissive(kaVec4f&) const {}
    virtual void setMaterialAmbient(const kaVec4f&) {}
    virtual void getMaterialAmbient(kaVec4f&) const {}
    virtual void setMaterialSpecular(const kaVec4f&) {}
    virtual void getMaterialSpecular(kaVec4f&) const {}
    virtual void setMaterialSpecularState(bool) {}
    virtual bool getMaterialSpecularState() const
    {
        return false;
    }
    virtual void setMaterial(const kaVec4f&, const kaVec4f&, const kaVec4f&, const kaVec4f&, float) {}

    // 11. Normals, scene ambient, texture stages on and off.
    virtual void setNormalizeNormalsState(bool) {}
    virtual bool getNormalizeNormalsState() const
    {
        return false;
    }
    virtual void setSceneAmbient(const kaVec4f&) {}
    virtual void getSceneAmbient(kaVec4f&) const {}
    virtual void setTextureStageState(int, bool) {}
    virtual bool getTextureStageState(int) const
    {
        return false;
    }

    // 12. Textures.
    // Base: the six-argument form with usage 1.
    virtual int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                              unsigned int mode);
    virtual int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                              unsigned int mode, unsigned int usage) = 0;
    virtual void getTextureInfo(int handle, int& width, int& height, int& format, int& source,
                                unsigned int& mode) const = 0;
    // Not implemented in the base (reported once).
    virtual void setTextureRegion(int handle, int x, int y, int width, int height, int level, kaImage* image);
    virtual void setTexture(const kaStringRef& name, unsigned int hash, short stage);
    virtual void setTexture(int handle, int stage, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV,
                            KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification) = 0;
    virtual bool setTexture(int handle, int stage) = 0;
    virtual bool loadTexture(int handle) = 0;
    virtual int getCurrentTexture(int stage) const = 0;
    virtual void unloadTexture(int handle) = 0;
    virtual void deleteTexture(int handle) = 0;
    virtual bool setTextureSource(int, void*)
    {
        return false;
    }
    virtual void setTextureSource(int handle, int source) = 0;
    virtual void setTextureSource(int handle, kaImage* image, unsigned int level) = 0;
    virtual bool setTextureSource(int handle, kaImage* image) = 0;
    virtual kaImage* getTextureImage(int handle) const = 0;
    virtual void setTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV) = 0;
    virtual void getTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV) const = 0;
    virtual void setTextureMinificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter) = 0;
    virtual KA_GFX_TEXTURE_FILTER getTextureMinificationFilter(int handle) = 0;
    virtual void setTextureMagnificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter) = 0;
    virtual KA_GFX_TEXTURE_FILTER getTextureMagnificationFilter(int handle) = 0;
    virtual int getAvailableTextureMemory(KA_GFX_TEXTURE_MEMORY kind) const = 0;

protected:
    // With "enableTextureManager": makes, configures and activates the texture manager.
    virtual void initializeTextureManager();
    virtual void uninitializeTextureManager();

public:
    // Not implemented in the base (reported once each).
    virtual void setTextureWrap(KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV, short stage);
    virtual void getTextureWrap(KA_GFX_TEXTURE_WRAP& wrapU, KA_GFX_TEXTURE_WRAP& wrapV, short stage) const;
    virtual void setTextureFilter(KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification, short stage);
    virtual void getTextureFilter(KA_GFX_TEXTURE_FILTER& minification, KA_GFX_TEXTURE_FILTER& magnification,
                                  short stage) const;
    virtual void getTexture(kaStringRef& name, unsigned int& hash, short stage) const;

    // 13. Pixel pipeline and texture stages.
    virtual void setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE) {}
    virtual KA_GFX_PIXEL_PIPELINE_MODE getPixelPipelineMode()
    {
        return KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT;
    }
    virtual void setTextureStageFunc(int, KA_GFX_TEXTURE_FUNCTION) {}
    virtual KA_GFX_TEXTURE_FUNCTION getTextureStageFunc(int)
    {
        return KA_GFX_TEXTURE_FUNCTION_REPLACE;
    }
    virtual void setTextureStageCoordSource(int, KA_GFX_TEXTURE_COORD_SOURCE, int) {}
    virtual void getTextureStageCoordSource(int, KA_GFX_TEXTURE_COORD_SOURCE&, int&) const {}

    // 14. Blending.
    virtual void setBlendingState(bool enable) = 0;
    virtual bool getBlendingState() const = 0;
    virtual void setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION source,
                                              KA_GFX_BLENDING_FUNCTION destination) = 0;
    virtual void getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION& source,
                                              KA_GFX_BLENDING_FUNCTION& destination) const = 0;

    // 15. Stencil.
    virtual void setStencilState(bool enable) = 0;
    virtual bool getStencilState() const = 0;
    virtual void setStencilRefVal(unsigned int value) = 0;
    virtual unsigned int getStencilRefVal() const = 0;
    virtual void setStencilFunc(KA_GFX_STENCIL_FUNCTION function) = 0;
    virtual KA_GFX_STENCIL_FUNCTION getStencilFunc() = 0;
    virtual void setStencilOps(KA_GFX_STENCIL_OPERATION stencilFail, KA_GFX_STENCIL_OPERATION pass,
                               KA_GFX_STENCIL_OPERATION depthFail) = 0;
    virtual void getStencilOps(KA_GFX_STENCIL_OPERATION& stencilFail, KA_GFX_STENCIL_OPERATION& pass,
                               KA_GFX_STENCIL_OPERATION& depthFail) const = 0;
    virtual void setStencilReadMask(unsigned int mask) = 0;
    virtual unsigned int getStencilReadMask() const = 0;
    virtual void setStencilWriteMask(unsigned int mask) = 0;
    virtual unsigned int getStencilWriteMask() const = 0;

    // 16. Copies.
    virtual bool copyRenderDestinationToTexture(int destination, int texture, int sourceX, int sourceY, int width,
                                                int height, int targetX, int targetY) = 0;
    virtual bool copyRenderDestinationToMemory(int destination, kaImage* image, int x, int y, int width,
                                               int height) = 0;

    // 17. Frame: beginDraw answers false when the frame cannot be drawn.
    virtual bool beginDraw() = 0;
    virtual void endDraw() = 0;
    virtual void flushDraw() = 0;

    // 18. Clears, viewport, scissor.
    virtual void clearRenderDestination(unsigned int buffers) = 0;
    virtual void setClearColor(unsigned int color) = 0;
    virtual void setClearColor(const kaVec4f& color) = 0;
    virtual unsigned int getClearColor() const = 0;
    virtual void getClearColor(kaVec4f& color) const = 0;
    virtual void setClearDepth(float depth) = 0;
    virtual float getClearDepth() const = 0;
    virtual void setClearStencil(unsigned int value) = 0;
    virtual unsigned int getClearStencil() const = 0;
    virtual void setViewport(int x, int y, int width, int height, float nearZ, float farZ) = 0;
    virtual void getViewport(int& x, int& y, int& width, int& height, float& nearZ, float& farZ) const = 0;
    virtual void getViewport(int& x, int& y, int& width, int& height) const = 0;
    virtual void setScissor(int, int, int, int) {}
    virtual void getScissor(int&, int&, int&, int&) const {}
    virtual void setScissorType(KA_GFX_SCISSOR_TYPE type)
    {
        _scissorType = type;
    }
    virtual KA_GFX_SCISSOR_TYPE getScissorType()
    {
        return _scissorType;
    }

    // 19. Render lists (the base has none).
    virtual int createRenderList()
    {
        return -1;
    }
    virtual void deleteRenderList(int) {}
    virtual void beginRenderListDraw(int) {}
    virtual bool endRenderListDraw()
    {
        return false;
    }
    virtual bool executeRenderList(int)
    {
        return false;
    }

    // 20. Matrix stacks.
    virtual void setStackSize(KA_GFX_MATRIX_STACK stack, int size) = 0;
    virtual int getStackSize(KA_GFX_MATRIX_STACK stack) const = 0;
    virtual void pushMatrix(KA_GFX_MATRIX_STACK stack) = 0;
    virtual void popMatrix(KA_GFX_MATRIX_STACK stack) = 0;
    virtual void setMatrix(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) = 0;
    virtual void pushPreMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) = 0;
    virtual void pushPostMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) = 0;
    virtual void preMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) = 0;
    virtual void postMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) = 0;
    virtual const kaMatrix44f* getMatrix(KA_GFX_MATRIX_STACK stack) const = 0;
    virtual void getMatrix(KA_GFX_MATRIX_STACK stack, kaMatrix44f& matrix) const = 0;
    virtual void setTextureMatrixState(int, bool) {}
    virtual bool getTextureMatrixState(int) const
    {
        return false;
    }
    virtual void setVertexBlendingState(bool enable) = 0;
    virtual bool getVertexBlendingState() const = 0;

    // 21. Puts the render state groups of the mask back to the engine defaults through the
    // setters (KA_GFX_DEFAULT_STATE_ALL: every group).
    virtual void resetToDefault(KA_GFX_DEFAULT_STATE mask);
    virtual void makeModesCurrent() {}

    // 22. Render states.
    virtual void setAlphaTestState(bool enable) = 0;
    virtual bool getAlphaTestState() const = 0;
    virtual void setAlphaFunc(KA_GFX_ALPHA_FUNCTION function) = 0;
    virtual KA_GFX_ALPHA_FUNCTION getAlphaFunc() = 0;
    virtual void setAlphaRefValue(float value) = 0;
    virtual float getAlphaRefValue() const = 0;
    virtual void setViewportClippingState(bool enable) = 0;
    virtual bool getViewportClippingState() const = 0;
    virtual void setColorMask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const = 0;
    virtual void setShadingMode(KA_GFX_SHADING_MODE) {}
    virtual KA_GFX_SHADING_MODE getShadingMode()
    {
        return KA_GFX_SHADING_MODE_SMOOTH;
    }
    virtual void setCullFaceState(bool enable) = 0;
    virtual bool getCullFaceState() const = 0;
    virtual void setCullFaceMode(KA_GFX_CULL_FACE_MODE mode) = 0;
    virtual KA_GFX_CULL_FACE_MODE getCullFaceMode() = 0;
    virtual void setDepthTestState(bool enable) = 0;
    virtual bool getDepthTestState() const = 0;
    virtual void setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION function) = 0;
    virtual KA_GFX_DEPTH_TEST_FUNCTION getDepthTestFunction() = 0;
    virtual void setDepthWriteState(bool enable) = 0;
    virtual bool getDepthWriteState() const = 0;
    virtual void setRenderMode(KA_GFX_RENDER_MODE mode) = 0;
    virtual KA_GFX_RENDER_MODE getRenderMode() = 0;

    // 23. Fog (the base answers fixed values).
    virtual void setFogState(bool) {}
    virtual bool getFogState() const
    {
        return false;
    }
    virtual void setFogDensity(float) {}
    virtual float getFogDensity() const
    {
        return 0.0f;
    }
    virtual void setFogMode(KA_GFX_FOG_MODE) {}
    virtual KA_GFX_FOG_MODE getFogMode()
    {
        return KA_GFX_FOG_MODE_EXP2;
    }
    virtual void setFogColor(const kaVec4f&) {}
    virtual void getFogColor(kaVec4f& color) const
    {
        color.set(0.0f, 0.0f, 0.0f, 1.0f);
    }
    virtual void setFogNear(float) {}
    virtual float getFogNear() const
    {
        return 1.0f;
    }
    virtual void setFogFar(float) {}
    virtual float getFogFar() const
    {
        return 1000.0f;
    }

    // 24. Video mode.
    virtual int setVideoMode(kaVideoFormat& format) = 0;
    virtual void getVideoMode(kaVideoFormat& format) = 0;

    // 25. Statistics and displays.
    virtual bool setStatistic(KA_GFX_STATISTIC statistic, bool enable) = 0;
    virtual bool getStatistic() = 0;
    virtual bool getStatistic(KA_GFX_STATISTIC statistic) = 0;
    virtual bool getStatisticCapability(KA_GFX_STATISTIC statistic) = 0;
    virtual float getStatisticValue(KA_GFX_STATISTIC statistic) = 0;
    // Capacities of the back end's handle tables, in the order render destinations, lights,
    // textures, palettes, render lists, shader constants, vertex shaders, pixel shaders.
    virtual void getHandleStatistics(unsigned int* renderDestinations, unsigned int* lights, unsigned int* textures,
                                     unsigned int* cluts, unsigned int* renderLists, unsigned int* shaderConstants,
                                     unsigned int* vertexShaders, unsigned int* pixelShaders) = 0;
    // Prints the eight capacities to the engine's standard output under the title.
    virtual void displayHandleStatistics(const char* title);

protected:
    // Fed once a frame by the back end while "showFrameRate" is set (see kaVisualContextServices.cpp).
    virtual void updateFrameRateDisplay(float frameTime, float drawTime);
    virtual void updatePrimitiveCountDisplay(float frameTime);
    virtual void outputText(int, int, const char*) {}
    virtual void loadDefaultDriverDatabase();

public:
    // 26. Activation and errors.
    virtual void activate() {}
    virtual void deactivate() {}
    virtual void reset() {}
    virtual KA_GFX_CONTEXT_ERROR getLastError()
    {
        return KA_GFX_CONTEXT_ERROR_NONE;
    }

    // 27. Sprites: drawSprites hands both values with the context to the sprite array's drawing.
    virtual void setSpriteArray(kaSpriteArray2* array);
    virtual kaSpriteArray2* getSpriteArray() const;
    virtual void drawSprites(int count, int first);

    // 28. Patches (kaVisualContextPatch.cpp).
    virtual void drawPatch(KA_GFX_DRAW_PATCH type, int width, int height, unsigned int flags);
    virtual void setPatchSubdivision(int u, int v);
    virtual void getPatchSubdivision(int& u, int& v);

    // 29. Pipeline modes.
    virtual void setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE) {}
    virtual KA_GFX_VERTEX_PIPELINE_MODE getVertexPipelineMode()
    {
        return KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT;
    }
    virtual void setDitherState(bool enable)
    {
        _ditherState = enable;
    }
    virtual void setPipelineMode(KA_GFX_PIPELINE_MODE mode);
    virtual KA_GFX_PIPELINE_MODE getPipelineMode();

    // 30. Blending matrices: the caller's array (16-byte aligned), kept but not owned. At most 256
    // matrices: a larger count, or a null array with a count above 0, is refused with an error and
    // the previous set stays (a misaligned array is reported and kept).
    virtual void setBlendingMatrices(unsigned int count, const kaMatrix44f* matrices);
    virtual int getBlendingMatricesCount()
    {
        return _blendMatricesCount;
    }

    // 31. Frustum volumes (angles in degrees).
    virtual void setFrustum(float hfov, float vfov, float aspect, float nearZ, float farZ);

    // 32. View-matrix hint and its inverse (computed when asked for after a change).
    virtual void setViewMatrixHint(const kaMatrix44f& matrix);
    virtual void getViewMatrixHint(kaMatrix44f& matrix) const;
    virtual void getViewMatrixInverse(kaMatrix44f& matrix);

protected:
    // 33. Deprecated: a new classic array (the caller's) holding the source's vertices blended on
    // the processor by the blending matrices.
    virtual kaVertexArray* softwareBlendVertex(const kaVertexArray* source);
    // New, unconfigured arrays of the classes this context draws, for the arrays the base class makes
    // and draws itself (the patch grid): the base makes the classes kaVertexArray and kaIndexArray
    // stand for (the Direct3D 9 arrays); a back end whose arrays are others answers its own. Tracked
    // as made at the source and line given, in the pool (null: the core's default pool).
    virtual kaVertexArray* instantiateVertexArray(kaMemoryPool* pool, const char* source, int line);
    virtual kaIndexArray* instantiateIndexArray(kaMemoryPool* pool, const char* source, int line);

public:
    // --- Current context ---
    static kaVisualContext* getInstance()
    {
        return _gVisualContext;
    }
    // Deprecated form of getInstance (reported once).
    static kaVisualContext* findVisualContext();

    // --- Plain accessors ---
    kaTextureManager* getTextureManager() const;
    bool getDitherState() const
    {
        return _ditherState;
    }
    void setInverseTransposeState(bool state)
    {
        _inverseTransposeState = state;
    }
    bool getInverseTransposeState() const
    {
        return _inverseTransposeState;
    }
    const kaMatrix44f* getBlendMatrices() const
    {
        return _blendMatrices;
    }
    // The inverse transposes computed by computeBlendingInverseTranspose, and their capacity.
    const kaMatrix44f* getBlendingInverseTranspose() const
    {
        return _inverseTranspose;
    }
    unsigned int getBlendingInverseTransposeCapacity() const
    {
        return _inverseTransposeCount;
    }
    unsigned int getBlendIndex() const
    {
        return _blendIndex;
    }
    const kaSphere* getFrustumSphere() const;
    const kaBox* getFrustumBox() const;
    float getFrustumHFov() const
    {
        return _hfov;
    }
    float getFrustumVFov() const
    {
        return _vfov;
    }
    float getFrustumAspect() const
    {
        return _aspect;
    }
    void setUseGlobalTextureFilter(bool use)
    {
        _useGlobalTextureFilter = use;
    }
    bool getUseGlobalTextureFilter() const
    {
        return _useGlobalTextureFilter;
    }
    void setUseGlobalTextureWrap(bool use)
    {
        _useGlobalTextureWrap = use;
    }
    bool getUseGlobalTextureWrap() const
    {
        return _useGlobalTextureWrap;
    }
    void setCurrentTime(long long time)
    {
        _renderingTime = time;
    }
    long long getCurrentTime()
    {
        return _renderingTime;
    }
    kaTimer* getTimer() const;
    bool getShowFrameRate() const
    {
        return _showFrameRate;
    }
    bool getCommandLineFrameRate() const
    {
        return _commandLineFrameRate;
    }

    // --- Memory pools: the context's own pool when one is set, else the core's pool ---
    kaMemoryPool* getDriverDataMemoryPool();
    kaMemoryPool* getVertexMemoryPool();
    kaMemoryPool* getInternalMemoryPool();
    kaMemoryPool* getTemporaryMemoryPool();
    kaMemoryPool* getImageMemoryPool();
    kaMemoryPool* getTextureMemoryPool();
    kaMemoryPool* getStatisticsMemoryPool();
    // Always the pool the context object itself came from.
    kaMemoryPool* getListMemoryPool();
    // Deprecated (reported once each): set the context's pool.
    void setDriverDataMemoryPool(kaMemoryPool* pool);
    void setVertexMemoryPool(kaMemoryPool* pool);
    void setInternalMemoryPool(kaMemoryPool* pool);
    void setTemporaryMemoryPool(kaMemoryPool* pool);
    void setImageMemoryPool(kaMemoryPool* pool);
    void setTextureMemoryPool(kaMemoryPool* pool);
    void setStatisticsMemoryPool(kaMemoryPool* pool);
    void setListMemoryPool(kaMemoryPool* pool);
    // Deprecated (reported once each): bind a core pool (the internal one binds nothing), or read it.
    static void setDriverDataMemoryPoolDefault(kaMemoryPool* pool);
    static void setVertexMemoryPoolDefault(kaMemoryPool* pool);
    static void setInternalMemoryPoolDefault(kaMemoryPool* pool);
    static void setTemporaryMemoryPoolDefault(kaMemoryPool* pool);
    static void setImageMemoryPoolDefault(kaMemoryPool* pool);
    static void setTextureMemoryPoolDefault(kaMemoryPool* pool);
    static void setStatisticsMemoryPoolDefault(kaMemoryPool* pool);
    static void setListMemoryPoolDefault(kaMemoryPool* pool);
    static kaMemoryPool* getDriverDataMemoryPoolDefault();
    static kaMemoryPool* getVertexMemoryPoolDefault();
    static kaMemoryPool* getInternalMemoryPoolDefault();
    static kaMemoryPool* getTemporaryMemoryPoolDefault();
    static kaMemoryPool* getImageMemoryPoolDefault();
    static kaMemoryPool* getTextureMemoryPoolDefault();
    static kaMemoryPool* getStatisticsMemoryPoolDefault();
    static kaMemoryPool* getListMemoryPoolDefault();

    // The six planes of a view frustum and the sphere around it (angles in degrees; a negative
    // hfov takes the horizontal angle from vfov and the aspect).
    static void makeBoxAndSphereFromFrustum(float hfov, float vfov, float aspect, float nearZ, float farZ, kaBox* box,
                                            kaSphere* sphere);

    // Forgets the current context and the frame-rate and primitive-count accumulators of the
    // process: for a test harness that runs many contexts in one process.
    static void resetProcessState();

protected:
    // The inverse transposes of the blending matrices (translation cleared), for normal matrices.
    void computeBlendingInverseTranspose();
    // The base tessellation of a 4 x 4 bicubic patch.
    void softwareTesselatePatch(KA_GFX_DRAW_PATCH type, int width, int height, unsigned int flags);
    // The lists shader creation falls back on, new on every call and made in the context's pool: the
    // 14 vertex inputs assumed for a vertex shader whose input semantics cannot be read (positions,
    // weights, indices, normals, colours, sizes, 6 texture sets, binormals, tangents; each block's user
    // id its place in the list), and one sampler per texture stage the context reports (unit i to
    // sampler i) for a pixel shader created without samplers.
    kaSmartPointer<kaVertexDataList> createStandardInputList() const;
    kaSmartPointer<kaTextureSamplerSourceList> createStandardSamplerList() const;

    int _contextIndex;
    kaSmartPointer<kaMemoryPool> _driverDataMemoryPool;
    kaSmartPointer<kaMemoryPool> _vertexMemoryPool;
    kaSmartPointer<kaMemoryPool> _internalMemoryPool;
    kaSmartPointer<kaMemoryPool> _temporaryMemoryPool;
    kaSmartPointer<kaMemoryPool> _imageMemoryPool;
    kaSmartPointer<kaMemoryPool> _textureMemoryPool;
    kaSmartPointer<kaMemoryPool> _statisticsMemoryPool;
    kaSmartPointer<kaMemoryPool> _listMemoryPool;
    kaSmartPointer<kaSphere> _frustumSphere;
    kaSmartPointer<kaBox> _frustumBox;
    float _hfov;
    float _vfov;
    float _aspect;
    kaSmartPointer<kaTimer> _timer;
    bool _showFrameRate;
    bool _commandLineFrameRate;
    int _primitiveCount;
    float _frameStartTime;
    int _blendMatricesCount;
    unsigned int _blendIndex;
    kaMatrix44f* _inverseTranspose;
    const kaMatrix44f* _blendMatrices;
    unsigned int _inverseTransposeCount;
    bool _inverseTransposeState;
    long long _renderingTime;
    KA_GFX_SCISSOR_TYPE _scissorType;
    kaMatrix44f _viewMatrixHint;
    kaMatrix44f _viewMatrixInverse;
    bool _viewMatrixDirty;
    int _patchDivU;
    int _patchDivV;
    kaSmartPointer<kaVertexArray2> _vertexArray2[KA_GFX_MAX_VERTEX_STREAM_DEFAULT];
    bool _ditherState;
    kaSmartPointer<kaStatisticDataList> _statisticContext;
    kaSmartPointer<kaSpriteArray2> _spriteArray;
    bool _useGlobalTextureFilter;
    bool _useGlobalTextureWrap;
    kaSmartPointer<kaTextureManager> _textureManager;

    static kaVisualContext* _gVisualContext;
};

class DRAVIK_API kaVisualContextList : public kaTNonRefCountedObjectList<kaVisualContext> {
    KA_DECLARE_CLASS(kaVisualContextList, Vesk::kaNonRefCountedObjectList)
};

} // namespace Gfx
} // namespace Vesk

#endif
