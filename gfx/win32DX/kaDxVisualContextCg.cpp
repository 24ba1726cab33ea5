// kaDxVisualContext: the Cg compiler path. Without the Cg runtime no Cg program is compiled: both
// creators answer -1 and the text goes on to the HLSL compiler.
#include "win32DX/kaDxVisualContext.h"

namespace Vesk {
namespace Gfx {

int kaDxVisualContext::createVertexShader_Cg(const char*, kaGfxShaderConstantList*, const char*, const char*,
                                             kaGfxShaderDefineList*, unsigned int*)
{
    return -1;
}

int kaDxVisualContext::createPixelShader_Cg(const char*, kaTextureSamplerSourceList*, kaGfxShaderConstantList*,
                                            const char*, const char*, kaGfxShaderDefineList*)
{
    return -1;
}

} // namespace Gfx
} // namespace Vesk
