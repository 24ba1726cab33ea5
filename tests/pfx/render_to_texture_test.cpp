// The render-to-texture interface: the attaching form on a render texture of the stages, the creating form on
// the device of a context's pipeline, their reference counts and refusals.
#include "PfxContext.h"
#include "PfxFailingAllocator.h"
#include "PfxRenderToTexture.h"
#include "gpu/GPUTestFixture.h"
#include "gpu/gpurendertexture.h"
#include "ppfxposteffect.h"

#include <gtest/gtest.h>

#include <memory>

using namespace PPFX;

namespace PfxTest {
namespace {

class RenderToTextureTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        gPfxTraceLevel = 1;
        m_context = InstantiatePfxContext();
        ASSERT_NE(m_context, nullptr);
    }
    void TearDown() override
    {
        if (m_rtt) m_rtt->Release();
        // The pipeline a test lent to the context is the test's: the context must not release it.
        if (m_pipeline) {
            *m_context->GetInstance() = nullptr;
            m_pipeline->UninitializeDeviceWrapper(false);
            m_pipeline.reset();
        }
        m_context->Release();
        CRenderTexture::ResetStatics();
        GpuTest::TearDown();
    }

    // Lends the context a pipeline bound to the real device (its device wrapper made, nothing else).
    void LendPipeline()
    {
        m_pipeline.reset(new CPostEffect());
        ASSERT_EQ(m_pipeline->InitializeDeviceWrapper(D3DDevice(), nullptr, false), S_OK);
        *m_context->GetInstance() = m_pipeline.get();
    }

    IPfxContext_Dx9* m_context = nullptr;
    IPfxRenderToTexture_Dx9* m_rtt = nullptr;
    std::unique_ptr<CPostEffect> m_pipeline;
};

TEST_F(RenderToTextureTest, AttachingFormHoldsOneReferenceUntilUninitialized)
{
    m_rtt = InstantiatePfxRenderToTexture();
    ASSERT_NE(m_rtt, nullptr);
    EXPECT_EQ(m_rtt->IsAvailable(), 0);
    EXPECT_EQ(m_rtt->GetRefCount(), 1u);

    CRenderTexture* texture = CRenderTexture::Create(__FILE__, __LINE__, "attached");
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetReferenceCount(), 1);
    EXPECT_EQ(m_rtt->Initialize(m_context, texture), S_OK);
    EXPECT_EQ(m_rtt->IsAvailable(), 1);
    EXPECT_EQ(m_rtt->GetRenderTexture(), texture);
    EXPECT_EQ(m_rtt->GetPfxContext(), m_context);
    EXPECT_EQ(texture->GetReferenceCount(), 2);

    // Attaching another releases the first; uninitialising gives the count back, the context stays.
    CRenderTexture* other = CRenderTexture::Create(__FILE__, __LINE__, "other");
    EXPECT_EQ(m_rtt->Initialize(m_context, other), S_OK);
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    EXPECT_EQ(other->GetReferenceCount(), 2);
    Capture::clear();
    EXPECT_EQ(m_rtt->Uninitialize(), S_OK);
    EXPECT_EQ(other->GetReferenceCount(), 1);
    EXPECT_EQ(m_rtt->IsAvailable(), 0);
    EXPECT_EQ(m_rtt->GetPfxContext(), m_context);
    const std::string log = Capture::text();
    EXPECT_NE(log.find("PPFX: ==== IPfxBaseRenderToTexture::Uninitialize() ====\n"), std::string::npos);
    EXPECT_NE(log.find("PPFX: ==== IPfxBaseRenderToTexture::Uninitialize() succeeded. ====\n"), std::string::npos);

    // An empty interface uninitialises with its two trace lines only.
    Capture::clear();
    EXPECT_EQ(m_rtt->Uninitialize(), S_OK);
    EXPECT_EQ(Capture::lines().size(), 4u); // two records of prefix and message
    EXPECT_TRUE(Capture::asserts().empty());

    // The render texture outlives the interface while others hold it.
    EXPECT_EQ(m_rtt->Initialize(m_context, texture), S_OK);
    m_rtt->Release();
    m_rtt = nullptr;
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    texture->Release();
    other->Release();
}

TEST_F(RenderToTextureTest, RefusalsChangeNothing)
{
    m_rtt = InstantiatePfxRenderToTexture();
    CRenderTexture* texture = CRenderTexture::Create(__FILE__, __LINE__, "attached");
    struct Case {
        IPfxBaseContext* context;
        CRenderTexture* texture;
        const wchar_t* condition;
    } const cases[] = {
        {nullptr, texture, L"pPfxContext"},
        {m_context, nullptr, L"pRenderTexture"},
    };
    for (const Case& c : cases) {
        Capture::clear();
        EXPECT_EQ(m_rtt->Initialize(c.context, c.texture), E_INVALIDARG);
        ASSERT_EQ(AssertConditions().size(), 1u);
        EXPECT_EQ(AssertConditions()[0], c.condition);
        EXPECT_EQ(m_rtt->IsAvailable(), 0);
        EXPECT_EQ(m_rtt->GetPfxContext(), nullptr);
    }
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    // The creating form without a context, and on a context whose pipeline has no device.
    Capture::clear();
    EXPECT_EQ(m_rtt->Initialize(nullptr, 16, 16, 1, GPUFMT_A8R8G8B8, 1, 0, GPUFMT_UNKNOWN, 0), E_INVALIDARG);
    EXPECT_EQ(m_rtt->Initialize(m_context, 16, 16, 1, GPUFMT_A8R8G8B8, 1, 0, GPUFMT_UNKNOWN, 0), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"pPfxContext", L"pGPUDevice"}));
    EXPECT_EQ(m_rtt->IsAvailable(), 0);
    texture->Release();
}

TEST_F(RenderToTextureTest, CreatingFormMakesAClearedTextureOnThePipelinesDevice)
{
    LendPipeline();
    m_rtt = InstantiatePfxRenderToTexture();
    CRenderTexture::SetClearOnCreate(true);
    ASSERT_EQ(m_rtt->Initialize(m_context, 32, 16, 1, GPUFMT_A8R8G8B8, 1, 0, GPUFMT_UNKNOWN, 0), S_OK);
    EXPECT_FALSE(CRenderTexture::GetClearOnCreate()); // switched off for the library
    CRenderTexture* first = m_rtt->GetRenderTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_rtt->IsAvailable(), 1);
    EXPECT_EQ(first->GetWidth(), 32u);
    EXPECT_EQ(first->GetHeight(), 16u);
    ASSERT_TRUE(first->HasDeviceResources());
    EXPECT_EQ(ReadPixel(first->GetGPUSurface()->GetD3DSurface(), 31, 15), 0x00000000u); // transparent black
    EXPECT_GT(m_pipeline->GetGPUDevice()->GetGPUAllocatedMemorySizeInBytes(), 0);

    // A second creation releases the first render texture before making its own.
    first->AddRef();
    ASSERT_EQ(m_rtt->Initialize(m_context, 8, 8, 1, GPUFMT_A8R8G8B8, 1, 0, GPUFMT_UNKNOWN, 0), S_OK);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_NE(m_rtt->GetRenderTexture(), first);
    EXPECT_EQ(m_rtt->GetRenderTexture()->GetWidth(), 8u);
    first->Release();
    m_rtt->Release();
    m_rtt = nullptr;
    EXPECT_EQ(m_pipeline->GetGPUDevice()->GetGPUAllocatedMemorySizeInBytes(), 0);
    CRenderTexture::SetClearOnCreate(true);
}

TEST_F(RenderToTextureTest, CreatingFormReportsTheFailuresOfTheRenderTexture)
{
    LendPipeline();
    m_rtt = InstantiatePfxRenderToTexture();
    // A size beyond the device's textures fails the device binding: the render texture is let go.
    Capture::clear();
    const HRESULT hr = m_rtt->Initialize(m_context, 1u << 20, 16, 1, GPUFMT_A8R8G8B8, 1, 0, GPUFMT_UNKNOWN, 0);
    EXPECT_LT(hr, 0);
    EXPECT_NE(Capture::text().find("IPfxBaseRenderToTexture::Initialize(): pRenderTexture->"), std::string::npos);
    EXPECT_EQ(m_rtt->IsAvailable(), 0);
    // A record the render texture refuses: the render texture made for it stays held.
    Capture::clear();
    EXPECT_EQ(m_rtt->Initialize(m_context, 0, 16, 1, GPUFMT_A8R8G8B8, 1, 0, GPUFMT_UNKNOWN, 0), E_INVALIDARG);
    EXPECT_NE(Capture::text().find("IPfxBaseRenderToTexture::Initialize(): pRenderTexture->Initialize() failed "
                                   "(E:0x80070057).\n"),
              std::string::npos);
    EXPECT_EQ(m_rtt->IsAvailable(), 1);
    CRenderTexture::SetClearOnCreate(true);
}

} // namespace
} // namespace PfxTest
