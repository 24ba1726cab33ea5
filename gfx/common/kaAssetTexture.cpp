/*
 * Describes the reflected abstract texture asset. Registration gives each field its default and,
 * for the enumerated fields, the function that supplies its meta enum. The constructor initialises
 * the members to those same values, so a default-built object and the reflection defaults agree.
 * Two toUnsignedShort overloads narrow an int or an unsigned int to 16 bits and report an internal
 * error when the value does not survive the round trip.
 */
#include <kaGfx/kaAssetTexture.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaAssetTexture, KA_ABSTRACT)
{
    KA_FIELD(width)->setDefault(0);
    KA_FIELD(height)->setDefault(0);
    KA_FIELD(format)
        ->setDefault(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FORMATMetaEnum);
    KA_FIELD(state)
        ->setDefault(KA_GFX_TEXTURE_STATE_NOT_DEFINED)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_STATEMetaEnum);
    KA_FIELD(source)
        ->setDefault(KA_GFX_TEXTURE_SOURCE_IMAGE)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_SOURCEMetaEnum);
    KA_FIELD(mode)->setDefault(KA_GFX_TEXTURE_MODE_NONE)->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_MODEMetaEnum);
    KA_FIELD(minificationFilter)
        ->setDefault(KA_GFX_TEXTURE_FILTER_LINEAR)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FILTERMetaEnum);
    KA_FIELD(magnificationFilter)
        ->setDefault(KA_GFX_TEXTURE_FILTER_LINEAR)
        ->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FILTERMetaEnum);
    KA_FIELD(wrapU)->setDefault(KA_GFX_TEXTURE_WRAP_REPEAT)->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_WRAPMetaEnum);
    KA_FIELD(wrapV)->setDefault(KA_GFX_TEXTURE_WRAP_REPEAT)->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_WRAPMetaEnum);
    KA_FIELD(redBits)->setDefault(0);
    KA_FIELD(greenBits)->setDefault(0);
    KA_FIELD(blueBits)->setDefault(0);
    KA_FIELD(alphaBits)->setDefault(0);
    KA_GFX_PLATFORM_PROXY();
}

kaAssetTexture::kaAssetTexture()
    : _width(0), _height(0), _format(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), _state(KA_GFX_TEXTURE_STATE_NOT_DEFINED),
      _source(KA_GFX_TEXTURE_SOURCE_IMAGE), _mode(KA_GFX_TEXTURE_MODE_NONE),
      _minificationFilter(KA_GFX_TEXTURE_FILTER_LINEAR), _magnificationFilter(KA_GFX_TEXTURE_FILTER_LINEAR),
      _wrapU(KA_GFX_TEXTURE_WRAP_REPEAT), _wrapV(KA_GFX_TEXTURE_WRAP_REPEAT), _redBits(0), _greenBits(0), _blueBits(0),
      _alphaBits(0)
{}

unsigned short kaAssetTexture::toUnsignedShort(int anInt)
{
    // Round-trip check: 70000 narrows to 4464, which differs from 70000 and is reported; -1
    // narrows to 65535, which widens back to 65535 rather than -1, so every negative input is
    // reported as well.
    if (static_cast<int>((static_cast<unsigned short>(anInt))) != anInt) {
        kaReportInternalError("kaAssetTexture.kao", 25,
                              "static_cast<kaInt>((static_cast<kaUnsignedShort>(anInt))) == anInt");
    }
    // The truncated value is returned even after a report, so the caller always gets the low 16
    // bits.
    return static_cast<unsigned short>(anInt);
}

unsigned short kaAssetTexture::toUnsignedShort(unsigned int anInt)
{
    // The unsigned overload passes only values from 0 to 65535.
    if (static_cast<unsigned int>((static_cast<unsigned short>(anInt))) != anInt) {
        kaReportInternalError("kaAssetTexture.kao", 31,
                              "static_cast<kaUnsignedInt>((static_cast<kaUnsignedShort>(anInt))) == anInt");
    }
    return static_cast<unsigned short>(anInt);
}

} // namespace Gfx
} // namespace Vesk
