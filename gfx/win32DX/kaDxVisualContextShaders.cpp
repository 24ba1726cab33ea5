// kaDxVisualContext: the vertex- and pixel-shader groups. Nothing is there yet: the context runs
// the fixed-function pipeline only.
#include "win32DX/kaDxVisualContext.h"

namespace Vesk {
namespace Gfx {

void kaDxVisualContext::initVertexShader() {}
void kaDxVisualContext::setupVertexShader() {}
void kaDxVisualContext::uninitVertexShader() {}
void kaDxVisualContext::initPixelShader() {}
void kaDxVisualContext::setupPixelShader() {}
void kaDxVisualContext::uninitPixelShader() {}

} // namespace Gfx
} // namespace Vesk
