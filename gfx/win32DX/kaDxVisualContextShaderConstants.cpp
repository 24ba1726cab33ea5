// kaDxVisualContext: shader constants on the device. The raw register setters and getters of both
// shader stages (what the constant store's upload sends through), the process-wide switch
// "dumpShaderConstants" that makes them report every register they write, the vertex pipeline mode,
// and the refresh of the context's cached matrix constants from the current matrices.
#include "win32DX/kaDxVisualContext.h"

#include "dxCommon/kaDxHelpers.h"

#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

// One switch for the whole file, shared by every context and off at start. The register setters
// here and the constant updates of the shader groups read it.
bool gDumpShaderConstants = false;

} // namespace

// Returns the process-wide switch, not a per-context setting.
bool kaDxVisualContext::getDumpShaderConstants()
{
    return gDumpShaderConstants;
}

// Takes effect at the next register write; nothing that was already written gets reported.
void kaDxVisualContext::setDumpShaderConstants(bool on)
{
    gDumpShaderConstants = on;
}

// --- Vertex pipeline mode ---

void kaDxVisualContext::setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE mode)
{
    // Only DEFAULT and SHADER are accepted. Any other value is reported, and the mode that was set
    // before stays.
    if (mode != KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT && mode != KA_GFX_VERTEX_PIPELINE_MODE_SHADER) {
        kaReportError("Invalid/unsupported mode passed to setVertexPipelineMode (%d).", static_cast<int>(mode));
        return;
    }
    _vertexPipelineMode = mode;
    // The dirty flag makes the next draw choose the vertex shader again, because that choice reads
    // _vertexPipelineMode.
    setDirtyFlags(DIRTY_VERTEX_SHADER);
}

KA_GFX_VERTEX_PIPELINE_MODE kaDxVisualContext::getVertexPipelineMode()
{
    return _vertexPipelineMode;
}

// --- Cached matrix constants ---

void kaDxVisualContext::updateCachedConstants()
{
    // Without the constant helper there is nowhere to store the matrices, so nothing is computed.
    if (!_shaderConstantHelper) return;
    kaMatrix44f modelView;
    kaMatrix44f projection;
    getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
    getMatrix(KA_GFX_MATRIX_STACK_PROJECTION, projection);
    // The engine clips depth from -w to w, Direct3D from 0 to w: depth becomes the mean of z and w.
    for (int row = 0; row < 4; ++row) projection[row][2] = (projection[row][2] + projection[row][3]) * 0.5f;
    kaMatrix44f mvp;
    // The product is formed from the already remapped projection, so mvp carries the same depth
    // change. For example, z = -w becomes 0 and z = w stays w.
    mvp.multiply(modelView, projection);

    kaMatrix44f viewInverse;
    // The model constant is written only when a view-inverse constant exists. Combining modelView
    // with that inverse takes the view part back out.
    if (getMatrixConstant(_cachedViewInverseNameHandle, viewInverse)) {
        kaMatrix44f model;
        model.multiply(modelView, viewInverse);
        // The model matrix is transposed here for the same column reading that the three matrices
        // below get.
        model.transpose();
        _shaderConstantHelper->setMatrixConstant(_cachedModelNameHandle, model);
    }
    // Shaders read the matrices as columns: each goes in transposed.
    modelView.transpose();
    projection.transpose();
    mvp.transpose();
    // The three cached names are written into the helper's store on every call, and nothing is
    // sent to the device here.
    _shaderConstantHelper->setMatrixConstant(_cachedMvmNameHandle, modelView);
    _shaderConstantHelper->setMatrixConstant(_cachedProjNameHandle, projection);
    _shaderConstantHelper->setMatrixConstant(_cachedMvpNameHandle, mvp);
}

// --- Raw registers ---
// Each operation needs the device (a failed check is reported and nothing is written or read). With
// "dumpShaderConstants" each register written is reported as a notice after the call.

void kaDxVisualContext::setVertexShaderConstantVec4f(unsigned int startRegister, const kaVec4f* data,
                                                     unsigned int numRegisters)
{
    // KA_CHECK only reports the missing device. The test below is what actually stops the write.
    KA_CHECK(deviceExists_Dx());
    // A null data pointer returns silently without a report, unlike a missing device. The register
    // index is unsigned here, so no negative test is needed.
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->SetVertexShaderConstantF(startRegister, (const float*)data, numRegisters)",
                  getDevice(this)->SetVertexShaderConstantF(startRegister, (const float*)data, numRegisters));
    // The dump happens after the device call, and only when the switch is on. It gives one notice
    // per register, named by start plus offset: start 4 with 2 registers reports c4 and c5.
    if (!gDumpShaderConstants) return;
    for (unsigned int r = 0; r < numRegisters; ++r) {
        // Each register is four floats, so data has to hold numRegisters entries of kaVec4f.
        kaReportNotice("set vertex c%d = %f %f %f %f", static_cast<int>(startRegister + r), data[r].x, data[r].y,
                       data[r].z, data[r].w);
    }
}

void kaDxVisualContext::setVertexShaderConstantVec4i(int startRegister, const kaVec4i* data, unsigned int numRegisters)
{
    // The missing device is reported before the register is tested, but the negative-register test
    // comes first among the early returns.
    KA_CHECK(deviceExists_Dx());
    if (startRegister < 0) {
        // A negative register would reach the device as a huge unsigned one: nothing is written.
        kaReportError("setVertexShaderConstantVec4i: Invalid start register: %d", startRegister);
        return;
    }
    // Only after the register test do a missing device or null data stop the call.
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->SetVertexShaderConstantI(startRegister, (const int*)data, numRegisters)",
                  getDevice(this)->SetVertexShaderConstantI(startRegister, (const int*)data, numRegisters));
    if (!gDumpShaderConstants) return;
    // Integer registers are reported with their four components, indexed the same way as the float
    // ones.
    for (unsigned int r = 0; r < numRegisters; ++r) {
        kaReportNotice("set vertex int c%d = %d %d %d %d", startRegister + static_cast<int>(r), data[r].x, data[r].y,
                       data[r].z, data[r].w);
    }
}

void kaDxVisualContext::setVertexShaderConstantBool(int startRegister, const int* data, unsigned int numRegisters)
{
    // The boolean setter follows the integer one: first the device check, then the register test,
    // then the write.
    KA_CHECK(deviceExists_Dx());
    if (startRegister < 0) {
        kaReportError("setVertexShaderConstantBool: Invalid start register: %d", startRegister);
        return;
    }
    // Each boolean register takes one int from data, so data holds numRegisters ints and not
    // vectors.
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexShaderConstantB(startRegister, data, numRegisters)",
                  getDevice(this)->SetVertexShaderConstantB(startRegister, data, numRegisters));
    if (!gDumpShaderConstants) return;
    // One notice per boolean register, with the single int that was written.
    for (unsigned int r = 0; r < numRegisters; ++r)
        kaReportNotice("set vertex bool c%d = %d", startRegister + static_cast<int>(r), data[r]);
}

// Reads the device's current float registers into data, which has to have room for numRegisters
// vectors. The dump switch does not apply to reads.
void kaDxVisualContext::getVertexShaderConstantVec4f(unsigned int startRegister, kaVec4f* data,
                                                     unsigned int numRegisters)
{
    KA_CHECK(deviceExists_Dx());
    // With no device or null data, data is left as it was.
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->GetVertexShaderConstantF(startRegister, (float *)data, numRegisters)",
                  getDevice(this)->GetVertexShaderConstantF(startRegister, (float*)data, numRegisters));
}

void kaDxVisualContext::setPixelShaderConstantVec4f(unsigned int startRegister, const kaVec4f* data,
                                                    unsigned int numRegisters)
{
    // The pixel stage repeats the vertex float setter with the pixel calls, including the device
    // check and the dump.
    KA_CHECK(deviceExists_Dx());
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->SetPixelShaderConstantF(startRegister, (const float *)data, numRegisters)",
                  getDevice(this)->SetPixelShaderConstantF(startRegister, (const float*)data, numRegisters));
    if (!gDumpShaderConstants) return;
    for (unsigned int r = 0; r < numRegisters; ++r) {
        kaReportNotice("set pixel c%d = %f %f %f %f", static_cast<int>(startRegister + r), data[r].x, data[r].y,
                       data[r].z, data[r].w);
    }
}

// The signed start register is checked for the same reason as in the vertex integer setter.
void kaDxVisualContext::setPixelShaderConstantVec4i(int startRegister, const kaVec4i* data, unsigned int numRegisters)
{
    KA_CHECK(deviceExists_Dx());
    if (startRegister < 0) {
        kaReportError("setPixelShaderConstantVec4i: Invalid start register: %d", startRegister);
        return;
    }
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->SetPixelShaderConstantI(startRegister, (const int *)data, numRegisters)",
                  getDevice(this)->SetPixelShaderConstantI(startRegister, (const int*)data, numRegisters));
    if (!gDumpShaderConstants) return;
    for (unsigned int r = 0; r < numRegisters; ++r) {
        kaReportNotice("set pixel int c%d = %d %d %d %d", startRegister + static_cast<int>(r), data[r].x, data[r].y,
                       data[r].z, data[r].w);
    }
}

// Pixel boolean registers follow the same checks and layout as the vertex boolean setter.
void kaDxVisualContext::setPixelShaderConstantBool(int startRegister, const int* data, unsigned int numRegisters)
{
    KA_CHECK(deviceExists_Dx());
    if (startRegister < 0) {
        kaReportError("setPixelShaderConstantBool: Invalid start register: %d", startRegister);
        return;
    }
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetPixelShaderConstantB(startRegister, data, numRegisters)",
                  getDevice(this)->SetPixelShaderConstantB(startRegister, data, numRegisters));
    if (!gDumpShaderConstants) return;
    for (unsigned int r = 0; r < numRegisters; ++r)
        kaReportNotice("set pixel bool c%d = %d", startRegister + static_cast<int>(r), data[r]);
}

void kaDxVisualContext::getPixelShaderConstantVec4f(unsigned int startRegister, kaVec4f* data,
                                                    unsigned int numRegisters)
{
    // Like the vertex getter, this only fills data when a device exists.
    KA_CHECK(deviceExists_Dx());
    if (!deviceExists_Dx() || !data) return;
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->GetPixelShaderConstantF(startRegister, (float *) data, numRegisters)",
                  getDevice(this)->GetPixelShaderConstantF(startRegister, (float*)data, numRegisters));
}

// The _Dx entry points forward to the public methods, so the device checks and the dump apply to
// them as well.
void kaDxVisualContext::getPixelShaderConstant_Dx(unsigned int startRegister, kaVec4f* data, unsigned int numRegisters)
{
    getPixelShaderConstantVec4f(startRegister, data, numRegisters);
}

void kaDxVisualContext::setPixelShaderConstant_Dx(unsigned int startRegister, const kaVec4f* data,
                                                  unsigned int numRegisters)
{
    // Forwards unchanged; the start register stays unsigned on this path.
    setPixelShaderConstantVec4f(startRegister, data, numRegisters);
}

void kaDxVisualContext::setVertexShaderConstant_Dx(unsigned int startRegister, const kaVec4f* data,
                                                   unsigned int numRegisters)
{
    // Vertex float writes made through this name are dumped like direct calls.
    setVertexShaderConstantVec4f(startRegister, data, numRegisters);
}

} // namespace Gfx
} // namespace Vesk
