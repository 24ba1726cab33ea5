#ifndef GFX_WIN32DX_KADXBUFFERS_H
#define GFX_WIN32DX_KADXBUFFERS_H

// The steps the Direct3D classic vertex arrays, vertex streams and index arrays share around their
// Direct3D buffers on a visual context.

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
