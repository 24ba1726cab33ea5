#ifndef KAGFX_KAASSETTEXTURE_H
#define KAGFX_KAASSETTEXTURE_H

// kaAssetTexture: a texture streamed through the core's asset system (see kaTextureManager.h): its
// size, pixel format, load state, source kind, mip-map mode, filters, wrap modes and channel bit
// counts. Instantiating it gives the Direct3D 9 asset texture (kaDx9AssetTexture).
//
// A new asset texture is 0 x 0, RGBA 8888, not defined, sourced from an image, without mip-map mode,
// with linear filters, repeat wrapping and no channel bits. Width and height are 16-bit: code that
// sets them from an image's int sizes goes through toUnsignedShort, which keeps the low 16 bits and
// reports a value that does not fit.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaAsset.h>
#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaAssetTexture : public kaAsset {
    KA_DECLARE_CLASS(kaAssetTexture, Vesk::kaAsset)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, width)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, height)
    KA_DECLARE_FIELD(kaEnumMetaField, format)
    KA_DECLARE_FIELD(kaEnumMetaField, state)
    KA_DECLARE_FIELD(kaEnumMetaField, source)
    KA_DECLARE_FIELD(kaEnumMetaField, mode)
    KA_DECLARE_FIELD(kaEnumMetaField, minificationFilter)
    KA_DECLARE_FIELD(kaEnumMetaField, magnificationFilter)
    KA_DECLARE_FIELD(kaEnumMetaField, wrapU)
    KA_DECLARE_FIELD(kaEnumMetaField, wrapV)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, redBits)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, greenBits)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, blueBits)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, alphaBits)

public:
    kaAssetTexture();

    unsigned short getWidth() const { return _width; }
    void setWidth(unsigned short width) { _width = width; }
    unsigned short getHeight() const { return _height; }
    void setHeight(unsigned short height) { _height = height; }
    KA_GFX_TEXTURE_FORMAT getFormat() const { return _format; }
    void setFormat(KA_GFX_TEXTURE_FORMAT format) { _format = format; }
    KA_GFX_TEXTURE_STATE getState() const { return _state; }
    void setState(KA_GFX_TEXTURE_STATE state) { _state = state; }
    KA_GFX_TEXTURE_SOURCE getSource() const { return _source; }
    void setSource(KA_GFX_TEXTURE_SOURCE source) { _source = source; }
    KA_GFX_TEXTURE_MODE getMode() const { return _mode; }
    void setMode(KA_GFX_TEXTURE_MODE mode) { _mode = mode; }
    KA_GFX_TEXTURE_FILTER getMinificationFilter() const { return _minificationFilter; }
    void setMinificationFilter(KA_GFX_TEXTURE_FILTER filter) { _minificationFilter = filter; }
    KA_GFX_TEXTURE_FILTER getMagnificationFilter() const { return _magnificationFilter; }
    void setMagnificationFilter(KA_GFX_TEXTURE_FILTER filter) { _magnificationFilter = filter; }
    KA_GFX_TEXTURE_WRAP getWrapU() const { return _wrapU; }
    void setWrapU(KA_GFX_TEXTURE_WRAP wrap) { _wrapU = wrap; }
    KA_GFX_TEXTURE_WRAP getWrapV() const { return _wrapV; }
    void setWrapV(KA_GFX_TEXTURE_WRAP wrap) { _wrapV = wrap; }
    unsigned char getRedBits() const { return _redBits; }
    void setRedBits(unsigned char bits) { _redBits = bits; }
    unsigned char getGreenBits() const { return _greenBits; }
    void setGreenBits(unsigned char bits) { _greenBits = bits; }
    unsigned char getBlueBits() const { return _blueBits; }
    void setBlueBits(unsigned char bits) { _blueBits = bits; }
    unsigned char getAlphaBits() const { return _alphaBits; }
    void setAlphaBits(unsigned char bits) { _alphaBits = bits; }

    // The low 16 bits of an image size; a value that does not fit is reported.
    static unsigned short toUnsignedShort(int value);
    static unsigned short toUnsignedShort(unsigned int value);

protected:
    unsigned short _width;
    unsigned short _height;
    KA_GFX_TEXTURE_FORMAT _format;
    KA_GFX_TEXTURE_STATE _state;
    KA_GFX_TEXTURE_SOURCE _source;
    KA_GFX_TEXTURE_MODE _mode;
    KA_GFX_TEXTURE_FILTER _minificationFilter;
    KA_GFX_TEXTURE_FILTER _magnificationFilter;
    KA_GFX_TEXTURE_WRAP _wrapU;
    KA_GFX_TEXTURE_WRAP _wrapV;
    unsigned char _redBits;
    unsigned char _greenBits;
    unsigned char _blueBits;
    unsigned char _alphaBits;
};

} // namespace Gfx
} // namespace Vesk

#endif
