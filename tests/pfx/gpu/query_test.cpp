// Occlusion queries: the state machine, polling with and without flush, device loss, the bounded wait, and
// a real query counting the pixels of a drawn quad.
#include "GPUTestFixture.h"
#include "gpu/GPUQuery.h"

#include <windows.h>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Drives the occlusion query wrapper both on a real Direct3D 9 device and through a D3D9Seam that
// counts calls, injects failures and replaces GetData answers. The fixture draws quads and creates
// queries. Each test walks a query from READY through BEGIN and END to a result, checking its
// state, the HRESULT of each call, the Direct3D calls made, and the assertions and trace text
// captured. SetResultClock and SetResultTimeout are static settings, so TearDown clears the clock
// before the base fixture tears down.
class PfxGpuQuery : public PfxTest::GpuTest {
protected:
    void TearDown() override
    {
        IGPUBaseQuery::SetResultClock(nullptr); // the fixture gives the timeout back
        PfxTest::GpuTest::TearDown();
    }

    // Draws a pre-transformed quad covering pixels [x0, x1) x [y0, y1).
    void DrawQuad(float x0, float y0, float x1, float y1)
    {
        // A pre-transformed vertex: screen position with reciprocal w, then a packed colour,
        // matching D3DFVF_XYZRHW | D3DFVF_DIFFUSE.
        struct Vertex {
            float x, y, z, rhw;
            DWORD colour;
        };
        // The -0.5 shift lines Direct3D 9 pixel centres up with the quad edges, so exactly (x1 -
        // x0) * (y1 - y0) pixels are covered.
        const Vertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                                {x1 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                                {x0 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                                {x1 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF}};
        IDirect3DDevice9* device = D3DDevice();
        // With depth test, culling and lighting off, every covered pixel is drawn and counted.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }

    // A query over the seam whose GetData answers come from `answer`.
    IGPUQueryOcclusion* CreateQuery(IGPUDevice* gpu)
    {
        IGPUQueryOcclusion* query = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; callers check for null.
        EXPECT_EQ(gpu->CreateQueryOcclusion(&query), S_OK);
        return query;
    }
};

} // namespace

TEST_F(PfxGpuQuery, CountsThePixelsOfADrawnQuad)
{
    IGPUDevice* gpu = CreateDevice();
    IGPUQueryOcclusion* query = CreateQuery(gpu);
    ASSERT_NE(query, nullptr);
    // A fresh query starts READY, holding one reference.
    EXPECT_EQ(query->GetQueryState(), EGPUQS_READY);
    EXPECT_EQ(query->GetQueryType(), GPUQUERYTYPE_OCCLUSION);
    EXPECT_EQ(query->GetRefCount(), 1u);

    ASSERT_EQ(D3DDevice()->BeginScene(), D3D_OK);
    gpu->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(query->IsReadyForBegin(), S_OK);
    ASSERT_EQ(query->Begin(), S_OK);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_BEGIN);
    DrawQuad(8, 8, 24, 40);
    ASSERT_EQ(query->IsReadyForEnd(), S_OK);
    ASSERT_EQ(query->End(), S_OK);
    ASSERT_EQ(D3DDevice()->EndScene(), D3D_OK);
    // Seeded with -5 so an unwritten count fails.
    int32_t count = -5;
    // true waits for the answer; the quad from (8, 8) to (24, 40) covers 16 * 32 = 512 pixels.
    ASSERT_EQ(query->GetResult(&count, true), S_OK);
    EXPECT_EQ(count, 16 * 32);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_AVAILABLERESULT);

    // The next measurement.
    ASSERT_EQ(D3DDevice()->BeginScene(), D3D_OK);
    // A query holding a result may be begun again without creating a new one.
    ASSERT_EQ(query->Begin(), S_OK);
    DrawQuad(0, 0, 10, 10);
    ASSERT_EQ(query->End(), S_OK);
    ASSERT_EQ(D3DDevice()->EndScene(), D3D_OK);
    ASSERT_EQ(query->GetResult(&count, true), S_OK);
    EXPECT_EQ(count, 100);
    EXPECT_TRUE(Capture::asserts().empty());
    // The last Release returns 0.
    EXPECT_EQ(query->Release(), 0u);
    gpu->Release();
}

TEST_F(PfxGpuQuery, StateMachineRefusesCallsOutOfOrder)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUQueryOcclusion* query = CreateQuery(gpu);
    // Calls made during creation are cleared so that only the calls below are counted.
    seam.resetCalls();
    Capture::clear();

    int32_t count = 77;
    // End and GetResult before Begin fail with E_UNEXPECTED and leave both the count and the state
    // alone.
    EXPECT_EQ(query->End(), E_UNEXPECTED);
    EXPECT_EQ(query->GetResult(&count, true), E_UNEXPECTED);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_READY);
    ASSERT_EQ(query->Begin(), S_OK);
    EXPECT_EQ(query->Begin(), E_UNEXPECTED);
    EXPECT_EQ(query->IsReadyForBegin(), E_UNEXPECTED);
    EXPECT_EQ(query->IsReady(true), E_UNEXPECTED);
    EXPECT_EQ(seam.calls("IDirect3DQuery9::Issue"), 1); // the second Begin issued nothing
    EXPECT_EQ(query->GetQueryState(), EGPUQS_BEGIN);
    // Each refused call reported one assertion, in call order.
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"_SUCCEEDED(hr)", L"GetQueryState() >= EGPUQS_END", L"_SUCCEEDED(hr)",
                                         L"GetQueryState() != EGPUQS_BEGIN"}));
    ASSERT_EQ(query->End(), S_OK);
    EXPECT_EQ(query->IsReadyForBegin(), S_OK); // a query may be begun again once ended

    // Once fetched, the result is kept: no further Direct3D call.
    ASSERT_EQ(query->GetResult(&count, true), S_OK);
    // Nothing was drawn, so the count is 0.
    EXPECT_EQ(count, 0);
    seam.resetCalls();
    int32_t again = -1;
    EXPECT_EQ(query->GetResult(&again, false), S_OK);
    EXPECT_EQ(query->IsReady(false), S_OK);
    EXPECT_EQ(again, count);
    EXPECT_EQ(seam.calls("IDirect3DQuery9::GetData"), 0);

    // A refused issue changes nothing.
    seam.inject("IDirect3DQuery9::Issue", D3DERR_INVALIDCALL);
    Capture::clear();
    // The failed Issue is returned as-is and traced, and the state stays AVAILABLERESULT.
    EXPECT_EQ(query->Begin(), D3DERR_INVALIDCALL);
    EXPECT_NE(Capture::text().find("IGPUBaseQuery::Begin(): GetD3DQuery()->Issue(D3DISSUE_BEGIN) failed.\n"),
              std::string::npos);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_AVAILABLERESULT);
    seam.clearAll();

    // Releasing gives the device query up for good.
    EXPECT_EQ(query->ReleaseQuery(), S_OK);
    // After ReleaseQuery the type is unknown, the device query is gone, and later calls return
    // E_NOTIMPL.
    EXPECT_EQ(query->GetQueryState(), EGPUQS_NOTAVAILABLE);
    EXPECT_EQ(query->GetQueryType(), GPUQUERYTYPE_UNKNOWN);
    EXPECT_EQ(query->GetGpuDeviceQuery(), GPUDEVICEQUERY_NOTAVAILABLE);
    Capture::clear();
    EXPECT_EQ(query->IsReadyForBegin(), E_NOTIMPL);
    EXPECT_EQ(query->IsReady(false), E_NOTIMPL);
    query->Release();
    gpu->Release();
}

TEST_F(PfxGpuQuery, PollingFlushesEverySecondPoll)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUQueryOcclusion* query = CreateQuery(gpu);
    ASSERT_EQ(query->Begin(), S_OK);
    ASSERT_EQ(query->End(), S_OK);
    // GetData never answers, so every poll returns S_FALSE.
    seam.queryGetData = [](IDirect3DQuery9*, void*, DWORD, DWORD) { return S_FALSE; };
    seam.resetCalls();
    // A flushing poll from END sends D3DGETDATA_FLUSH and moves to ENDFLUSHED; the next one sends
    // no flag and falls back to END, so flushes alternate.
    EXPECT_EQ(query->IsReady(true), S_FALSE);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_ENDFLUSHED);
    EXPECT_EQ(query->IsReady(true), S_FALSE);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_END);
    EXPECT_EQ(query->IsReady(true), S_FALSE);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_ENDFLUSHED);
    // From ENDFLUSHED a non-flushing poll also sends 0 and returns to END.
    EXPECT_EQ(query->IsReady(false), S_FALSE);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_END);
    EXPECT_EQ(seam.getDataFlags, (std::vector<DWORD>{D3DGETDATA_FLUSH, 0, D3DGETDATA_FLUSH, 0}));

    // The answer arrives; a count beyond the signed range is kept at 0x7FFFFFFF.
    seam.queryGetData = [](IDirect3DQuery9*, void* data, DWORD size, DWORD) {
        // Only a fetch with a DWORD-sized buffer receives the value.
        if (data && size == sizeof(DWORD)) *static_cast<DWORD*>(data) = 0xFFFFFFFF;
        return S_OK;
    };
    int32_t count = 0;
    // Level 1 lets the Polling trace appear, as it does in the next test, so its absence here
    // shows that the first poll answered.
    gPfxTraceLevel = 1;
    Capture::clear();
    ASSERT_EQ(query->GetResult(&count, true), S_OK);
    // 0xFFFFFFFF does not fit int32_t, so the count is held at 0x7FFFFFFF.
    EXPECT_EQ(count, 0x7FFFFFFF);
    EXPECT_EQ(Capture::text().find("Polling"), std::string::npos); // answered at the first poll
    query->Release();
    gpu->Release();
}

TEST_F(PfxGpuQuery, DeviceLossIsPassedOn)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUQueryOcclusion* query = CreateQuery(gpu);
    ASSERT_EQ(query->Begin(), S_OK);
    ASSERT_EQ(query->End(), S_OK);
    int polls = 0;
    seam.queryGetData = [&polls](IDirect3DQuery9*, void*, DWORD, DWORD) {
        // Two S_FALSE polls, then device loss on the third.
        return ++polls < 3 ? S_FALSE : D3DERR_DEVICELOST;
    };
    int32_t count = 42;
    gPfxTraceLevel = 1;
    EXPECT_EQ(query->GetResult(&count, true), D3DERR_DEVICELOST);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(polls, 3);
    // The two unanswered polls are counted in the trace before the loss.
    EXPECT_NE(Capture::text().find("IGPUQueryOcclusion::GetResult(): Polling ... count: 2\n"), std::string::npos);
    EXPECT_TRUE(query->GetQueryState() == EGPUQS_END || query->GetQueryState() == EGPUQS_ENDFLUSHED);

    // Lost between the poll and the fetch: the failure is passed on, not a count of -1.
    seam.queryGetData = [](IDirect3DQuery9*, void* data, DWORD, DWORD) { return data ? D3DERR_DEVICELOST : S_OK; };
    EXPECT_EQ(query->GetResult(&count, false), D3DERR_DEVICELOST);
    EXPECT_EQ(count, 42);
    // The poll succeeded but the fetch failed, leaving AVAILABLEDEVICERESULT; once GetData is
    // restored, the fetch succeeds with 0.
    EXPECT_EQ(query->GetQueryState(), EGPUQS_AVAILABLEDEVICERESULT);
    seam.queryGetData = nullptr;
    ASSERT_EQ(query->GetResult(&count, false), S_OK);
    EXPECT_EQ(count, 0);
    query->Release();
    gpu->Release();
}

TEST_F(PfxGpuQuery, WaitingForAQueryThatNeverAnswersIsBounded)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUQueryOcclusion* query = CreateQuery(gpu);
    ASSERT_EQ(query->Begin(), S_OK);
    ASSERT_EQ(query->End(), S_OK);
    seam.queryGetData = [](IDirect3DQuery9*, void*, DWORD, DWORD) { return S_FALSE; };
    // A 100 ms timeout; the setting is static and outlives this query.
    IGPUBaseQuery::SetResultTimeout(100);
    // A clock that advances 10 ms per reading: the wait gives up after exactly ten polls, however loaded the
    // machine is.
    static unsigned long long s_now;
    s_now = 5000;
    // Each reading adds 10 ms, so ten polls use up the 100 ms.
    IGPUBaseQuery::SetResultClock([]() { return s_now += 10; });
    seam.resetCalls();
    int32_t count = 42;
    // The wait gives up with E_ABORT, leaving the count untouched and the query still ended.
    EXPECT_EQ(query->GetResult(&count, true), E_ABORT);
    EXPECT_EQ(seam.calls("IDirect3DQuery9::GetData"), 10);
    EXPECT_EQ(count, 42);
    EXPECT_NE(Capture::text().find("IGPUQueryOcclusion::GetResult(): no result after 10 polls (100 ms).\n"),
              std::string::npos);
    EXPECT_GE(query->GetQueryState(), EGPUQS_END);

    // Releasing a pending query waits (bounded) once more, then gives it up.
    EXPECT_EQ(query->ReleaseQuery(), S_OK);
    EXPECT_EQ(query->GetQueryState(), EGPUQS_NOTAVAILABLE);
    query->Release();
    gpu->Release();
}

TEST_F(PfxGpuQuery, ReleasingAQueryBetweenBeginAndEnd)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUQueryOcclusion* query = CreateQuery(gpu);
    ASSERT_EQ(query->Begin(), S_OK);
    seam.resetCalls();
    Capture::clear();
    EXPECT_EQ(query->ReleaseQuery(), S_OK); // ends it and waits for the result first
    // The one Issue is the End; GetData runs at least once while waiting.
    EXPECT_EQ(seam.calls("IDirect3DQuery9::Issue"), 1);
    EXPECT_GE(seam.calls("IDirect3DQuery9::GetData"), 1);
    // Releasing while begun is still reported, once.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"GetQueryState() != EGPUQS_BEGIN"});
    query->Release();

    // Destroyed while begun: reported and released without ending.
    query = CreateQuery(gpu);
    ASSERT_EQ(query->Begin(), S_OK);
    seam.resetCalls();
    Capture::clear();
    // Destroying a begun query issues nothing.
    EXPECT_EQ(query->Release(), 0u);
    EXPECT_EQ(seam.calls("IDirect3DQuery9::Issue"), 0);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"GetQueryState() != EGPUQS_BEGIN"});
    gpu->Release();
}

TEST_F(PfxGpuQuery, CreationAndSupport)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    seam.inject("IDirect3DDevice9::CreateQuery", E_OUTOFMEMORY);
    // A non-null sentinel shows that the failure path writes null.
    IGPUQueryOcclusion* query = reinterpret_cast<IGPUQueryOcclusion*>(1);
    Capture::clear();
    // E_OUTOFMEMORY from CreateQuery becomes E_FAIL, with one message from each layer.
    EXPECT_EQ(gpu->CreateQueryOcclusion(&query), E_FAIL);
    EXPECT_EQ(query, nullptr);
    const std::string text = Capture::text();
    EXPECT_NE(text.find("IGPUBaseQuery::CreateDeviceQuery(): IDirect3DDevice9::CreateQuery() failed.\n"),
              std::string::npos);
    EXPECT_NE(text.find("IGPUDevice::CreateQueryOcclusion(): IGPUQueryOcclusion::CreateQueryOcclusion() failed.\n"),
              std::string::npos);

    EXPECT_TRUE(IGPUQueryOcclusion::IsSupported(D3DDevice()));
    Capture::clear();
    // The E_OUTOFMEMORY injection is still in place; an answer other than D3DERR_NOTAVAILABLE
    // gives false and is asserted.
    EXPECT_FALSE(IGPUQueryOcclusion::IsSupported(seam.device())); // an unexpected answer is reported
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"hr == D3DERR_NOTAVAILABLE"});
    seam.inject("IDirect3DDevice9::CreateQuery", D3DERR_NOTAVAILABLE);
    Capture::clear();
    // D3DERR_NOTAVAILABLE is the expected no-support answer: false, with no assertion.
    EXPECT_FALSE(IGPUQueryOcclusion::IsSupported(seam.device()));
    EXPECT_TRUE(Capture::asserts().empty());
    gpu->Release();
}
