// CSingleTextureUtil: the reference-counted holder of the one CTextureUtil of the process. The first AddRef
// makes the instance, the Release that finds fewer than two references destroys it.
#pragma once

#include "gpu/gputextureutil.h"

namespace PPFX {

class SOLLUNE_API CSingleTextureUtil {
public:
    // The instance (made when there is none; null when that fails), with one more reference.
    static CTextureUtil* AddRef();
    // The new count; the instance goes when the count was below 2.
    static int Release();
    static void Create() { AddRef(); }
    static int GetRefCount() { return s_nRefCount; }
    static CTextureUtil* GetInstance() { return s_pTextureUtil; }
    // E_UNEXPECTED without an instance (nothing is touched).
    static HRESULT InitializeDevice(IGPUDevice* pGPUDevice);
    static HRESULT UninitializeDevice(IGPUDevice* pReserve);
    static IGPUDevice* GetGPUDevice();

private:
    static CTextureUtil* s_pTextureUtil;
    static int s_nRefCount;
};

} // namespace PPFX
