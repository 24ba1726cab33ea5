#ifndef GFX_WIN32DX_KADXVERTEXSTREAM_H
#define GFX_WIN32DX_KADXVERTEXSTREAM_H

// kaDxVertexStream: the Direct3D vertex stream, created when kaVertexStream is instantiated (as
// kaDx9VertexStream) and written to object files as kaVertexStream. configure sorts the list by
// descending component type, lays the components out side by side in one vertex
// (buildStrideFromComponent_Dx), allocates the raw vertex stream in system memory, copies the blocks
// into it (fillVertexBuffer_Dx), prepares the kept copies for skinning on the processor, and attaches
// the stream to the visual context, which gives it its Direct3D vertex buffer (initVertexBuffer, served
// by the Direct3D visual context). reset frees all of it again.
//
// Layout of a vertex (each part where present, in this order): angles, custom data, sizes, tangent,
// binormal, blend indices, blend weights, texture coordinates, normal, colours, position. Weights and
// indices enter the vertex only under vertex-shader blending (four of each); colours are stored in the
// Direct3D order (blue in bits 0-7).

#include "win32DX/kaDxVertexArray2.h"

#include <kaGfx/kaDxCommonVertexStream.h>
#include <kaGfx/kaTObjectList.h>

namespace Vesk {
namespace Gfx {

class kaDxVisualContext;

class DRAVIK_API kaDxVertexStream : public kaDxCommonVertexStream {
    KA_DECLARE_CLASS(kaDxVertexStream, kaDxCommonVertexStream)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexArrays)

public:
    kaDxVertexStream();

    bool configure(kaSmartPointer<kaVertexDataList> list, kaIndexArray* indices, kaPrimLengthArray* lengths,
                   kaVisualContext* context) override;
    // Frees the raw vertex stream and the kept copies, leaves the context, back to unconfigured.
    void reset() override;

    // Attaches the stream to a context (null: leaves its context); the context's Direct3D buffer comes
    // with it.
    void setContext_Dx(kaVisualContext* context);
    kaDxVisualContext* getContext_Dx() const { return _context; }
    // The Direct3D buffer (the caller holds the context's data semaphore for the first two): create
    // it (true when it exists), release it (dirty flags and registration stay), refill it from the raw
    // vertex stream.
    bool restoreVertexBuffer_Dx();
    void releaseVertexBuffer_Dx();
    void updateVertexBuffer_Dx();
    // Always null: the stream's declaration is built from its vertex data.
    void* createVertexShaderDeclaration_Dx(const kaVertexDataList* list, unsigned int* declaration, int count);

    void userInstantiate(bool full) override;
    void userRelease() override;
    void userResetFields(bool release) override;
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;

protected:
    // Computes the layout: component flags, computed counts, the vertex count; the stride goes to *stride.
    // False when the vertex would take more than 255 bytes.
    bool buildStrideFromComponent_Dx(unsigned char* stride);
    void fillVertexBuffer_Dx(unsigned char* buffer, unsigned int count, unsigned char stride) override;
    // The sort order of configure: 1 when the first entry's type is lower than the second's.
    static int compareVertexDataHelper_Dx(const void* first, const void* second);
    // Asks the context for the Direct3D buffer of the stream; the Direct3D visual context creates and
    // registers it. Without such a context the stream draws from its raw vertex stream.
    virtual void initVertexBuffer(kaVisualContext* context);
    // The kept copies for skinning on the processor.
    void prepareSoftwareBlending();

    kaDxVisualContext* _context;
    kaSmartPointer<kaNonRefCountedDxVertexArray2List> _vertexArrays;
};

// The Direct3D visual context's list of the streams that own a buffer on it (no references).
class DRAVIK_API kaNonRefCountedDxVertexStreamList : public kaTNonRefCountedObjectList<kaDxVertexStream> {
    KA_DECLARE_CLASS(kaNonRefCountedDxVertexStreamList, Vesk::kaNonRefCountedObjectList)
};

} // namespace Gfx
} // namespace Vesk

#endif
