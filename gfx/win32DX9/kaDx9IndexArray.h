#ifndef GFX_WIN32DX9_KADX9INDEXARRAY_H
#define GFX_WIN32DX9_KADX9INDEXARRAY_H

// kaDx9IndexArray: the index array that instantiating kaIndexArray or kaDxIndexArray creates;
// written to object files as kaIndexArray.

#include "win32DX/index.h"

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9IndexArray : public kaDxIndexArray {
    KA_DECLARE_CLASS(kaDx9IndexArray, kaDxIndexArray)

public:
    IDirect3DIndexBuffer9* getIndexBuffer_Dx9() const { return _dxIndexBuffer; }
};

} // namespace Gfx
} // namespace Vesk

#endif
