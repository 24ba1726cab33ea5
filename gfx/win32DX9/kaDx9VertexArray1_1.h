#ifndef GFX_WIN32DX9_KADX9VERTEXARRAY1_1_H
#define GFX_WIN32DX9_KADX9VERTEXARRAY1_1_H

// kaDx9VertexArray1_1: the classic vertex array that instantiating kaVertexArray, kaVertexArray1_1 or
// kaDxVertexArray1_1 creates; written to object files as kaVertexArray1_1.

#include "win32DX/vertex.h"

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9VertexArray1_1 : public kaDxVertexArray1_1 {
    KA_DECLARE_CLASS(kaDx9VertexArray1_1, kaDxVertexArray1_1)

public:
    IDirect3DVertexBuffer9* getVertexBuffer_Dx9() const { return _dxVertexBuffer; }
};

} // namespace Gfx
} // namespace Vesk

#endif
