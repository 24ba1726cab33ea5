#ifndef GFX_DXCOMMON_KADXINCLUDEHANDLER_H
#define GFX_DXCOMMON_KADXINCLUDEHANDLER_H

// kaDxIncludeHandler: opens the files a shader text includes through the engine's file layer. A
// file is looked for in the folder of the setting "shaderFilePath" (section "Shaders") first, then
// under its own name. One handler lives on the stack for one compilation; the buffers it hands out
// come from the pool it was given and are not zero-terminated.

#include <kaGfx/DravikApi.h>

#include <d3dx9.h>

namespace Vesk {
class kaMemoryPool;
namespace Gfx {

class DRAVIK_API kaDxIncludeHandler : public ID3DXInclude {
public:
    // Longest joined folder and file name, terminating zero included.
    enum { MAX_INCLUDE_PATH = 260 };

    explicit kaDxIncludeHandler(kaMemoryPool* pool = nullptr) : _pool(pool) {}
    virtual ~kaDxIncludeHandler() {}

    // S_OK; E_FAIL when the file cannot be opened (or the joined name does not fit); E_OUTOFMEMORY
    // when the buffer cannot be had.
    STDMETHOD(Open)
    (THIS_ D3DXINCLUDE_TYPE type, const char* name, const void* parent, const void** data, UINT* bytes) override;
    STDMETHOD(Close)(THIS_ const void* data) override;

private:
    kaMemoryPool* _pool;
};

} // namespace Gfx
} // namespace Vesk

#endif
