#ifndef GFX_DXCOMMON_KAD3DXMACROLIST_H
#define GFX_DXCOMMON_KAD3DXMACROLIST_H

// kaD3DXMacroList: the preprocessor defines of a shader description as the D3DX compiler and
// assembler take them, a list of D3DXMACRO records closed by a record of two nulls.
//
//   kaSmartPointer<kaD3DXMacroList> macros = createD3DXMacroList(defines, pool);
//   D3DXCompileShader(..., macros ? macros->getArray() : NULL, ...);
//   freeD3DXMacroList(macros);
//
// Only enabled defines become macros, in list order. A macro's name points at its define's name (not
// copied: the defines must live while the list is used); its definition is a copy made in the pool
// (null for a define without value) and belongs to the list until freeD3DXMacroList.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaTDataList.h>

#include <basken/kaSmartPointer.h>

#include <d3dx9.h>

namespace Vesk {
class kaMemoryPool;
namespace Gfx {

class kaGfxShaderDefineList;

class DRAVIK_API kaD3DXMacroList : public kaTDataNoOperatorList<D3DXMACRO> {
    KA_DECLARE_CLASS(kaD3DXMacroList, Vesk::kaDataList)
};

// Null for a null define list.
DRAVIK_API kaSmartPointer<kaD3DXMacroList> createD3DXMacroList(kaGfxShaderDefineList* defines, kaMemoryPool* pool);
// Frees every definition and clears it; the names and the list stay.
DRAVIK_API void freeD3DXMacroList(kaD3DXMacroList* macros);

} // namespace Gfx
} // namespace Vesk

#endif
