/*
 * Base vertex stream holding a raw platform stream pointer, a configured flag, a vertex data list,
 * an access mode, a primitive, a compile mode and a vertex-shader blending flag. Reflection
 * registers these fields with their defaults. The raw pointer and the configured flag are neither
 * saved nor deep-copied. In this base class, `configure` does nothing and returns false, and the
 * edit hooks are empty. `reset` clears the configured flag and drops the data list and the stream
 * pointer.
 */
#include <kaGfx/kaVertexStream.h>

#include "common/kaNestedMetaEnum.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

// These meta enums supply the names that the `accessMode` and `streamMode` fields use in
// reflection.
KA_GFX_DEFINE_NESTED_META_ENUM(kaVertexStream, KA_VERTEX_ACCESS_MODE, KA_VERTEX_ACCESS_MODE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaVertexStream, KA_VERTEX_STREAM_COMPILE_MODE, KA_VERTEX_STREAM_COMPILE_MODE_VALUES)

kaVertexStream::kaVertexStream()
    : _stream(nullptr), _isConfigured(false), _accessMode(KA_VERTEX_ACCESS_READ_WRITE), _primitive(KA_GFX_DRAW_POINTS),
      _streamMode(KA_VERTEX_STREAM_COMPILE_ALL), _vertexShaderBlendingState(false)
{}

// The copy shares the source's raw stream pointer and vertex data list instead of creating new
// ones.
kaVertexStream::kaVertexStream(const kaVertexStream& other)
    : kaNamedObject(other), _stream(other._stream), _isConfigured(other._isConfigured),
      _vertexDataList(other._vertexDataList), _accessMode(other._accessMode), _primitive(other._primitive),
      _streamMode(other._streamMode), _vertexShaderBlendingState(other._vertexShaderBlendingState)
{}

KA_GFX_REFLECT_CLASS(kaVertexStream, KA_CONCRETE)
{
    // The raw stream pointer is excluded from saving and deep copy, so a restored or deep-copied
    // stream starts without one.
    KA_FIELD(stream)->setPersistent(false)->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_FIELD(isConfigured)->setDefault(false)->setPersistent(false)->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_FIELD(vertexDataList);
    KA_FIELD(accessMode)
        ->setGetMetaEnumFunction(&kaVertexStream::getKA_VERTEX_ACCESS_MODEMetaEnum)
        ->setDefault(KA_VERTEX_ACCESS_READ_WRITE);
    KA_FIELD(primitive)->setGetMetaEnumFunction(&getKA_GFX_DRAWMetaEnum)->setDefault(KA_GFX_DRAW_POINTS);
    KA_FIELD(streamMode)
        ->setGetMetaEnumFunction(&kaVertexStream::getKA_VERTEX_STREAM_COMPILE_MODEMetaEnum)
        ->setDefault(KA_VERTEX_STREAM_COMPILE_ALL);
    KA_FIELD(vertexShaderBlendingState)->setDefault(false);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaVertexDataList);
}

void* kaVertexStream::getRawVertexStream()
{
    // Null after construction or `reset`; nothing in this class sets it.
    return _stream;
}

void kaVertexStream::getEditableComponent(kaComponentEditInfo2&) {}

void kaVertexStream::commitComponentEdits(const kaComponentEditInfo2&) {}

bool kaVertexStream::configure(kaSmartPointer<kaVertexDataList>, kaIndexArray*, kaPrimLengthArray*, kaVisualContext*)
{
    // The base class ignores every argument and reports failure, leaving `_isConfigured` false.
    return false;
}

void kaVertexStream::reset()
{
    // The configured flag, the data list and the stream pointer are cleared together, so the
    // stream returns to its constructed state for these three fields.
    _isConfigured = false;
    _vertexDataList = nullptr;
    _stream = nullptr;
}

} // namespace Gfx
} // namespace Vesk
