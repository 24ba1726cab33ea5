// The render-texture array on the real device: its textures and names, the depth buffers of both multisample
// buffer modes and the depth textures, the mip-generation work textures, binding with the depth buffer,
// clears of every texture, level and mode, and the blend of a run of textures against the CPU reference.
#include "FilterTestFixture.h"
#include "gpu/GPUSurface.h"
#include "gpu/gpurendertexturearray.h"

using namespace PPFX;
using PfxTest::Capture;

namespace {

// The fixture adds each array it makes to m_arrays, so TearDown can release it whether or not the
// test's checks passed.
class PfxRenderTextureArray : public PfxTest::FilterTest {
protected:
    // Every recorded array is released and the list is cleared before the base fixture's TearDown
    // runs, so arrays never outlive that step and none is released twice.
    void TearDown() override
    {
        for (CRenderTextureArray* a : m_arrays) a->Release();
        m_arrays.clear();
        FilterTest::TearDown();
    }

    // An array of n textures of one record, initialised on the device.
    CRenderTextureArray* Array(int n, const RENDERTEXTURE_INITPARAM& param, EGPU_FORMAT depth, uint32_t flags,
                               HRESULT expected = S_OK)
    {
        // The array goes into m_arrays straight after Create and before either initialisation
        // step, so an array whose Initialize returns the expected error is still released in
        // TearDown.
        CRenderTextureArray* a = CRenderTextureArray::Create(__FILE__, __LINE__, "test");
        EXPECT_NE(a, nullptr);
        m_arrays.push_back(a);
        // InitializeDevice runs before Initialize. The expected result lets the failure tests ask
        // for E_FAIL and still get the array back to inspect.
        EXPECT_EQ(a->InitializeDevice(Gpu()), S_OK);
        EXPECT_EQ(a->Initialize(n, &param, depth, true, flags), expected);
        return a;
    }

    // Builds one init record. By default it has one level, no multisampling and A8R8G8B8, and the
    // last two fields are always 0 and GPUFMT_UNKNOWN here.
    static RENDERTEXTURE_INITPARAM Record(uint32_t w, uint32_t h, uint32_t flags = 0, uint32_t levels = 1,
                                          EGPU_MULTISAMPLE ms = GPUMULTISAMPLE_NONE,
                                          EGPU_FORMAT format = GPUFMT_A8R8G8B8)
    {
        return RENDERTEXTURE_INITPARAM(flags, w, h, format, levels, ms, 0, GPUFMT_UNKNOWN);
    }

    // Level `level` of a texture, pixel (0, 0), as A8R8G8B8.
    DWORD Pixel(CRenderTexture* t, uint32_t level = 0)
    {
        // The read goes through the level's D3D surface, so it sees what the device holds after a
        // clear or resolve.
        return ReadPixel(t->GetGPUSurfaceLevel(level)->GetD3DSurface(), 0, 0);
    }

    // Every array the test made, in creation order. The fixture owns them and releases each one in
    // TearDown.
    std::vector<CRenderTextureArray*> m_arrays;
};

// Shorthand used to check the format, width and sample type of depth buffers.
const GPUPIXELDESC& Desc(IGPUSurface* s)
{
    return s->RefPixelDesc();
}

} // namespace

// Checks the array's names, its texture count, each texture's size, the active-texture id -1,
// viewport scaling on one texture or on all of them, and the refusal of an empty array.
TEST_F(PfxRenderTextureArray, TexturesNamesAndIds)
{
    CRenderTextureArray* a = Array(3, Record(32, 16), GPUFMT_UNKNOWN, 0);
    // The array's name is the class name followed by the name given to Create. A texture's name
    // adds the array's name and its slot, as in m_ppTexture[2].
    EXPECT_EQ(std::string(a->GetName()), "CRenderTextureArray test");
    EXPECT_EQ(a->GetNumTextures(), 3);
    EXPECT_EQ(std::string(a->GetTexture(2)->GetName()), "CRenderTexture CRenderTextureArray test::m_ppTexture[2]");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a->GetTexture(i)->GetWidth(), 32u);
        EXPECT_EQ(a->GetTexture(i)->GetHeight(), 16u);
        // Asking the array for the GPU texture of slot i must give the same object as asking
        // texture i directly.
        EXPECT_EQ(a->GetGPUTexture(i), a->GetTexture(i)->GetGPUTexture());
    }
    // -1 is the active texture; ids outside the array answer nothing.
    a->SetActiveTexture(1);
    EXPECT_EQ(a->GetTexture(-1), a->GetTexture(1));
    EXPECT_EQ(a->GetTexture(3), nullptr);
    EXPECT_EQ(a->GetTexture(-2), nullptr);
    // A record with one level produces no mip-generation work textures; in MipGenerationTextures,
    // two levels of 1280 x 720 produce eleven.
    EXPECT_EQ(a->GetNumTexGenMipMap(), 0);
    EXPECT_EQ(a->CheckDeviceResources(), S_OK);
    // Viewport and mode operations on one texture or on all.
    EXPECT_EQ(a->SetViewportScale(0.5f, 0.5f, 0.0f, 0.0f, CRenderTextureArray::ALL_TEXTURES), S_OK);
    // Scaling all textures by 0.5 halves each width: 32 x 0.5 = 16.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->GetTexture(i)->GetWidth(), 16u);
    // Id 0 addresses one texture only. Texture 0 goes back to 32 while texture 1 keeps the 16 from
    // the scale-all call.
    EXPECT_EQ(a->SetViewportScale(1.0f, 1.0f, 0.0f, 0.0f, 0), S_OK);
    EXPECT_EQ(a->GetTexture(0)->GetWidth(), 32u);
    EXPECT_EQ(a->GetTexture(1)->GetWidth(), 16u);
    EXPECT_EQ(a->SetMultisampleBufferMode(EMSBM_FORCESINGLESAMPLEBUFFER, CRenderTextureArray::ALL_TEXTURES), S_OK);
    EXPECT_EQ(a->GetTexture(2)->GetMultisampleBufferMode(), EMSBM_FORCESINGLESAMPLEBUFFER);
    // Id 7 is outside the three textures and the range runs from 1 down to 0; the call answers
    // E_INVALIDARG.
    EXPECT_EQ(a->SetViewportDepthRange(1.0f, 0.0f, 7), E_INVALIDARG);
    // No textures: refused.
    CRenderTextureArray* empty = CRenderTextureArray::Create(__FILE__, __LINE__, nullptr);
    // Recorded so TearDown releases it like the arrays made through Array.
    m_arrays.push_back(empty);
    // A null name gives the bare class name, with no trailing space.
    EXPECT_EQ(std::string(empty->GetName()), "CRenderTextureArray");
    const RENDERTEXTURE_INITPARAM record = Record(8, 8);
    // A count of 0 gives E_FAIL, and the array then reports that it has no device resources.
    EXPECT_EQ(empty->Initialize(0, &record, GPUFMT_UNKNOWN, true, 0), E_FAIL);
    EXPECT_EQ(empty->CheckDeviceResources(), E_FAIL);
}

// Runs a table of depth formats, flags and sample counts, and checks which depth buffer each of
// the two multisample buffer modes gets for texture 0 and texture 1.
TEST_F(PfxRenderTextureArray, DepthBuffersPerMultisampleMode)
{
    IGPUSurface* deviceDepth = nullptr;
    // The device's own depth-stencil surface is taken so that a case can check by pointer whether
    // the array reused it. The reference is released at the end of the test.
    ASSERT_EQ(Gpu()->AcquireDepthStencilSurface(&deviceDepth), S_OK); // 64 x 64 D24S8
    struct Case {
        const char* name;
        // The init record used for both textures of the case.
        RENDERTEXTURE_INITPARAM record;
        // The depth format passed to Initialize.
        EGPU_FORMAT depth;
        // The array flags passed to Initialize.
        uint32_t flags;
        bool automatic; // the automatic mode has a depth buffer
        bool deviceOwn; // ... and it is the device's own
        uint32_t size;  // its size
        EGPU_MULTISAMPLE multisample;
        int single; // the single-sample mode: 0 none, 1 the automatic one's, 2 its own
    };
    // Traces of the cases: DEPTHFORMAT_DEVICE at 64 x 64 reuses the 64 x 64 device surface. At 128
    // x 64 that surface is too small, so a separate buffer 128 wide is made. With 4 samples,
    // ARRAYF_SINGLESAMPLEDEPTHBUFFER adds a distinct single-sample buffer; without the flag, the
    // single-sample mode has none.
    const Case cases[] = {
        {"depth format 0: none", Record(32, 32), GPUFMT_UNKNOWN, 0, false, false, 0, GPUMULTISAMPLE_NONE, 0},
        {"D24S8, one sample: shared by both modes", Record(32, 32), GPUFMT_D24S8, 0, true, false, 32,
         GPUMULTISAMPLE_NONE, 1},
        {"the device's format, its own surface fits", Record(64, 64), CRenderTextureArray::DEPTHFORMAT_DEVICE, 0, true,
         true, 64, GPUMULTISAMPLE_NONE, 1},
        {"the device's format, its surface too small", Record(128, 64), CRenderTextureArray::DEPTHFORMAT_DEVICE, 0,
         true, false, 128, GPUMULTISAMPLE_NONE, 1},
        {"4 samples with the single-sample flag", Record(32, 32, 0, 1, GPUMULTISAMPLE_4_SAMPLES), GPUFMT_D24S8,
         CRenderTextureArray::ARRAYF_SINGLESAMPLEDEPTHBUFFER, true, false, 32, GPUMULTISAMPLE_4_SAMPLES, 2},
        {"4 samples without it", Record(32, 32, 0, 1, GPUMULTISAMPLE_4_SAMPLES), GPUFMT_D24S8, 0, true, false, 32,
         GPUMULTISAMPLE_4_SAMPLES, 0},
        {"textures out of the array's depth", Record(32, 32, RTF_ARRAY), GPUFMT_D24S8, 0, false, false, 0,
         GPUMULTISAMPLE_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture::clear();
        // Two textures of one record, so texture 1 can be switched to single-sample mode without
        // changing texture 0.
        CRenderTextureArray* a = Array(2, c.record, c.depth, c.flags);
        IGPUSurface* automatic = a->GetGPUDepthBuffer(0, EMSBM_AUTOMULTISAMPLEBUFFER);
        IGPUSurface* single = a->GetGPUDepthBuffer(0, EMSBM_FORCESINGLESAMPLEBUFFER);
        // Presence is checked first. The format, width and sample checks below run only when a
        // buffer exists.
        ASSERT_EQ(automatic != nullptr, c.automatic);
        if (automatic) {
            EXPECT_EQ(automatic == deviceDepth, c.deviceOwn);
            // Every automatic buffer in the table is D24S8, including the two device-format cases.
            EXPECT_EQ(Desc(automatic).m_eFormat, GPUFMT_D24S8);
            EXPECT_EQ(Desc(automatic).m_uiWidth, c.size);
            EXPECT_EQ(Desc(automatic).m_eMultisampleType, c.multisample);
        }
        // The value of c.single picks the check: 0 means no buffer, 1 means the very same object
        // as the automatic one, and anything else means a separate buffer with one sample and the
        // same width.
        switch (c.single) {
        case 0:
            EXPECT_EQ(single, nullptr);
            break;
        case 1:
            EXPECT_EQ(single, automatic);
            break;
        default:
            ASSERT_NE(single, nullptr);
            EXPECT_NE(single, automatic);
            EXPECT_EQ(Desc(single).m_eMultisampleType, GPUMULTISAMPLE_NONE);
            EXPECT_EQ(Desc(single).m_uiWidth, c.size);
        }
        // The texture's depth buffer follows its mode.
        EXPECT_EQ(a->GetTextureDepthBuffer(1), automatic);
        a->SetMultisampleBufferMode(EMSBM_FORCESINGLESAMPLEBUFFER, 1);
        EXPECT_EQ(a->GetTextureDepthBuffer(1), single);
        // Without ARRAYF_DEPTHTEXTURE there is no depth texture, and GetDepthBufferFormat answers
        // GPUFMT_UNKNOWN even when a D24S8 buffer exists; DepthTextures shows the other side.
        EXPECT_EQ(a->GetDepthTexture(), nullptr);
        EXPECT_EQ(a->GetDepthBufferFormat(), GPUFMT_UNKNOWN);
        // Without a texture the depth buffers serve, the common multisampling is texture 0's (a failed check).
        if (c.record.m_uiFlags & RTF_ARRAY) EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"false"});
        else EXPECT_TRUE(AssertConditions().empty());
    }
    // Drops the reference taken by AcquireDepthStencilSurface.
    deviceDepth->Release();
}

// Checks that the resolved depth format reaches the render surfaces of the textures that share the
// array's depth, and only while they are being created.
TEST_F(PfxRenderTextureArray, TheResolvedDepthFormatReachesTheTexturesItServes)
{
    // Depth format 0 stands for D24S8 while the textures are made: a separate render surface of a texture with
    // flag 0x100 keeps its shared-depth creation flag; a texture out of the array's depth does not.
    const RENDERTEXTURE_INITPARAM records[2] = {Record(32, 32, 0x100 | RTF_SEPARATERENDERSURFACE),
                                                Record(32, 32, 0x100 | RTF_SEPARATERENDERSURFACE | RTF_ARRAY)};
    CRenderTextureArray* a = CRenderTextureArray::Create(__FILE__, __LINE__, "test");
    m_arrays.push_back(a);
    ASSERT_EQ(a->InitializeDevice(Gpu()), S_OK);
    ASSERT_EQ(a->Initialize(2, records, GPUFMT_UNKNOWN, false, 0), S_OK);
    EXPECT_EQ(a->GetTexture(0)->GetGPURenderSurface()->GetCreateFlags() & 0x10000000u, 0x10000000u);
    EXPECT_EQ(a->GetTexture(1)->GetGPURenderSurface()->GetCreateFlags() & 0x10000000u, 0u);
    EXPECT_EQ(a->GetGPUDepthBuffer(0, EMSBM_AUTOMULTISAMPLEBUFFER), nullptr); // and no depth buffer of its own
    EXPECT_EQ(CRenderTexture::GetDepthStencilFormat(0), GPUFMT_UNKNOWN);      // set around the creation only
}

TEST_F(PfxRenderTextureArray, DepthTextures)
{
    // ARRAYF_DEPTHTEXTURE asks for a depth texture next to the D24S8 buffer, and makes
    // GetDepthBufferFormat report that format.
    CRenderTextureArray* a = Array(2, Record(48, 32), GPUFMT_D24S8, CRenderTextureArray::ARRAYF_DEPTHTEXTURE);
    // This device samples no depth-stencil texture: the depth buffer is a surface, the depth texture an
    // A8R8G8B8 texture of the textures' size, shared by both modes.
    EXPECT_EQ(a->GetDepthBufferFormat(), GPUFMT_D24S8);
    IGPUTexture* depth = a->GetDepthTexture();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->RefPixelDesc().m_eFormat, GPUFMT_A8R8G8B8);
    EXPECT_EQ(depth->RefPixelDesc().m_uiWidth, 48u);
    EXPECT_EQ(depth->GetSamplerStateMode(), 5);
    // Switching the depth to single-sample mode keeps the same texture object, because one texture
    // serves both modes.
    EXPECT_EQ(a->SetDepthMultisampleBufferMode(EMSBM_FORCESINGLESAMPLEBUFFER), S_OK);
    EXPECT_EQ(a->GetDepthTexture(), depth);
    EXPECT_NE(a->GetDepthTextureSurface(0), nullptr);
    // Released with the device resources, made again with them.
    EXPECT_EQ(a->UninitializeDevice(), S_OK);
    EXPECT_EQ(a->GetDepthTexture(), nullptr);
    EXPECT_EQ(a->GetDepthBufferFormat(), GPUFMT_UNKNOWN);
    EXPECT_EQ(Gpu()->GetGPUAllocatedMemorySizeInBytes(), 0);
    // InitializeDevice alone rebuilds the depth texture and the textures, with no second
    // Initialize, because the array keeps its records across the device cycle.
    EXPECT_EQ(a->InitializeDevice(Gpu()), S_OK);
    EXPECT_NE(a->GetDepthTexture(), nullptr);
    EXPECT_NE(a->GetTexture(1)->GetGPUTexture(), nullptr);
}

// Checks the count, size, level count, format and names of the mip-generation work textures, and
// the null answer past the last one.
TEST_F(PfxRenderTextureArray, MipGenerationTextures)
{
    // 1280 x 720 with more than one level: one work texture per level of the width, 1024 x 512, one level.
    CRenderTextureArray* a = Array(2, Record(1280, 720, 0, 2), GPUFMT_UNKNOWN, 0);
    // ASSERT, because the loop below reads all eleven.
    ASSERT_EQ(a->GetNumTexGenMipMap(), 11);
    for (int i = 0; i < 11; ++i) {
        CRenderTexture* t = a->GetTexGenMipMap(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetGPUWidth(), 1024u);
        EXPECT_EQ(t->GetGPUHeight(), 512u);
        EXPECT_EQ(t->GetGPUNumLevels(), 1u);
        EXPECT_EQ(t->GetFormat(), GPUFMT_A8R8G8B8);
    }
    EXPECT_EQ(std::string(a->GetTexGenMipMap(10)->GetName()),
              "CRenderTexture CRenderTextureArray test::m_ppTexGenMipMap[10]");
    // Index 11 is one past the last work texture and gives null.
    EXPECT_EQ(a->GetTexGenMipMap(11), nullptr);
    // A power of two is no exception: 64 x 32 gives 6 of 32 x 16.
    CRenderTextureArray* b = Array(1, Record(64, 32, 0, 3), GPUFMT_UNKNOWN, 0);
    ASSERT_EQ(b->GetNumTexGenMipMap(), 6);
    EXPECT_EQ(b->GetTexGenMipMap(5)->GetGPUWidth(), 32u);
    EXPECT_EQ(b->GetTexGenMipMap(5)->GetGPUHeight(), 16u);
}

// Checks that binding a texture of the array makes it active and current, puts the matching depth
// buffer on the device, clears it, and refuses bad ids or a missing device.
TEST_F(PfxRenderTextureArray, SetRenderTargetBindsTheDepthBufferOfItsMode)
{
    CRenderTextureArray* a = Array(2, Record(32, 32), GPUFMT_D24S8, 0);
    const VECTORT4<float> colour(0.25f, 0.5f, 0.75f, 1.0f);
    // Binding texture 1 with depth makes it the active texture and current render texture 0, and
    // puts the array's depth buffer for texture 1 on the device. The target flag then fills the
    // texture with the colour, read back at (0, 0).
    ASSERT_EQ(a->SetRenderTarget(1, true, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, &colour, 1.0f, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(a->GetActiveTexture(), 1);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), a->GetTexture(1));
    EXPECT_EQ(Gpu()->GetRenderTarget(0), a->GetTexture(1)->GetGPURenderSurface());
    EXPECT_EQ(Gpu()->GetDepthStencilSurface(), a->GetGPUDepthBuffer(1, -1));
    EXPECT_EQ(Pixel(a->GetTexture(1)), colour.ToD3DCOLOR());
    // -1 binds the active texture; without depth no depth-stencil surface.
    ASSERT_EQ(a->SetRenderTarget(-1, false, 0, nullptr, 1.0f, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(Gpu()->GetDepthStencilSurface(), nullptr);
    EXPECT_EQ(a->GetActiveTexture(), 1);
    // Id 2 lies past the two textures.
    EXPECT_EQ(a->SetRenderTarget(2, false, 0, nullptr, 1.0f, 0, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(a->SetRenderTarget(0, false, 0, nullptr, 1.0f, 0, 4, 0, 0), E_INVALIDARG);
    // Without a device.
    CRenderTextureArray* unbound = CRenderTextureArray::Create(__FILE__, __LINE__, "unbound");
    m_arrays.push_back(unbound);
    const RENDERTEXTURE_INITPARAM record = Record(8, 8);
    // Initialize works without a device. Only the operations that need one then report E_ABORT.
    ASSERT_EQ(unbound->Initialize(1, &record, GPUFMT_UNKNOWN, true, 0), S_OK);
    EXPECT_EQ(unbound->SetRenderTarget(0, false, 0, nullptr, 1.0f, 0, 0, 0, 0), E_ABORT);
    EXPECT_EQ(unbound->Clear(nullptr, 1.0f, 0), E_ABORT);
    EXPECT_EQ(unbound->BlendTextures(0, 0, 1, 0, 1.0f, false), E_ABORT);
}

// Checks that Clear fills every texture, every level and every work texture, resolves multisampled
// surfaces, and restores the earlier binding.
TEST_F(PfxRenderTextureArray, ClearEveryTextureLevelAndMode)
{
    Util();
    PfxRef::Image picture = PfxRef::Image::Gradient(32, 32);
    const VECTORT4<float> colour(0.25f, 0.5f, 0.75f, 1.0f);
    // Two levels, so the clear must reach level 1 and the work textures as well.
    CRenderTextureArray* levels = Array(2, Record(32, 32, 0, 2), GPUFMT_D24S8, 0);
    // Four samples, so each texture renders into a separate multisampled surface that the clear
    // has to resolve into the texture.
    CRenderTextureArray* multisampled = Array(2, Record(32, 32, 0, 1, GPUMULTISAMPLE_4_SAMPLES), GPUFMT_D24S8,
                                              CRenderTextureArray::ARRAYF_SINGLESAMPLEDEPTHBUFFER);
    for (CRenderTextureArray* a : {levels, multisampled})
        for (int i = 0; i < 2; ++i) Upload(a->GetTexture(i), picture);
    // Something else is bound: it is bound again afterwards.
    CRenderTexture* other = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    // An unrelated texture is bound so the test can check that Clear puts the earlier target back
    // when it finishes.
    ASSERT_EQ(CRenderTexture::SetRenderTexture(other), S_OK);
    IGPUSurface* target = Gpu()->GetRenderTarget(0);
    levels->SetActiveTexture(1);
    for (CRenderTextureArray* a : {levels, multisampled}) {
        // Whatever Clear binds inside, it must leave the earlier render target bound and no
        // depth-stencil surface.
        EXPECT_EQ(a->Clear(&colour, 1.0f, 0), S_OK);
        EXPECT_EQ(Gpu()->GetRenderTarget(0), target);
        EXPECT_EQ(Gpu()->GetDepthStencilSurface(), nullptr);
    }
    // Clearing every texture leaves the active texture as it was.
    EXPECT_EQ(levels->GetActiveTexture(), 1);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), other);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Pixel(levels->GetTexture(i), 0), colour.ToD3DCOLOR());
        EXPECT_EQ(Pixel(levels->GetTexture(i), 1), colour.ToD3DCOLOR());
        // The multisampled surface was cleared and resolved into the texture.
        EXPECT_EQ(Pixel(multisampled->GetTexture(i), 0), colour.ToD3DCOLOR());
        // After the clear, each texture is still in automatic multisample mode.
        EXPECT_EQ(multisampled->GetTexture(i)->GetMultisampleBufferMode(), EMSBM_AUTOMULTISAMPLEBUFFER);
    }
    // The loop bound comes from the array, so all work textures of the two-level array are checked
    // whatever their number.
    for (int i = 0; i < levels->GetNumTexGenMipMap(); ++i)
        EXPECT_EQ(Pixel(levels->GetTexGenMipMap(i)), colour.ToD3DCOLOR());
}

// Checks a weighted blend of three source textures into a smaller destination against a CPU
// reference, along with the technique and weights chosen.
TEST_F(PfxRenderTextureArray, BlendTexturesWithWeights)
{
    Util();
    // Record 0 is the destination, half the size of the sources 1 to 3.
    const RENDERTEXTURE_INITPARAM records[4] = {Record(16, 16), Record(32, 32), Record(32, 32), Record(32, 32)};
    CRenderTextureArray* a = CRenderTextureArray::Create(__FILE__, __LINE__, "test");
    m_arrays.push_back(a);
    ASSERT_EQ(a->InitializeDevice(Gpu()), S_OK);
    ASSERT_EQ(a->Initialize(4, records, GPUFMT_UNKNOWN, false, 0), S_OK);
    PfxRef::Image images[3] = {PfxRef::Image::Gradient(32, 32),
                               PfxRef::Image::Checkerboard(32, 32, 3, PfxRef::Color(0.9f, 0.1f, 0.4f, 1.0f),
                                                           PfxRef::Color(0.1f, 0.8f, 0.3f, 0.2f)),
                               PfxRef::Image(32, 32, PfxRef::Color(0.2f, 0.4f, 0.6f, 0.8f))};
    for (int i = 0; i < 3; ++i) {
        // Quantizing each image to 8-bit unorm before upload keeps the CPU reference equal to what
        // the A8R8G8B8 textures hold.
        PfxRef::Quantize(images[i], PfxRef::TARGET_UNORM8);
        Upload(a->GetTexture(1 + i), images[i]);
    }
    // Blends three textures from index 1 into texture 0 with total weight 0.9, inside a scene.
    ASSERT_EQ(InScene([&] { return a->BlendTextures(0, 1, 3, FXFMT_RGB_RGB, 0.9f, true); }), S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadTn[2][0]);
    // Each weight is the total over the count, 0.9 / 3 = 0.3, checked on x within 1e-6.
    for (const VECTORT4<float>& w : Uploaded(Handles().afRGBA_Modulate, 3)) EXPECT_NEAR(w.x, 0.3f, 1e-6f);
    // The destination's rectangle over the sources' whole coordinate range, each point-sampled.
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
    // The reference covers all 16 x 16 destination pixels with coordinates 0 to 1 over the 32 x 32
    // sources. It point-samples each source and sums 0.3 times each sample.
    Expect(a->GetTexture(0), PfxRef::DrawQuad(16, 16, {0, 0, 16, 16}, {0, 0, 1, 1}, [&](float u, float v) {
               PfxRef::Color sum;
               for (const PfxRef::Image& image : images) sum = sum + PfxRef::Sample(image, point, u, v) * 0.3f;
               return sum;
           }));
    // After the blend, every source's filter mode reads linear.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(a->GetGPUTexture(i)->GetSamplerFilterMode(), EGPUSSF_FILTER_LINEAR);
}

// Checks that on shader model 2 a blend of eight REINHARDRGB textures draws only five, each with a
// fifth of the weight, and blends in decoded values.
TEST_F(PfxRenderTextureArray, BlendTexturesOnShaderModel2)
{
    ShaderModel2();
    Util();
    // Eight REINHARDRGB textures into a ninth: shader model 2 holds at most five textures of that pair, each of
    // the five then weighs the total / 5.
    CRenderTextureArray* a = Array(9, Record(16, 16), GPUFMT_UNKNOWN, 0);
    const PfxRef::Curve curve;
    PfxRef::Image images[8];
    for (int i = 0; i < 8; ++i) {
        images[i] = PfxRef::Image::HdrRamp(16, 16, 1.0f + i);
        // Each ramp is encoded with REINHARDRGB and then quantized, so the textures hold the
        // encoded bytes that the format pair decodes.
        for (PfxRef::Color& c : images[i].pixels) c = PfxRef::Encode(PfxRef::ENC_REINHARDRGB, c, curve);
        PfxRef::Quantize(images[i], PfxRef::TARGET_UNORM8);
        Upload(a->GetTexture(1 + i), images[i]);
    }
    // Eight sources with total weight 1.0 are asked for. Only five are drawn, each weighing 1.0 /
    // 5 = 0.2.
    ASSERT_EQ(InScene([&] { return a->BlendTextures(0, 1, 8, FXFMT_REINHARDRGB_REINHARDRGB, 1.0f, true); }), S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadTn[4][FXFMT_REINHARDRGB_REINHARDRGB]);
    for (const VECTORT4<float>& w : Uploaded(Handles().afRGBA_Modulate, 5)) EXPECT_NEAR(w.x, 1.0f / 5.0f, 1e-6f);
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
    Expect(a->GetTexture(0), PfxRef::DrawQuad(16, 16, {0, 0, 16, 16}, {0, 0, 1, 1}, [&](float u, float v) {
               PfxRef::Color sum;
               // Only images 0 to 4, which are textures 1 to 5, enter the reference. Each sample
               // is decoded, weighted by 0.2 and summed, and the sum is encoded again, so the
               // mixing happens on decoded values rather than encoded bytes.
               for (int i = 0; i < 5; ++i)
                   sum = sum +
                       PfxRef::Decode(PfxRef::ENC_REINHARDRGB, PfxRef::Sample(images[i], point, u, v), curve) * 0.2f;
               return PfxRef::Encode(PfxRef::ENC_REINHARDRGB, sum, curve);
           }));
}

// Checks that each invalid blend request returns E_INVALIDARG without a single draw.
TEST_F(PfxRenderTextureArray, BlendTexturesRefusesWhatItCannotDraw)
{
    Util(true);
    CRenderTextureArray* a = Array(4, Record(16, 16), GPUFMT_UNKNOWN, 0);
    struct Case {
        const char* name;
        int dst, first, n, format;
    };
    // Traces: 17 sources exceeds the limit. First 2 with n 3 reaches slot 4 of a four-texture
    // array. Destination 4 is outside the array. Destination 2 falls inside sources 1 to 3.
    const Case cases[] = {
        {"a sample count, not an encoding pair", 0, 1, 3, 21},
        {"format -1", 0, 1, 3, -1},
        {"no textures", 0, 1, 0, 0},
        {"17 textures", 0, 1, 17, 0},
        {"beyond the array", 0, 2, 3, 0},
        {"destination outside", 4, 1, 3, 0},
        {"into one of its sources", 2, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The draw counter is reset so each case shows on its own that it was refused before
        // drawing.
        ResetDraws();
        EXPECT_EQ(InScene([&] { return a->BlendTextures(c.dst, c.first, c.n, c.format, 1.0f, true); }), E_INVALIDARG);
        EXPECT_EQ(Draws(), 0);
    }
}

// Checks that device creation failures come back as E_FAIL, get logged, and leave nothing half
// made.
TEST_F(PfxRenderTextureArray, CreationFailuresAreReturned)
{
    Gpu(true);
    // Makes the device's CreateDepthStencilSurface fail with E_OUTOFMEMORY. The array returns
    // E_FAIL, logs the failed call, and keeps no depth buffer.
    m_seam->inject("IDirect3DDevice9::CreateDepthStencilSurface", E_OUTOFMEMORY);
    Capture::clear();
    CRenderTextureArray* a = Array(2, Record(32, 32), GPUFMT_D24S8, 0, E_FAIL);
    EXPECT_NE(Capture::text().find("CRenderTextureArray::InitializeDevice(): m_pGPUDevice->CreateDepthStencilSurface() "
                                   "failed (E:0x"),
              std::string::npos);
    // Injections are removed so the later calls and the next array are not hit by the depth
    // failure.
    m_seam->clearAll();
    EXPECT_EQ(a->GetGPUDepthBuffer(0, 0), nullptr);
    // A texture that cannot be made.
    m_seam->inject("IDirect3DDevice9::CreateTexture", E_OUTOFMEMORY);
    CRenderTextureArray* b = Array(2, Record(32, 32), GPUFMT_UNKNOWN, 0, E_FAIL);
    m_seam->clearAll();
    EXPECT_EQ(b->GetTexture(0)->GetGPUTexture(), nullptr);
}
