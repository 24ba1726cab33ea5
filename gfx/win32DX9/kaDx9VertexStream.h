#ifndef GFX_WIN32DX9_KADX9VERTEXSTREAM_H
#define GFX_WIN32DX9_KADX9VERTEXSTREAM_H

// kaDx9VertexStream: the vertex stream that instantiating kaVertexStream, kaDxCommonVertexStream or
// kaDxVertexStream creates; written to object files as kaVertexStream.

#include "win32DX/kaDxVertexStream.h"

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9VertexStream : public kaDxVertexStream {
    KA_DECLARE_CLASS(kaDx9VertexStream, kaDxVertexStream)

public:
    IDirect3DVertexBuffer9* getVertexBuffer_Dx9() const { return _dxVertexBuffer; }
};

} // namespace Gfx
} // namespace Vesk

#endif
