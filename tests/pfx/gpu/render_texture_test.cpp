// The resource registry, render textures (sizes, viewports, flags, sharing, surfaces), the render-target
// stack with its resolves, clears and tiling refusals, and the render-texture pool, on the real device.
#include "TextureTestFixture.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Fixture for the render-texture tests. The textures it makes through MakeTexture and those pushed
// onto m_textures are its to clean up.
class PfxRenderTexture : public PfxTest::TextureTest {};

// A resource object of the base class alone, for the registry.
struct Resource {
    CGPUResourceManage* object;
    explicit Resource(const char* name) : object(PFX_NEW("test") CGPUResourceManage(name)) {}
    ~Resource() { object->Release(); }
};

// The name is copied into a std::string so the checks compare text rather than pointers.
std::string Name(const CGPUResourceManage* object)
{
    return object->GetName();
}

} // namespace

// Checks the resource registry: naming, binding order, dumps, refusal of a second device, and
// unbinding down to no static device.
TEST_F(PfxRenderTexture, RegistryListsBoundObjectsInOrder)
{
    // The names are "a", empty and null. The empty and the null name both give the bare class
    // name.
    Resource a("a"), b(""), c(nullptr);
    EXPECT_EQ(Name(a.object), "CGPUResourceManage a");
    EXPECT_EQ(Name(b.object), "CGPUResourceManage");
    EXPECT_EQ(Name(c.object), "CGPUResourceManage");
    EXPECT_EQ(CGPUResourceManage::GetStaticGPUDevice(), nullptr);
    // Binding the three registers them with the fixture's device and makes it the static device.
    for (Resource* r : {&a, &b, &c}) EXPECT_EQ(r->object->InitializeDevice(Gpu()), S_OK);
    EXPECT_EQ(a.object->InitializeDevice(Gpu()), S_OK); // bound already: no second entry
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 3);
    EXPECT_EQ(CGPUResourceManage::GetStaticGPUDevice(), Gpu());
    // ReinitializeDevice with null keeps the bound device and adds no registry entry.
    EXPECT_EQ(a.object->ReinitializeDevice(nullptr), S_OK);
    EXPECT_EQ(a.object->GetGPUDevice(), Gpu());
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 3);

    // Dumps: warning lines in binding order at level 2, nothing at level 4.
    Capture::clear();
    // At level 4 nothing is printed, yet both dump calls return the registered count of 3.
    EXPECT_EQ(CGPUResourceManage::DumpRegisteredGPUResources(4), 3);
    EXPECT_TRUE(Capture::lines().empty());
    EXPECT_EQ(CGPUResourceManage::DumpRegisteredGPUResources(2), 3);
    const std::string text = Capture::text();
    EXPECT_NE(text.find(" PPFX WARNING: 3 resources are still registered:\n"), std::string::npos);
    // b and c print the same line, so find returns the first of the two.
    const size_t first = text.find("Class: CGPUResourceManage, Instance: CGPUResourceManage\n");
    const size_t second = text.find("Class: CGPUResourceManage, Instance: CGPUResourceManage a\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second); // a was bound again last

    // A second device is refused while the first one's objects are registered.
    IGPUDevice* other = CreateDevice();
    Resource d("d");
    Capture::clear();
    // Binding d to the other device fails. d keeps no device, the count stays 3, and the log text
    // is matched exactly as it is printed.
    EXPECT_EQ(d.object->InitializeDevice(other), E_FAIL);
    EXPECT_EQ(d.object->GetGPUDevice(), nullptr);
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 3);
    EXPECT_NE(Capture::text().find("\tDiffurent device is already registered.\n\tCGPUResourceManage d might not call "
                                   "UninitializeDevice().\n"),
              std::string::npos);
    other->Release();

    // Unbinding b drops the array count to 2. Once c and a are unbound too, nothing is registered
    // and the static device is null again.
    EXPECT_EQ(b.object->UninitializeDevice(), S_OK);
    EXPECT_EQ(CGPUResourceManage::GetRegisteredGPUResourceArrayCount(), 2);
    EXPECT_EQ(c.object->UninitializeDevice(), S_OK);
    EXPECT_EQ(a.object->UninitializeDevice(), S_OK);
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
    EXPECT_EQ(CGPUResourceManage::GetStaticGPUDevice(), nullptr);
    // An object the registry does not hold changes no count.
    EXPECT_EQ(CGPUResourceManage::UnregisterStaticGPUDevice(a.object), 0);
}

// Checks the rounding of sizes to powers of two, texture coordinates over the larger allocation,
// and viewport changes that are refused.
TEST_F(PfxRenderTexture, SizesViewportsAndTextureCoordinates)
{
    // Without non-power-of-two support (seam): 640 x 480 becomes 1024 x 512.
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_seam->editCaps = [](D3DCAPS9& caps) {
        caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
        caps.TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    };
    // The device is made over the seam so the edited caps apply to the textures made below.
    m_gpu = CreateDevice(m_seam->device());
    CRenderTexture* t = MakeTexture(640, 480, GPUFMT_A8R8G8B8);
    EXPECT_EQ(t->GetWidth(), 640u);
    EXPECT_EQ(t->GetGPUWidth(), 1024u);
    EXPECT_EQ(t->GetGPUHeight(), 512u);
    // Coordinates run over the 1024-wide allocation: 640 / 1024 = 0.625.
    EXPECT_FLOAT_EQ(t->GetTexCoordU(640.0f), 0.625f);
    // With the viewport at (320, 240), coordinate 0 maps to 320 / 1024 = 0.3125 across and 240 /
    // 512 = 0.46875 down.
    EXPECT_EQ(t->SetViewport(320, 240, 320, 240), S_OK);
    EXPECT_FLOAT_EQ(t->GetTexCoordU(0.0f), 0.3125f);
    EXPECT_FLOAT_EQ(t->GetTexCoordV(0.0f), 0.46875f);
    // The -1 arguments give E_NOTIMPL and leave the earlier viewport, so the width stays 320.
    EXPECT_EQ(t->SetViewport(400, -1, 300, -1), E_NOTIMPL);
    EXPECT_EQ(t->GetWidth(), 320u);
    // Once the texture is bound, a viewport change gives E_UNEXPECTED and fails the assertion that
    // it is not the current render texture.
    ASSERT_EQ(CRenderTexture::SetRenderTexture(t), S_OK);
    Capture::clear();
    EXPECT_EQ(t->SetViewport(0, 0, 0, 0), E_UNEXPECTED); // bound
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"GetCurrentRenderTexturePtr(i) != this"});
}

// Checks forced power-of-two sizes, the conversion of init flags to GPU creation flags, textures
// without format or size, shared partners, and creation failure.
TEST_F(PfxRenderTexture, FlagsFormatsAndSharing)
{
    // Flag 0x1 rounds up even where other sizes are allowed.
    CRenderTexture* pow2 = MakeTexture(640, 480, GPUFMT_A8R8G8B8, RTF_POW2);
    EXPECT_EQ(pow2->GetGPUWidth(), 1024u);
    CRenderTexture* plain = MakeTexture(640, 480, GPUFMT_A8R8G8B8);
    EXPECT_EQ(plain->GetGPUWidth(), 640u);
    EXPECT_EQ(plain->GetSizeFlags(), 2u);
    // The GPU creation flags, bit by bit.
    const uint32_t conversions[][2] = {
        {0x100, 0x10000000},   {0x1000, 0x1200000},     {0x100000, 0x1000}, {0x200000, 0x2000}, {0x1000000, 0x10000},
        {0x2000000, 0x240000}, {0x10000000, 0x1000000}, {0x1, 0},           {0x101, 0x10000000}};
    // The failing input is printed in hex.
    for (const auto& c : conversions) EXPECT_EQ(CRenderTexture::ConvertInitFlags(c[0]), c[1]) << std::hex << c[0];
    // A record without format gets a device, no resources.
    CRenderTexture* empty = CRenderTexture::Create(__FILE__, __LINE__, "empty");
    m_textures.push_back(empty);
    EXPECT_EQ(empty->InitializeDevice(Gpu()), S_OK);
    // A texture never initialised has no format. InitializeDevice still succeeds but makes
    // nothing, and CheckDeviceResources answers E_FAIL.
    EXPECT_FALSE(empty->HasDeviceResources());
    EXPECT_EQ(empty->CheckDeviceResources(), E_FAIL);
    EXPECT_EQ(Name(empty), "CRenderTexture empty");
    // Zero sizes are refused.
    CRenderTexture* zero = CRenderTexture::Create(__FILE__, __LINE__, nullptr);
    m_textures.push_back(zero);
    // A width of 0 is refused and leaves the texture uninitialised. A later InitializeDevice then
    // succeeds without making resources.
    EXPECT_EQ(zero->Initialize(0, 16, GPUFMT_A8R8G8B8), E_INVALIDARG);
    EXPECT_FALSE(zero->IsInitialized());
    EXPECT_EQ(zero->InitializeDevice(Gpu()), S_OK);
    EXPECT_FALSE(zero->HasDeviceResources());
    // Partners share one GPU texture.
    CRenderTexture* a = CRenderTexture::Create(__FILE__, __LINE__, "a");
    CRenderTexture* b = CRenderTexture::Create(__FILE__, __LINE__, "b");
    m_textures.push_back(a);
    m_textures.push_back(b);
    a->Initialize(32, 32, GPUFMT_A8R8G8B8);
    b->Initialize(32, 32, GPUFMT_A8R8G8B8);
    // After ShareRenderTexture, b is at index 0 of a's partners and plain, not a partner, answers
    // -1.
    CRenderTexture::ShareRenderTexture(a, b);
    EXPECT_EQ(a->GetSharedRenderTextureIndex(b), 0);
    EXPECT_EQ(a->GetSharedRenderTextureIndex(plain), -1);
    ASSERT_EQ(a->InitializeDevice(Gpu()), S_OK);
    ASSERT_EQ(b->InitializeDevice(Gpu()), S_OK);
    // Once both are bound they hold one GPU texture, whose reference count is 2, one per partner.
    EXPECT_EQ(a->GetGPUTexture(), b->GetGPUTexture());
    EXPECT_EQ(a->GetGPUTexture()->GetRefCount(), 2u);
    // Creation failure comes back as the result, with nothing half made.
    m_seam.reset();
    CRenderTexture* failing = CRenderTexture::Create(__FILE__, __LINE__, "failing");
    m_textures.push_back(failing);
    failing->Initialize(16, 16, GPUFMT_A8R8G8B8, 0, 3);
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* lost = CreateDevice(seam.device());
    seam.inject("IDirect3DDevice9::CreateTexture", E_OUTOFMEMORY);
    // The failed creation returns E_FAIL and leaves no GPU texture behind.
    EXPECT_EQ(failing->InitializeDevice(lost), E_FAIL);
    EXPECT_EQ(failing->GetGPUTexture(), nullptr);
    // The texture is unbound before its device is released.
    failing->UninitializeDevice();
    lost->Release();
}

// Checks the render-target stack: binding, resolving with and without continuing, refused indexes,
// refused tiling brackets, and level clears.
TEST_F(PfxRenderTexture, StackBindsResolvesAndRefuses)
{
    CRenderTexture* a = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    CRenderTexture* b = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    ASSERT_EQ(CRenderTexture::SetRenderTexture(a), S_OK);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), a);
    EXPECT_EQ(Gpu()->GetRenderTarget(0), a->GetGPURenderSurface());
    // Binding two at once: the second is reported and bound at index 1.
    Capture::clear();
    // Binding a and b together fails the assertion "i == 0" but still binds b at index 1.
    ASSERT_EQ(CRenderTexture::SetRenderTextures(a, b, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1.0f, 0, 0, 0),
              S_OK);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"i == 0"});
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(1), b);
    // Resolving index 1 only leaves index 0; continuing leaves both.
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_1 | ERRTIDF_RT_0, ERESOLVEF_CONTINUETORENDER),
              S_OK);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(1), b);
    // Without the flag, resolving index 1 unbinds that slot only.
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_1, 0), S_OK);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(1), nullptr);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), a);
    // Bad indexes touch no slot.
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTarget(4, 0, 0, 0, 1.0f, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(CRenderTexture::ResetCurrentRenderTexture(4), E_INVALIDARG);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), a);
    // Tiling: never begun on this device, so the brackets are refused.
    EXPECT_EQ(CRenderTexture::EndTiling(0, 1.0f, 0, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(CRenderTexture::BeginTiling(8, nullptr, 1.0f, 0), E_UNEXPECTED); // untiled texture
    EXPECT_FALSE(CRenderTexture::IsInTiling());
    // -1 resets every slot, so nothing is bound for the BeginTiling call that follows.
    EXPECT_EQ(CRenderTexture::ResetCurrentRenderTexture(-1), S_OK);
    EXPECT_EQ(CRenderTexture::BeginTiling(8, nullptr, 1.0f, 0), E_UNEXPECTED); // nothing bound
    // ClearLevel refusals.
    CRenderTexture* levels = MakeTexture(16, 16, GPUFMT_A8R8G8B8, 0, 3);
    EXPECT_EQ(levels->GetGPUNumLevels(), 3u);
    // Level 5 is past the three levels.
    EXPECT_EQ(levels->ClearLevel(nullptr, 5), E_INVALIDARG);
    CRenderTexture* unbound = CRenderTexture::Create(__FILE__, __LINE__, "unbound");
    m_textures.push_back(unbound);
    // A texture with no device answers E_ABORT.
    EXPECT_EQ(unbound->ClearLevel(nullptr, 0), E_ABORT);
    // A clear colours every level.
    const VECTORT4<float> red(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(levels->Clear(&red), S_OK);
    // Level 2 of 16 x 16 is 4 x 4, so pixel (1, 1) lies inside it. 0xFFFF0000 is opaque red in
    // A8R8G8B8.
    EXPECT_EQ(ReadPixel(levels->GetGPUSurfaceLevel(2)->GetD3DSurface(), 1, 1), 0xFFFF0000u);
}

// Checks that a multisampled texture renders into a separate surface and that a resolve of all
// slots copies it into the texture and unbinds it.
TEST_F(PfxRenderTexture, MultisampledTextureResolvesWithTheFilterRule)
{
    // 4 samples: the automatic mode renders into a separate multisampled surface, resolved into the texture.
    CRenderTexture* ms = MakeTexture(16, 16, GPUFMT_A8R8G8B8, 0, 1, GPUMULTISAMPLE_4_SAMPLES);
    ASSERT_TRUE(ms->HasDeviceResources());
    // The render surface differs from the texture's surface, while the forced single-sample mode
    // answers the texture's surface itself.
    EXPECT_NE(ms->GetGPURenderSurface(), ms->GetGPUSurface());
    EXPECT_EQ(ms->GetGPURenderSurfaceLevelOfMode(0, EMSBM_FORCESINGLESAMPLEBUFFER), ms->GetGPUSurface());
    ASSERT_EQ(CRenderTexture::SetRenderTexture(ms), S_OK);
    const VECTORT4<float> colour(0.0f, 1.0f, 0.0f, 1.0f);
    // Clears the bound multisampled surface to green. Resolving all slots copies it into the
    // texture and unbinds it, and pixel (3, 3) reads opaque green.
    ASSERT_EQ(Gpu()->ClearWithColor(D3DCLEAR_TARGET, &colour, 1.0f, 0), S_OK);
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0), S_OK);
    EXPECT_EQ(ReadPixel(ms->GetGPUSurface()->GetD3DSurface(), 3, 3), 0xFF00FF00u);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), nullptr);
}

// Checks that a failed resolve returns its error and keeps the texture bound, that a retry
// succeeds, and that a plain texture needs no copy.
TEST_F(PfxRenderTexture, AFailedResolveIsPassedOnAndKeepsTheIndex)
{
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    CRenderTexture* separate = MakeTexture(16, 16, GPUFMT_A8R8G8B8, RTF_SEPARATERENDERSURFACE);
    EXPECT_NE(separate->GetGPURenderSurface(), separate->GetGPUSurface());
    ASSERT_EQ(CRenderTexture::SetRenderTexture(separate), S_OK);
    m_seam->resetCalls();
    // With StretchRect failing, the resolve tries exactly one copy, returns E_FAIL, and keeps the
    // texture bound so a retry can resolve it.
    m_seam->inject("IDirect3DDevice9::StretchRect", E_FAIL);
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0), E_FAIL);
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::StretchRect"), 1);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), separate);
    // With the injection removed, the retry succeeds and unbinds.
    m_seam->clear("IDirect3DDevice9::StretchRect");
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0), S_OK);
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), nullptr);
    // A texture without separate surfaces resolves to nothing.
    CRenderTexture* plain = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    ASSERT_EQ(CRenderTexture::SetRenderTexture(plain), S_OK);
    m_seam->resetCalls();
    EXPECT_EQ(CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0), S_OK);
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::StretchRect"), 0);
}

// Checks pool allocation with and without sharing, flag matching, viewport matching, reference
// counting on release, and the pool's own release.
TEST_F(PfxRenderTexture, PoolSharesMatchingTexturesByReference)
{
    CRenderTexturePool* pool = CRenderTexturePool::Create(__FILE__, __LINE__, "test");
    ASSERT_EQ(pool->InitializeDevice(Gpu()), S_OK);
    EXPECT_EQ(Name(pool), "CRenderTexturePool test");
    PfxTest::LevelGuard levels;
    // At trace level 1 the pool prints one "Shared, Generated" line per allocation, and these
    // lines are matched below.
    gPfxTraceLevel = 1;
    Capture::clear();
    CRenderTexture *a = nullptr, *b = nullptr;
    // The return value is the number of textures made: 1 for a, then 0 because b receives a.
    EXPECT_EQ(pool->AllocateTexture(&a, 256, 256, GPUFMT_A8R8G8B8, true, 0, 0), 1);
    EXPECT_EQ(pool->AllocateTexture(&b, 256, 256, GPUFMT_A8R8G8B8, true, 0, 0), 0);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->HasDeviceResources());
    // Pool textures are named by their index.
    EXPECT_EQ(Name(a), "CRenderTexture 0");
    const std::string text = Capture::text();
    EXPECT_NE(text.find("Shared: 0, Generated: 1 CRenderTexturePool test\n"), std::string::npos);
    EXPECT_NE(text.find("Shared: 1, Generated: 0 CRenderTexturePool test\n"), std::string::npos);
    // Not shared: always new, never handed out again.
    CRenderTexture* own = nullptr;
    // An unshared request always makes a new texture. Three shared requests then give a plus two
    // new ones, so the call returns 2, and none of the three is own.
    EXPECT_EQ(pool->AllocateTexture(&own, 256, 256, GPUFMT_A8R8G8B8, false, 0, 0), 1);
    EXPECT_NE(own, a);
    CRenderTexture* three[3] = {};
    EXPECT_EQ(pool->AllocateTextures(3, three, 256, 256, GPUFMT_A8R8G8B8, true, 0, 0), 2);
    EXPECT_EQ(three[0], a);
    EXPECT_NE(three[1], own);
    // Masked flags.
    CRenderTexture* flagged = nullptr;
    // With the last argument 1 and flags 1, a does not match and a new texture is made. With the
    // last argument 0, a matches again.
    EXPECT_EQ(pool->AllocateTexture(&flagged, 256, 256, GPUFMT_A8R8G8B8, true, 1, 1), 1);
    CRenderTexture* anyFlags = nullptr;
    EXPECT_EQ(pool->AllocateTexture(&anyFlags, 256, 256, GPUFMT_A8R8G8B8, true, 1, 0), 0);
    EXPECT_EQ(anyFlags, a);
    // A narrowed viewport no longer matches.
    own->SetViewport(128, 0, 0, 0);
    EXPECT_FALSE(CRenderTexturePool::IsMatchingTexture(own, 256, 256, GPUFMT_A8R8G8B8, 0, 0));
    // Releases: a is held four times.
    EXPECT_EQ(pool->ReleaseTexture(a), 0);
    EXPECT_EQ(pool->ReleaseTexture(a), 0);
    EXPECT_EQ(pool->ReleaseTexture(a), 0);
    EXPECT_EQ(pool->ReleaseTexture(a), 1);
    // Releasing null or a texture the pool never gave out returns 0 and leaves the texture's count
    // alone.
    EXPECT_EQ(pool->ReleaseTexture(nullptr), 0);
    CRenderTexture* outsider = MakeTexture(8, 8, GPUFMT_A8R8G8B8);
    EXPECT_EQ(pool->ReleaseTexture(outsider), 0);
    EXPECT_EQ(outsider->GetReferenceCount(), 1);
    // Registered textures get one reference of the pool.
    EXPECT_EQ(pool->AddTexture(outsider, true), S_OK);
    EXPECT_EQ(outsider->GetReferenceCount(), 2);
    // The pool's release drops only its own reference of a texture still held elsewhere.
    own->AddRef();
    Capture::clear();
    pool->Release();
    EXPECT_EQ(own->GetReferenceCount(), 1);
    EXPECT_EQ(outsider->GetReferenceCount(), 1);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"!nRefs"});
    own->Release();
}

// Checks that a pool allocation whose texture creation fails reports E_FAIL, nulls every slot, and
// keeps nothing.
TEST_F(PfxRenderTexture, PoolPassesCreationFailuresOn)
{
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    CRenderTexturePool* pool = CRenderTexturePool::Create(__FILE__, __LINE__, nullptr);
    ASSERT_EQ(pool->InitializeDevice(Gpu()), S_OK);
    m_seam->inject("IDirect3DDevice9::CreateTexture", E_OUTOFMEMORY);
    // The slots start non-null so the test shows the pool writes null into each of them on
    // failure.
    CRenderTexture* textures[2] = {reinterpret_cast<CRenderTexture*>(1), reinterpret_cast<CRenderTexture*>(1)};
    HRESULT hr = S_OK;
    // The call returns 2 although both creations failed. hr receives E_FAIL and the pool keeps no
    // texture.
    EXPECT_EQ(pool->AllocateTextures(2, textures, 64, 64, GPUFMT_A8R8G8B8, true, 0, 0, &hr), 2);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(textures[0], nullptr);
    EXPECT_EQ(textures[1], nullptr);
    EXPECT_EQ(pool->GetNumTextures(), 0);
    pool->Release();
}

// Checks that a bind clearing depth only keeps the stencil value from an earlier clear.
TEST_F(PfxRenderTexture, DepthOnlyClearLeavesTheStencil)
{
    CRenderTexture* target = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    IGPUSurface* depth = nullptr;
    ASSERT_EQ(Gpu()->CreateDepthStencilSurface(16, 16, GPUFMT_D24S8, GPUMULTISAMPLE_NONE, 0, &depth), S_OK);
    const VECTORT4<float> black(0.0f, 0.0f, 0.0f, 1.0f);
    // The first bind clears colour to black, depth to 1.0 and stencil to 5.
    ASSERT_EQ(CRenderTexture::SetRenderTextures(target, nullptr, nullptr, nullptr, depth, nullptr,
                                                D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, &black, 1.0f, 5,
                                                0, 0),
              S_OK);
    // The second bind clears depth only, so the stencil must still read 5.
    ASSERT_EQ(CRenderTexture::SetRenderTextures(target, nullptr, nullptr, nullptr, depth, nullptr, D3DCLEAR_ZBUFFER,
                                                nullptr, 1.0f, 0, 0, 0),
              S_OK);
    // A white quad drawn where the stencil still reads 5.
    struct Vertex {
        float x, y, z, rhw;
        DWORD colour;
    };
    // A pre-transformed quad over all 16 x 16 pixels. The -0.5 offsets line the edges up with
    // pixel boundaries under Direct3D 9 rasterisation.
    const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                            {15.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                            {-0.5f, 15.5f, 0.5f, 1.0f, 0xFFFFFFFF},
                            {15.5f, 15.5f, 0.5f, 1.0f, 0xFFFFFFFF}};
    IDirect3DDevice9* device = D3DDevice();
    // The depth test is off so the fresh depth plays no part, and stencil EQUAL 5 makes the draw
    // depend on the stencil alone.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 5);
    // Fixed-function drawing with an XYZRHW diffuse vertex format.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // The stencil test is turned off again for later draws on this device.
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    // A white centre pixel proves the stencil still held 5.
    EXPECT_EQ(ReadPixel(target->GetGPUSurface()->GetD3DSurface(), 8, 8), 0xFFFFFFFFu);
    // All targets and the depth surface are unbound before the depth surface is released.
    ASSERT_EQ(CRenderTexture::SetRenderTextures(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1.0f,
                                                0, 0, 0),
              S_OK);
    depth->Release();
}
