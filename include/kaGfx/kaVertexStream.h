#ifndef KAGFX_KAVERTEXSTREAM_H
#define KAGFX_KAVERTEXSTREAM_H

// kaVertexStream: the platform-neutral base of a drawable stream of second-generation vertex data. A
// second-generation vertex array owns one; a platform stream derives from it, packs the blocks of a
// kaVertexDataList into the platform's own vertex memory (raw handle: _stream), sets _isConfigured,
// and serves edit windows on what it packed. The base packs nothing: its configure answers false.
// Instantiating kaVertexStream gives the Direct3D stream (kaDxVertexStream, created as
// kaDx9VertexStream).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaComponentEditInfo2.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaVertexData.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {
namespace Gfx {

class kaIndexArray;
class kaPrimLengthArray;
class kaVisualContext;

class DRAVIK_API kaVertexStream : public kaNamedObject {
    KA_DECLARE_CLASS(kaVertexStream, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaRawRefMetaField, stream)
    KA_DECLARE_FIELD(kaBoolMetaField, isConfigured)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexDataList)
    KA_DECLARE_FIELD(kaEnumMetaField, accessMode)
    KA_DECLARE_FIELD(kaEnumMetaField, primitive)
    KA_DECLARE_FIELD(kaEnumMetaField, streamMode)
    KA_DECLARE_FIELD(kaBoolMetaField, vertexShaderBlendingState)

public:
    // How the application touches the data after configuration.
// clang-format off
#define KA_VERTEX_ACCESS_MODE_VALUES(X) \
    X(KA_VERTEX_ACCESS_READ_WRITE, 0) X(KA_VERTEX_ACCESS_READ, 1) X(KA_VERTEX_ACCESS_WRITE, 2) \
    X(KA_VERTEX_ACCESS_WRITE_ONCE, 3) X(KA_VERTEX_ACCESS_FREQUENT_UPDATES, 4)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_VERTEX_ACCESS_MODE, KA_VERTEX_ACCESS_MODE_VALUES);
    static kaMetaEnum* getKA_VERTEX_ACCESS_MODEMetaEnum();
    // How much a compiling platform packs.
// clang-format off
#define KA_VERTEX_STREAM_COMPILE_MODE_VALUES(X) \
    X(KA_VERTEX_STREAM_COMPILE_ALL, 0) X(KA_VERTEX_STREAM_COMPILE_COMPACT_MAX, 1) \
    X(KA_VERTEX_STREAM_COMPILE_EVERYTHING, 2)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_VERTEX_STREAM_COMPILE_MODE, KA_VERTEX_STREAM_COMPILE_MODE_VALUES);
    static kaMetaEnum* getKA_VERTEX_STREAM_COMPILE_MODEMetaEnum();

    kaVertexStream();
    kaVertexStream(const kaVertexStream& other);

    // The platform's handle on the packed vertex memory.
    virtual void* getRawVertexStream();
    // Edit windows on the packed memory: nothing in the base.
    virtual void getEditableComponent(kaComponentEditInfo2& edit);
    virtual void commitComponentEdits(const kaComponentEditInfo2& edit);
    // Packs the list for the context; the call holds a reference on the list while it runs. The base
    // packs nothing and answers false.
    virtual bool configure(kaSmartPointer<kaVertexDataList> list, kaIndexArray* indices, kaPrimLengthArray* lengths,
                           kaVisualContext* context);
    // Back to unconfigured: no list, no handle. Platform streams free their memory first.
    virtual void reset();

    bool isConfigured() const
    {
        return _isConfigured;
    }
    kaVertexDataList* getVertexDataList() const
    {
        return _vertexDataList;
    }
    void setVertexDataList(kaVertexDataList* list)
    {
        _vertexDataList = list;
    }
    KA_VERTEX_ACCESS_MODE getAccessMode() const
    {
        return _accessMode;
    }
    void setAccessMode(KA_VERTEX_ACCESS_MODE mode)
    {
        _accessMode = mode;
    }
    KA_GFX_DRAW getPrimitive() const
    {
        return _primitive;
    }
    void setPrimitive(KA_GFX_DRAW primitive)
    {
        _primitive = primitive;
    }
    KA_VERTEX_STREAM_COMPILE_MODE getStreamMode() const
    {
        return _streamMode;
    }
    void setStreamMode(KA_VERTEX_STREAM_COMPILE_MODE mode)
    {
        _streamMode = mode;
    }
    bool getVertexShaderBlendingState() const
    {
        return _vertexShaderBlendingState;
    }
    void setVertexShaderBlendingState(bool state)
    {
        _vertexShaderBlendingState = state;
    }

protected:
    void setRawVertexStream(void* stream)
    {
        _stream = stream;
    }

    void* _stream;
    bool _isConfigured;
    kaSmartPointer<kaVertexDataList> _vertexDataList;
    KA_VERTEX_ACCESS_MODE _accessMode;
    KA_GFX_DRAW _primitive;
    KA_VERTEX_STREAM_COMPILE_MODE _streamMode;
    bool _vertexShaderBlendingState;
};

} // namespace Gfx
} // namespace Vesk

#endif
