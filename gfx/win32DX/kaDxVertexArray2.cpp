/*
 * Implements configure, reset and release for the Direct3D second-generation vertex array, and
 * registers the array and its two list classes for reflection.
 */
#include "win32DX/kaDxVertexArray2.h"

#include "win32DX/kaDxVertexStream.h"

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxVertexArray2, KA_CONCRETE)
{
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaDxVertexArray2List, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaDxVertexArray2);
}

// No dependency on its element class: the Direct3D stream that holds one registers it while the
// arrays may be registering.
KA_GFX_REFLECT_CLASS(kaNonRefCountedDxVertexArray2List, KA_CONCRETE) {}

kaDxVertexStream* kaDxVertexArray2::getDxVertexStream() const
{
    return kaDxVertexStream::dynamicCast(getVertexStream());
}

bool kaDxVertexArray2::configure(KA_GFX_DRAW primitive, kaIndexArray* indices, kaPrimLengthArray* lengths,
                                 kaVisualContext* context)
{
    // An array that is already configured is left as it is, so a second call neither rebuilds the
    // data nor binds another context.
    if (isConfigured()) return true;
    kaSmartPointer<kaVertexDataList> list;
    list.adopt(
        kaVertexDataList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    if (!list) return false;
    const int attached = _objList ? _objList->getCount() : 0;
    // With no attached objects there is nothing to gather. Otherwise one slot is reserved per
    // attached object; for example, three attached components reserve three entries.
    if (attached == 0 || !list->kaDataList::setCapacity(attached, list->getElementSize())) return false;
    buildVertexDataList(list, KA_GFX_PLATFORM_DEFAULT);
    if (list->getCount() == 0) {
        kaReportWarning("Vertex Component doesn't contain any usable data for this platform.");
        return false;
    }
    // The array keeps its stream across reset, so a Direct3D stream is created only the first
    // time.
    if (!_vertexStream) {
        kaSmartPointer<kaVertexStream> stream;
        stream.adopt(
            kaDxVertexStream::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        if (!stream) return false;
        setVertexStream(stream);
    }
    _vertexStream->setPrimitive(primitive);
    // Without a context the stream only records the primitive and stays unconfigured, and the call
    // still succeeds.
    if (!context) return true;
    return _vertexStream->configure(list, indices, lengths, context);
}

void kaDxVertexArray2::reset()
{
    if (_vertexStream) _vertexStream->reset();
}

void kaDxVertexArray2::userRelease()
{
    reset();
    kaDxCommonVertexArray2::userRelease();
}

} // namespace Gfx
} // namespace Vesk
