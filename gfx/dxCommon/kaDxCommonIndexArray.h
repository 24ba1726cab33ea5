#ifndef GFX_DXCOMMON_KADXCOMMONINDEXARRAY_H
#define GFX_DXCOMMON_KADXCOMMONINDEXARRAY_H

// kaDxCommonIndexArray: what the Direct3D index arrays keep beside the indices: the index buffer,
// the Direct3D usage it was created with, an offset that is stored and copied, and the number of
// edit windows opened and not yet committed.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaIndexArray.h>

struct IDirect3DIndexBuffer9;

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonIndexArray : public kaIndexArray {
    KA_DECLARE_CLASS(kaDxCommonIndexArray, kaIndexArray)
    KA_DECLARE_FIELD(kaRawRefMetaField, dxIndexBuffer)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, dxIndexBufferUsageFlags)
    KA_DECLARE_FIELD(kaIntMetaField, offset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, editCount)

public:
    kaDxCommonIndexArray();

    bool indexBufferExists_Dx() const { return _dxIndexBuffer != nullptr; }
    unsigned char getEditCount_Dx() const { return _editCount; }
    void* getIndexBufferInternal() const { return _dxIndexBuffer; }
    IDirect3DIndexBuffer9* getDxIndexBuffer() const { return _dxIndexBuffer; }

    // Arrays read from object files or made concrete get their index buffer at once (set by the
    // Direct3D visual context from the "GFX" key "initIndexBufferOnLoad").
    static bool getInitIndexBufferOnLoad() { return _initIndexBufferOnLoad; }
    static void setInitIndexBufferOnLoad(bool on) { _initIndexBufferOnLoad = on; }

protected:
    IDirect3DIndexBuffer9* _dxIndexBuffer;
    unsigned int _dxIndexBufferUsageFlags;
    int _offset;
    unsigned char _editCount;

    static bool _initIndexBufferOnLoad;
};

} // namespace Gfx
} // namespace Vesk

#endif
