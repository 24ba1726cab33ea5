/*
 * Keeps one process-wide texture utility shared through a static count. The first AddRef creates
 * it with the current allocator, later calls only count up, and the last Release lets it go. The
 * device calls forward to it and return E_UNEXPECTED while no utility exists.
 */
#include "gpu/gpuclassutil.h"

namespace PPFX {

CTextureUtil* CSingleTextureUtil::s_pTextureUtil = nullptr;
int CSingleTextureUtil::s_nRefCount = 0;

CTextureUtil* CSingleTextureUtil::AddRef()
{
    if (s_nRefCount < 1) {
        void* pMemory =
            gpCurrentMemoryAllocator->Alloc(sizeof(CTextureUtil), "pfx/src/gpu/gpuclassutil", __LINE__, "CTextureUtil");
        s_pTextureUtil = pMemory ? ::new (pMemory) CTextureUtil(nullptr) : nullptr;
        // The count is reset before the null check, so a failed creation leaves it at 0 and the
        // next AddRef tries again.
        s_nRefCount = 0;
        if (!s_pTextureUtil) return nullptr;
    }
    ++s_nRefCount;
    return s_pTextureUtil;
}

int CSingleTextureUtil::Release()
{
    if (s_nRefCount < 2) {
        if (s_pTextureUtil) s_pTextureUtil->Release();
        s_pTextureUtil = nullptr;
        s_nRefCount = 0;
    } else {
        --s_nRefCount;
    }
    return s_nRefCount;
}

HRESULT CSingleTextureUtil::InitializeDevice(IGPUDevice* pGPUDevice)
{
    if (!s_pTextureUtil) return E_UNEXPECTED;
    return s_pTextureUtil->InitializeDevice(pGPUDevice);
}

HRESULT CSingleTextureUtil::UninitializeDevice(IGPUDevice* pReserve)
{
    if (!s_pTextureUtil) return E_UNEXPECTED;
    return s_pTextureUtil->UninitializeDeviceReserve(pReserve);
}

IGPUDevice* CSingleTextureUtil::GetGPUDevice()
{
    return s_pTextureUtil ? s_pTextureUtil->GetGPUDevice() : nullptr;
}

} // namespace PPFX
