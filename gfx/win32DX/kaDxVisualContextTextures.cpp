// kaDxVisualContext: textures over the texture store, and the texture-stage combiner.
//
// This build creates, describes, unloads and deletes texture records and keeps their addressing and
// filters; binding textures to stages, image sources, uploads, sampler state and the stage
// combiner's device side are the next step of this group.
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

void kaDxVisualContext::initTextureStages() {}
void kaDxVisualContext::setupTextureStages() {}
void kaDxVisualContext::uninitTextureStages() {}
void kaDxVisualContext::setupTexture() {}

int kaDxVisualContext::createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                                     unsigned int mode, unsigned int levels)
{
    if (!_textureHelper) return -1;
    return _textureHelper->createTexture(width, height, format, source, mode, static_cast<int>(levels),
                                         getDriverDataMemoryPool());
}

void kaDxVisualContext::getTextureInfo(int handle, int& width, int& height, int& format, int& source,
                                       unsigned int& mode) const
{
    const Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (!texture) return;
    width = texture->_width;
    height = texture->_height;
    format = texture->_format;
    source = texture->_source;
    mode = texture->_mode;
}

void kaDxVisualContext::setTexture(int, int, KA_GFX_TEXTURE_WRAP, KA_GFX_TEXTURE_WRAP, KA_GFX_TEXTURE_FILTER,
                                   KA_GFX_TEXTURE_FILTER)
{}

bool kaDxVisualContext::setTexture(int, int)
{
    return false;
}

bool kaDxVisualContext::loadTexture(int handle)
{
    return _textureHelper && _textureHelper->createDXTexture(handle);
}

int kaDxVisualContext::getCurrentTexture(int stage) const
{
    return (stage >= 0 && stage < MAX_NUM_TEXTURE_STAGES) ? _currentTexture[stage] : -1;
}

void kaDxVisualContext::unloadTexture(int handle)
{
    Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (texture && texture->_dxTexture) {
        texture->_dxTexture->Release();
        texture->_dxTexture = nullptr;
    }
}

void kaDxVisualContext::deleteTexture(int handle)
{
    Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (!texture) return;
    unloadTexture(handle);
    texture->release();
    _textureHelper->freeTexture(handle);
}

void kaDxVisualContext::setTextureSource(int, int) {}
void kaDxVisualContext::setTextureSource(int, kaImage*, unsigned int) {}

bool kaDxVisualContext::setTextureSource(int, kaImage*)
{
    return false;
}

kaImage* kaDxVisualContext::getTextureImage(int) const
{
    return nullptr;
}

void kaDxVisualContext::setTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP wrapU, KA_GFX_TEXTURE_WRAP wrapV)
{
    Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (!texture) return;
    texture->_packedParams = (texture->_packedParams & 0x0000FFFFu) |
        ((static_cast<unsigned int>(wrapU) & 0xFF) << 16) | ((static_cast<unsigned int>(wrapV) & 0xFF) << 24);
}

void kaDxVisualContext::getTextureAddressingMode(int handle, KA_GFX_TEXTURE_WRAP& wrapU,
                                                 KA_GFX_TEXTURE_WRAP& wrapV) const
{
    const Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (!texture) return;
    wrapU = static_cast<KA_GFX_TEXTURE_WRAP>((texture->_packedParams >> 16) & 0xFF);
    wrapV = static_cast<KA_GFX_TEXTURE_WRAP>((texture->_packedParams >> 24) & 0xFF);
}

void kaDxVisualContext::setTextureMinificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter)
{
    Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (texture)
        texture->_packedParams = (texture->_packedParams & ~0xFFu) | (static_cast<unsigned int>(filter) & 0xFF);
}

KA_GFX_TEXTURE_FILTER kaDxVisualContext::getTextureMinificationFilter(int handle)
{
    const Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    return texture ? static_cast<KA_GFX_TEXTURE_FILTER>(texture->_packedParams & 0xFF) : KA_GFX_TEXTURE_FILTER_NEAREST;
}

void kaDxVisualContext::setTextureMagnificationFilter(int handle, KA_GFX_TEXTURE_FILTER filter)
{
    Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    if (texture) {
        texture->_packedParams =
            (texture->_packedParams & ~0xFF00u) | ((static_cast<unsigned int>(filter) & 0xFF) << 8);
    }
}

KA_GFX_TEXTURE_FILTER kaDxVisualContext::getTextureMagnificationFilter(int handle)
{
    const Texture* texture = _textureHelper ? _textureHelper->getTexture(handle) : nullptr;
    return texture ? static_cast<KA_GFX_TEXTURE_FILTER>((texture->_packedParams >> 8) & 0xFF)
                   : KA_GFX_TEXTURE_FILTER_NEAREST;
}

int kaDxVisualContext::getAvailableTextureMemory(KA_GFX_TEXTURE_MEMORY) const
{
    return 0;
}

void kaDxVisualContext::setTextureStageType_Dx(int stage, int functionType, int stageType)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    if (functionType != 1) _texColorStageType[stage] = stageType;
    if (functionType != 0) _texAlphaStageType[stage] = stageType;
}

void kaDxVisualContext::setTextureStageFunc_Dx(int stage, int functionType, int function)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) return;
    if (functionType != 1) _texColorStageFunc[stage] = function;
    if (functionType != 0) _texAlphaStageFunc[stage] = function;
}

void kaDxVisualContext::setTextureStageArgument_Dx(int, int, int, int, unsigned int) {}

// The texture steps of the draw-time state update: texture stages, coordinate sources and samplers
// do not reach the device yet.
void kaDxVisualContext::updatePixelPipeline() {}
void kaDxVisualContext::updateTextureCoordSource(bool) {}
void kaDxVisualContext::refreshTextureSamplers() {}

} // namespace Gfx
} // namespace Vesk
