/*
 * Keeps a Direct3D index buffer in step with the indices the base kaIndexArray holds in system
 * memory. Setters, discard edit windows and commits OR bits into _dxIndexBufferDirtyFlags.
 * updateIndexBuffer_Dx later copies the whole index array into the locked buffer and clears those
 * bits. The buffer's life runs through the kaDxBuffers helpers: initIndexBuffer binds, registers
 * and creates it under the context's data semaphore, and setContext_Dx releases it and moves the
 * array. Reset, cache, copies, file reads and conversions all go through those two, while open
 * edit windows are counted so getters and setters can report use before a commit.
 */
#include "win32DX/index.h"

#include <basken/kaMetaObject.h>

#include "win32DX/kaDxBuffers.h"
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaMetaField.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Reports while any window from getEditableIndices16/32 is still uncommitted, but does not stop
// the call. _editCount rises on each granted window and falls in commitDirtyBits.
#define KA_DX_INDEX_EDIT_CHECK() \
    do { \
        if (_editCount != 0) { \
            kaReportError("commitComponentEdits() must be called before calling any other get/set functions."); \
        } \
    } while (0)

} // namespace

// With no context and CLEAN flags, the array has no buffer until initIndexBuffer binds it.
kaDxIndexArray::kaDxIndexArray() : _dxIndexBufferDirtyFlags(CLEAN), _context(nullptr) {}

KA_GFX_REFLECT_CLASS(kaDxIndexArray, KA_CONCRETE)
{
    // The dirty flags describe only the live buffer, so they are kept out of files.
    KA_FIELD(dxIndexBufferDirtyFlags)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
    KA_WRITE_PROXY(kaIndexArray);
}

unsigned int kaDxIndexArray::configure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                                       kaVisualContext* context)
{
    // Returns the base's byte count; a buffer is made only when the array is not yet bound and
    // buffers are in use (see initIndexBuffer).
    const unsigned int bytes = kaIndexArray::configure(count, usageFlags, dataSize, context);
    initIndexBuffer(context);
    return bytes;
}

void kaDxIndexArray::setIndex16(unsigned int i, unsigned short value)
{
    KA_DX_INDEX_EDIT_CHECK();
    kaIndexArray::setIndex16(i, value);
    // A single setter marks DIRTY, which makes a dynamic buffer lock with discard alone (see
    // getLockFlags_Dx).
    markDirty(DIRTY);
}

void kaDxIndexArray::setIndex32(unsigned int i, unsigned int value)
{
    KA_DX_INDEX_EDIT_CHECK();
    kaIndexArray::setIndex32(i, value);
    markDirty(DIRTY);
}

// Getters only check the edit count; reading leaves the dirty flags untouched.
unsigned short kaDxIndexArray::getIndex16(unsigned int i)
{
    KA_DX_INDEX_EDIT_CHECK();
    return kaIndexArray::getIndex16(i);
}

unsigned int kaDxIndexArray::getIndex32(unsigned int i)
{
    KA_DX_INDEX_EDIT_CHECK();
    return kaIndexArray::getIndex32(i);
}

// A window that is refused is not counted as open.
unsigned short* kaDxIndexArray::getEditableIndices16(unsigned int editFlags, unsigned int start, unsigned int count)
{
    unsigned short* indices = kaIndexArray::getEditableIndices16(editFlags, start, count);
    if (!indices) return nullptr;
    // Without the discard flag nothing is marked here; the matching commit marks the buffer
    // instead.
    if (editFlags & KA_GFX_EDIT_DISCARD_CONTENTS) markDirty(DIRTY_NO_OVERWRITE);
    ++_editCount;
    return indices;
}

unsigned int* kaDxIndexArray::getEditableIndices32(unsigned int editFlags, unsigned int start, unsigned int count)
{
    unsigned int* indices = kaIndexArray::getEditableIndices32(editFlags, start, count);
    if (!indices) return nullptr;
    if (editFlags & KA_GFX_EDIT_DISCARD_CONTENTS) markDirty(DIRTY_NO_OVERWRITE);
    ++_editCount;
    return indices;
}

void kaDxIndexArray::commitDirtyBits(unsigned int commitFlags)
{
    // Example: a commit with KA_GFX_COMMIT_NO_OVERWRITE ORs in DIRTY_NO_OVERWRITE (2), and a plain
    // commit ORs in DIRTY (1). KA_GFX_COMMIT_UNCHANGED marks nothing but still closes the window.
    if (!(commitFlags & KA_GFX_COMMIT_UNCHANGED)) {
        markDirty((commitFlags & KA_GFX_COMMIT_NO_OVERWRITE) ? DIRTY_NO_OVERWRITE : DIRTY);
    }
    // A commit without an open window does not count below zero.
    if (_editCount > 0) --_editCount;
}

void kaDxIndexArray::commitIndexEdits(unsigned int* indices, unsigned int commitFlags, unsigned int start,
                                      unsigned int count)
{
    kaIndexArray::commitIndexEdits(indices, commitFlags, start, count);
    commitDirtyBits(commitFlags);
}

void kaDxIndexArray::commitIndexEdits(unsigned short* indices, unsigned int commitFlags, unsigned int start,
                                      unsigned int count)
{
    kaIndexArray::commitIndexEdits(indices, commitFlags, start, count);
    commitDirtyBits(commitFlags);
}

// ---------------------------------------------------------------------------
// The index buffer's side (served by the Direct3D visual context)

void kaDxIndexArray::initIndexBuffer(kaVisualContext* context)
{
    // An already bound array is left alone, so callers that move it (setContext_Dx,
    // takeContextOfCopy) clear _context first.
    if (_context) return;
    // A buffer is made only when forced globally or asked for through the Direct3D usage flag;
    // otherwise the array stays unbound with no buffer.
    if (!gForceVertexBuffers && !(_usageFlags & kaDxVisualContext::KA_GFX_USAGE_DX_FORCE_VID_MEM_BUFFER)) return;
    // When the restore fails, the notice is given and the array is unregistered and unbound again,
    // leaving _context null.
    kaDxBindBuffer(
        _context, context, this, [this] { return restoreIndexBuffer_Dx(); },
        [this] { kaDxReportNoIndexBuffer(_numIndices); });
}

unsigned int kaDxIndexArray::getBufferIndexSize_Dx() const
{
    // The device has no 8-bit index format: such indices are widened to 16 bits in the buffer.
    return _dataSize == KA_GFX_INDEX_SIZE_32_BIT ? 4u : 2u;
}

unsigned long kaDxIndexArray::getLockFlags_Dx(unsigned long bufferUsage, unsigned char dirtyFlags)
{
    // Example: a dynamic buffer dirty only through DIRTY_NO_OVERWRITE (2) locks with
    // DISCARD|NOOVERWRITE, and with DIRTY set (1 or 3) it locks with DISCARD alone. A static
    // buffer locks with no flags.
    if (!(bufferUsage & D3DUSAGE_DYNAMIC)) return 0;
    unsigned long flags = D3DLOCK_DISCARD;
    if (!(dirtyFlags & DIRTY)) flags |= D3DLOCK_NOOVERWRITE;
    return flags;
}

bool kaDxIndexArray::restoreIndexBuffer_Dx()
{
    // The bind and remake helpers hold the data semaphore around this call; the report below fires
    // when it is not held.
    if (!kaDxContextCanRestore(_context)) return false;
    KA_CHECK(_dxIndexBuffer == NULL);
    kaDxReportUnsynchronized(_context);
    if (_dxIndexBuffer) return true;
    // 8-bit arrays also get D3DFMT_INDEX16, matching the widening in updateIndexBuffer_Dx.
    const D3DFORMAT format = _dataSize == KA_GFX_INDEX_SIZE_32_BIT ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    DWORD usage = D3DUSAGE_WRITEONLY;
    // Either update flag makes the buffer dynamic, which getLockFlags_Dx later reads back from
    // _dxIndexBufferUsageFlags.
    if (_usageFlags & KA_GFX_USAGE_UPDATE_AFTER_DRAW) usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (_usageFlags & KA_GFX_USAGE_POINT_SPRITES) {
        kaReportError("Index arrays can not be configured with the usage KA_GFX_USAGE_POINT_SPRITES.");
    }
    if (_usageFlags & KA_GFX_USAGE_FREQUENT_UPDATES) usage |= D3DUSAGE_DYNAMIC;
    // Software processing is asked for explicitly, taken from a software-processing device, or
    // needed for a vertex shader the device cannot run in hardware.
    if ((_usageFlags & kaDxVisualContext::KA_GFX_USAGE_DX_SOFTWARE_VERTEX_PROCESSING) ||
        (_context->getDxDeviceFlags() & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ||
        ((_usageFlags & kaDxVisualContext::KA_GFX_USAGE_DX_VERTEX_SHADER) &&
         _context->getCapability(KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT) <= 0)) {
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    }
    // A false result makes the bind helper report the failure and unbind the array.
    if (_numIndices == 0) {
        kaReportNotice("Can not create 0 length index buffers.");
        return false;
    }
    // Example: 300 indices take 600 bytes at 8 or 16 bits, and 1200 bytes at 32 bits.
    const UINT size = _numIndices * getBufferIndexSize_Dx();
    IDirect3DDevice9* device = getDevice(_context);
    IDirect3DIndexBuffer9* ib = nullptr;
    // pool is local, so a fall-back to system memory in kaDxCreateBuffer affects only this buffer.
    D3DPOOL pool = D3DPOOL_DEFAULT;
    const HRESULT res = kaDxCreateIndexBuffer(device, size, usage, format, pool, ib, _context);
    if (kaCheckDXCall(__FILE__, __LINE__, "res", res) != D3D_OK) return false;
    KA_CHECK(ib != NULL);
    if (!ib) return false;
    _dxIndexBuffer = ib;
    _dxIndexBufferUsageFlags = usage;
    // The new buffer holds no indices yet, so it is marked for a full refill.
    markDirty(DIRTY);
    return true;
}

void kaDxIndexArray::releaseIndexBuffer_Dx()
{
    if (!_dxIndexBuffer) {
        kaReportInternalError(__FILE__, __LINE__, "_dxIndexBuffer != NULL");
        return;
    }
    // Only the usage flags are cleared after the release. The dirty flags and registration stay,
    // and restoreIndexBuffer_Dx marks a remade buffer DIRTY anyway.
    if (!kaDxReleaseBuffer(_context, _dxIndexBuffer, __FILE__, __LINE__, "getContext_Dx() != NULL")) return;
    _dxIndexBufferUsageFlags = 0;
}

void kaDxIndexArray::updateIndexBuffer_Dx()
{
    if (_dxIndexBufferDirtyFlags == 0) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR,
                           "updateIndexBuffer_Dx should only be called for dirty index arrays.");
    }
    const UINT numBytes = _numIndices * getBufferIndexSize_Dx();
    if (_context) {
        const D3DCAPS9* caps = getDeviceCaps(_context);
        // This check only reports; the refill still goes ahead.
        if (caps && caps->MaxVertexIndex <= _numIndices) {
            kaReportError("Number of indices (%d) exceeds device caps (%d)", static_cast<int>(_numIndices),
                          static_cast<int>(caps->MaxVertexIndex));
        }
    }
    // An array without a buffer has nothing to fill, so it is simply marked clean.
    if (!_dxIndexBuffer) {
        _dxIndexBufferDirtyFlags = CLEAN;
        return;
    }
    // The flags come from the usage the buffer was made with, not from the current _usageFlags.
    const DWORD lockFlags = getLockFlags_Dx(_dxIndexBufferUsageFlags, _dxIndexBufferDirtyFlags);
    void* destData = nullptr;
    if (kaCheckDXCall(__FILE__, __LINE__, "getDxIndexBuffer(this)->Lock( 0, numBytes, (void**)&destData, lockFlags)",
                      getDxIndexBuffer()->Lock(0, numBytes, &destData, lockFlags)) != D3D_OK) {
        // A failed lock returns with the dirty flags still set.
        return;
    }
    if (destData && _indexData) {
        // 8-bit indices are copied one at a time into 16-bit slots, since numBytes already counts
        // 2 bytes for each.
        if (_dataSize == KA_GFX_INDEX_SIZE_8_BIT) {
            unsigned short* wide = static_cast<unsigned short*>(destData);
            for (unsigned int i = 0; i < _numIndices; ++i) wide[i] = _indexData[i];
        } else {
            std::memcpy(destData, _indexData, numBytes);
        }
    }
    kaCheckDXCall(__FILE__, __LINE__, "getDxIndexBuffer(this)->Unlock()", getDxIndexBuffer()->Unlock());
    _dxIndexBufferDirtyFlags = CLEAN;
}

void kaDxIndexArray::setContext_Dx(kaDxVisualContext* context)
{
    // Nothing happens when the context is the same. Otherwise the buffer is released under the old
    // context's semaphore, the array is unregistered, and _context is cleared before
    // initIndexBuffer(c), which would return early if _context were still set.
    kaDxRebindBuffer(
        _context, context, this, _dxIndexBuffer != nullptr, [this] { releaseIndexBuffer_Dx(); },
        [this](kaDxVisualContext* c) { initIndexBuffer(c); });
}

void kaDxIndexArray::reset()
{
    setContext_Dx(nullptr);
}

void kaDxIndexArray::cache()
{
    reset();
    // reset leaves _context null, so initIndexBuffer binds afresh on the current context.
    initIndexBuffer(nullptr);
}

void kaDxIndexArray::postFileRead()
{
    kaDxCommonIndexArray::postFileRead();
    // A buffer is made on the current context only for arrays flagged to get one on load that
    // still have none.
    if (_initIndexBufferOnLoad && !_dxIndexBuffer) initIndexBuffer(nullptr);
}

// Written to a file: the array leaves its context (and releases the index buffer).
void kaDxIndexArray::makeAbstract(kaMetaObject*)
{
    reset();
}

void kaDxIndexArray::makeConcrete(kaMetaObject*)
{
    // A current context that is not Direct3D casts to null, and setContext_Dx(nullptr) then only
    // leaves any context.
    if (_initIndexBufferOnLoad && kaVisualContext::getInstance()) {
        setContext_Dx(kaDxVisualContext::dynamicCast(kaVisualContext::getInstance()));
    }
}

void kaDxIndexArray::userRelease()
{
    // The buffer is released and unregistered before the base releases the rest.
    reset();
    kaDxCommonIndexArray::userRelease();
}

void kaDxIndexArray::userCopyDeep(const kaObject* source)
{
    kaDxCommonIndexArray::userCopyDeep(source);
    takeContextOfCopy(source);
}

void kaDxIndexArray::userCopyShallow(const kaObject* source)
{
    kaDxCommonIndexArray::userCopyShallow(source);
    takeContextOfCopy(source);
}

// A copy shares no buffer with its source: it gets one of its own on the source's context.
void kaDxIndexArray::takeContextOfCopy(const kaObject* source)
{
    // When the source is no kaDxIndexArray, the array's own former context becomes the target.
    const kaDxIndexArray* array = kaDxIndexArray::dynamicCast(const_cast<kaObject*>(source));
    kaDxVisualContext* context = array ? array->_context : _context;
    // These fields are cleared without a release or unregister; if _context were left set,
    // initIndexBuffer would return at once.
    _context = nullptr;
    _dxIndexBuffer = nullptr;
    _dxIndexBufferUsageFlags = 0;
    if (context) initIndexBuffer(context);
}

} // namespace Gfx
} // namespace Vesk
