/*
 * Drives Direct3D 9 occlusion queries through the base class's state machine: CreateQuery obtains
 * the device query, Begin and End issue it, IsReady polls for availability, and the occlusion
 * subclass fetches the sample count once and caches it. Every query shares one replaceable
 * millisecond clock, one timeout and one flush switch. Release settles a pending query before the
 * base drops the device query and the device pointer.
 */
#include "gpu/GPUQuery.h"

#include "gpu/GPUDevice.h"

#include <windows.h>

namespace PPFX {

// Gates D3DGETDATA_FLUSH in IsReady and UpdateResult: while false, no poll asks the device to
// flush.
bool IGPUBaseQuery::s_bQueryFlushEnabled = true;

namespace {

// Shared by every query; a value of 0 makes GetResult give up after its first unanswered poll.
uint32_t s_uiResultTimeoutMilliseconds = 2000;

unsigned long long TickClock()
{
    return GetTickCount64();
}
IGPUBaseQuery::PFX_CLOCKFUNC s_pResultClock = TickClock;

} // namespace

IGPUBaseQuery::PFX_CLOCKFUNC IGPUBaseQuery::SetResultClock(PFX_CLOCKFUNC clock)
{
    const PFX_CLOCKFUNC previous = s_pResultClock;
    // Null restores the tick clock, so s_pResultClock is never null; the previous clock is
    // returned so a caller can put it back.
    s_pResultClock = clock ? clock : TickClock;
    return previous;
}

unsigned long long IGPUBaseQuery::ReadResultClock()
{
    return s_pResultClock();
}

uint32_t IGPUBaseQuery::GetResultTimeout()
{
    return s_uiResultTimeoutMilliseconds;
}

void IGPUBaseQuery::SetResultTimeout(uint32_t uiMilliseconds)
{
    s_uiResultTimeoutMilliseconds = uiMilliseconds;
}

// ---- IGPUBaseQuery -------------------------------------------------------------------------------------

IGPUBaseQuery::IGPUBaseQuery(IGPUDevice* pGPUDevice)
    : m_pGPUDevice(pGPUDevice), m_gpuQueryType(GPUQUERYTYPE_UNKNOWN), m_gpuDeviceQuery(GPUDEVICEQUERY_NOTAVAILABLE),
      m_eQueryState(EGPUQS_NOTAVAILABLE)
{}

IGPUBaseQuery::~IGPUBaseQuery()
{
    // The base release: a pending query is reported and released without ending or waiting.
    IGPUBaseQuery::ReleaseQuery();
}

HRESULT IGPUBaseQuery::CreateQuery(EGPU_QUERYTYPE gpuQueryType)
{
    PFX_ASSERT(m_pGPUDevice);
    PFX_ASSERT(GetQueryState() == EGPUQS_NOTAVAILABLE);
    // Only occlusion is accepted; any other type returns E_NOTIMPL and leaves the wrapper in
    // NOTAVAILABLE.
    if (gpuQueryType != GPUQUERYTYPE_OCCLUSION) {
        PFX_ASSERT(gpuQueryType == GPUQUERYTYPE_OCCLUSION);
        return E_NOTIMPL;
    }
    m_gpuQueryType = gpuQueryType;
    const HRESULT hr = CreateDeviceQuery();
    // Runs whether or not the device query was created, so the subclass's cached result always
    // starts cleared.
    ResetResult();
    return hr;
}

HRESULT IGPUBaseQuery::CreateDeviceQuery()
{
    PFX_ASSERT(m_pGPUDevice);
    PFX_ASSERT(m_gpuQueryType == GPUQUERYTYPE_OCCLUSION);
    PFX_ASSERT(GetQueryState() == EGPUQS_NOTAVAILABLE);
    PFX_ASSERT(m_gpuDeviceQuery == GPUDEVICEQUERY_NOTAVAILABLE);
    if (!m_pGPUDevice) return E_UNEXPECTED;
    IDirect3DQuery9* pQuery = nullptr;
    // The cast is exact because GPUQUERYTYPE_OCCLUSION is defined as D3DQUERYTYPE_OCCLUSION.
    const HRESULT hr = m_pGPUDevice->GetD3DDevice()->CreateQuery(static_cast<D3DQUERYTYPE>(m_gpuQueryType), &pQuery);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUBaseQuery::CreateDeviceQuery(): IDirect3DDevice9::CreateQuery() failed.\n");
        return hr;
    }
    m_gpuDeviceQuery = pQuery;
    PFX_ASSERT(m_gpuDeviceQuery != GPUDEVICEQUERY_NOTAVAILABLE);
    m_eQueryState = EGPUQS_READY;
    return S_OK;
}

HRESULT IGPUBaseQuery::IsReadyForBegin()
{
    if (GetQueryType() != GPUQUERYTYPE_OCCLUSION && GetQueryType() != GPUQUERYTYPE_UNKNOWN) {
        PFX_ASSERT(GetQueryType() == GPUQUERYTYPE_OCCLUSION);
        return E_UNEXPECTED;
    }
    if (GetQueryType() == GPUQUERYTYPE_UNKNOWN || GetGpuDeviceQuery() == GPUDEVICEQUERY_NOTAVAILABLE) {
        PFX_ASSERT(GetQueryType() != GPUQUERYTYPE_UNKNOWN);
        PFX_ASSERT(GetGpuDeviceQuery() != GPUDEVICEQUERY_NOTAVAILABLE);
        return E_NOTIMPL;
    }
    const EGPU_QUERYSTATE eState = GetQueryState();
    // READY and every state from END on allow a new Begin, so an ended query can be reused without
    // reading its result; BEGIN and NOTAVAILABLE do not.
    if (eState == EGPUQS_READY || eState >= EGPUQS_END) return S_OK;
    return E_UNEXPECTED;
}

HRESULT IGPUBaseQuery::IsReadyForEnd()
{
    if (GetQueryType() != GPUQUERYTYPE_OCCLUSION) {
        PFX_ASSERT(GetQueryType() == GPUQUERYTYPE_OCCLUSION);
        return E_NOTIMPL;
    }
    return GetQueryState() == EGPUQS_BEGIN ? S_OK : E_UNEXPECTED;
}

HRESULT IGPUBaseQuery::Begin()
{
    HRESULT hr = IsReadyForBegin();
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    PFX_ASSERT(GetQueryType() != GPUQUERYTYPE_UNKNOWN);
    PFX_ASSERT(GetGpuDeviceQuery() != GPUDEVICEQUERY_NOTAVAILABLE);
    hr = GetD3DQuery()->Issue(D3DISSUE_BEGIN);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUBaseQuery::Begin(): GetD3DQuery()->Issue(D3DISSUE_BEGIN) failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // State and result change only after Issue succeeds, so a failed Issue leaves the query as it
    // was; the reset drops the count of an earlier round.
    ResetResult();
    m_eQueryState = EGPUQS_BEGIN;
    return S_OK;
}

HRESULT IGPUBaseQuery::End()
{
    HRESULT hr = IsReadyForEnd();
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    PFX_ASSERT(GetQueryType() != GPUQUERYTYPE_UNKNOWN);
    PFX_ASSERT(GetGpuDeviceQuery() != GPUDEVICEQUERY_NOTAVAILABLE);
    hr = GetD3DQuery()->Issue(D3DISSUE_END);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUBaseQuery::End(): GetD3DQuery()->Issue(D3DISSUE_END) failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    ResetResult();
    m_eQueryState = EGPUQS_END;
    return S_OK;
}

HRESULT IGPUBaseQuery::IsReady(bool bFlush)
{
    const EGPU_QUERYSTATE eState = GetQueryState();
    if (eState == EGPUQS_BEGIN) {
        PFX_ASSERT(GetQueryState() != EGPUQS_BEGIN);
        return E_UNEXPECTED;
    }
    if (eState >= EGPUQS_AVAILABLERESULT) return S_OK;
    if (GetGpuDeviceQuery() == GPUDEVICEQUERY_NOTAVAILABLE || !GetGpuDeviceQuery()) {
        PFX_ASSERT(GetGpuDeviceQuery() != GPUDEVICEQUERY_NOTAVAILABLE);
        return E_NOTIMPL;
    }
    // A flush is asked only from END: a query in ENDFLUSHED polls without one and drops back to
    // END on S_FALSE.
    const bool bFlushing = bFlush && eState == EGPUQS_END;
    const DWORD dwFlags = (bFlushing && s_bQueryFlushEnabled) ? D3DGETDATA_FLUSH : 0;
    // A null buffer of size 0 only asks whether the result is ready.
    const HRESULT hr = GetD3DQuery()->GetData(nullptr, 0, dwFlags);
    // S_OK moves to AVAILABLEDEVICERESULT; failures such as a lost device leave the state
    // unchanged and are returned.
    if (hr == S_OK) m_eQueryState = EGPUQS_AVAILABLEDEVICERESULT;
    else if (hr == S_FALSE) m_eQueryState = bFlushing ? EGPUQS_ENDFLUSHED : EGPUQS_END;
    return hr;
}

HRESULT IGPUBaseQuery::ReleaseQuery()
{
    PFX_ASSERT(GetQueryState() != EGPUQS_BEGIN);
    PFX_ASSERT(GetQueryState() != EGPUQS_ENDFLUSHED);
    // The sentinel means there is no device query; a null pointer is skipped too, so Release is
    // called only on a real query.
    if (m_gpuDeviceQuery != GPUDEVICEQUERY_NOTAVAILABLE) {
        if (m_gpuDeviceQuery) m_gpuDeviceQuery->Release();
        m_gpuDeviceQuery = GPUDEVICEQUERY_NOTAVAILABLE;
    }
    // The device pointer is cleared too, so a later CreateQuery fails its checks: release is
    // final.
    m_pGPUDevice = nullptr;
    m_gpuQueryType = GPUQUERYTYPE_UNKNOWN;
    m_eQueryState = EGPUQS_NOTAVAILABLE;
    PFX_ASSERT(!m_pGPUDevice);
    PFX_ASSERT(m_gpuQueryType == GPUQUERYTYPE_UNKNOWN);
    PFX_ASSERT(m_gpuDeviceQuery == GPUDEVICEQUERY_NOTAVAILABLE);
    return S_OK;
}

// ---- IGPUQueryOcclusion --------------------------------------------------------------------------------

IGPUQueryOcclusion::IGPUQueryOcclusion(IGPUDevice* pGPUDevice) : IGPUBaseQuery(pGPUDevice), m_iResultOcclusion(-1) {}

IGPUQueryOcclusion* IGPUQueryOcclusion::CreateQueryOcclusion(IGPUDevice* pGPUDevice)
{
    PFX_TRACE(2, "==== IGPUQueryOcclusion::CreateQueryOcclusion() ====\n");
    IGPUQueryOcclusion* pQuery = PFX_NEW("IGPUQueryOcclusion") IGPUQueryOcclusion(pGPUDevice);
    if (!pQuery) return nullptr;
    if (_FAILED(pQuery->CreateQuery(GPUQUERYTYPE_OCCLUSION))) {
        // Drops the creator's only reference so the failed wrapper is not kept.
        pQuery->Release();
        return nullptr;
    }
    return pQuery;
}

bool IGPUQueryOcclusion::IsSupported(IDirect3DDevice9* pD3DDevice)
{
    if (!pD3DDevice) return false;
    // A null output pointer makes Direct3D 9 only check support: S_OK when supported,
    // D3DERR_NOTAVAILABLE when not; any other code is asserted and still reported as unsupported.
    const HRESULT hr = pD3DDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr);
    if (hr == S_OK) return true;
    if (hr != D3DERR_NOTAVAILABLE) PFX_ASSERT(hr == D3DERR_NOTAVAILABLE);
    return false;
}

void IGPUQueryOcclusion::ResetResult()
{
    // -1 marks no count yet; real counts are never negative because of the clamp in UpdateResult.
    m_iResultOcclusion = -1;
}

HRESULT IGPUQueryOcclusion::UpdateResult(bool bFlush)
{
    PFX_ASSERT(m_iResultOcclusion < 0);
    PFX_ASSERT(GetQueryState() == EGPUQS_AVAILABLEDEVICERESULT);
    if (GetGpuDeviceQuery() == GPUDEVICEQUERY_NOTAVAILABLE || !GetGpuDeviceQuery()) {
        PFX_ASSERT(GetGpuDeviceQuery() != GPUDEVICEQUERY_NOTAVAILABLE);
        return E_NOTIMPL;
    }
    const DWORD dwFlags = (bFlush && s_bQueryFlushEnabled) ? D3DGETDATA_FLUSH : 0;
    DWORD dwCount = 0;
    // The device has already reported the result as available, so S_FALSE is not expected here; a
    // failure (normally a lost device) leaves the state at AVAILABLEDEVICERESULT.
    const HRESULT hr = GetD3DQuery()->GetData(&dwCount, sizeof(dwCount), dwFlags);
    if (hr == S_FALSE) PFX_ASSERT(hr != S_FALSE);
    if (_FAILED(hr)) {
        PFX_ASSERT(hr == D3DERR_DEVICELOST);
        return hr;
    }
    // Counts above the int32 range are clamped so the cached value stays non-negative, e.g.
    // 0x80000000 becomes 0x7FFFFFFF.
    m_iResultOcclusion = dwCount > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(dwCount);
    m_eQueryState = EGPUQS_AVAILABLERESULT;
    return S_OK;
}

HRESULT IGPUQueryOcclusion::GetResult(int32_t* pResult, bool bFlush)
{
    PFX_ASSERT(GetQueryType() == GPUQUERYTYPE_OCCLUSION);
    if (GetQueryState() < EGPUQS_END) {
        PFX_ASSERT(GetQueryState() >= EGPUQS_END);
        return E_UNEXPECTED;
    }
    if (GetQueryState() == EGPUQS_AVAILABLERESULT) {
        PFX_ASSERT(m_iResultOcclusion >= 0);
        if (pResult) *pResult = m_iResultOcclusion;
        return S_OK;
    }

    // Poll until the device answers, yielding the processor between polls, for at most the result timeout.
    const ULONGLONG start = s_pResultClock();
    int nPolls = 0;
    HRESULT hr;
    while ((hr = IsReady(bFlush)) == S_FALSE) {
        ++nPolls;
        // Unsigned difference of two readings; e.g. start 1000 ms and a reading of 3000 ms reach
        // the 2000 ms default and abort, the query still ended.
        if (s_pResultClock() - start >= s_uiResultTimeoutMilliseconds) {
            PFX_ERROR("IGPUQueryOcclusion::GetResult(): no result after %d polls (%u ms).\n", nPolls,
                      static_cast<unsigned>(s_uiResultTimeoutMilliseconds));
            return E_ABORT;
        }
        // The first 63 unanswered polls only yield the rest of the time slice; later ones sleep
        // about a millisecond to stop spinning.
        Sleep(nPolls < 64 ? 0 : 1);
    }
    if (nPolls > 0) PFX_TRACE(1, "IGPUQueryOcclusion::GetResult(): Polling ... count: %d\n", nPolls);
    if (_FAILED(hr)) return hr;
    PFX_ASSERT(hr == S_OK);
    PFX_ASSERT(GetQueryState() >= EGPUQS_AVAILABLEDEVICERESULT);
    // A poll that reached AVAILABLEDEVICERESULT still needs the count read once; the flush is off
    // since the result is already available.
    if (GetQueryState() != EGPUQS_AVAILABLERESULT) {
        // A fetch that fails (the device was lost in between) is passed on, not handed out as a count.
        hr = UpdateResult(false);
        if (_FAILED(hr)) return hr;
    }
    PFX_ASSERT(m_iResultOcclusion >= 0);
    if (pResult) *pResult = m_iResultOcclusion;
    return S_OK;
}

HRESULT IGPUQueryOcclusion::ReleaseQuery()
{
    if (GetQueryState() == EGPUQS_BEGIN) {
        PFX_ASSERT(GetQueryState() != EGPUQS_BEGIN);
        End();
    }
    // BEGIN..AVAILABLEDEVICERESULT covers a query ended but not yet read; the wait is bounded by
    // the result timeout and its outcome is ignored.
    if (GetQueryState() >= EGPUQS_BEGIN && GetQueryState() <= EGPUQS_AVAILABLEDEVICERESULT) {
        GetResult(nullptr, true);
        PFX_ASSERT(GetQueryState() != EGPUQS_ENDFLUSHED);
    }
    return IGPUBaseQuery::ReleaseQuery();
}

} // namespace PPFX
