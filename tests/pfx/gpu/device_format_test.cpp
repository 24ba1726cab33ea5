// Device wrapper format checks: the refusals made before Direct3D is asked, multisample qualities, the
// capability mask and the first-fit format selection.
#include "GPUTestFixture.h"

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxGpuDeviceFormat : public PfxTest::GpuTest {
protected:
    void SetUp() override
    {
        PfxTest::GpuTest::SetUp();
        m_seam = new VeskTest::D3D9Seam(D3DDevice());
        m_gpu = CreateDevice(m_seam->device());
        m_seam->resetCalls();
    }
    void TearDown() override
    {
        m_gpu->Release();
        delete m_seam;
        PfxTest::GpuTest::TearDown();
    }
    int FormatQuestions() const { return m_seam->calls("IDirect3D9::CheckDeviceFormat"); }

    VeskTest::D3D9Seam* m_seam = nullptr;
    IGPUDevice* m_gpu = nullptr;
};

} // namespace

// With the trace level at 2, each refusal below leaves exactly two captured lines, and the second
// holds the failed condition with the resource type as a number. D3DRTYPE_VERTEXBUFFER shows as 6,
// D3DRTYPE_SURFACE as 1 and D3DRTYPE_TEXTURE as 3.
TEST_F(PfxGpuDeviceFormat, RefusalsWithoutAskingDirect3D)
{
    gPfxTraceLevel = 2;
    // The five refusals are a vertex buffer type, a vertex-texture query on a non-texture type, a
    // surface with neither render target nor depth-stencil usage, a depth format with
    // render-target usage, and a colour format with depth-stencil usage.
    const struct {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        const char* trace;
    } cases[] = {
        {0, D3DRTYPE_VERTEXBUFFER, D3DFMT_A8R8G8B8,
         "IGPUDevice::CheckD3DDeviceFormat(GPUFMT_A8R8G8B8): eD3DResourceType == D3DRTYPE_VERTEXBUFFER ||\n"
         "eD3DResourceType == D3DRTYPE_INDEXBUFFER\n\t\teD3DResourceType: 6\n"},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_SURFACE, D3DFMT_R32F,
         "IGPUDevice::CheckD3DDeviceFormat():\n\t\teD3DResourceType != D3DRTYPE_TEXTURE &&\n"
         "\t\teD3DResourceType != D3DRTYPE_VOLUMETEXTURE &&\n\t\teD3DResourceType != D3DRTYPE_CUBETEXTURE\n"
         "\t\teD3DResourceType: 1\n"},
        {0, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8,
         "IGPUDevice::CheckD3DDeviceFormat():\n\t\t! (dwD3DUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL) "
         ")\n\t\teD3DResourceType: 1\n"},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_D24S8,
         "IGPUDevice::CheckD3DDeviceFormat():\n\t\tDepth stencil format with D3DUSAGE_RENDERTARGET is not "
         "supported;\n\t\teD3DResourceType: 1\n"},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8,
         "IGPUDevice::CheckD3DDeviceFormat():\n\t\tColor format with D3DUSAGE_DEPTHSTENCIL is not supported;\n"
         "\t\teD3DResourceType: 3\n"},
    };
    for (const auto& c : cases) {
        Capture::clear();
        EXPECT_EQ(m_gpu->CheckD3DDeviceFormat(c.usage, c.type, c.format), E_FAIL);
        // ASSERT rather than EXPECT, so that index 1 is never read from a shorter vector.
        ASSERT_EQ(Capture::lines().size(), 2u);
        EXPECT_EQ(Capture::lines()[1], c.trace);
    }
    // None of the five cases reached IDirect3D9::CheckDeviceFormat. They are traced, not asserted,
    // so the assert capture stays empty.
    EXPECT_EQ(FormatQuestions(), 0);
    EXPECT_TRUE(Capture::asserts().empty());

    // What passes the rules is asked; a refusal is traced with the question and passed on.
    EXPECT_EQ(m_gpu->CheckD3DDeviceFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8), D3D_OK);
    // An accepted combination costs exactly one question to Direct3D.
    EXPECT_EQ(FormatQuestions(), 1);
    // The injected result replaces the next answer from Direct3D. The wrapper returns it unchanged
    // and traces the arguments: usage 0x00000001 is D3DUSAGE_RENDERTARGET, type 3 is
    // D3DRTYPE_TEXTURE and 0x8876086a is D3DERR_NOTAVAILABLE.
    m_seam->inject("IDirect3D9::CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    Capture::clear();
    EXPECT_EQ(m_gpu->CheckD3DDeviceFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F), D3DERR_NOTAVAILABLE);
    EXPECT_NE(Capture::text().find("\t\tdwD3DUsage: 0x00000001,\n\t\teD3DResourceType: 3,\n"
                                   "\t\teD3DCheckFormat: GPUFMT_R32F)\n\tfailed (E:0x8876086a).\n"),
              std::string::npos);
}

// CheckDeviceFormat takes wrapper usage flags and a wrapper resource type, and answers through
// Direct3D for the texture and surface types.
TEST_F(PfxGpuDeviceFormat, CheckDeviceFormatByResourceType)
{
    EXPECT_EQ(m_gpu->CheckDeviceFormat(GPUUSAGE_RENDERTARGET | GPUUSAGE_QUERY_FILTER, EGPURT_TEXTURE, GPUFMT_A8R8G8B8),
              D3D_OK);
    EXPECT_EQ(m_gpu->CheckDeviceFormat(GPUUSAGE_DEPTHSTENCIL, EGPURT_SURFACE, GPUFMT_D24S8), D3D_OK);
    Capture::clear();
    // Resource type 2 is not handled. CheckDeviceFormat answers E_NOTIMPL and GetFormatCapability
    // gives an empty mask, and each call raises one assert, so two are counted after the clear.
    EXPECT_EQ(m_gpu->CheckDeviceFormat(0, static_cast<EGPU_RESOURCETYPE>(2), GPUFMT_A8R8G8B8), E_NOTIMPL);
    EXPECT_EQ(m_gpu->GetFormatCapability(static_cast<EGPU_RESOURCETYPE>(2), GPUFMT_A8R8G8B8), 0u);
    EXPECT_EQ(Capture::asserts().size(), 2u);
    EXPECT_EQ(m_gpu->CheckD3DDepthStencilMatch(D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(m_gpu->CheckDeviceFormatConversion(D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8), D3D_OK);
}

TEST_F(PfxGpuDeviceFormat, MultisampleQuality)
{
    DWORD levels = 0;
    // Direct3D reports through levels how many quality levels the format has at 4 samples, so the
    // valid qualities run from 0 to levels - 1.
    if (FAILED(m_gpu->CheckDeviceMultiSampleType(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, &levels)))
        GTEST_SKIP() << "the device has no 4x multisampling";
    ASSERT_GT(levels, 0u);
    EXPECT_EQ(m_gpu->CheckDeviceMultiSampleQuality(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, levels - 1), S_OK);
    // A quality equal to the level count is one past the range and is refused.
    EXPECT_EQ(m_gpu->CheckDeviceMultiSampleQuality(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, levels),
              D3DERR_NOTAVAILABLE);
    // CheckMultiSample refuses the same out-of-range quality.
    EXPECT_EQ(m_gpu->CheckMultiSample(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, levels), D3DERR_NOTAVAILABLE);
    // CheckMultiSample passes an error from CheckDeviceMultiSampleType through unchanged, even for
    // quality 0.
    m_seam->inject("IDirect3D9::CheckDeviceMultiSampleType", D3DERR_INVALIDCALL);
    EXPECT_EQ(m_gpu->CheckMultiSample(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0), D3DERR_INVALIDCALL);
}

TEST_F(PfxGpuDeviceFormat, CapabilityMask)
{
    const DWORD colour = m_gpu->GetFormatCapability(EGPURT_TEXTURE, GPUFMT_A8R8G8B8);
    // Only the four bits in the mask are compared. A colour texture must report render target,
    // filtering and the 0x100000 bit, but never depth-stencil.
    EXPECT_EQ(colour & (GPUUSAGE_RENDERTARGET | GPUUSAGE_DEPTHSTENCIL | GPUUSAGE_QUERY_FILTER | 0x100000u),
              GPUUSAGE_RENDERTARGET | GPUUSAGE_QUERY_FILTER | 0x100000u);
    const DWORD depth = m_gpu->GetFormatCapability(EGPURT_TEXTURE, GPUFMT_D24S8);
    EXPECT_NE(depth & GPUUSAGE_DEPTHSTENCIL, 0u);
    EXPECT_EQ(depth & GPUUSAGE_RENDERTARGET, 0u);
    // The mask asks the same questions for every resource type, so a surface gets exactly the
    // texture's mask.
    EXPECT_EQ(m_gpu->GetFormatCapability(EGPURT_SURFACE, GPUFMT_A8R8G8B8), colour); // same questions for every type

    // A device that refuses everything about a format gives an empty mask. Of the thirteen questions the
    // four with depth-stencil usage are refused for a colour format before Direct3D is asked.
    m_seam->resetCalls();
    // The hook answers every CheckDeviceFormat in place of Direct3D. It refuses only the float
    // format, which is the one asked about, so every question that reaches it is refused.
    m_seam->checkFormat = [](DWORD, D3DRESOURCETYPE, D3DFORMAT format) {
        return format == D3DFMT_A16B16G16R16F ? D3DERR_NOTAVAILABLE : D3D_OK;
    };
    EXPECT_EQ(m_gpu->GetFormatCapability(EGPURT_TEXTURE, GPUFMT_A16B16G16R16F), 0u);
    EXPECT_EQ(FormatQuestions(), 9);
}

// SelectSupportedFormat walks the candidates in order and returns the first one whose capabilities
// cover the required usage. If none qualifies, it returns the last argument.
TEST_F(PfxGpuDeviceFormat, SelectSupportedFormat)
{
    const EGPU_FORMAT candidates[] = {GPUFMT_A16B16G16R16F, GPUFMT_A8R8G8B8};
    const DWORD required = GPUUSAGE_RENDERTARGET | GPUUSAGE_QUERY_FILTER;
    // On the real device the float format is the first candidate and already qualifies, so the
    // 8-bit candidate is never reached.
    EXPECT_EQ(m_gpu->SelectSupportedFormat(required, EGPURT_TEXTURE, candidates, 2, GPUFMT_R32F), GPUFMT_A16B16G16R16F);
    // Without filtering of the float format the next candidate qualifies.
    m_seam->checkFormat = [](DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) {
        return format == D3DFMT_A16B16G16R16F && (usage & D3DUSAGE_QUERY_FILTER) ? D3DERR_NOTAVAILABLE : D3D_OK;
    };
    EXPECT_EQ(m_gpu->SelectSupportedFormat(required, EGPURT_TEXTURE, candidates, 2, GPUFMT_R32F), GPUFMT_A8R8G8B8);
    // Every render-target question is now refused, so no candidate can qualify. R32F is returned
    // as the fallback, although it would fail the same check.
    m_seam->checkFormat = [](DWORD usage, D3DRESOURCETYPE, D3DFORMAT) {
        return (usage & D3DUSAGE_RENDERTARGET) ? D3DERR_NOTAVAILABLE : D3D_OK;
    };
    EXPECT_EQ(m_gpu->SelectSupportedFormat(required, EGPURT_TEXTURE, candidates, 2, GPUFMT_R32F), GPUFMT_R32F);
    // With a count of 0 no candidate is examined, and the fallback comes back.
    EXPECT_EQ(m_gpu->SelectSupportedFormat(required, EGPURT_TEXTURE, candidates, 0, GPUFMT_L8), GPUFMT_L8);
    const EGPU_FORMAT unknown[] = {GPUFMT_UNKNOWN};
    // GPUFMT_UNKNOWN is not selected even when no usage is required; the fallback is returned
    // instead.
    EXPECT_EQ(m_gpu->SelectSupportedFormat(0, EGPURT_TEXTURE, unknown, 1, GPUFMT_L8), GPUFMT_L8);
}
