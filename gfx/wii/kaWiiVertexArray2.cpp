/*
 * Gives the Wii second-generation vertex array a kaWiiVertexStream and configures that stream for
 * drawing. configure creates the stream on first use, fills a new vertex data list with the
 * array's Wii data and any stored compiled stream data, and picks the primitive. It then binds
 * this array to stream 0 of the context before the stream is configured. userRelease and reset
 * pass the reset on to the stream before the base class runs its own.
 */
#include "wii/kaWiiVertexArray2.h"

#include "wii/kaWiiVertexStream.h"

#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "wii/kaWiiVertexArray2";

} // namespace

KA_GFX_REFLECT_CLASS(kaWiiVertexArray2, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaVertexArray2);
    KA_DEPENDS_ON(kaWiiVertexStream);
}

void kaWiiVertexArray2::userRelease()
{
    // A stream another holder shares (a copy of the array) stays as it is for that holder.
    if (!_vertexStream || _vertexStream->getRefCount() <= 1) reset();
    kaVertexArray2::userRelease();
}

void kaWiiVertexArray2::reset()
{
    if (kaVertexStream* stream = _vertexStream) {
        // The stream is reset first. If it still reports itself configured afterwards, that is
        // reported, and the base reset runs anyway.
        stream->reset();
        if (stream->isConfigured()) kaReportError("Cannot reset a GC vertex stream");
    }
    kaVertexArray2::reset();
}

bool kaWiiVertexArray2::configure(KA_GFX_DRAW primitive, kaIndexArray* indices, kaPrimLengthArray* lengths,
                                  kaVisualContext* context)
{
    if (!context) return false;
    if (!_vertexStream) {
        kaSmartPointer<kaWiiVertexStream> stream;
        stream.adopt(kaWiiVertexStream::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "vertex stream", kSource,
                                                                   __LINE__, 0));
        if (!stream) kaReportError("Cannot create a vertex stream object");
        // When creation failed, the null pointer is stored and the dynamic cast below turns it
        // into a false return.
        _vertexStream = stream.getRaw();
    }
    kaWiiVertexStream* stream = kaWiiVertexStream::dynamicCast(_vertexStream.getRaw());
    if (!stream) {
        kaReportError("Invalid vertex stream object in the configure function");
        return false;
    }
    // An already configured stream is reused as it is: no list is built and the context binding is
    // left alone.
    if (stream->isConfigured()) return true;
    kaSmartPointer<kaVertexDataList> list;
    list.adopt(kaVertexDataList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "vertex data list", kSource,
                                                            __LINE__, 0));
    if (!list) {
        kaReportError("Cannot create a vertex data list object");
        return false;
    }
    buildVertexDataList(list, KA_GFX_PLATFORM_WII);
    // Stored compiled data is vertex data of the Wii too.
    if (kaVertexData* stored = findVertexData(kaVertexData::KA_VERTEX_COMPONENT_STREAM_WII, 0)) list->append(stored);
    // A single strip length keeps the plain primitive. Two or more lengths turn the three strip
    // and fan kinds into their multiple-draw forms; other primitives are left unchanged.
    if (lengths && lengths->getCount() > 1) {
        if (primitive == KA_GFX_DRAW_LINE_STRIP) {
            primitive = static_cast<KA_GFX_DRAW>(KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_LINE_STRIPS);
        } else if (primitive == KA_GFX_DRAW_TRIANGLE_STRIP) {
            primitive = static_cast<KA_GFX_DRAW>(KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS);
        } else if (primitive == KA_GFX_DRAW_TRIANGLE_FAN) {
            primitive = static_cast<KA_GFX_DRAW>(KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS);
        }
    }
    stream->setPrimitive(primitive);
    // A configuration the stream refuses leaves the context's arrays as the caller had bound them (the
    // context would otherwise keep this array, and the pool it came from, until its next binding).
    kaSmartPointer<kaVertexArray2> savedArray(context->getVertexArray(0u));
    kaSmartPointer<kaVertexArray> savedClassic(context->getVertexArray());
    context->setVertexArray(this, 0u);
    if (stream->configure(list, indices, lengths, context)) return true;
    context->setVertexArray(savedArray.getRaw(), 0u);
    // The classic array is rebound only when one was bound before.
    if (savedClassic) context->setVertexArray(savedClassic.getRaw());
    return false;
}

} // namespace Gfx
} // namespace Vesk
