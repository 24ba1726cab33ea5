/*
 * Shared helpers for the Direct3D buffer owners. They pick the Direct3D context a buffer goes on,
 * run the checks and semaphore report of a restore, and create vertex and index buffers through
 * kaDxCreateBuffer with its system-memory fall-back. They also give the notices shown when a bound
 * owner gets no buffer.
 */
#include "win32DX/kaDxBuffers.h"

namespace Vesk {
namespace Gfx {

kaDxVisualContext* kaDxBufferContext(kaVisualContext* context)
{
    // When no context is given, the current one is used; a current context that is not Direct3D
    // casts to null without a report.
    if (!context) return kaDxVisualContext::dynamicCast(kaVisualContext::getInstance());
    if (!context->isOfType(kaDxVisualContext::getClassMeta())) {
        kaReportInternalError(__FILE__, __LINE__, "context->isOfType(kaDxVisualContext::getClassMeta())");
        return nullptr;
    }
    return kaDxVisualContext::dynamicCast(context);
}

bool kaDxContextCanRestore(kaDxVisualContext* context)
{
    // Both failures are reported as internal errors, so the caller returns false without touching
    // the device.
    if (!context) {
        kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
        return false;
    }
    if (!context->deviceExists_Dx()) {
        kaReportInternalError(__FILE__, __LINE__, "_context->deviceExists_Dx()");
        return false;
    }
    return true;
}

void kaDxReportUnsynchronized(kaDxVisualContext* context)
{
    // A context without a data semaphore is never reported; context is dereferenced, so it must
    // not be null.
    kaSemaphore* semaphore = context->getDataSemaphore();
    if (semaphore && !semaphore->isTaken()) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Thread synchronization error.");
    }
}

HRESULT kaDxCreateVertexBuffer(IDirect3DDevice9* device, UINT size, DWORD usage, D3DPOOL& pool,
                               IDirect3DVertexBuffer9*& buffer, kaDxVisualContext* defragment)
{
    return kaDxCreateBuffer(
        [&](D3DPOOL in) {
            // The pointer is cleared before each attempt, so the system-memory retry after a
            // failed default-pool try starts from null.
            buffer = nullptr;
            return device->CreateVertexBuffer(size, usage, 0, in, &buffer, nullptr);
        },
        pool, "vertex", defragment);
}

HRESULT kaDxCreateIndexBuffer(IDirect3DDevice9* device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL& pool,
                              IDirect3DIndexBuffer9*& buffer, kaDxVisualContext* defragment)
{
    return kaDxCreateBuffer(
        [&](D3DPOOL in) {
            // The same clearing applies to index buffers: a failed first try leaves no old pointer
            // for the retry.
            buffer = nullptr;
            return device->CreateIndexBuffer(size, usage, format, in, &buffer, nullptr);
        },
        pool, "index", defragment);
}

void kaDxReportNoVertexBuffer(unsigned int vertices)
{
    kaReportNotice("Failed to create vertex buffer with %d vertices.\nThis vertex array will no longer use a vertex "
                   "buffer.",
                   static_cast<int>(vertices));
}

void kaDxReportNoIndexBuffer(unsigned int indices)
{
    kaReportNotice("Failed to create index buffer with %d indices.\nThis index array will no longer use an index "
                   "buffer.",
                   static_cast<int>(indices));
}

} // namespace Gfx
} // namespace Vesk
