#ifndef GFX_WIN32DX_INDEX_H
#define GFX_WIN32DX_INDEX_H

// kaDxIndexArray: the Direct3D index array. It keeps its indices in system memory as kaIndexArray
// does and tracks what the index buffer needs: the 16- and 32-bit setters, discard edit windows and
// commits mark the buffer dirty (_dxIndexBufferDirtyFlags), and open edit windows are counted (while
// one is open the 16- and 32-bit getters and setters report). The 8-bit operations and the
// width-independent setIndex and getIndex are kaIndexArray's own and mark nothing. The index buffer
// is created on the array's visual context by initIndexBuffer, which the Direct3D visual context
// serves.

#include "dxCommon/kaDxCommonIndexArray.h"

namespace Vesk {
namespace Gfx {

class kaDxVisualContext;

class DRAVIK_API kaDxIndexArray : public kaDxCommonIndexArray {
    KA_DECLARE_CLASS(kaDxIndexArray, kaDxCommonIndexArray)
    // The visual context gives a bound array its buffer.
    friend class kaDxVisualContext;
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, dxIndexBufferDirtyFlags)

public:
    // Bits of _dxIndexBufferDirtyFlags: any bit set means the index buffer is refilled before the
    // next draw.
    enum IB_DIRTY_FLAGS { CLEAN = 0, DIRTY = 1, DIRTY_NO_OVERWRITE = 2 };

    kaDxIndexArray();

    // The indices, then the index buffer on the context when buffers are in use.
    unsigned int configure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                           kaVisualContext* context) override;
    unsigned short* getEditableIndices16(unsigned int editFlags, unsigned int start, unsigned int count) override;
    unsigned int* getEditableIndices32(unsigned int editFlags, unsigned int start, unsigned int count) override;
    void commitIndexEdits(unsigned int* indices, unsigned int commitFlags, unsigned int start,
                          unsigned int count) override;
    void commitIndexEdits(unsigned short* indices, unsigned int commitFlags, unsigned int start,
                          unsigned int count) override;
    using kaIndexArray::commitIndexEdits;
    void setIndex16(unsigned int i, unsigned short value) override;
    void setIndex32(unsigned int i, unsigned int value) override;
    unsigned short getIndex16(unsigned int i) override;
    unsigned int getIndex32(unsigned int i) override;
    // Leaves the context (and releases the index buffer).
    void reset() override;
    void cache() override;
    // Gives the array an index buffer on the context (null: the current context) when buffers are in
    // use; the Direct3D visual context creates and registers it.
    virtual void initIndexBuffer(kaVisualContext* context);

    void postFileRead() override;
    void userRelease() override;
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;
    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;

    bool indexBufferDirty_Dx() const { return _dxIndexBufferDirtyFlags != 0; }
    unsigned char getIndexBufferDirtyFlags_Dx() const { return _dxIndexBufferDirtyFlags; }
    kaDxVisualContext* getContext_Dx() const { return _context; }

    // The index buffer (the caller holds the context's data semaphore for the first two): create it
    // (true when it exists), release it (dirty flags and registration stay), refill it from the
    // indices. 8-bit indices are widened to 16 bits in the buffer.
    bool restoreIndexBuffer_Dx();
    void releaseIndexBuffer_Dx();
    void updateIndexBuffer_Dx();
    // Moves the array to a context (null: leaves its context, releasing the buffer).
    void setContext_Dx(kaDxVisualContext* context);
    // Bytes of one index in the buffer (4 for 32-bit indices, else 2).
    unsigned int getBufferIndexSize_Dx() const;
    // Lock flags of a refill: discard for a dynamic buffer, with no-overwrite when only no-overwrite
    // edits made it dirty.
    static unsigned long getLockFlags_Dx(unsigned long bufferUsage, unsigned char dirtyFlags);

protected:
    void markDirty(unsigned char bits)
    {
        _dxIndexBufferDirtyFlags = static_cast<unsigned char>(_dxIndexBufferDirtyFlags | bits);
    }
    void commitDirtyBits(unsigned int commitFlags);

    unsigned char _dxIndexBufferDirtyFlags;
    kaDxVisualContext* _context;

private:
    void takeContextOfCopy(const kaObject* source);
};

} // namespace Gfx
} // namespace Vesk

#endif
