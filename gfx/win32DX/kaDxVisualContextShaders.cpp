// kaDxVisualContext: the vertex- and pixel-shader groups. No shader is made yet: the vertex-shader
// choice always picks the fixed-function pipeline with the declaration of the bound arrays, and the
// shader-constant steps of the state update have nothing to send. The vertex-shader group activates
// the named shader-constant store (before the other groups make their constants) and deactivates it
// at the end.
#include "win32DX/kaDxVisualContext.h"

namespace Vesk {
namespace Gfx {

void kaDxVisualContext::initVertexShader()
{
    if (_shaderConstantHelper) _shaderConstantHelper->activate(this);
}

void kaDxVisualContext::setupVertexShader() {}

void kaDxVisualContext::uninitVertexShader()
{
    if (_shaderConstantHelper) _shaderConstantHelper->deactivate();
}

// No shader is made from text yet.
int kaDxVisualContext::createVertexShader_Dx(const char*, unsigned int, kaVertexDataList*, kaGfxShaderConstantList*,
                                             const char*, const char*, kaGfxShaderDefineList*, unsigned int*)
{
    return -1;
}

int kaDxVisualContext::createPixelShader(const char*, kaTextureSamplerSourceList*, kaGfxShaderConstantList*,
                                         const char*, const char*, kaGfxShaderDefineList*)
{
    return -1;
}

void kaDxVisualContext::initPixelShader() {}
void kaDxVisualContext::setupPixelShader() {}
void kaDxVisualContext::uninitPixelShader() {}

void kaDxVisualContext::pickVertexShader(IDirect3DVertexShader9*& shader, IDirect3DVertexDeclaration9*& declaration,
                                         bool& fixedFunction)
{
    shader = nullptr;
    declaration = getVertexDeclaration_Dx();
    fixedFunction = true;
}

void kaDxVisualContext::updateVertexShader(bool)
{
    if (!deviceExists_Dx()) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexShader(_currentDXVertexShader)",
                  getDevice(this)->SetVertexShader(_currentDXVertexShader));
    if (_currentDXVertexDeclaration) {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexDeclaration(_currentDXVertexDeclaration)",
                      getDevice(this)->SetVertexDeclaration(_currentDXVertexDeclaration));
    }
}

void kaDxVisualContext::updateMatrixPalette(bool) {}
void kaDxVisualContext::updateVertexShaderConstants() {}
void kaDxVisualContext::updatePixelShaderConstants() {}

} // namespace Gfx
} // namespace Vesk
