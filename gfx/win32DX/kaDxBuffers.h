#ifndef GFX_WIN32DX_KADXBUFFERS_H
#define GFX_WIN32DX_KADXBUFFERS_H

// The steps the Direct3D classic vertex arrays, vertex streams and index arrays share around their
// Direct3D buffers on a visual context: the life of the buffer (bound to a context and registered with
// it, made with the context's data semaphore held, released and unregistered when the owner leaves the
// context, made again on demand), the checks of a restore, and the creation with its fallback to
// system memory. Each owner keeps its buffer, its context (`bound`) and its own reports; it hands its
// own steps to these as callables:
//
//   kaDxBindBuffer(_context, context, [this](kaDxVisualContext* c) { c->registerIndexArray(this); },
//                  [this] { return restoreIndexBuffer_Dx(); },
//                  [this](kaDxVisualContext* c) { c->unregisterIndexArray(this); },
//                  [this] { kaReportNotice("Failed to create index buffer ..."); });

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

// Binds the owner to a context (the current one when none is given; nothing when that is no Direct3D
// context): bound is set, the owner registered with it and its buffer made by restore() with the data
// semaphore held. When that fails, failed() reports it and the owner is unregistered and unbound again.
template <class Register, class Restore, class Unregister, class Failed>
void kaDxBindBuffer(kaDxVisualContext*& bound, kaVisualContext* context, const Register& registerWith,
                    const Restore& restore, const Unregister& unregisterFrom, const Failed& failed)
{
    kaDxVisualContext* dxContext = kaDxBufferContext(context);
    if (!dxContext) return;
    bound = dxContext;
    registerWith(bound);
    if (kaDxUnderDataSemaphore(bound, restore)) return;
    failed();
    unregisterFrom(bound);
    bound = nullptr;
}

// Moves the owner from the context it is bound to (when another): its buffer released by release()
// with that context's data semaphore held when it holds one, the owner unregistered and unbound; then
// bind(context) when a context is given.
template <class Context, class Release, class Unregister, class Bind>
void kaDxRebindBuffer(kaDxVisualContext*& bound, Context* context, bool holdsBuffer, const Release& release,
                      const Unregister& unregisterFrom, const Bind& bind)
{
    if (static_cast<kaVisualContext*>(context) == static_cast<kaVisualContext*>(bound)) return;
    if (bound) {
        if (holdsBuffer) kaDxUnderDataSemaphore(bound, release);
        unregisterFrom(bound);
        bound = nullptr;
    }
    if (context) bind(context);
}

// Makes the owner's buffer again (release(), then restore(), with the data semaphore held); when that
// fails, failed() reports it and the owner is unregistered and unbound.
template <class Release, class Restore, class Unregister, class Failed>
void kaDxRemakeBuffer(kaDxVisualContext*& bound, const Release& release, const Restore& restore,
                      const Unregister& unregisterFrom, const Failed& failed)
{
    const bool remade = kaDxUnderDataSemaphore(bound, [&] {
        release();
        return restore();
    });
    if (remade) return;
    failed();
    unregisterFrom(bound);
    bound = nullptr;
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

} // namespace Gfx
} // namespace Vesk

#endif
