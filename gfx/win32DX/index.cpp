#include "win32DX/index.h"

#include <basken/kaMetaObject.h>

#include "win32DX9/kaDx9IndexArray.h"

#include <basken/kaMetaField.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

#define KA_DX_INDEX_EDIT_CHECK() \
    do { \
        if (_editCount != 0) { \
            kaReportError("commitComponentEdits() must be called before calling any other get/set functions."); \
        } \
    } while (0)

} // namespace

kaDxIndexArray::kaDxIndexArray() : _dxIndexBufferDirtyFlags(CLEAN), _context(nullptr) {}

KA_GFX_REFLECT_CLASS(kaDxIndexArray, KA_CONCRETE)
{
    KA_FIELD(dxIndexBufferDirtyFlags)->setPersistent(false);
    KA_GFX_PROXY(kaDxIndexArray, kaDx9IndexArray);
    KA_WRITE_PROXY(kaIndexArray);
}

unsigned int kaDxIndexArray::configure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                                       kaVisualContext* context)
{
    const unsigned int bytes = kaIndexArray::configure(count, usageFlags, dataSize, context);
    initIndexBuffer(context);
    return bytes;
}

void kaDxIndexArray::setIndex16(unsigned int i, unsigned short value)
{
    KA_DX_INDEX_EDIT_CHECK();
    kaIndexArray::setIndex16(i, value);
    markDirty(DIRTY);
}

void kaDxIndexArray::setIndex32(unsigned int i, unsigned int value)
{
    KA_DX_INDEX_EDIT_CHECK();
    kaIndexArray::setIndex32(i, value);
    markDirty(DIRTY);
}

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
    (void)context;
    // Without a visual context that owns index buffers the array is drawn from its system-memory indices.
}

void kaDxIndexArray::reset()
{
    // An array without a context owns no index buffer and is registered with no context.
    if (!_context) return;
}

void kaDxIndexArray::cache()
{
    reset();
    initIndexBuffer(nullptr);
}

void kaDxIndexArray::postFileRead()
{
    kaDxCommonIndexArray::postFileRead();
    if (_initIndexBufferOnLoad && !_dxIndexBuffer) initIndexBuffer(nullptr);
}

void kaDxIndexArray::makeAbstract(kaMetaObject* targetType)
{
    (void)targetType;
    reset();
}

void kaDxIndexArray::makeConcrete(kaMetaObject* sourceType)
{
    (void)sourceType;
    if (_initIndexBufferOnLoad) initIndexBuffer(nullptr);
}

} // namespace Gfx
} // namespace Vesk
