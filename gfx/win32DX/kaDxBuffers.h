#ifndef GFX_WIN32DX_KADXBUFFERS_H
#define GFX_WIN32DX_KADXBUFFERS_H

// The steps the Direct3D classic vertex arrays, vertex streams and index arrays share around their
// Direct3D buffers on a visual context: the life of the buffer (bound to a context and registered with
// it, made with the context's data semaphore held, released and unregistered when the owner leaves the
// context, made again on demand), the checks of a restore, and the creation with its fallback to
// system memory. Each owner keeps its buffer, its context (`bound`) and its own reports; it hands its
// own steps to these as callables:
//
//   kaDxBindBuffer(_context, context, this, [this] { return restoreIndexBuffer_Dx(); },
//                  [this] { kaDxReportNoIndexBuffer(_numIndices); });

#include "win32DX/kaDxVisualContext.h"

#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

// Holds the context's data semaphore (when it has one) for its scope.
class kaDxDataSemaphoreHold {
public:
    explicit kaDxDataSemaphoreHold(kaDxVisualContext* context) : _semaphore(context->getDataSemaphore())
    {
        if (_semaphore) _semaphore->take(true);
    }
    ~kaDxDataSemaphoreHold()
    {
        if (_semaphore) _semaphore->give();
    }
    kaDxDataSemaphoreHold(const kaDxDataSemaphoreHold&) = delete;
    kaDxDataSemaphoreHold& operator=(const kaDxDataSemaphoreHold&) = delete;

private:
    kaSemaphore* _semaphore;
};

// Runs step with the context's data semaphore held; answers step's result.
template <class Step>
auto kaDxUnderDataSemaphore(kaDxVisualContext* context, const Step& step) -> decltype(step())
{
    kaDxDataSemaphoreHold hold(context);
    return step();
}

// The context a buffer is made on: the given one, or the current one when none is given. Null when
// that is no Direct3D context (a given one that is not is reported).
kaDxVisualContext* kaDxBufferContext(kaVisualContext* context);

// A restore without a context or device touches neither: false, with the failed check.
bool kaDxContextCanRestore(kaDxVisualContext* context);

// Reports when the caller does not hold the context's data semaphore.
void kaDxReportUnsynchronized(kaDxVisualContext* context);

// The notices of a buffer that could not be made when its owner was bound: the owner goes on without
// one (vertices of a vertex array or stream, indices of an index array).
void kaDxReportNoVertexBuffer(unsigned int vertices);
void kaDxReportNoIndexBuffer(unsigned int indices);

// An owner on the context's list of the owners whose buffers it makes again after a device reset.
inline void kaDxRegisterBufferOwner(kaDxVisualContext* context, kaDxVertexArray1_1* owner)
{
    context->registerVertexArray(owner);
}
inline void kaDxRegisterBufferOwner(kaDxVisualContext* context, kaDxVertexStream* owner)
{
    context->registerVertexStream(owner);
}
inline void kaDxRegisterBufferOwner(kaDxVisualContext* context, kaDxIndexArray* owner)
{
    context->registerIndexArray(owner);
}
inline void kaDxUnregisterBufferOwner(kaDxVisualContext* context, kaDxVertexArray1_1* owner)
{
    context->unregisterVertexArray(owner);
}
inline void kaDxUnregisterBufferOwner(kaDxVisualContext* context, kaDxVertexStream* owner)
{
    context->unregisterVertexStream(owner);
}
inline void kaDxUnregisterBufferOwner(kaDxVisualContext* context, kaDxIndexArray* owner)
{
    context->unregisterIndexArray(owner);
}

// Binds the owner to a context (the current one when none is given; nothing when that is no Direct3D
// context): bound is set, the owner registered with it and its buffer made by restore() with the data
// semaphore held. When that fails, failed() reports it and the owner is unregistered and unbound again.
template <class Owner, class Restore, class Failed>
void kaDxBindBuffer(kaDxVisualContext*& bound, kaVisualContext* context, Owner* owner, const Restore& restore,
                    const Failed& failed)
{
    kaDxVisualContext* dxContext = kaDxBufferContext(context);
    if (!dxContext) return;
    bound = dxContext;
    kaDxRegisterBufferOwner(bound, owner);
    if (kaDxUnderDataSemaphore(bound, restore)) return;
    failed();
    kaDxUnregisterBufferOwner(bound, owner);
    bound = nullptr;
}

// Moves the owner from the context it is bound to (when another): its buffer released by release()
// with that context's data semaphore held when it holds one, the owner unregistered and unbound; then
// bind(context) when a context is given.
template <class Owner, class Context, class Release, class Bind>
void kaDxRebindBuffer(kaDxVisualContext*& bound, Context* context, Owner* owner, bool holdsBuffer,
                      const Release& release, const Bind& bind)
{
    if (static_cast<kaVisualContext*>(context) == static_cast<kaVisualContext*>(bound)) return;
    if (bound) {
        if (holdsBuffer) kaDxUnderDataSemaphore(bound, release);
        kaDxUnregisterBufferOwner(bound, owner);
        bound = nullptr;
    }
    if (context) bind(context);
}

// Makes the owner's buffer again (release(), then restore(), with the data semaphore held); when that
// fails, failed() reports it and the owner is unregistered and unbound.
template <class Owner, class Release, class Restore, class Failed>
void kaDxRemakeBuffer(kaDxVisualContext*& bound, Owner* owner, const Release& release, const Restore& restore,
                      const Failed& failed)
{
    const bool remade = kaDxUnderDataSemaphore(bound, [&] {
        release();
        return restore();
    });
    if (remade) return;
    failed();
    kaDxUnregisterBufferOwner(bound, owner);
    bound = nullptr;
}

// Releases the owner's buffer and clears it, with the context's data semaphore held by the caller
// (reported when it is not); an owner bound to no context keeps it, reported at file and line as the
// condition unbound names. False when nothing was released.
template <class Buffer>
bool kaDxReleaseBuffer(kaDxVisualContext* bound, Buffer*& buffer, const char* file, int line,
                       const char* unbound = "_context != NULL")
{
    if (!bound) {
        kaReportInternalError(file, line, unbound);
        return false;
    }
    kaDxReportUnsynchronized(bound);
    buffer->Release();
    buffer = nullptr;
    return true;
}

// Creates a buffer through create(pool) in pool. When the default pool runs out of memory the buffer
// is made in system memory instead (pool becomes D3DPOOL_SYSTEMMEM, so later buffers go there too)
// with a notice naming the kind of buffer ("vertex", "index"), and the context (when given) is asked
// to defragment. Answers create's result.
template <class Create>
HRESULT kaDxCreateBuffer(const Create& create, D3DPOOL& pool, const char* kind, kaDxVisualContext* defragment)
{
    HRESULT result = create(pool);
    if ((result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY) && pool == D3DPOOL_DEFAULT) {
        pool = D3DPOOL_SYSTEMMEM;
        if (defragment) defragment->setNeedDefragment(true);
        result = create(pool);
        if (result == D3D_OK) {
            kaReportNotice("Unable to allocate %s buffer in D3DPOOL_DEFAULT.\nUsing D3DPOOL_SYSTEMMEM instead.", kind);
        }
    }
    return result;
}

// A vertex buffer and an index buffer of size bytes made by kaDxCreateBuffer (buffer: the new one, or
// null).
HRESULT kaDxCreateVertexBuffer(IDirect3DDevice9* device, UINT size, DWORD usage, D3DPOOL& pool,
                               IDirect3DVertexBuffer9*& buffer, kaDxVisualContext* defragment);
HRESULT kaDxCreateIndexBuffer(IDirect3DDevice9* device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL& pool,
                              IDirect3DIndexBuffer9*& buffer, kaDxVisualContext* defragment);

} // namespace Gfx
} // namespace Vesk

#endif
