#ifndef KAGFX_KAGFXHANDLEPOOLS_H
#define KAGFX_KAGFXHANDLEPOOLS_H

// The library's handle pools, one per record kind of the Direct3D back end. The records are
// declared by their owners (render destinations, textures, named shader constants, vertex and
// pixel shaders, lights); each owner sizes its pool from its "GFX" setting when it starts.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaTHandlePool.h>

#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

struct RenderDestination;
struct Texture;
struct kaVCConstant;
struct VertexShader;
struct PixelShader;
struct InternalLightObj;

class DRAVIK_API kaRenderDestinationHandlePool : public kaTHandlePool<RenderDestination> {
    KA_DECLARE_CLASS(kaRenderDestinationHandlePool, Vesk::kaHandlePool)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

class DRAVIK_API kaTextureHandlePool : public kaTHandlePool<Texture> {
    KA_DECLARE_CLASS(kaTextureHandlePool, Vesk::kaHandlePool)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

class DRAVIK_API kaVCConstantHandlePool : public kaTHandlePool<kaVCConstant> {
    KA_DECLARE_CLASS(kaVCConstantHandlePool, Vesk::kaHandlePool)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

class DRAVIK_API kaVertexShaderHandlePool : public kaTHandlePool<VertexShader> {
    KA_DECLARE_CLASS(kaVertexShaderHandlePool, Vesk::kaHandlePool)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

class DRAVIK_API kaPixelShaderHandlePool : public kaTHandlePool<PixelShader> {
    KA_DECLARE_CLASS(kaPixelShaderHandlePool, Vesk::kaHandlePool)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

// Keeps the inherited record field.
class DRAVIK_API kaInternalLightObjHandlePool : public kaTHandlePool<InternalLightObj> {
    KA_DECLARE_CLASS(kaInternalLightObjHandlePool, Vesk::kaHandlePool)
};

} // namespace Gfx
} // namespace Vesk

#endif
