/*
 * Every back-end operation of the visual context becomes a string appended to calls through
 * record, which formats each argument with the matching appendArg overload. A few overrides also
 * forward to the base class after recording (drawIndexed, the stream setVertexArray,
 * setDitherState, setScissorType), so the base's own logic still runs. Other overrides record and
 * do nothing more. The bound index and classic vertex arrays and the pipeline mode are kept in
 * smart pointers and fields and answered by their getters. draw copies the bound arrays into
 * drawnIndices and drawnVertices. Tests usually call clearCalls before the step they check, then
 * read calls or filter them with callsStartingWith.
 */
#ifndef TESTS_GFX_COMMON_RECORDINGVISUALCONTEXT_H
#define TESTS_GFX_COMMON_RECORDINGVISUALCONTEXT_H

// kaGfxTestVisualContext: a visual context of the tests' own. It implements the operations the
// interface leaves to a back end with nothing but a record of the call ("name(arg,arg)"; getters are
// not recorded and answer 0), and records the base class's setters that resetToDefault and the
// services call, so that a test sees which setters ran and in what order. It keeps what the services
// read back: an index array, a classic vertex array, the pixel pipeline mode, a capability answer
// for the texture stages, and the handle-table capacities. The arrays the base class asks it for
// are its own (MemoryArrays.h), tied to no device.

#include "MemoryArrays.h"

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaSmartPointer.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace Vesk {
namespace Gfx {

class kaGfxTestVisualContext : public kaVisualContext {
    KA_DECLARE_CLASS(kaGfxTestVisualContext, kaVisualContext)

public:
    // maxTextureStages starts at 8; getCapability returns it for the texture-stage query, and a
    // test may change it before a service asks.
    kaGfxTestVisualContext() : maxTextureStages(8), _pixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT) {}

    // --- what the tests read and steer ---
    mutable std::vector<std::string> calls;
    // Lines written by outputText, as "x,y:text", kept apart from calls.
    std::vector<std::string> texts;
    int maxTextureStages;
    // getHandleStatistics copies these eight values in order: the i-th entry goes to the i-th out
    // pointer.
    unsigned int handleSizes[8] = {4, 8, 64, 0, 0, 128, 16, 16};

    // Empties only the call record; texts and the kept state remain.
    void clearCalls() { calls.clear(); }
    // The recorded calls whose name starts with the prefix.
    std::vector<std::string> callsStartingWith(const char* prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            // The prefix must match at the start of the call. With "setTexture", the calls
            // "setTexture(3,0)", "setTextureStageState(0,1)" and "setTextureSource(...)" all
            // match, because the name's open parenthesis is not part of the prefix.
            if (call.compare(0, std::string(prefix).size(), prefix) == 0) found.push_back(call);
        }
        return found;
    }

    // The protected services, for the tests.
    using kaVisualContext::computeBlendingInverseTranspose;
    using kaVisualContext::createStandardInputList;
    using kaVisualContext::createStandardSamplerList;
    using kaVisualContext::initializeTextureManager;
    using kaVisualContext::loadDefaultDriverDatabase;
    using kaVisualContext::softwareBlendVertex;
    using kaVisualContext::uninitializeTextureManager;
    using kaVisualContext::updateFrameRateDisplay;
    using kaVisualContext::updatePrimitiveCountDisplay;
    // These write the base class's protected fields directly, so a test can put the display
    // services into a chosen state.
    void setCommandLineFrameRate(bool on) { _commandLineFrameRate = on; }
    void setPrimitiveCount(int count) { _primitiveCount = count; }

    // --- the context's own arrays ---
    kaVertexArray* instantiateVertexArray(kaMemoryPool* pool, const char* source, int line) override
    {
        // Arrays the base class asks for are the tests' own kaGfxTestVertexArray, taken from the
        // caller's pool; source and line are passed through for tracking.
        return kaGfxTestVertexArray::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, source, line, 0);
    }
    kaIndexArray* instantiateIndexArray(kaMemoryPool* pool, const char* source, int line) override
    {
        return kaGfxTestIndexArray::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, source, line, 0);
    }

    // --- kept state ---
    int getCapability(KA_GFX_CAPABILITY capability) const override
    {
        // Every capability other than the texture-stage count answers 0.
        return capability == KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES ? maxTextureStages : 0;
    }
    void setIndexArray(kaIndexArray* array) override
    {
        // The call is recorded before the array is stored, so the record shows each bind,
        // including a rebind of the same array.
        record("setIndexArray", array);
        _indexArray = array;
    }
    kaIndexArray* getIndexArray() const override { return _indexArray; }
    using kaVisualContext::getVertexArray;
    using kaVisualContext::setVertexArray;
    // The using lines above keep the base overloads visible next to this override. This one takes
    // the classic kaVertexArray and is recorded as "setClassicVertexArray", so it can be told
    // apart from the stream overload below, which is recorded as "setVertexArray".
    void setVertexArray(kaVertexArray* array) override
    {
        record("setClassicVertexArray", array);
        _classicArray = array;
    }
    kaVertexArray* getVertexArray() const override { return _classicArray; }
    void draw(KA_GFX_DRAW type, int primitiveCount, int offset) override
    {
        // draw does not call the base class. It keeps what was bound at this moment in
        // drawnIndices and drawnVertices, so a later rebind does not hide what the draw used.
        record("draw", type, primitiveCount, offset);
        drawnIndices = _indexArray;
        drawnVertices = _classicArray;
    }
    void drawIndexed(KA_GFX_DRAW type, int primitiveCount, int indexOffset, int minVertexIndex,
                     int maxVertexIndex) override
    {
        // Recorded first, then the base class runs, so any context calls the base makes while
        // drawing appear after this entry in calls.
        record("drawIndexed", type, primitiveCount, indexOffset, minVertexIndex, maxVertexIndex);
        kaVisualContext::drawIndexed(type, primitiveCount, indexOffset, minVertexIndex, maxVertexIndex);
    }
    // Only recorded; nothing is pending in this context.
    void flushDraw() override { record("flushDraw"); }
    void getHandleStatistics(unsigned int* a0, unsigned int* a1, unsigned int* a2, unsigned int* a3, unsigned int* a4,
                             unsigned int* a5, unsigned int* a6, unsigned int* a7) override
    {
        // A null out pointer is skipped. For example, a0 receives handleSizes[0] and a5 receives
        // handleSizes[5].
        unsigned int* out[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
        for (int i = 0; i < 8; ++i) {
            if (out[i]) *out[i] = handleSizes[i];
        }
    }
    void setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE mode) override
    {
        record("setPixelPipelineMode", mode);
        // Kept so getPixelPipelineMode gives back the last mode set; before any set it answers
        // KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT.
        _pixelPipelineMode = mode;
    }
    KA_GFX_PIXEL_PIPELINE_MODE getPixelPipelineMode() override { return _pixelPipelineMode; }

    // What the last draw saw bound.
    kaSmartPointer<kaIndexArray> drawnIndices;
    kaSmartPointer<kaVertexArray> drawnVertices;

    // --- base setters that resetToDefault and the services call, recorded ---
    void setVertexArray(kaVertexArray2* array, unsigned int stream) override
    {
        // Recorded, then forwarded so the base class keeps its per-stream binding.
        record("setVertexArray", array, stream);
        kaVisualContext::setVertexArray(array, stream);
    }
    // These setters only record; the base implementation never runs, so any base state they would
    // set stays unchanged.
    void setColor(const kaVec4f& color) override { record("setColor", color); }
    void setLightingState(bool on) override { record("setLightingState", on); }
    void setNormalizeNormalsState(bool on) override { record("setNormalizeNormalsState", on); }
    void setSceneAmbient(const kaVec4f& color) override { record("setSceneAmbient", color); }
    void setMaterialShininess(float value) override { record("setMaterialShininess", value); }
    void setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT mode) override { record("setMaterialColorMode", mode); }
    void setMaterialDiffuse(const kaVec4f& color) override { record("setMaterialDiffuse", color); }
    void setMaterialEmissive(const kaVec4f& color) override { record("setMaterialEmissive", color); }
    void setMaterialAmbient(const kaVec4f& color) override { record("setMaterialAmbient", color); }
    void setMaterialSpecular(const kaVec4f& color) override { record("setMaterialSpecular", color); }
    void setMaterialSpecularState(bool on) override { record("setMaterialSpecularState", on); }
    void setTextureStageState(int stage, bool on) override { record("setTextureStageState", stage, on); }
    void setTextureStageFunc(int stage, KA_GFX_TEXTURE_FUNCTION function) override
    {
        record("setTextureStageFunc", stage, function);
    }
    void setTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE source, int set) override
    {
        record("setTextureStageCoordSource", stage, source, set);
    }
    void setTextureMatrixState(int stage, bool on) override { record("setTextureMatrixState", stage, on); }
    void setFogState(bool on) override { record("setFogState", on); }
    void setFogDensity(float density) override { record("setFogDensity", density); }
    void setFogMode(KA_GFX_FOG_MODE mode) override { record("setFogMode", mode); }
    void setFogColor(const kaVec4f& color) override { record("setFogColor", color); }
    void setFogNear(float value) override { record("setFogNear", value); }
    void setFogFar(float value) override { record("setFogFar", value); }
    void setShadingMode(KA_GFX_SHADING_MODE mode) override { record("setShadingMode", mode); }
    void setDitherState(bool on) override
    {
        record("setDitherState", on);
        // Recorded, then forwarded so the base class still keeps the dither state.
        kaVisualContext::setDitherState(on);
    }
    void setScissorType(KA_GFX_SCISSOR_TYPE type) override
    {
        record("setScissorType", type);
        // Recorded, then forwarded to the base class as well.
        kaVisualContext::setScissorType(type);
    }
    void setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE mode) override { record("setVertexPipelineMode", mode); }
    void outputText(int x, int y, const char* text) override
    {
        char line[128];
        // A null text is written as empty, and snprintf cuts the line to 127 characters.
        // outputText(10, 20, "fps") stores "10,20:fps".
        std::snprintf(line, sizeof(line), "%d,%d:%s", x, y, text ? text : "");
        texts.push_back(line);
    }

    // --- the rest of the interface: recorded, nothing else ---
    int open() override
    {
        // open reports 0 and sets nothing up; the getters below return fixed zero, false or null
        // answers and are never recorded.
        record("open");
        return 0;
    }
    void setNativeWindowHandle(void* handle) override { record("setNativeWindowHandle", handle); }
    void* getNativeWindowHandle() const override { return nullptr; }
    int createRenderDestination(kaRenderDestinationFormat* format) override
    {
        record("createRenderDestination", format);
        return 0;
    }
    void setRenderDestination(int handle, int* buffers) override { record("setRenderDestination", handle, buffers); }
    void setRenderDestination(int handle) override { record("setRenderDestination", handle); }
    int getCurrentRenderDestination() const override { return 0; }
    KA_GFX_RENDERDESTINATION_TYPE getRenderDestinationType(int) override
    {
        return static_cast<KA_GFX_RENDERDESTINATION_TYPE>(0);
    }
    bool setRenderDestinationSize(int handle, int width, int height) override
    {
        record("setRenderDestinationSize", handle, width, height);
        return false;
    }
    void getRenderDestinationSize(int, int&, int&) const override {}
    int getColorBitsPerPixel(int) const override { return 0; }
    int getAlphaBitsPerPixel(int) const override { return 0; }
    int getDepthBitsPerPixel(int) const override { return 0; }
    int getStencilBitsPerPixel(int) const override { return 0; }
    float getPixelAspectRatio(int) const override { return 0.0f; }
    void setPrimLengthArray(kaPrimLengthArray* array) override { record("setPrimLengthArray", array); }
    kaPrimLengthArray* getPrimLengthArray() const override { return nullptr; }
    void drawMultiple(KA_GFX_DRAW_MULTIPLE type, int count, int first, int stride) override
    {
        record("drawMultiple", type, count, first, stride);
    }
    int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                      unsigned int mode, unsigned int usage) override
    {
        // No texture is made; the handle returned is always 0.
        record("createTexture", width, height, format, source, mode, usage);
        return 0;
    }
    void getTextureInfo(int, int&, int&, int&, int&, unsigned int&) const override {}
    void setTexture(int handle, int stage, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV,
                    KA_GFX_TEXTURE_FILTER minification, KA_GFX_TEXTURE_FILTER magnification) override
    {
        record("setTexture", handle, stage, wrapU, wrapV, minification, magnification);
    }
    bool setTexture(int handle, int stage) override
    {
        record("setTexture", handle, stage);
        // Binding, loading and source setting report failure with false.
        return false;
    }
    bool loadTexture(int handle) override
    {
        record("loadTexture", handle);
        return false;
    }
    int getCurrentTexture(int) const override { return 0; }
    void unloadTexture(int handle) override { record("unloadTexture", handle); }
    void deleteTexture(int handle) override { record("deleteTexture", handle); }
    void setTextureSource(int handle, int source) override { record("setTextureSource", handle, source); }
    void setTextureSource(int handle, kaImage* image, unsigned int level) override
    {
        record("setTextureSource", handle, image, level);
    }
    bool setTextureSource(int handle, kaImage* image) override
    {
        record("setTextureSource", handle, image);
        return false;
    }
    kaImage* getTextureImage(int) const override { return nullptr; }
    void setTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV) override
    {
        record("setTextureAddressingMode", handle, wrapU, wrapV);
    }
    void getTextureAddressingMode(int, KA_GFX_TEXTURE_WRAP&, KA_GFX_TEXTURE_WRAP&) const override {}
    void setTextureMinificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter) override
    {
        record("setTextureMinificationFilter", handle, filter);
    }
    KA_GFX_TEXTURE_FILTER getTextureMinificationFilter(int) override { return static_cast<KA_GFX_TEXTURE_FILTER>(0); }
    void setTextureMagnificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter) override
    {
        record("setTextureMagnificationFilter", handle, filter);
    }
    KA_GFX_TEXTURE_FILTER getTextureMagnificationFilter(int) override { return static_cast<KA_GFX_TEXTURE_FILTER>(0); }
    int getAvailableTextureMemory(KA_GFX_TEXTURE_MEMORY) const override { return 0; }
    void setBlendingState(bool enable) override { record("setBlendingState", enable); }
    bool getBlendingState() const override { return false; }
    void setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION source, KA_GFX_BLENDING_FUNCTION destination) override
    {
        record("setBlendingSourceDestination", source, destination);
    }
    void getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION&, KA_GFX_BLENDING_FUNCTION&) const override {}
    void setStencilState(bool enable) override { record("setStencilState", enable); }
    bool getStencilState() const override { return false; }
    void setStencilRefVal(unsigned int value) override { record("setStencilRefVal", value); }
    unsigned int getStencilRefVal() const override { return 0u; }
    void setStencilFunc(KA_GFX_STENCIL_FUNCTION function) override { record("setStencilFunc", function); }
    KA_GFX_STENCIL_FUNCTION getStencilFunc() override { return static_cast<KA_GFX_STENCIL_FUNCTION>(0); }
    void setStencilOps(KA_GFX_STENCIL_OPERATION stencilFail, KA_GFX_STENCIL_OPERATION pass,
                       KA_GFX_STENCIL_OPERATION depthFail) override
    {
        record("setStencilOps", stencilFail, pass, depthFail);
    }
    void getStencilOps(KA_GFX_STENCIL_OPERATION&, KA_GFX_STENCIL_OPERATION&, KA_GFX_STENCIL_OPERATION&) const override
    {}
    void setStencilReadMask(unsigned int mask) override { record("setStencilReadMask", mask); }
    unsigned int getStencilReadMask() const override { return 0u; }
    void setStencilWriteMask(unsigned int mask) override { record("setStencilWriteMask", mask); }
    unsigned int getStencilWriteMask() const override { return 0u; }
    bool copyRenderDestinationToTexture(int destination, int texture, int sourceX, int sourceY, int width, int height,
                                        int targetX, int targetY) override
    {
        record("copyRenderDestinationToTexture", destination, texture, sourceX, sourceY, width, height, targetX,
               targetY);
        return false;
    }
    bool copyRenderDestinationToMemory(int destination, kaImage* image, int x, int y, int width, int height) override
    {
        record("copyRenderDestinationToMemory", destination, image, x, y, width, height);
        return false;
    }
    bool beginDraw() override
    {
        record("beginDraw");
        // beginDraw answers false, so code that checks it sees a failed begin.
        return false;
    }
    void endDraw() override { record("endDraw"); }
    void clearRenderDestination(unsigned int buffers) override { record("clearRenderDestination", buffers); }
    void setClearColor(unsigned int color) override { record("setClearColor", color); }
    void setClearColor(const kaVec4f& color) override { record("setClearColor", color); }
    unsigned int getClearColor() const override { return 0u; }
    void getClearColor(kaVec4f&) const override {}
    void setClearDepth(float depth) override { record("setClearDepth", depth); }
    float getClearDepth() const override { return 0.0f; }
    void setClearStencil(unsigned int value) override { record("setClearStencil", value); }
    unsigned int getClearStencil() const override { return 0u; }
    void setViewport(int x, int y, int width, int height, float nearZ, float farZ) override
    {
        record("setViewport", x, y, width, height, nearZ, farZ);
    }
    void getViewport(int&, int&, int&, int&, float&, float&) const override {}
    void getViewport(int&, int&, int&, int&) const override {}
    void setStackSize(KA_GFX_MATRIX_STACK stack, int size) override { record("setStackSize", stack, size); }
    int getStackSize(KA_GFX_MATRIX_STACK) const override { return 0; }
    void pushMatrix(KA_GFX_MATRIX_STACK stack) override { record("pushMatrix", stack); }
    void popMatrix(KA_GFX_MATRIX_STACK stack) override { record("popMatrix", stack); }
    void setMatrix(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override
    {
        record("setMatrix", stack, matrix);
    }
    void pushPreMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override
    {
        record("pushPreMultiply", stack, matrix);
    }
    void pushPostMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override
    {
        record("pushPostMultiply", stack, matrix);
    }
    void preMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override
    {
        record("preMultiply", stack, matrix);
    }
    void postMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix) override
    {
        record("postMultiply", stack, matrix);
    }
    // No matrix stack is kept; the pushes and multiplies above are only recorded, with "m"
    // standing for each matrix.
    const kaMatrix44f* getMatrix(KA_GFX_MATRIX_STACK) const override { return nullptr; }
    void getMatrix(KA_GFX_MATRIX_STACK, kaMatrix44f&) const override {}
    void setVertexBlendingState(bool enable) override { record("setVertexBlendingState", enable); }
    bool getVertexBlendingState() const override { return false; }
    void setAlphaTestState(bool enable) override { record("setAlphaTestState", enable); }
    bool getAlphaTestState() const override { return false; }
    void setAlphaFunc(KA_GFX_ALPHA_FUNCTION function) override { record("setAlphaFunc", function); }
    KA_GFX_ALPHA_FUNCTION getAlphaFunc() override { return static_cast<KA_GFX_ALPHA_FUNCTION>(0); }
    void setAlphaRefValue(float value) override { record("setAlphaRefValue", value); }
    float getAlphaRefValue() const override { return 0.0f; }
    void setViewportClippingState(bool enable) override { record("setViewportClippingState", enable); }
    bool getViewportClippingState() const override { return false; }
    void setColorMask(bool red, bool green, bool blue, bool alpha) override
    {
        record("setColorMask", red, green, blue, alpha);
    }
    void getColorMask(bool&, bool&, bool&, bool&) const override {}
    void setCullFaceState(bool enable) override { record("setCullFaceState", enable); }
    bool getCullFaceState() const override { return false; }
    void setCullFaceMode(KA_GFX_CULL_FACE_MODE mode) override { record("setCullFaceMode", mode); }
    KA_GFX_CULL_FACE_MODE getCullFaceMode() override { return static_cast<KA_GFX_CULL_FACE_MODE>(0); }
    void setDepthTestState(bool enable) override { record("setDepthTestState", enable); }
    bool getDepthTestState() const override { return false; }
    void setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION function) override
    {
        record("setDepthTestFunction", function);
    }
    KA_GFX_DEPTH_TEST_FUNCTION getDepthTestFunction() override { return static_cast<KA_GFX_DEPTH_TEST_FUNCTION>(0); }
    void setDepthWriteState(bool enable) override { record("setDepthWriteState", enable); }
    bool getDepthWriteState() const override { return false; }
    void setRenderMode(KA_GFX_RENDER_MODE mode) override { record("setRenderMode", mode); }
    KA_GFX_RENDER_MODE getRenderMode() override { return static_cast<KA_GFX_RENDER_MODE>(0); }
    int setVideoMode(kaVideoFormat& format) override
    {
        // The format is recorded only as "video"; its contents do not appear in the record.
        record("setVideoMode", format);
        return 0;
    }
    void getVideoMode(kaVideoFormat&) override {}
    bool setStatistic(KA_GFX_STATISTIC statistic, bool enable) override
    {
        record("setStatistic", statistic, enable);
        return false;
    }
    // Every statistic query answers false or 0.
    bool getStatistic() override { return false; }
    bool getStatistic(KA_GFX_STATISTIC) override { return false; }
    bool getStatisticCapability(KA_GFX_STATISTIC) override { return false; }
    float getStatisticValue(KA_GFX_STATISTIC) override { return 0.0f; }

private:
    // Booleans are written as 1 or 0, so setLightingState(true) records "setLightingState(1)".
    static void appendArg(std::string& out, bool value) { out += value ? "1" : "0"; }
    static void appendArg(std::string& out, int value) { out += std::to_string(value); }
    static void appendArg(std::string& out, unsigned int value) { out += std::to_string(value); }
    static void appendArg(std::string& out, short value) { out += std::to_string(value); }
    // Floats use %g: 0.5 gives "0.5", 1.0 gives "1" and 1e-7 gives "1e-07", so tests compare short
    // text.
    static void appendArg(std::string& out, float value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
        out += text;
    }
    // Vectors are written in their own parentheses, so setColor with (1,0,0,1) records
    // "setColor((1,0,0,1))".
    static void appendArg(std::string& out, const kaVec4f& v)
    {
        out += "(";
        appendArg(out, v.x);
        out += ",";
        appendArg(out, v.y);
        out += ",";
        appendArg(out, v.z);
        out += ",";
        appendArg(out, v.w);
        out += ")";
    }
    static void appendArg(std::string& out, const kaVec3f& v)
    {
        out += "(";
        appendArg(out, v.x);
        out += ",";
        appendArg(out, v.y);
        out += ",";
        appendArg(out, v.z);
        out += ")";
    }
    static void appendArg(std::string& out, const kaMatrix44f&) { out += "m"; }
    static void appendArg(std::string& out, const kaVertexComponentFilter& filter)
    {
        // Only the filter's flags are written, through the overload matching getFlags' type.
        appendArg(out, filter.getFlags());
    }
    static void appendArg(std::string& out, const kaStringRef& text) { out += text.getText(); }
    static void appendArg(std::string& out, const kaVideoFormat&) { out += "video"; }
    // Any pointer is recorded only as "ptr" or "null", so records never contain addresses and
    // compare the same from run to run.
    template <class T>
    static void appendArg(std::string& out, T* pointer)
    {
        out += pointer ? "ptr" : "null";
    }
    // The enable_if limits this template to enum types, which are written as their int value;
    // other argument types still go to their own overloads.
    template <class E, class = typename std::enable_if<std::is_enum<E>::value>::type>
    static void appendArg(std::string& out, E value)
    {
        appendArg(out, static_cast<int>(value));
    }
    template <class... Args>
    void record(const char* name, const Args&... args) const
    {
        // The fold runs one on each argument from left to right and puts a comma before every
        // argument but the first. With no arguments the fold is empty and the record is "name()",
        // and the (void) cast keeps the unused lambda from warning. record("setTextureStageState",
        // 2, true) gives "setTextureStageState(2,1)".
        std::string call = name;
        call += "(";
        bool first = true;
        auto one = [&](const auto& arg) {
            if (!first) call += ",";
            first = false;
            appendArg(call, arg);
        };
        (void)one;
        (one(args), ...);
        call += ")";
        // record is const and calls is mutable, so const overrides could also record.
        calls.push_back(call);
    }

    // Set by setIndexArray and setVertexArray and read by their getters and by draw; they hold the
    // bound arrays for as long as they stay bound.
    kaSmartPointer<kaIndexArray> _indexArray;
    kaSmartPointer<kaVertexArray> _classicArray;
    KA_GFX_PIXEL_PIPELINE_MODE _pixelPipelineMode;
};

// A new test context (the default pool, tracked).
inline kaSmartPointer<kaGfxTestVisualContext> makeTestVisualContext()
{
    kaSmartPointer<kaGfxTestVisualContext> context;
    context.adopt(kaGfxTestVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    return context;
}

} // namespace Gfx
} // namespace Vesk

#endif
