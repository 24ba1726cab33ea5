#ifndef GFX_WIN32DX9_KADX9VERTEXARRAY2_H
#define GFX_WIN32DX9_KADX9VERTEXARRAY2_H

// kaDx9VertexArray2: the second-generation vertex array that instantiating kaVertexArray2,
// kaDxCommonVertexArray2 or kaDxVertexArray2 creates; written to object files as kaVertexArray2.

#include "win32DX/kaDxVertexArray2.h"

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9VertexArray2 : public kaDxVertexArray2 {
    KA_DECLARE_CLASS(kaDx9VertexArray2, kaDxVertexArray2)
};

} // namespace Gfx
} // namespace Vesk

#endif
