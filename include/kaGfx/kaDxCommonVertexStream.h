#ifndef KAGFX_KADXCOMMONVERTEXSTREAM_H
#define KAGFX_KADXCOMMONVERTEXSTREAM_H

// kaDxCommonVertexStream: the data of the Direct3D vertex streams and their edit windows. A configured
// stream keeps its vertices interleaved in one block of system memory (the raw vertex stream, the
// master copy of the Direct3D buffer): _count vertices of _stride bytes, the components in the order
// of the stream's vertex-data list (descending component type). Each placed block's user id is its
// byte offset in the vertex; _componentFlags says which components the vertex holds.
//
// When the processor does the skinning (vertex-shader blending off and blend weights present), the
// undeformed positions, normals, binormals and tangents are kept beside the block as four-float
// vectors (_initialVertexData, _initialPositions ...), and the weights and indices as abstract blocks.
// An edit window then reaches the kept copy by default (kaComponentEditInfo2::_useAbstractData), and
// its commit copies the edited vectors into the interleaved vertices.
//
// Every commit marks the Direct3D buffer for refilling (_dxVertexBufferDirtyFlags). blendVertices skins
// the interleaved positions (and normals, tangents, binormals) from the kept copies on the processor,
// once per blend sequence unless the block changed in between.
//
// _dxVertexDeclaration holds the stream's Direct3D declaration elements (filled by the visual context
// the first time it needs them, emptied by reset).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaDxVertexDeclaration.h>
#include <kaGfx/kaVertexStream.h>

struct IDirect3DVertexBuffer9;

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonVertexStream : public kaVertexStream {
    KA_DECLARE_CLASS(kaDxCommonVertexStream, kaVertexStream)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, count)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, stride)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, computedWeightCount)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, computedIndexCount)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, computedTexCoordCount)
    KA_DECLARE_FIELD(kaRawRefMetaField, dxVertexBuffer)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, dxVertexBufferDirtyFlags)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, dxVertexBufferUsageFlags)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, componentFlags)
    KA_DECLARE_FIELD(kaObjectRefMetaField, initialVertexData)
    KA_DECLARE_FIELD(kaObjectRefMetaField, initialPositions)
    KA_DECLARE_FIELD(kaObjectRefMetaField, initialNormals)
    KA_DECLARE_FIELD(kaObjectRefMetaField, initialBinormals)
    KA_DECLARE_FIELD(kaObjectRefMetaField, initialTangents)
    KA_DECLARE_FIELD(kaObjectRefMetaField, blendWeights)
    KA_DECLARE_FIELD(kaObjectRefMetaField, blendIndices)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, blendIndex)
    KA_DECLARE_FIELD(kaBoolMetaField, useConcreteBuffer)
    KA_DECLARE_FIELD(kaObjectRefMetaField, dxVertexDeclaration)

public:
// clang-format off
#define KA_DX_STREAM_COMPONENT_FLAGS_VALUES(X) \
    X(HAS_NONE, 0) X(HAS_POSITION, 1) X(HAS_DIFFUSE, 2) X(HAS_SPECULAR, 4) X(HAS_SPECULAR_OR_DIFFUSE, 6) \
    X(HAS_WEIGHT, 8) X(HAS_INDEX, 16) X(HAS_NORMAL, 32) X(HAS_TEXCOORD, 64) X(HAS_SIZE, 128) X(HAS_TANGENT, 256) \
    X(HAS_BINORMAL, 512) X(HAS_TRANSFORMED_POSITION, 4096)
    // clang-format on
    KA_GFX_DECLARE_ENUM(COMPONENT_FLAGS, KA_DX_STREAM_COMPONENT_FLAGS_VALUES);
    static kaMetaEnum* getCOMPONENT_FLAGSMetaEnum();

    kaDxCommonVertexStream();

    void getEditableComponent(kaComponentEditInfo2& edit) override;
    void commitComponentEdits(const kaComponentEditInfo2& edit) override;

    // Moves a window that points at the start of the interleaved block to its component.
    void adjustComponentOffset_Dx(kaComponentEditInfo2& edit);
    // Copies the blocks into the raw vertex stream again and marks the buffer for refilling.
    void refillConcreteBuffer();
    // Skins the stream on the processor with the matrix palette (matrices, their inverse transposes
    // for the direction vectors) for the blend sequence.
    void blendVertices(unsigned int blendSequence, unsigned int matrixCount, const kaMatrix44f* matrices,
                       const kaMatrix44f* normalMatrices, bool normals, bool tangents, bool binormals);

    kaDxVertexElementList* getDxVertexDeclaration() const
    {
        return _dxVertexDeclaration;
    }
    void setDxVertexDeclaration(kaDxVertexElementList* list)
    {
        _dxVertexDeclaration = list;
    }
    unsigned int getDxVertexBufferUsageFlags() const
    {
        return _dxVertexBufferUsageFlags;
    }
    unsigned char getVertexBufferDirtyFlags_Dx() const
    {
        return _dxVertexBufferDirtyFlags;
    }
    unsigned int getBlendIndex() const
    {
        return _blendIndex;
    }

    unsigned int getCount() const
    {
        return _count;
    }
    void setCount(unsigned int count)
    {
        _count = count;
    }
    unsigned char getStride() const
    {
        return _stride;
    }
    void setStride(unsigned char stride)
    {
        _stride = stride;
    }
    unsigned char getInternalWeightCount_Dx() const
    {
        return _computedWeightCount;
    }
    unsigned char getComputedIndexCount() const
    {
        return _computedIndexCount;
    }
    unsigned char getComputedTexCoordCount() const
    {
        return _computedTexCoordCount;
    }
    void setComputedWeightCount(unsigned char count)
    {
        _computedWeightCount = count;
    }
    void setComputedIndexCount(unsigned char count)
    {
        _computedIndexCount = count;
    }
    void setComputedTexCoordCount(unsigned char count)
    {
        _computedTexCoordCount = count;
    }
    unsigned int getComponentFlags() const
    {
        return _componentFlags;
    }
    void setComponentFlags(unsigned int flags)
    {
        _componentFlags = flags;
    }
    bool hasComponent_Dx(COMPONENT_FLAGS bit) const
    {
        return (_componentFlags & static_cast<unsigned int>(bit)) != 0;
    }
    kaVertexDataList* getInitialVertexData() const
    {
        return _initialVertexData;
    }
    kaVertexData* getInitialPositions() const
    {
        return _initialPositions;
    }
    kaVertexData* getInitialNormals() const
    {
        return _initialNormals;
    }
    kaVertexData* getInitialBinormals() const
    {
        return _initialBinormals;
    }
    kaVertexData* getInitialTangents() const
    {
        return _initialTangents;
    }
    kaVertexData* getBlendWeights() const
    {
        return _blendWeights;
    }
    kaVertexData* getBlendIndices() const
    {
        return _blendIndices;
    }
    bool getUseConcreteBuffer() const
    {
        return _useConcreteBuffer;
    }
    IDirect3DVertexBuffer9* getDxVertexBuffer() const
    {
        return _dxVertexBuffer;
    }
    bool vertexBufferExists_Dx() const
    {
        return _dxVertexBuffer != nullptr;
    }
    bool vertexBufferDirty_Dx() const
    {
        return _dxVertexBufferDirtyFlags > 0;
    }

protected:
    enum VB_DIRTY_FLAGS { CLEAN = 0, DIRTY = 1, DIRTY_NO_OVERWRITE = 2 };
    static kaMetaEnum* getVB_DIRTY_FLAGSMetaEnum();

    // Copies the components of count vertices into buffer, vertex after vertex `stride` bytes apart.
    virtual void fillVertexBuffer_Dx(unsigned char* buffer, unsigned int count, unsigned char stride) = 0;

    void markDirty()
    {
        _dxVertexBufferDirtyFlags = static_cast<unsigned char>(_dxVertexBufferDirtyFlags | DIRTY);
    }

    unsigned int _count;
    unsigned char _stride;
    unsigned char _computedWeightCount;
    unsigned char _computedIndexCount;
    unsigned char _computedTexCoordCount;
    IDirect3DVertexBuffer9* _dxVertexBuffer;
    unsigned char _dxVertexBufferDirtyFlags;
    unsigned int _dxVertexBufferUsageFlags;
    unsigned int _componentFlags;
    kaSmartPointer<kaVertexDataList> _initialVertexData;
    kaSmartPointer<kaVertexData> _initialPositions;
    kaSmartPointer<kaVertexData> _initialNormals;
    kaSmartPointer<kaVertexData> _initialBinormals;
    kaSmartPointer<kaVertexData> _initialTangents;
    kaSmartPointer<kaVertexData> _blendWeights;
    kaSmartPointer<kaVertexData> _blendIndices;
    unsigned int _blendIndex;
    bool _useConcreteBuffer;
    kaSmartPointer<kaDxVertexElementList> _dxVertexDeclaration;
};

} // namespace Gfx
} // namespace Vesk

#endif
