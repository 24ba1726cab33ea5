// Fixture of the GPU layer tests: a real Direct3D 9 device per test (64 x 64 back buffer with a D24S8
// depth-stencil surface), the log and assertion capture, and the checks that every test leaves nothing of
// ours alive: no tracked block, no GPU bytes on a wrapper, no seam object, and the device's reference count
// back where it was (each live Direct3D resource holds a reference to its device).
#pragma once

#include "D3D9Seam.h"
#include "D3D9TestDevice.h"
#include "PfxTestCapture.h"
#include "gpu/GPUDevice.h"
#include "gpu/GPUQuery.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace PfxTest {

inline PPFX::VECTORT4<float> V(float x, float y, float z, float w)
{
    return PPFX::VECTORT4<float>(x, y, z, w);
}

inline ULONG RefCountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_test.creationResult(), D3D_OK);
        ASSERT_EQ(PPFX::gCurrentMemAllocCount, 0);
        m_baseRefs = RefCountOf(m_test.device());
        // A device slowed down by a loaded machine still answers its queries: the tests wait for results
        // without a deadline of their own. The tests of the give-up path set their clock and timeout.
        m_resultTimeout = PPFX::IGPUBaseQuery::GetResultTimeout();
        PPFX::IGPUBaseQuery::SetResultTimeout(kPatientResultTimeout);
    }

    void TearDown() override
    {
        EXPECT_EQ(PPFX::gCurrentMemAllocCount, 0);
        EXPECT_EQ(PPFX::gCurrentMemAllocSize, 0);
        EXPECT_EQ(VeskTest::D3D9Seam::liveObjects(), 0);
        EXPECT_EQ(RefCountOf(m_test.device()), m_baseRefs) << "a Direct3D resource is still alive";
        PPFX::IGPUBaseQuery::SetResultTimeout(m_resultTimeout);
    }

    IDirect3DDevice9* D3DDevice() const { return m_test.device(); }

    // Waits until the device has carried out everything issued so far, as an application's presented frame
    // does: a measurement begun in the frame has its answer by the next one, and a test that counts frames
    // counts the same on an idle machine and on a loaded one.
    void WaitForDevice()
    {
        IDirect3DQuery9* query = nullptr;
        ASSERT_EQ(D3DDevice()->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
        ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
        HRESULT hr;
        while ((hr = query->GetData(nullptr, 0, D3DGETDATA_FLUSH)) == S_FALSE) Sleep(0);
        query->Release();
        ASSERT_EQ(hr, S_OK);
    }

    // A wrapper around the real device (or the one given), checked to exist.
    PPFX::IGPUDevice* CreateDevice(IDirect3DDevice9* device = nullptr, const PPFX::GPUDEVICE_INITPARAM* param = nullptr)
    {
        PPFX::IGPUDevice* gpu = PPFX::IGPUDevice::CreateDevice(param, device ? device : m_test.device());
        EXPECT_NE(gpu, nullptr);
        return gpu;
    }

    // Reads one 32-bit pixel of a Direct3D surface (any pool) back through a system-memory copy.
    DWORD ReadPixel(IDirect3DSurface9* surface, UINT x, UINT y)
    {
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        IDirect3DSurface9* copy = surface;
        copy->AddRef();
        if (desc.Pool == D3DPOOL_DEFAULT) {
            copy->Release();
            copy = nullptr;
            EXPECT_EQ(D3DDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                               &copy, nullptr),
                      D3D_OK);
            EXPECT_EQ(D3DDevice()->GetRenderTargetData(surface, copy), D3D_OK);
        }
        D3DLOCKED_RECT locked;
        DWORD pixel = 0xDEADBEEF;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
            copy->UnlockRect();
        }
        copy->Release();
        return pixel;
    }

    // Condition texts of the assertions reported since the last clear.
    static std::vector<std::wstring> AssertConditions()
    {
        std::vector<std::wstring> conditions;
        for (const AssertReport& report : Capture::asserts()) conditions.push_back(report.condition);
        return conditions;
    }

    VeskTest::D3D9TestDevice m_test;
    Capture m_capture;
    LevelGuard m_levels;
    ULONG m_baseRefs = 0;
    static constexpr uint32_t kPatientResultTimeout = 120000; // milliseconds
    uint32_t m_resultTimeout = 0;
};

} // namespace PfxTest
