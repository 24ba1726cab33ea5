// The post-effect library end to end: a Direct3D 9 visual context of 320 x 180 with the post-effect extension
// attached and configured, a small lit and textured scene with depth (a chequered floor, boxes at different
// distances, an emissive patch) drawn by an HLSL vertex program that also writes each vertex's depth-of-field
// factor into the scene's alpha, 30 frames from a moving, turning camera inside the extension's post-effect
// scene. Each frame the pipeline's scene buffer is read back before the chain runs and the output surface after
// it, and the output is compared with the CPU reference chain applied to the scene as drawn: the stages' CPU
// references composed in the pipeline's order (depth of field, camera motion blur, lens distortion, glare, final
// tone map), each effect alone and all at once. On a mismatch the worst pixel is printed and both frames and
// their difference are written as PNG files. Besides: the scene itself through every effect off, in-focus pixels
// kept and the distance blurred, the smear along the turn, auto exposure proposing the exposure of its
// adaptation law and, taken every frame, bringing the frame to its key, and a device loss and reset in the
// middle of a run giving the frame of a fresh run.
#include "PfxCpuDofChainReference.h"
#include "PfxCpuGlareChainReference.h"
#include "PfxCpuLensReference.h"
#include "PfxCpuReference.h"
#include "PfxSurfaceReadBack.h"
#include "PfxTestCapture.h"
#include "image/ImageFileTestSupport.h"
#include "win32DX/Dx9ContextFixture.h"

#include <basken/kaMemoryPool.h>
#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include "PfxContext.h"
#include "PfxMemoryAllocator.h"
#include "gpu/GPUDevice.h"
#include "gpu/GPUResourceManage.h"
#include "gpu/GPUSurface.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurendertexture.h"
#include "ppfxposteffect.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace PPFX;

namespace Vesk {
namespace Gfx {
namespace {

constexpr int kSceneWidth = 320;
constexpr int kSceneHeight = 180;
constexpr int kFrames = 30;
// Depth around the focus distance that counts as in focus.
constexpr float kFocusDepth = 0.05f;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Row-vector 4 x 4 matrices as the device takes them.
D3DMATRIX Identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// A left-handed view from `eye` looking at `at` (y up).
D3DMATRIX LookAt(const float eye[3], const float at[3])
{
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& c : z) c /= zl;
    float x[3] = {z[2], 0.0f, -z[0]}; // up x z with up = (0, 1, 0)
    const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= xl;
    x[2] /= xl;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    D3DMATRIX m = Identity();
    m._11 = x[0], m._21 = x[1], m._31 = x[2];
    m._12 = y[0], m._22 = y[1], m._32 = y[2];
    m._13 = z[0], m._23 = z[1], m._33 = z[2];
    m._41 = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
    m._42 = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
    m._43 = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
    return m;
}

D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf)
{
    D3DMATRIX m = {};
    const float h = 1.0f / std::tan(fovY * 0.5f);
    m._11 = h / aspect;
    m._22 = h;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

// The six faces of an axis-aligned box (two triangles each, outward normals).
void AddBox(std::vector<Vertex>& out, float cx, float cy, float cz, float half)
{
    static const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : faces) {
        // Two axes spanning the face.
        const float a[3] = {n[1] != 0 || n[2] != 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, 0.0f};
        const float b[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
        auto corner = [&](float s, float t, float u, float v) {
            return Vertex{cx + half * (n[0] + s * a[0] + t * b[0]),
                          cy + half * (n[1] + s * a[1] + t * b[1]),
                          cz + half * (n[2] + s * a[2] + t * b[2]),
                          n[0],
                          n[1],
                          n[2],
                          u,
                          v};
        };
        const Vertex q[4] = {corner(-1, -1, 0, 1), corner(1, -1, 1, 1), corner(1, 1, 1, 0), corner(-1, 1, 0, 0)};
        for (int i : {0, 1, 2, 0, 2, 3}) out.push_back(q[i]);
    }
}

// The depth-of-field factor the vertex program writes: scale, offset and base distance (0, 0, 0 without
// depth of field: alpha 0).
struct DepthFactor {
    float scale = 0.0f, offset = 0.0f, base = 0.0f;
    float At(float z) const { return std::min(std::max((1.0f - base / z) * scale + offset, 0.0f), 1.0f); }
};

class PPFXEndToEndTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        _ppfxPoolBlocks = kaGetMemoryPool(KA_MEMORY_POOL_PPFX)->getBlockCount();
    }
    void TearDown() override
    {
        Close();
        EXPECT_EQ(kaPPFXContextExt::getInstance(), nullptr);
        EXPECT_EQ(gCurrentMemAllocCount, 0);
        // Nothing of the pipeline is left in the engine's post-effect pool or the resource registry.
        EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_PPFX)->getBlockCount(), _ppfxPoolBlocks);
        EXPECT_EQ(CGPUResourceManage::GetRegisteredGPUResourceArrayCount(), 0);
        Dx9ContextTest::TearDown();
    }

    // The scene's Direct3D objects released, the extension let go and the context closed.
    void Close()
    {
        if (_texture) _texture->Release();
        _texture = nullptr;
        if (_program) _program->Release();
        _program = nullptr;
        if (_constants) _constants->Release();
        _constants = nullptr;
        _ext = static_cast<kaPPFXContextExt*>(nullptr);
        releaseContext();
    }

    // The context on a 320 x 180 window destination, opened, with the extension attached and configured
    // (no glare, no depth of field: the effects are switched on by the tests through the pipeline).
    bool Open(int iDepthOfFieldQuality = -1, unsigned int uiInitFlags = 0)
    {
        Close();
        RECT rect = {0, 0, kSceneWidth, kSceneHeight};
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(_window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
        _context.adopt(static_cast<kaDx9VisualContext*>(
            kaVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
        if (!_context) return false;
        kaRenderDestinationFormat format = {
            KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, kSceneWidth, kSceneHeight, -1, -1, 24, 8, 1.0f};
        _windowHandle = _context->createRenderDestination(&format);
        _context->setNativeWindowHandle(_window);
        if (_context->open() != 0) return false;
        _ext.adopt(kaPPFXContextExt::instantiateFromPoolTracked(nullptr, kaSolluneReflection::tag, nullptr, "test",
                                                                __FILE__, __LINE__));
        _ext->setContext(context());
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = kSceneWidth;
        param.m_uiEffectBufferHeight = kSceneHeight;
        if (!_ext->configure(0, iDepthOfFieldQuality, uiInitFlags, &param)) return false;
        _halfTowardZero = PfxTest::DeviceStoresHalfTowardZero(device());
        return MakeTexture() && MakeVertexProgram();
    }

    CPostEffect* Pipeline() const { return kaPPFXContextExt::getPPFXContext()->GetPostEffect(); }

    // A 64 x 64 chequered texture (managed: it survives a reset).
    bool MakeTexture()
    {
        if (_texture) _texture->Release();
        _texture = nullptr;
        if (FAILED(device()->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &_texture, nullptr)))
            return false;
        D3DLOCKED_RECT locked;
        if (FAILED(_texture->LockRect(0, &locked, nullptr, 0))) return false;
        for (int y = 0; y < 64; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) & 1) ? 0xFFE0C090u : 0xFF304060u;
        }
        _texture->UnlockRect(0);
        return true;
    }

    // The camera of a frame: moving sideways and forward over the frames.
    static D3DMATRIX View(int frame)
    {
        const float eye[3] = {-1.5f + 0.05f * frame, 2.0f, -6.0f + 0.04f * frame};
        const float at[3] = {-3.0f + 0.2f * frame, 0.5f, 4.0f};
        return LookAt(eye, at);
    }
    // The camera of a frame as the camera motion blur takes it: view to world.
    static MATRIXT44<float> Camera(int frame)
    {
        const D3DMATRIX view = View(frame);
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, reinterpret_cast<const D3DXMATRIX*>(&view));
        MATRIXT44<float> m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m(r, c) = inverse(r, c);
        return m;
    }
    static D3DMATRIX Projection() { return Perspective(0.9f, float(kSceneWidth) / kSceneHeight, 1.0f, 40.0f); }

    // The scene's vertex program: lights each vertex by one directional light (ambient, diffuse, emissive
    // of the object's material) and writes the depth-of-field factor of its view depth z into the colour's
    // alpha: (1 - base / z) * scale + offset with the base distance and the scale and offset the extension
    // reports. The texture stage modulates the texture by the lit colour and passes the alpha.
    static constexpr const char* kVertexProgram =
        "row_major float4x4 worldViewProjection;\n"
        "row_major float4x4 worldView;\n"
        "float4 towardsLight;\n"
        "float4 lightColor;\n"
        "float4 ambient;\n"
        "float4 diffuse;\n"
        "float4 emissive;\n"
        "float4 depthFactor;\n"
        "struct Output { float4 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };\n"
        "Output main(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)\n"
        "{\n"
        "    Output o;\n"
        "    o.position = mul(float4(position, 1), worldViewProjection);\n"
        "    float z = mul(float4(position, 1), worldView).z;\n"
        "    float lit = saturate(dot(normal, towardsLight.xyz));\n"
        "    o.color.rgb = saturate(emissive.rgb + diffuse.rgb * (ambient.rgb + lightColor.rgb * lit));\n"
        "    o.color.a = saturate((1 - depthFactor.z / z) * depthFactor.x + depthFactor.y);\n"
        "    o.uv = uv;\n"
        "    return o;\n"
        "}\n";

    bool MakeVertexProgram()
    {
        if (_program) _program->Release();
        _program = nullptr;
        if (_constants) _constants->Release();
        _constants = nullptr;
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCompileShader(kVertexProgram, UINT(std::strlen(kVertexProgram)), nullptr, nullptr,
                                             "main", "vs_2_0", 0, &code, &errors, nullptr);
        if (errors) {
            std::printf("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
        if (FAILED(hr)) return false;
        // The compiler places the constants itself: they are set through its constant table.
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        const bool made = SUCCEEDED(device()->CreateVertexShader(tokens, &_program)) &&
            SUCCEEDED(D3DXGetShaderConstantTable(tokens, &_constants));
        code->Release();
        return made;
    }

    // The factor of the extension's current depth of field.
    DepthFactor ReportedDepthFactor()
    {
        float scaleOffset[4] = {};
        EXPECT_EQ(_ext->getDepthFactorScaleOffset(scaleOffset), S_OK);
        DepthFactor f;
        f.scale = scaleOffset[0];
        f.offset = scaleOffset[1];
        f.base = _ext->getDepthFactorBaseDistance();
        return f;
    }

    // The floor: 20 x 20 units in cells of half a unit (a per-vertex factor is right across each cell), the
    // texture repeated five times.
    static std::vector<Vertex> Floor()
    {
        constexpr int kCells = 40;
        std::vector<Vertex> out;
        auto at = [](int i, int j) {
            const float x = -10.0f + 20.0f * i / kCells, z = -10.0f + 20.0f * j / kCells;
            return Vertex{x, 0, z, 0, 1, 0, 5.0f * i / kCells, 5.0f - 5.0f * j / kCells};
        };
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                for (const auto& c : {std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(1, 1),
                                      std::make_pair(0, 0), std::make_pair(1, 1), std::make_pair(0, 1)})
                    out.push_back(at(i + c.first, j + c.second));
        return out;
    }

    // Draws the scene into the current render target (the pipeline's scene buffer) through the vertex
    // program, the factor of `factor` in alpha.
    void DrawScene(int frame, const DepthFactor& factor = DepthFactor())
    {
        IDirect3DDevice9* d = device();
        const D3DMATRIX view = View(frame), projection = Projection();
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, reinterpret_cast<const D3DXMATRIX*>(&view),
                           reinterpret_cast<const D3DXMATRIX*>(&projection));
        auto vector = [&](const char* name, const float value[4]) {
            _constants->SetVector(d, _constants->GetConstantByName(nullptr, name),
                                  reinterpret_cast<const D3DXVECTOR4*>(value));
        };
        _constants->SetMatrix(d, _constants->GetConstantByName(nullptr, "worldViewProjection"), &viewProjection);
        _constants->SetMatrix(d, _constants->GetConstantByName(nullptr, "worldView"),
                              reinterpret_cast<const D3DXMATRIX*>(&view));
        const float towardsLight[4] = {-0.4f / 1.2329f, 1.0f / 1.2329f, -0.6f / 1.2329f, 0.0f};
        const float lightColor[4] = {0.9f, 0.85f, 0.8f, 1.0f};
        const float ambient[4] = {0.125f, 0.125f, 0.125f, 1.0f};
        const float depthFactor[4] = {factor.scale, factor.offset, factor.base, 0.0f};
        vector("towardsLight", towardsLight);
        vector("lightColor", lightColor);
        vector("ambient", ambient);
        vector("depthFactor", depthFactor);
        auto material = [&](const float diffuse[4], const float emissive[4]) {
            vector("diffuse", diffuse);
            vector("emissive", emissive);
        };
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetFVF(kVertexFormat);
        d->SetVertexShader(_program);
        d->SetPixelShader(nullptr);
        d->SetTexture(0, _texture);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);

        const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
        static const std::vector<Vertex> floor = Floor();
        material(white, none);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(floor.size() / 3), floor.data(), sizeof(Vertex));
        // Boxes at different distances, each its own tint.
        std::vector<Vertex> boxes;
        AddBox(boxes, -1.5f, 0.5f, 0.0f, 0.5f);
        AddBox(boxes, 1.0f, 0.75f, 3.0f, 0.75f);
        AddBox(boxes, -0.5f, 1.0f, 9.0f, 1.0f);
        const float tints[3][4] = {{0.9f, 0.3f, 0.2f, 1}, {0.3f, 0.8f, 0.3f, 1}, {0.3f, 0.4f, 0.9f, 1}};
        for (int i = 0; i < 3; ++i) {
            material(tints[i], none);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, &boxes[size_t(i) * 36], sizeof(Vertex));
        }
        // The emissive patch: a bright panel standing behind the boxes, untextured.
        const float black[4] = {0, 0, 0, 1}, glow[4] = {1.0f, 0.95f, 0.8f, 0.0f};
        material(black, glow);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        const Vertex patch[6] = {{2, 0.5f, 7, 0, 0, -1, 0, 0}, {4, 0.5f, 7, 0, 0, -1, 0, 0},
                                 {4, 2.5f, 7, 0, 0, -1, 0, 0}, {2, 0.5f, 7, 0, 0, -1, 0, 0},
                                 {4, 2.5f, 7, 0, 0, -1, 0, 0}, {2, 2.5f, 7, 0, 0, -1, 0, 0}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, patch, sizeof(Vertex));
        d->SetVertexShader(nullptr);
    }

    // A surface read back into an image (16-bit float or 8-bit BGRA), its top-left width x height.
    PfxRef::Image Read(IDirect3DSurface9* source, int width, int height)
    {
        return PfxTest::ReadSurface(device(), source, width, height);
    }

    // One frame through the extension: the scene as drawn (read before the chain) and the output (the back
    // buffer after it). `settings` runs after the frame's beginDraw (where a lost device is reset), before the
    // post-effect scene begins; with `writeFactor` the vertex program writes the factor the extension then
    // reports.
    void Frame(int frame, PfxRef::Image& scene, PfxRef::Image& output,
               const std::function<void()>& settings = std::function<void()>(), bool writeFactor = false)
    {
        ASSERT_TRUE(context()->beginDraw());
        if (settings) settings();
        ASSERT_FALSE(HasFatalFailure());
        const DepthFactor factor = writeFactor ? ReportedDepthFactor() : DepthFactor();
        float clear[4] = {0.35f, 0.45f, 0.6f, 1.0f};
        _ext->beginPostEffectScene(3, clear, 1.0f, 0, -1);
        ASSERT_EQ(kaPPFXContextExt::getPPFXContext()->IsAvailable(), 2);
        DrawScene(frame, factor);
        CRenderTexture* sceneTexture = Pipeline()->GetRenderSceneTexture();
        ASSERT_NE(sceneTexture, nullptr);
        scene = Read(sceneTexture->GetGPUSurface()->GetD3DSurface(), kSceneWidth, kSceneHeight);
        _ext->endPostEffectScene(PFXENDSCENE_DEVICESTATE, 0);
        ASSERT_EQ(kaPPFXContextExt::getPPFXContext()->IsAvailable(), 1);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        output = Read(back, kSceneWidth, kSceneHeight);
        back->Release();
        context()->endDraw();
    }

    // Compares the output with the expected frame; on a mismatch prints the worst pixel and writes both frames
    // and their difference (scaled by 8) as PNG files named after `what`.
    void ExpectFrame(const PfxRef::Image& output, PfxRef::Image expected, const std::string& what)
    {
        PfxRef::Quantize(expected, PfxRef::TARGET_UNORM8);
        std::string report;
        if (PfxRef::Compare(output, expected, PfxRef::TARGET_UNORM8, &report, 3)) return;
        ADD_FAILURE() << what << ": " << report;
        auto write = [&](const char* kind, const std::function<PfxRef::Color(int, int)>& pixel) {
            PngSpec spec;
            spec.width = output.width;
            spec.height = output.height;
            for (int y = 0; y < output.height; ++y) {
                Bytes row;
                for (int x = 0; x < output.width; ++x) {
                    const PfxRef::Color c = pixel(x, y);
                    for (int i = 0; i < 3; ++i)
                        row.push_back(uint8_t(std::lround(std::min(std::max(c[i], 0.0f), 1.0f) * 255.0f)));
                }
                spec.rows.push_back(row);
            }
            const Bytes png = encodePng(spec);
            const std::string path = "ppfx_end_to_end_" + what + "_" + kind + ".png";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
                std::printf("written %s\n", path.c_str());
            }
        };
        write("output", [&](int x, int y) { return output.at(x, y); });
        write("expected", [&](int x, int y) { return expected.at(x, y); });
        write("difference", [&](int x, int y) {
            const PfxRef::Color a = output.at(x, y), b = expected.at(x, y);
            return PfxRef::Color(std::fabs(a.r - b.r) * 8, std::fabs(a.g - b.g) * 8, std::fabs(a.b - b.b) * 8, 1);
        });
    }

    // The final tone map alone (no vignette, no colour matrices, no glare) as the stage reference draws it.
    // With a glare image, it is sampled bilinearly over the frame and added at full weight.
    static PfxRef::Image ToneMapped(const PfxRef::Image& scene, int op, float M, float exposure,
                                    const PfxRef::Image* glare = nullptr)
    {
        PfxRef::ToneMap t;
        t.op = op;
        t.curve = PfxRef::Curve{M, 1.0f};
        t.exposure = exposure;
        t.glareScale = glare ? 1.0f : 0.0f;
        const PfxRef::Sampler sampler{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP};
        PfxRef::Image out(scene.width, scene.height);
        for (int y = 0; y < scene.height; ++y)
            for (int x = 0; x < scene.width; ++x) {
                const PfxRef::Color g = glare
                    ? PfxRef::Sample(*glare, sampler, (x + 0.5f) / scene.width, (y + 0.5f) / scene.height)
                    : PfxRef::Color();
                out.at(x, y) = PfxRef::ToneMapPixel(t, scene.at(x, y), g, 0.0f, 0.0f, 0.0f);
            }
        return out;
    }

    // The settings of the tone-map-alone runs (a reset restores the defaults: the test sets them again).
    void ToneMapOnly(int32_t eTonemap, float fMapping, float fExposure)
    {
        CPostEffect* p = Pipeline();
        ASSERT_EQ(p->SetGlareParameters(0.0f, 0.0f, PFXGBP_THRESHOLD, 1.0f), S_OK);
        ASSERT_EQ(p->SetTonemapFunction(eTonemap, fMapping), S_OK);
        ASSERT_EQ(p->SetTonemapExposure(fExposure), S_OK);
    }

    // The effects of a run and their settings, set again every frame (a reset restores the defaults). The
    // camera motion blur compares the camera of `frame` with that of `previous`.
    struct Effects {
        bool depthOfField = false, glare = false, motionBlur = false, lens = false, autoExposure = false;
        float exposure = 2.0f;
        float frameTime = 1.0f / 60.0f;
        bool linear = false; // the linear tone map instead of Reinhard's (M 4)
    };
    static constexpr unsigned int kEffectFlags =
        PFXINIT_LENSDISTORTION | PFXINIT_EFFECTWORKBUFFERS2 | PFXINIT_EFFECTWORKBUFFER3;
    static constexpr float kFocus = 6.5f;
    static constexpr float kGlareScale = 4.0f; // a strong glare: a tenth off in its threshold shows
    void Settings(const Effects& e, int frame, int previous)
    {
        CPostEffect* p = Pipeline();
        ASSERT_EQ(p->SetTonemapFunction(e.linear ? PFXTM_LINEAR : PFXTM_REINHARD, e.linear ? 1.0f : 4.0f), S_OK);
        ASSERT_EQ(p->SetTonemapExposure(e.exposure), S_OK);
        ASSERT_EQ(p->SetGlareParameters(e.glare ? kGlareScale : 0.0f, 0.6f, PFXGBP_THRESHOLD, 1.0f), S_OK);
        _ext->setRenderSceneParameters(1.0f, 40.0f, 0.9f, e.frameTime, 1.0f); // the scene's camera
        _ext->setDepthOfFieldEnable(e.depthOfField);
        // A very wide aperture: the far blur spans several pixels at this size.
        if (e.depthOfField) _ext->setDepthOfFieldByFnumber(kFocus, 0.05f, 0.024f);
        p->SetMotionBlurEnable(e.motionBlur);
        if (e.motionBlur) {
            ASSERT_EQ(p->SetMotionBlurMode(PFXMB_CAMERA_ROTATION_UNIFORM), S_OK);
            const MATRIXT44<float> current = Camera(frame), before = Camera(previous);
            ASSERT_EQ(p->SetCameraMatrices(&current, &before), S_OK);
        }
        p->SetLensDistortionEnable(e.lens);
        if (e.lens) {
            ASSERT_EQ(p->SetLensDistortionParameters(0, kLens.power, kLens.fov, 0, 0, 0, 0, kLens.base, kLens.scale,
                                                     kLens.edgeRatio, kLens.vignette),
                      S_OK);
        }
        p->SetAutoExposureEnable(PFXVIEW_ALL, e.autoExposure);
        if (e.autoExposure) {
            ASSERT_EQ(p->SetAutoExposureParameters(PFXVIEW_ALL, 0.18f, 0.01f, 100.0f, PFXAAD_FRAMECOUNT, 0.0f, 0.9f,
                                                   1.0f, 8.0f, -1.0f, -1.0f, -1.0f, 1.0f),
                      S_OK);
        }
    }

    // The lens of the runs with lens distortion (a fixed field of view).
    struct Lens {
        float fov, power, scale, edgeRatio, vignette;
        int base;
    };
    static constexpr Lens kLens = {0.9f, 0.5f, 1.0f, 0.1f, 0.0f, PFXDISTFOV_VERTICAL};
    static PfxRef::LensSettings LensReference()
    {
        PfxRef::LensSettings l;
        l.fov = kLens.fov;
        l.aspect = double(kSceneWidth) / kSceneHeight; // the pipeline's aspect: the effect buffer's
        l.power = kLens.power;
        l.base = kLens.base;
        l.scale = kLens.scale;
        l.edgeRatio = kLens.edgeRatio;
        l.vignettePower = kLens.vignette;
        return l;
    }

    // Edge energy: the sum of the squared differences of horizontal (dx 1) or vertical (dy 1) neighbours'
    // green (a blur over n pixels divides a step's share by n).
    static double Contrast(const PfxRef::Image& image, int dx, int dy, int margin = 0)
    {
        double sum = 0.0;
        for (int y = dy + margin; y < image.height - margin; ++y)
            for (int x = dx + margin; x < image.width - margin; ++x) {
                const double d = image.at(x, y).g - image.at(x - dx, y - dy).g;
                sum += d * d;
            }
        return sum;
    }

    // The composed CPU chain of a run's frame: from the scene as drawn, the depth of field, the camera motion
    // blur, the lens distortion, the glare and the final tone map, in the pipeline's order.
    // The camera motion blur of the runs (the uniform camera mode at the pipeline's defaults: the whole frame
    // interval, at most a tenth of the height, four base samples, no pass limit) from the cameras of `frame` and
    // `previous`: the screen vector of the previous view axis seen from the current camera, then the recursive
    // directional passes over the 16-bit float effect buffers (clamped addressing).
    static PfxRef::Image CameraMotionBlurred(const PfxRef::Image& src, int frame, int previous)
    {
        const MATRIXT44<float> current = Camera(frame), before = Camera(previous);
        double v[3] = {};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) v[k] += double(before(2, j)) * double(current(k, j));
        const double aspect = double(kSceneWidth) / kSceneHeight, tanY = std::tan(0.45), tanX = tanY * aspect;
        const double tx = v[0] / v[2], ty = v[1] / v[2], tangent = std::hypot(tx, ty);
        const double f = tangent > 0.0 ? std::atan(tangent) / tangent : 1.0;
        double sx = tx / tanX * f * aspect, sy = ty / tanY * f;
        const double length = std::hypot(sx, sy), limit = 2.0 * 0.1;
        if (length > limit) sx *= limit / length, sy *= limit / length;
        // The blur vector is (-sx / aspect, sy) / 2 in texture units; the samples run against it.
        const double px = sx / aspect * 0.5 * kSceneWidth, py = -sy * 0.5 * kSceneHeight;
        const double L = std::hypot(px, py);
        if (L <= 0.0) return src;
        const int n = 4;
        const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(L, n, false, 0, 1.0);
        const PfxRef::Sampler clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        PfxRef::Image image = src;
        double scale = plan.spacing / L;
        for (int pass = 0; pass < plan.passes; ++pass) {
            const int count = pass == plan.passes - 1 ? plan.finalSamples : n;
            image =
                PfxRef::DirectionalPass(image, clamp, src.width, src.height, {0, 0, 1, 1}, count,
                                        px * scale / src.width, py * scale / src.height, PfxRef::Color(1.0f / count));
            PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
            scale *= n;
        }
        return image;
    }

    PfxRef::DofSettings DepthOfFieldReference()
    {
        PfxRef::DofApplication app;
        app.quality = 0;
        app.sceneWidth = kSceneWidth;
        app.sceneHeight = kSceneHeight;
        app.nearPlane = 1.0f;
        app.farPlane = 40.0f;
        app.fieldOfView = 0.9f;
        app.focusDistance = kFocus;
        app.aperture = 0.05f;
        app.apertureType = 0;
        app.imagePlaneSize = 0.024f;
        auto target = [](EGPU_FORMAT format) {
            return format == GPUFMT_A16B16G16R16F ? PfxRef::TARGET_FLOAT16 : PfxRef::TARGET_UNORM8;
        };
        app.sceneTarget = target(Pipeline()->GetRenderSceneTexture()->GetFormat());
        app.hdrTarget = target(Pipeline()->GetRenderSceneHdrTexture()->GetFormat());
        app.levelTarget = target(Pipeline()->GetDepthOfField()->GetApertureFilterFormat());
        app.halfTowardZero = _halfTowardZero;
        return PfxRef::DofSettingsFor(app);
    }
    static PfxRef::GlareChainSettings GlareReference(const Effects& e)
    {
        PfxRef::GlareAppSettings app;
        app.sceneWidth = kSceneWidth;
        app.sceneHeight = kSceneHeight;
        app.glareQuality = 0;
        app.shape = PFXGS_BLOOM;
        app.luminanceScale = kGlareScale;
        app.threshold = 0.6f;
        app.brightPass = PFXGBP_THRESHOLD;
        app.remapFactor = 1.0f;
        app.tonemapExposure = e.exposure;
        app.tanHalfFov = std::tan(0.45f);
        return PfxRef::GlareChainSettingsFor(app);
    }
    PfxRef::Image Expected(const Effects& e, const PfxRef::Image& scene, int frame = 0, int previous = 0)
    {
        PfxRef::Image image = scene;
        if (e.depthOfField) {
            const PfxRef::DofSettings dof = DepthOfFieldReference();
            EXPECT_TRUE(dof.supported) << dof.why;
            image = PfxRef::DepthOfFieldChain(image, dof);
        }
        // The uniform camera blur (no depth falloff) comes after the depth of field.
        if (e.motionBlur) image = CameraMotionBlurred(image, frame, previous);
        if (e.lens) {
            // The effect buffers are read with a transparent black border.
            const PfxRef::Sampler border{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER, PfxRef::Color(0.0f)};
            image = PfxRef::LensDistortion(image, border, kSceneWidth, kSceneHeight, 1.0, 1.0, LensReference());
            PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
        }
        PfxRef::Image glare;
        PfxRef::ToneMap t;
        t.op = e.linear ? 0 : 2;
        t.curve = PfxRef::Curve{e.linear ? 1.0f : 4.0f, 1.0f};
        t.exposure = e.exposure;
        if (e.glare) {
            const PfxRef::GlareChainSettings g = GlareReference(e);
            EXPECT_TRUE(PfxRef::Supported(g));
            glare = PfxRef::GlareChain(image, g);
            t.glareScale = g.toneMapGlareScale;
        }
        PfxRef::Image out(image.width, image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                out.at(x, y) = PfxRef::ToneMapPixel(
                    t, image.at(x, y), PfxRef::SampleGlare(glare, x, y, image.width, image.height), 0.0f, 0.0f, 0.0f);
        return out;
    }

    // Depth of field, properties: pixels whose neighbourhood (8 pixels each way) lies within a few
    // centimetres of the focus distance keep the tone-mapped scene, and far away (the floor towards the
    // horizon, the far box and the patch) the contrast between neighbours drops.
    void ExpectFocusKeptAndDistanceBlurred(int frame, const PfxRef::Image& scene, const PfxRef::Image& output,
                                           const DepthFactor& factor, const Effects& e)
    {
        PfxRef::Image plain = ToneMapped(scene, 2, 4.0f, e.exposure);
        const float lo = factor.At(kFocus - kFocusDepth), hi = factor.At(kFocus + kFocusDepth);
        auto focused = [&](int x, int y) {
            const float a = scene.at(x, y).a;
            return a >= std::min(lo, hi) - 0.5f / 255.0f && a <= std::max(lo, hi) + 0.5f / 255.0f;
        };
        int kept = 0, checked = 0;
        float worst = 0.0f;
        for (int y = 8; y < kSceneHeight - 8; ++y)
            for (int x = 8; x < kSceneWidth - 8; ++x) {
                bool all = true;
                for (int dy = -8; dy <= 8 && all; dy += 2)
                    for (int dx = -8; dx <= 8 && all; dx += 2) all = focused(x + dx, y + dy);
                if (!all) continue;
                ++checked;
                float d = 0.0f;
                for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(output.at(x, y)[c] - plain.at(x, y)[c]));
                worst = std::max(worst, d);
                if (d <= 1.5f / 255.0f) ++kept;
            }
        EXPECT_GT(checked, 50) << frame;
        EXPECT_EQ(kept, checked) << frame << ": worst " << worst * 255.0f << " LSB";
        auto contrast = [&](const PfxRef::Image& image) {
            auto distant = [&](int x, int y) { return scene.at(x, y).a >= 0.4f && scene.at(x, y).a < 0.99f; };
            double sum = 0.0;
            for (int y = 0; y < kSceneHeight; ++y)
                for (int x = 1; x < kSceneWidth; ++x)
                    if (distant(x, y) && distant(x - 1, y)) sum += std::fabs(image.at(x, y).g - image.at(x - 1, y).g);
            return sum;
        };
        PfxRef::Quantize(plain, PfxRef::TARGET_UNORM8);
        EXPECT_LT(contrast(output), 0.8 * contrast(plain)) << frame;
    }

    // Glare: the frame is the tone map of the scene plus the glare image the stage made this frame (read
    // back after the chain, sampled bilinearly at full weight), and the patch's glare spreads beyond it (the
    // frame is brighter than the tone map alone).
    void ExpectTheStagesGlareAdded(int frame, const PfxRef::Image& scene, const PfxRef::Image& output, const Effects& e)
    {
        CRenderTexture* result = Pipeline()->GetRenderGlare()->GetGlareResultEffectiveTexture();
        ASSERT_NE(result, nullptr);
        const PfxRef::Image glare =
            Read(result->GetGPUSurface()->GetD3DSurface(), int(result->GetWidth()), int(result->GetHeight()));
        ExpectFrame(output, ToneMapped(scene, 2, 4.0f, e.exposure, &glare), "glare_" + std::to_string(frame));
        const PfxRef::Image plain = ToneMapped(scene, 2, 4.0f, e.exposure);
        double difference = 0.0;
        for (size_t i = 0; i < plain.pixels.size(); ++i) difference += output.pixels[i].g - plain.pixels[i].g;
        EXPECT_GT(difference / double(plain.pixels.size()), 0.5 / 255.0) << frame;
    }

    // The key the runs' auto exposure aims at (the default).
    static constexpr double kKey = 0.18;
    // The adaptation law of the auto exposure with the runs' settings (speed 0.9 and rate 8 both ways, full
    // correction, neutral ratio 1, reference time 1, proposals kept within [0.01, 100]): from the exposure in
    // force and the measured scene luminance, the exposure proposed after a frame of `frameTime` seconds;
    // `step` is the smoothed step kept between frames.
    struct AdaptationLaw {
        double frameTime;
        double step = 0.0;
        double operator()(double exposure, double luminance)
        {
            const double target = std::log2(kKey / (luminance + 1.1754944e-38));
            const double current = std::log2(exposure + 1.1754944e-38);
            const bool brighten = current < target;
            const double a = 1.0 - std::pow(1.0 - 0.9, frameTime), limit = 8.0 * frameTime;
            double d = (target - current) * a;
            d = brighten ? std::min(d, limit) : std::max(d, -limit);
            step += (d - step) * a;
            step = brighten ? std::min(std::max(step, 0.0), d) : std::min(std::max(step, d), 0.0);
            double next = current + step;
            if (brighten ? next >= target : next <= target) {
                next = target;
                step = 0.0;
            }
            return std::min(std::max(std::exp2(next), 0.01), 100.0);
        }
    };

    kaSmartPointer<kaPPFXContextExt> _ext;
    bool _halfTowardZero = false;
    int _ppfxPoolBlocks = 0;
    IDirect3DTexture9* _texture = nullptr;
    IDirect3DVertexShader9* _program = nullptr;
    ID3DXConstantTable* _constants = nullptr;
    PfxTest::Capture _pfxLog;
};

TEST_F(PPFXEndToEndTest, ToneMapAloneFollowsTheReferenceFrameByFrame)
{
    ASSERT_TRUE(Open()) << PfxTest::Capture::text();
    const struct {
        const char* what;
        int32_t tonemap;
        int op;
        float mapping, exposure;
    } cases[] = {
        {"identity", PFXTM_LINEAR, 0, 1.0f, 1.0f},
        {"linear", PFXTM_LINEAR, 0, 1.0f, 1.6f},
        {"reinhard", PFXTM_REINHARD, 2, 4.0f, 2.0f},
    };
    for (const auto& c : cases) {
        ToneMapOnly(c.tonemap, c.mapping, c.exposure);
        for (int frame = 0; frame < kFrames; ++frame) {
            PfxRef::Image scene, output;
            Frame(frame, scene, output);
            if (HasFatalFailure()) return;
            ExpectFrame(output, ToneMapped(scene, c.op, c.mapping, c.exposure),
                        std::string(c.what) + "_" + std::to_string(frame));
            // Every effect off and a linear tone map of exposure 1: the output is the scene as drawn.
            if (c.exposure == 1.0f) ExpectFrame(output, scene, "scene_" + std::to_string(frame));
        }
    }
}

TEST_F(PPFXEndToEndTest, DeviceLossAndResetMidRunGiveTheFrameOfAFreshRun)
{
    ASSERT_TRUE(Open()) << PfxTest::Capture::text();
    ToneMapOnly(PFXTM_REINHARD, 4.0f, 2.0f);
    PfxRef::Image scene, output;
    Frame(0, scene, output);
    // The frame's present finds the device lost; the next frame resets it.
    seam().lostPresents = 1;
    Frame(1, scene, output);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(context()->getDeviceLost());
    seam().notResetCooperativeLevels = 1;
    seam().resetCalls();
    ASSERT_TRUE(context()->beginDraw());
    context()->endDraw();
    EXPECT_EQ(seam().calls("IDirect3DDevice9::Reset"), 1);
    EXPECT_FALSE(context()->getDeviceLost());
    // The pipeline came back by itself, with the default settings.
    ASSERT_EQ(kaPPFXContextExt::getPPFXContext()->IsAvailable(), 1);
    EXPECT_EQ(Pipeline()->GetTonemapExposure(), 1.0f);
    ToneMapOnly(PFXTM_REINHARD, 4.0f, 2.0f);
    PfxRef::Image afterReset;
    Frame(2, scene, afterReset);
    ASSERT_FALSE(HasFatalFailure());
    ExpectFrame(afterReset, ToneMapped(scene, 2, 4.0f, 2.0f), "after_reset");

    // A fresh run from the same camera position draws the same frame.
    ASSERT_TRUE(Open()) << PfxTest::Capture::text();
    ToneMapOnly(PFXTM_REINHARD, 4.0f, 2.0f);
    PfxRef::Image fresh;
    Frame(2, scene, fresh);
    ASSERT_FALSE(HasFatalFailure());
    ExpectFrame(afterReset, fresh, "fresh_run");
}

TEST_F(PPFXEndToEndTest, LensDistortionAloneFollowsTheReference)
{
    ASSERT_TRUE(Open(-1, kEffectFlags)) << PfxTest::Capture::text();
    Effects e;
    e.lens = true;
    // The effect buffers are read with a transparent black border.
    const PfxRef::Sampler border{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER, PfxRef::Color(0.0f)};
    for (int frame = 0; frame < kFrames; ++frame) {
        PfxRef::Image scene, output;
        Frame(frame, scene, output, [&] { Settings(e, frame, frame); });
        ASSERT_FALSE(HasFatalFailure());
        // The scene through the lens into a 16-bit float effect buffer, then the tone map.
        PfxRef::Image lensed =
            PfxRef::LensDistortion(scene, border, kSceneWidth, kSceneHeight, 1.0, 1.0, LensReference());
        PfxRef::Quantize(lensed, PfxRef::TARGET_FLOAT16);
        ExpectFrame(output, ToneMapped(lensed, 2, 4.0f, e.exposure), "lens_" + std::to_string(frame));
    }
}

TEST_F(PPFXEndToEndTest, CameraMotionBlurAloneFollowsTheReferenceAndSmearsAlongTheTurn)
{
    ASSERT_TRUE(Open(-1, kEffectFlags)) << PfxTest::Capture::text();
    Effects e;
    e.motionBlur = true;
    int blurred = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        PfxRef::Image scene, output;
        Frame(frame, scene, output, [&] { Settings(e, frame, std::max(frame - 1, 0)); });
        ASSERT_FALSE(HasFatalFailure());
        ExpectFrame(output, Expected(e, scene, frame, std::max(frame - 1, 0)), "motion_" + std::to_string(frame));
        PfxRef::Image plain = ToneMapped(scene, 2, 4.0f, e.exposure);
        if (frame == 0) {
            // No earlier camera: the frame is the tone map alone.
            ExpectFrame(output, plain, "motion_first");
            continue;
        }
        // The camera turns about the vertical: the frame is smeared sideways, far less up and down.
        PfxRef::Quantize(plain, PfxRef::TARGET_UNORM8);
        const double sideways = Contrast(output, 1, 0) / Contrast(plain, 1, 0);
        const double upright = Contrast(output, 0, 1) / Contrast(plain, 0, 1);
        EXPECT_LT(sideways, 0.5) << frame;
        EXPECT_LT(sideways, 0.75 * upright) << frame;
        if (sideways < 0.5) ++blurred;
    }
    EXPECT_EQ(blurred, kFrames - 1);
}

TEST_F(PPFXEndToEndTest, AutoExposureProposesTheExposureOfItsAdaptationLaw)
{
    ASSERT_TRUE(Open(-1, kEffectFlags)) << PfxTest::Capture::text();
    Effects e;
    e.autoExposure = true;
    e.linear = true;
    e.exposure = 2.0f; // far too bright at first
    e.frameTime = 0.15f;
    const double key = kKey;
    // The application holds its exposure for two measurement cycles, then takes the proposal every frame.
    constexpr int kHold = 12;
    AdaptationLaw law{e.frameTime};
    auto luminance = [](const PfxRef::Image& image) {
        double sum = 0.0;
        for (const PfxRef::Color& c : image.pixels) sum += 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
        return sum / double(image.pixels.size());
    };
    double firstMean = 0.0, lastMean = 0.0, lastMeasured = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        PfxRef::Image scene, output;
        Frame(frame, scene, output, [&] { Settings(e, frame, frame); });
        ASSERT_FALSE(HasFatalFailure());
        // The pipeline does not apply its proposal: the frame is the tone map with the exposure set.
        ExpectFrame(output, ToneMapped(scene, 0, 1.0f, e.exposure), "exposure_" + std::to_string(frame));
        lastMean = luminance(output);
        if (frame == 0) firstMean = lastMean;
        // The proposal: the law applied to the exposure in force and the luminance measured so far.
        const double measured = Pipeline()->GetAutoExposureParam(-1)->m_pQuerySceneLuminance->GetResult();
        const double expected = law(e.exposure, measured);
        const float proposed = _ext->getAutoExposureAdjusted(-1);
        EXPECT_NEAR(proposed, expected, 1e-4 * expected) << frame;
        // While the exposure is held the measurement climbs from its reset value (the key) towards the
        // scene's luminance.
        if (frame < kHold) {
            EXPECT_GE(measured, lastMeasured - 1e-6) << frame;
            EXPECT_LE(measured, luminance(scene) * 1.02) << frame;
            lastMeasured = measured;
        } else {
            e.exposure = proposed;
        }
    }
    EXPECT_GT(lastMeasured, key);
    // Taking the proposals brings the mean tone-mapped luminance towards the key.
    EXPECT_LT(std::fabs(std::log2(lastMean / key)), 0.5 * std::fabs(std::log2(firstMean / key)))
        << firstMean << " -> " << lastMean;
}

// Luminance of a display colour with the weights the auto exposure's measurement uses.
double MeasuredLuminance(const PfxRef::Color& c)
{
    return 0.222015 * double(c.r) + 0.706655 * double(c.g) + 0.07133 * double(c.b);
}

// What the auto exposure measures of a frame, modelled on the CPU from the scene as drawn: the frame tone-mapped
// (linear, at `exposure`, clamped to the display range, 8 bits) into a small analysis image of `width` x `height`
// in five horizontal bands, each band's fifth of the frame sampled bilinearly at the centres of the band's rows;
// the luminance of the analysis image's mean colour.
double MeasuredScreenLuminance(const PfxRef::Image& scene, float exposure, int width, int height)
{
    auto nearest = [](float x) { return int(x + 0.4999989867f); };
    const PfxRef::Sampler sampler{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP};
    PfxRef::Image analysis(width, height);
    for (int band = 0; band < 5; ++band) {
        const int top = nearest(height * 0.2f * band), bottom = nearest(height * 0.2f * (band + 1));
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x) {
                const float v = 0.2f * band + 0.2f * (y - top + 0.5f) / (bottom - top);
                PfxRef::Color c = PfxRef::Sample(scene, sampler, (x + 0.5f) / width, v);
                for (int i = 0; i < 3; ++i) c[i] = std::min(std::max(c[i] * exposure, 0.0f), 1.0f);
                analysis.at(x, y) = c;
            }
    }
    PfxRef::Quantize(analysis, PfxRef::TARGET_UNORM8);
    PfxRef::Color mean;
    for (const PfxRef::Color& c : analysis.pixels)
        for (int i = 0; i < 3; ++i) mean[i] += c[i] / float(analysis.pixels.size());
    return MeasuredLuminance(mean);
}

TEST_F(PPFXEndToEndTest, AutoExposureTakenEveryFrameBringsTheFrameToItsKey)
{
    // A game at 30 frames a second with a still camera takes the proposed exposure every frame, from a start
    // about one and a half stops too bright and as much too dark. The key applies to what the auto exposure measures:
    // the mean display luminance of the tone-mapped frame at the analysis resolution, computed here on the CPU from the
    // scene as drawn and the exposure in force.
    constexpr float kFrameTime = 1.0f / 30.0f;
    constexpr int kRun = 240;     // 8 seconds
    constexpr int kSettled = 210; // the last second
    // The measurement reads the mean colour back in 8 bits per channel after five halvings that each round to 8
    // bits: it moves in steps of 1 / 255 and may lie 2.5 / 255 from the exact mean; the settled frame's measured
    // luminance is within 2 / 255 of the key (0.06 stop).
    constexpr double kSettledTolerance = 2.0 / 255.0;
    for (const float start : {2.0f, 0.25f}) {
        ASSERT_TRUE(Open(-1, kEffectFlags)) << PfxTest::Capture::text();
        CRenderTexture* analysis = Pipeline()->GetAutoExposureParam(-1)->m_pQuerySceneLuminance->GetSourceTexture();
        ASSERT_NE(analysis, nullptr);
        // The analysis size: the largest powers of two within an eighth of the effect buffer.
        ASSERT_EQ(analysis->GetWidth(), 32u);
        ASSERT_EQ(analysis->GetHeight(), 16u);
        Effects e;
        e.autoExposure = true;
        e.linear = true;
        e.exposure = start;
        e.frameTime = kFrameTime;
        AdaptationLaw law{kFrameTime};
        PfxRef::Image scene, output;
        std::vector<double> distance; // per frame, the stops from the measured luminance to the key
        double worstSettled = 0.0;
        for (int frame = 0; frame < kRun; ++frame) {
            Frame(0, scene, output, [&] { Settings(e, 0, 0); });
            ASSERT_FALSE(HasFatalFailure());
            const double screen = MeasuredScreenLuminance(scene, e.exposure, 32, 16);
            distance.push_back(std::log2(screen / kKey));
            if (frame >= kSettled) worstSettled = std::max(worstSettled, std::fabs(screen - kKey));
            // Each frame's proposal follows the adaptation law from the exposure in force and the luminance
            // measured so far.
            const double measured = Pipeline()->GetAutoExposureParam(-1)->m_pQuerySceneLuminance->GetResult();
            const double expected = law(e.exposure, measured);
            const float proposed = _ext->getAutoExposureAdjusted(-1);
            EXPECT_NEAR(proposed, expected, 1e-4 * expected) << frame;
            e.exposure = proposed;
        }
        EXPECT_LE(worstSettled, kSettledTolerance) << start;
        // What the pipeline drew to measure is the modelled analysis image: its read-back mean is the model's
        // within one 8-bit step (the exposure hardly moved over the last bands).
        const PfxRef::Image drawn = Read(analysis->GetGPUSurface()->GetD3DSurface(), 32, 16);
        double drawnMean = 0.0;
        for (const PfxRef::Color& c : drawn.pixels) drawnMean += MeasuredLuminance(c) / double(drawn.pixels.size());
        EXPECT_NEAR(drawnMean, MeasuredScreenLuminance(scene, e.exposure, 32, 16), 1.0 / 255.0) << start;
        double frameMean = 0.0;
        for (const PfxRef::Color& c : output.pixels) frameMean += MeasuredLuminance(c) / double(output.pixels.size());
        // The same law with the scene's luminance known at once: it closes in without overshooting.
        AdaptationLaw instant{kFrameTime};
        float exposure = start;
        std::vector<double> ideal;
        for (int frame = 0; frame < kRun; ++frame) {
            const double screen = MeasuredScreenLuminance(scene, exposure, 32, 16);
            ideal.push_back(std::log2(screen / kKey));
            exposure = float(instant(exposure, screen / exposure));
        }
        // The approach keeps the law's pace: the frame comes within a tenth of a stop of the key no more than two
        // measurement cycles (12 frames) away from the frame where the instant law does.
        auto within = [](const std::vector<double>& d) {
            for (size_t i = 0; i < d.size(); ++i)
                if (std::fabs(d[i]) <= 0.1) return int(i);
            return int(d.size());
        };
        EXPECT_NEAR(within(distance), within(ideal), 12) << start;
        // The measurement runs some frames behind the exposure, so the frame swings past the key; the swings
        // shrink, each to less than half the one before (those above the measurement's 1 / 255 step), and
        // the first is below half a stop.
        std::vector<double> swings{0.0};
        for (size_t i = 0; i < distance.size(); ++i) {
            if (i > 0 && (distance[i] > 0) != (distance[i - 1] > 0)) swings.push_back(0.0);
            swings.back() = std::max(swings.back(), std::fabs(distance[i]));
        }
        ASSERT_GE(swings.size(), 2u) << start;
        EXPECT_LT(swings[1], 0.5) << start;
        for (size_t i = 1; i + 1 < swings.size(); ++i)
            if (swings[i] > 0.03) {
                EXPECT_LT(swings[i + 1], 0.5 * swings[i]) << start << ", swing " << i;
            }
        std::printf("start %.2f: within 0.1 stop at frame %d (instant law %d), swings", start, within(distance),
                    within(ideal));
        for (double s : swings) std::printf(" %.3f", s);
        std::printf(" stops, last second within %.4f of the key, exposure %.4f, full-frame mean %.4f\n", worstSettled,
                    e.exposure, frameMean);
    }
}

TEST_F(PPFXEndToEndTest, DepthOfFieldAloneKeepsTheFocusAndFollowsTheReferenceChain)
{
    ASSERT_TRUE(Open(0, kEffectFlags)) << PfxTest::Capture::text();
    // Focus on the near red box; the far blue box, the patch, the far floor and the sky (cleared alpha 1) lie
    // far behind it. The vertex program writes each vertex's factor from its view depth.
    Effects e;
    e.depthOfField = true;
    for (int frame = 0; frame < kFrames; ++frame) {
        PfxRef::Image scene, output;
        Frame(
            frame, scene, output, [&] { Settings(e, frame, frame); }, true);
        ASSERT_FALSE(HasFatalFailure());
        ExpectFrame(output, Expected(e, scene), "dof_" + std::to_string(frame));
        const DepthFactor factor = ReportedDepthFactor();
        EXPECT_EQ(factor.base, kFocus);
        ExpectFocusKeptAndDistanceBlurred(frame, scene, output, factor, e);
    }
}

TEST_F(PPFXEndToEndTest, GlareAloneIsAddedToTheToneMapAndFollowsTheReferenceChain)
{
    ASSERT_TRUE(Open(-1, kEffectFlags)) << PfxTest::Capture::text();
    Effects e;
    e.glare = true;
    for (int frame = 0; frame < kFrames; ++frame) {
        PfxRef::Image scene, output;
        Frame(frame, scene, output, [&] { Settings(e, frame, frame); });
        ASSERT_FALSE(HasFatalFailure());
        ExpectFrame(output, Expected(e, scene), "glare_chain_" + std::to_string(frame));
        ExpectTheStagesGlareAdded(frame, scene, output, e);
    }
}

TEST_F(PPFXEndToEndTest, AllEffectsTogetherAndADeviceLossInTheMiddleOfTheRun)
{
    ASSERT_TRUE(Open(0, kEffectFlags)) << PfxTest::Capture::text();
    Effects e;
    e.depthOfField = e.glare = e.motionBlur = e.lens = e.autoExposure = true;
    constexpr int kLost = 15;
    PfxRef::Image afterReset;
    int32_t gpuBytes = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        PfxRef::Image scene, output;
        const int previous = std::max(frame - 1, 0);
        if (frame == kLost) {
            seam().lostPresents = 1; // the frame's present finds the device lost
            gpuBytes = Pipeline()->GetGPUDevice()->GetGPUAllocatedMemorySizeInBytes();
            EXPECT_GT(gpuBytes, 0);
        }
        if (frame == kLost + 1) {
            EXPECT_TRUE(context()->getDeviceLost());
            seam().notResetCooperativeLevels = 1;
            seam().resetCalls();
        }
        Frame(
            frame, scene, output,
            [&] {
                if (frame == kLost + 1) {
                    // This frame's beginDraw reset the device; the pipeline came back by itself, with its defaults.
                    EXPECT_EQ(seam().calls("IDirect3DDevice9::Reset"), 1);
                    EXPECT_EQ(kaPPFXContextExt::getPPFXContext()->IsAvailable(), 1);
                    EXPECT_EQ(Pipeline()->GetTonemapExposure(), 1.0f);
                }
                Settings(e, frame, previous);
            },
            true);
        ASSERT_FALSE(HasFatalFailure()) << frame;
        if (frame == kLost + 1) {
            afterReset = output;
            // The buffers made again after the reset take what they took before.
            EXPECT_EQ(Pipeline()->GetGPUDevice()->GetGPUAllocatedMemorySizeInBytes(), gpuBytes);
        }
        // The frame is the composed chain: depth of field, camera motion blur (from the second frame on), lens
        // distortion, glare and the final tone map (auto exposure only proposes).
        ExpectFrame(output, Expected(e, scene, frame, previous), "all_" + std::to_string(frame));
    }
    EXPECT_FALSE(context()->getDeviceLost());

    // A fresh run from the same camera position (turning as before) draws the same frame.
    ASSERT_TRUE(Open(0, kEffectFlags)) << PfxTest::Capture::text();
    PfxRef::Image scene, fresh;
    Frame(
        kLost + 1, scene, fresh, [&] { Settings(e, kLost + 1, kLost); }, true);
    ASSERT_FALSE(HasFatalFailure());
    ExpectFrame(afterReset, fresh, "all_after_reset");
}

} // namespace
} // namespace Gfx
} // namespace Vesk
