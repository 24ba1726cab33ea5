// Occlusion queries with an explicit state machine: a query is never begun twice, never read before it
// was ended, and its result is fetched from the device once and then kept.
//
//   NOTAVAILABLE -create-> READY -Begin-> BEGIN -End-> END <-poll (S_FALSE)-> ENDFLUSHED
//   END/ENDFLUSHED -poll (S_OK)-> AVAILABLEDEVICERESULT -UpdateResult-> AVAILABLERESULT
//   READY, END ... AVAILABLERESULT -Begin-> BEGIN;   any -ReleaseQuery-> NOTAVAILABLE (for good)
//
// Waiting for a result (GetResult) is bounded: a device that does not answer within the result timeout
// makes GetResult give up with E_ABORT, and the query stays ended.
#pragma once

#include "gpu/GPUInterface.h"
#include "gpu/GPUTypes.h"

namespace PPFX {

class IGPUDevice;

enum EGPU_QUERYTYPE : int32_t {
    GPUQUERYTYPE_UNKNOWN = -1,
    GPUQUERYTYPE_OCCLUSION = D3DQUERYTYPE_OCCLUSION,
};

enum EGPU_QUERYSTATE : int32_t {
    EGPUQS_NOTAVAILABLE = -1,
    EGPUQS_READY = 0,
    EGPUQS_BEGIN = 1,
    EGPUQS_END = 2,
    EGPUQS_ENDFLUSHED = 3,
    EGPUQS_AVAILABLEDEVICERESULT = 4,
    EGPUQS_AVAILABLERESULT = 5,
};

// The device query of a wrapper that has none.
#define GPUDEVICEQUERY_NOTAVAILABLE (reinterpret_cast<IDirect3DQuery9*>(~static_cast<uintptr_t>(0)))

class SOLLUNE_API IGPUBaseQuery : public IGPUInterface {
public:
    explicit IGPUBaseQuery(IGPUDevice* pGPUDevice);
    ~IGPUBaseQuery() override;

    virtual HRESULT ReleaseQuery();
    virtual void ResetResult() = 0;
    virtual HRESULT UpdateResult(bool bFlush) = 0;
    virtual HRESULT IsReadyForBegin();
    virtual HRESULT IsReadyForEnd();
    virtual HRESULT Begin();
    virtual HRESULT End();
    // One poll without waiting: S_OK when the result is available, S_FALSE when not yet, else a failure.
    virtual HRESULT IsReady(bool bFlush);

    HRESULT CreateQuery(EGPU_QUERYTYPE gpuQueryType);
    HRESULT CreateDeviceQuery();

    EGPU_QUERYSTATE GetQueryState() const { return m_eQueryState; }
    void SetQueryState(EGPU_QUERYSTATE eState) { m_eQueryState = eState; }
    EGPU_QUERYTYPE GetQueryType() const { return m_gpuQueryType; }
    IDirect3DQuery9* GetGpuDeviceQuery() const { return m_gpuDeviceQuery; }
    IDirect3DQuery9* GetD3DQuery() const { return m_gpuDeviceQuery; }
    static bool IsFlushEnabled() { return s_bQueryFlushEnabled; }

    // How long GetResult waits for the device, in milliseconds (2000 at start).
    static uint32_t GetResultTimeout();
    static void SetResultTimeout(uint32_t uiMilliseconds);
    // The clock the wait is measured with, in milliseconds (GetTickCount64 at start; null restores it).
    typedef unsigned long long (*PFX_CLOCKFUNC)();
    static PFX_CLOCKFUNC SetResultClock(PFX_CLOCKFUNC clock); // returns the previous one
    // The clock's reading now: other bounded waits for the device (a surface still being drawn) use it too.
    static unsigned long long ReadResultClock();

protected:
    IGPUDevice* m_pGPUDevice; // not reference-counted; null after ReleaseQuery
    EGPU_QUERYTYPE m_gpuQueryType;
    IDirect3DQuery9* m_gpuDeviceQuery;
    EGPU_QUERYSTATE m_eQueryState;

    static bool s_bQueryFlushEnabled;
};

class SOLLUNE_API IGPUQueryOcclusion : public IGPUBaseQuery {
public:
    explicit IGPUQueryOcclusion(IGPUDevice* pGPUDevice);

    // A new occlusion query with one reference, or null.
    static IGPUQueryOcclusion* CreateQueryOcclusion(IGPUDevice* pGPUDevice);
    // Whether the Direct3D device can create occlusion queries.
    static bool IsSupported(IDirect3DDevice9* pD3DDevice);

    // Settles a pending query (ends it, waits for its result), then gives the device query up.
    HRESULT ReleaseQuery() override;
    void ResetResult() override;
    HRESULT UpdateResult(bool bFlush) override;
    // Waits (bounded) for the result and writes the count of passed samples to pResult when not null.
    virtual HRESULT GetResult(int32_t* pResult, bool bFlush);

private:
    int32_t m_iResultOcclusion;
};

} // namespace PPFX
