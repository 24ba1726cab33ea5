// Post-effect texture passes benchmark on the Direct3D 9 device, each figure the best of several frames,
// each frame's time ending when the device has finished (one pixel of the destination read back):
// - a half-size resample of a 1280 x 720 float16 render texture and an 8-sample multiply-add pass over it,
//   each beside a plain StretchRect copy of the same size in the same run (ratio pass / copy);
// - a Gaussian blur of diameter 17 and a radius blur of radius 12 of a 640 x 360 float16 render texture, each
//   beside a one-tap copy pass of the same size through the same effect (ratio blur / copy pass);
// - the shader set's creation (the effect and all its handle lookups) beside loading the container alone
//   (ratio);
// - the tone-map pass with colour matrix, exposure, gamma and dither from a 1280 x 720 float16 scene into an
//   8-bit target beside a single-tap copy of the same size (ratio);
// - the luminance measurement of a 1280 x 720 source (reduction chain and read-back of the mean texel) beside
//   the read-back of one 1 x 1 texture alone (ratio);
// - the camera-rotation motion blur (one pass of 8 samples) and the lens distortion of a 1280 x 720 float16
//   texture, each beside a single-tap copy of the same size (ratio);
// - depth of field at the default quality on the 1280 x 720 float16 scene with an R32F depth beside the
//   single-tap copy (ratio);
// - the glare of a 1280 x 720 float16 scene at the default quality (320 x 180 buffers, 8 bloom levels, 8 star
//   streaks, ghosts and afterimage, the "Standard" preset) beside the single-tap copy of the same scene size
//   (ratio); its result must be positive and finite where the scene is bright;
// - the pipeline's initialisation of 1280 x 720 effect buffers on a device it was initialised on before (as
//   after a device reset) beside creating the same render textures directly and clearing each once (ratio);
// - a frame of the pipeline at 1280 x 720 as an application runs it (the post-effect scene begun and ended,
//   with the auto exposure and the feedback on) beside the single-tap copy (ratio); its feedback result over a
//   black previous frame must be half its tone-mapped frame, and the frame's output must show it.
// Every pass is checked: the centre pixel of its result must equal what the source gives there (the blurs
// keep a constant image constant). The library's failed checks are counted by the run (PfxBenchChecks.h).

#include <kaBenchReport.h>

#include "PfxBenchChecks.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUEffect.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureluminance.h"
#include "gpu/tinyeffect/tfxoimage.h"
#include "ppfxposteffect.h"

#include <ppfx/PfxPostEffectTypes.h>
#include <ppfx/PfxSceneTypes.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace PPFX;

namespace {

const UINT kWidth = 1280;
const UINT kHeight = 720;
const int kFrames = 12;
const int kCreations = 5;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads one pixel of a float16, A8R8G8B8 or X8R8G8B8 surface back (which also waits for the device), as four floats
// (r, g, b, a).
bool ReadPixel(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT x, UINT y, float out[4])
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return false;
    bool ok = SUCCEEDED(device->GetRenderTargetData(surface, copy));
    D3DLOCKED_RECT locked;
    if (ok && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
        if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) {
            const BYTE* p = row + 4 * x;
            const int order[4] = {2, 1, 0, 3};
            for (int i = 0; i < 4; ++i) out[i] = p[order[i]] / 255.0f;
        } else {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + 4 * x;
            for (int i = 0; i < 4; ++i) {
                const uint32_t h = p[i], e = (h >> 10) & 31, m = h & 1023;
                const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m | 1024), int(e) - 25);
                out[i] = (h & 0x8000) ? -v : v;
            }
        }
        copy->UnlockRect();
    } else {
        ok = false;
    }
    copy->Release();
    return ok;
}

double Best(const std::function<bool()>& frame)
{
    double best = 1e30;
    for (int i = 0; i < kFrames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!frame()) return -1.0;
        best = std::min(best, seconds(start));
    }
    return best;
}

// A frame of the pipeline at 1280 x 720 as an application runs it, with the auto exposure and the feedback on: the
// post-effect scene begun (cleared to the grey, the scene an application would draw there), then ended, which
// updates the effect states and runs the auto exposure's band of the frame, the feedback pass and the final tone
// map into the output (a render target of the frame's size, as an application's back buffer); beside the single-tap
// copy of the frame measured before (copy). The last frame starts from a black previous frame, so that its feedback
// result is half the tone-mapped frame, which the output then shows. Returns the number of failures.
int BenchFrame(Vesk::Bench::Run& run, Vesk::Bench::FigureTable& table, IDirect3DDevice9* device, double copy)
{
    int failures = 0;
    const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    PFX_INITPARAM param;
    param.m_uiEffectBufferWidth = kWidth;
    param.m_uiEffectBufferHeight = kHeight;
    CPostEffect* pipeline = PFX_NEW("bench") CPostEffect();
    // The output, the size of the effect buffers, as an application's back buffer would be.
    IDirect3DSurface9* output = nullptr;
    if (FAILED(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &output,
                                          nullptr)))
        output = nullptr;
    PFX_DEVICEPARAM deviceParam = {device, output};
    const bool ready =
        output && pipeline && SUCCEEDED(pipeline->Initialize(&deviceParam, 0, -1, PFXINIT_FEEDBACK, &param));
    if (ready) {
        pipeline->SetTonemapFunction(PFXTM_LINEAR, 1.0f);
        pipeline->SetGlareParameters(0.0f, 0.0f, 0, 1.0f);
        pipeline->SetFeedbackEnable(true);
        pipeline->SetFeedbackParameters(0.5f, -1.0f, 0.0f);
        pipeline->SetAutoExposureEnable(0, true);
    }
    auto frame = [&] {
        device->BeginScene();
        HRESULT hr = pipeline->BeginPostEffectScene(D3DCLEAR_TARGET, grey, 1.0f, 0, -1);
        if (SUCCEEDED(hr)) hr = pipeline->EndPostEffectScene(PFXENDSCENE_DEVICESTATE, 0);
        device->EndScene();
        CRenderTexture* current = pipeline->GetFeedbackTexture(PFXVIEW_CURRENT, 0);
        float pixel[4];
        return SUCCEEDED(hr) && current &&
            ReadPixel(device, current->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    };
    const double time = ready ? Best(frame) : -1.0;
    // The texture the next frame reads as its previous one is this frame's result.
    CRenderTexture* next = ready ? pipeline->GetFeedbackTexture(PFXVIEW_CURRENT, 0) : nullptr;
    const VECTORT4<float> black(0.0f, 0.0f, 0.0f, 1.0f);
    if (time < 0 || !next || FAILED(next->Clear(&black)) || !frame()) {
        std::printf("sollune: a frame of the pipeline failed\n");
        ++failures;
    } else {
        float previous[4], current[4], toned[4], shown[4];
        const bool read =
            ReadPixel(device, pipeline->GetFeedbackTexture(PFXVIEW_CURRENT, 1)->GetGPUSurface()->GetD3DSurface(),
                      kWidth / 2, kHeight / 2, previous) &&
            ReadPixel(device, pipeline->GetFeedbackTexture(PFXVIEW_CURRENT, 0)->GetGPUSurface()->GetD3DSurface(),
                      kWidth / 2, kHeight / 2, current) &&
            ReadPixel(device, pipeline->GetFeedbackTonemapTexture(PFXVIEW_CURRENT)->GetGPUSurface()->GetD3DSurface(),
                      kWidth / 2, kHeight / 2, toned) &&
            ReadPixel(device, output, kWidth / 2, kHeight / 2, shown);
        if (!read) {
            std::printf("sollune: the frame's textures could not be read back\n");
            ++failures;
        }
        for (int i = 0; i < 3 && read; ++i) {
            // the previous frame black, the grey scene tone-mapped, half of it mixed in, and that shown
            if (previous[i] != 0.0f || std::fabs(toned[i] - grey[i]) > 2.0f / 255.0f ||
                std::fabs(current[i] - 0.5f * toned[i]) > 2.0f / 255.0f ||
                std::fabs(shown[i] - current[i]) > 2.0f / 255.0f) {
                std::printf("sollune: frame: previous %g, tone-mapped %g (scene %g), feedback %g (expected %g), "
                            "shown %g (channel %d)\n",
                            previous[i], toned[i], grey[i], current[i], 0.5f * toned[i], shown[i], i);
                ++failures;
            }
        }
        table.row(run, "1280x720 frame (scene start, states, auto exposure, feedback, tone map)", time,
                  "a single-tap copy", copy, Vesk::Bench::noGoal());
    }
    if (pipeline) pipeline->Uninitialize(nullptr);
    PFX_DELETE(pipeline);
    if (output) output->Release();
    return failures;
}

// The pipeline's initialisation at 1280 x 720 (qualities 0 and 0, the defaults of the engine extension) on a
// device it was initialised on before, as after a device reset, beside creating the same number of render
// textures of the same sizes and formats directly (the render textures registered once it is done). Returns
// the number of failures.
int BenchInitialize(Vesk::Bench::Run& run, Vesk::Bench::FigureTable& table, IDirect3DDevice9* device)
{
    PFX_INITPARAM param;
    param.m_uiEffectBufferWidth = kWidth;
    param.m_uiEffectBufferHeight = kHeight;
    PFX_DEVICEPARAM dp = {device, nullptr};
    CPostEffect* pipeline = PFX_NEW("bench") CPostEffect();
    if (!pipeline || pipeline->Initialize(&dp, 0, 0, 0, &param) != S_OK) {
        std::printf("sollune: the pipeline's initialisation failed\n");
        PFX_DELETE(pipeline);
        return 1;
    }
    int failures = 0;
    double init = 1e30;
    for (int i = 0; i < kCreations; ++i) {
        pipeline->OnLostDevice();
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = pipeline->Initialize(&dp, 0, 0, 0, &param);
        float pixel[4];
        CRenderTexture* scene = pipeline->GetRenderSceneTexture();
        if (hr == S_OK && scene) ReadPixel(device, scene->GetGPUSurface()->GetD3DSurface(), 0, 0, pixel); // waits
        init = std::min(init, seconds(start));
        if (hr != S_OK || !pipeline->GetRenderSceneTexture() ||
            pipeline->GetRenderSceneTexture()->GetWidth() != kWidth) {
            std::printf("sollune: the pipeline's initialisation failed (0x%lx)\n", static_cast<unsigned long>(hr));
            ++failures;
        }
    }
    std::vector<RENDERTEXTURE_INITPARAM> records;
    for (int32_t i = 0; i < CGPUResourceManage::GetRegisteredGPUResourceArrayCount(); ++i) {
        const CRenderTexture* texture =
            dynamic_cast<const CRenderTexture*>(CGPUResourceManage::GetRegisteredGPUResource(i));
        if (texture && texture->IsInitialized()) records.push_back(texture->RefInitParam());
    }
    PFX_DELETE(pipeline);

    double direct = 1e30;
    std::vector<IDirect3DTexture9*> textures(records.size(), nullptr);
    for (int i = 0; i < kCreations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t t = 0; t < records.size(); ++t) {
            const RENDERTEXTURE_INITPARAM& r = records[t];
            if (FAILED(device->CreateTexture(r.m_uiWidth, r.m_uiHeight, r.m_uiNumLevels ? r.m_uiNumLevels : 1,
                                             D3DUSAGE_RENDERTARGET, static_cast<D3DFORMAT>(r.m_eFormat),
                                             D3DPOOL_DEFAULT, &textures[t], nullptr)))
                textures[t] = nullptr;
            // cleared once, as the pipeline clears every texture it makes (which also makes the device
            // allocate the storage)
            IDirect3DSurface9* level = nullptr;
            if (textures[t] && SUCCEEDED(textures[t]->GetSurfaceLevel(0, &level))) {
                device->ColorFill(level, nullptr, 0);
                level->Release();
            }
        }
        float pixel[4];
        IDirect3DSurface9* last = nullptr;
        if (!textures.empty() && textures.back() && SUCCEEDED(textures.back()->GetSurfaceLevel(0, &last))) {
            ReadPixel(device, last, 0, 0, pixel); // waits for the device
            last->Release();
        }
        direct = std::min(direct, seconds(start));
        for (IDirect3DTexture9*& t : textures) {
            if (!t) ++failures;
            else t->Release();
            t = nullptr;
        }
    }
    if (records.empty()) ++failures;
    if (failures) {
        std::printf("sollune: the initialisation benchmark failed (%d)\n", failures);
        return failures;
    }
    table.row(run,
              Vesk::Bench::format("1280x720 pipeline initialisation (%u render textures)",
                                  static_cast<unsigned>(records.size())),
              init, "creating and clearing the same textures", direct, Vesk::Bench::noGoal());
    return 0;
}

} // namespace

int main()
{
    Vesk::Bench::Run run("sollune_bench");
    const Vesk::Bench::PfxChecks checks(run);
    Vesk::Bench::FigureTable table("sollune: post-effect passes on the Direct3D 9 device beside a copy of the same "
                                   "size in the same run; best of several frames, each ending when the device is "
                                   "done (one pixel read back)");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VeskPfxBench";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("VeskPfxBench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                wc.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferWidth = 320;
    pp.BackBufferHeight = 240;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d ||
        FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &device))) {
        std::printf("sollune: no Direct3D 9 device\n");
        return run.finish(false);
    }
    int failures = 0;
    IGPUDevice* gpu = IGPUDevice::CreateDevice(nullptr, device);
    CTextureUtil* util = CSingleTextureUtil::AddRef();
    if (!gpu || !util || FAILED(util->InitializeDevice(gpu))) {
        std::printf("sollune: the texture utility could not be initialised\n");
        return run.finish(false);
    }
    CRenderTexture* src = CRenderTexture::Create(__FILE__, __LINE__, "source");
    CRenderTexture* half = CRenderTexture::Create(__FILE__, __LINE__, "half");
    CRenderTexture* full = CRenderTexture::Create(__FILE__, __LINE__, "full");
    src->Initialize(kWidth, kHeight, GPUFMT_A16B16G16R16F);
    half->Initialize(kWidth / 2, kHeight / 2, GPUFMT_A16B16G16R16F);
    full->Initialize(kWidth, kHeight, GPUFMT_A16B16G16R16F);
    for (CRenderTexture* t : {src, half, full}) t->InitializeDevice(gpu);
    const VECTORT4<float> grey(0.25f, 0.5f, 0.75f, 1.0f); // a clear packs the colour into 8 bits
    src->Clear(&grey);

    // Baseline: a plain StretchRect copy of the same size.
    IDirect3DSurface9* srcSurface = src->GetGPUSurface()->GetD3DSurface();
    float pixel[4];
    auto copyTo = [&](CRenderTexture* dst) {
        return Best([&] {
            IDirect3DSurface9* dstSurface = dst->GetGPUSurface()->GetD3DSurface();
            return SUCCEEDED(device->StretchRect(srcSurface, nullptr, dstSurface, nullptr, D3DTEXF_LINEAR)) &&
                ReadPixel(device, dstSurface, dst->GetWidth() / 2, dst->GetHeight() / 2, pixel);
        });
    };
    auto check = [&](const char* what, const float* expected) {
        for (int i = 0; i < 4; ++i) {
            if (std::fabs(pixel[i] - expected[i]) > 1e-2f * std::max(1.0f, std::fabs(expected[i]))) {
                std::printf("sollune: %s: centre pixel %g, expected %g (channel %d)\n", what, pixel[i], expected[i], i);
                ++failures;
                return;
            }
        }
    };
    float expected[4];
    for (int i = 0; i < 4; ++i) expected[i] = std::round(grey[i] * 255.0f) / 255.0f;

    const double copyHalf = copyTo(half);
    check("StretchRect to half size", expected);
    const VECTORT4<float> white(1.0f), none(0.0f);
    const double resample = Best([&] {
        device->BeginScene();
        const HRESULT hr =
            util->Resample(src, half, FXFMT_DEFAULT, white, 0, true, false, 0.0f, 0.0f, 1, 0.0f, 1.0f, none, nullptr);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, half->GetGPUSurface()->GetD3DSurface(), kWidth / 4, kHeight / 4, pixel);
    });
    check("half-size resample", expected);

    const double copyFull = copyTo(full);
    check("StretchRect at full size", expected);
    VECTORT4<float> offsets[8], weights[8];
    for (int j = 0; j < 8; ++j) {
        offsets[j] = VECTORT4<float>(float(j % 4 - 1) / kWidth, float(j / 4) / kHeight, 0.0f, 0.0f);
        weights[j] = VECTORT4<float>(0.125f);
    }
    const double mad = Best([&] {
        device->BeginScene();
        CRenderTexture::SetRenderTexture(full);
        util->SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
        const HRESULT hr = util->DrawRectGPU_MadT1_Sn(0, 0, float(kWidth), float(kHeight), 0, 0, 1, 1, 8, offsets,
                                                      weights, src->GetGPUTexture(), FXFMT_DEFAULT, 0);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, full->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    });
    check("8-sample multiply-add", expected);

    if (resample < 0 || mad < 0 || copyHalf < 0 || copyFull < 0) {
        std::printf("sollune: a pass failed\n");
        ++failures;
    } else {
        const Vesk::Bench::Goal none = Vesk::Bench::noGoal();
        table.row(run, "1280x720 float16, half-size resample", resample, "StretchRect, same size", copyHalf, none);
        table.row(run, "1280x720 float16, 8-sample multiply-add", mad, "StretchRect, same size", copyFull, none);
    }

    // Blurs of a 640 x 360 float16 texture, each beside a one-tap copy pass of the same size.
    const UINT kBlurWidth = 640, kBlurHeight = 360;
    std::vector<CRenderTexture*> blurTextures;
    auto make = [&](UINT w, UINT h, const char* name) {
        CRenderTexture* t = CRenderTexture::Create(__FILE__, __LINE__, name);
        t->Initialize(w, h, GPUFMT_A16B16G16R16F);
        t->InitializeDevice(gpu);
        blurTextures.push_back(t);
        return t;
    };
    CRenderTexture* blurSrc = make(kBlurWidth, kBlurHeight, "blur source");
    CRenderTexture* blurDst = make(kBlurWidth, kBlurHeight, "blur destination");
    CRenderTexture* radiusWork = make(kBlurWidth, kBlurHeight, "radius work");
    CRenderTexture* hexagonWork[4];
    for (CRenderTexture*& t : hexagonWork) t = make(kBlurWidth, kBlurHeight, "hexagon work");
    CRenderTexture* reduced[6];
    for (int l = 0; l < 3; ++l)
        for (int k = 0; k < 2; ++k) reduced[l * 2 + k] = make(kBlurWidth >> (l + 1), kBlurHeight >> (l + 1), "reduced");
    blurSrc->Clear(&grey);
    auto blurFrame = [&](const std::function<HRESULT()>& pass) {
        return Best([&] {
            device->BeginScene();
            const HRESULT hr = pass();
            device->EndScene();
            CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
            return SUCCEEDED(hr) &&
                ReadPixel(device, blurDst->GetGPUSurface()->GetD3DSurface(), kBlurWidth / 2, kBlurHeight / 2, pixel);
        });
    };
    const double copyPass = blurFrame([&] {
        CRenderTexture::SetRenderTexture(blurDst);
        util->SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
        return util->DrawRectGPU_MadT1(0, 0, float(kBlurWidth), float(kBlurHeight), 0, 0, 1, 1, white,
                                       blurSrc->GetGPUTexture(), FXFMT_DEFAULT, 0);
    });
    check("one-tap copy pass", expected);
    const double hexagon = blurFrame([&] {
        return util->GaussianBlur(blurSrc, blurDst, hexagonWork, 17, 0.26f, 1.0f, 1.0f, FXFMT_DEFAULT, white, true, 0,
                                  0);
    });
    check("Gaussian blur of diameter 17", expected);
    const double radius = blurFrame([&] {
        return util->RadiusBlur(blurSrc, radiusWork, blurDst, VECTORT4<float>(12.0f), 1.0f, 0.002f, FXFMT_DEFAULT,
                                white, 3, reduced, 4.0f, 2, false, false, false, 0, 0);
    });
    check("radius blur of radius 12", expected);
    if (copyPass < 0 || hexagon < 0 || radius < 0) {
        std::printf("sollune: a blur failed\n");
        ++failures;
    } else {
        const Vesk::Bench::Goal none = Vesk::Bench::noGoal();
        table.row(run, "640x360 float16, Gaussian blur of diameter 17", hexagon, "a one-tap copy pass", copyPass, none);
        table.row(run, "640x360 float16, radius blur of radius 12", radius, "a one-tap copy pass", copyPass, none);
    }
    for (CRenderTexture* t : blurTextures) t->Release();

    // The shader set's creation against loading the container alone.
    double load = 1e30, create = 1e30;
    for (int i = 0; i < kCreations; ++i) {
        auto start = std::chrono::steady_clock::now();
        IGPUEffect* effect = nullptr;
        const HRESULT hr = IGPUEffect::CreateEffect(gpu, GetTfxoImage(), GetTfxoImageSize(), 0, &effect, nullptr, true);
        load = std::min(load, seconds(start));
        if (FAILED(hr) || !effect) ++failures;
        if (effect) effect->Release();
        TEXSHADERSET set;
        start = std::chrono::steady_clock::now();
        if (FAILED(set.CreateEffect(gpu)) || !set.hfx.tech_MadT1_Sn[0][0]) ++failures;
        create = std::min(create, seconds(start));
    }
    table.row(run, "shader set creation (all lookups)", create, "loading the container", load, Vesk::Bench::noGoal());

    // The tone map with matrix, exposure, gamma and dither beside a single-tap copy, into an 8-bit target.
    CRenderTexture* ldr = CRenderTexture::Create(__FILE__, __LINE__, "ldr");
    ldr->Initialize(kWidth, kHeight, GPUFMT_A8R8G8B8);
    ldr->InitializeDevice(gpu);
    const double copy = Best([&] {
        device->BeginScene();
        CRenderTexture::SetRenderTexture(ldr);
        util->SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
        const HRESULT hr = util->DrawRectGPU_MadT1(0, 0, float(kWidth), float(kHeight), 0, 0, 1, 1, white,
                                                   src->GetGPUTexture(), FXFMT_DEFAULT, 0);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, ldr->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    });
    check("single-tap copy", expected);
    MATRIXT44<float> matrix(EPFX_IDENTITY_TAG);
    matrix(0, 1) = 0.1f; // some red into green
    const float exposure = 2.0f, gamma = 2.2f, dither = 1.0f / 255.0f;
    const VECTORT4<float> rects[3] = {VECTORT4<float>(0, 0, 1, 1), VECTORT4<float>(0.0f), VECTORT4<float>(0.0f)};
    const VECTORT4<float> alphaWeights(0.0f, 0.0f, 0.0f, 1.0f);
    const double tonemap = Best([&] {
        device->BeginScene();
        CRenderTexture::SetRenderTexture(ldr);
        util->SetDefaultSamplerStates(3, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
        const HRESULT hr = util->DrawRectGPU_TonemapHDR(0, 0, float(kWidth), float(kHeight), rects, exposure, 0.0f,
                                                        src->GetGPUTexture(), util->GetZeroTexture(), gamma,
                                                        HDRTMAP_REINHARD, 64.0f, 1.0f, dither, &matrix, nullptr, 0, 0,
                                                        0, 0, FXFMT_RGB_RGB, &alphaWeights, true, true, 0);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, ldr->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    });
    {
        // REINHARD of the exposed grey, the matrix, the gamma; the dither moves a channel by at most half a step.
        float mapped[3], toned[4];
        for (int i = 0; i < 3; ++i) {
            const float l = expected[i] * exposure;
            mapped[i] = l * (1.0f + l / 4096.0f) / (1.0f + l);
        }
        toned[0] = mapped[0];
        toned[1] = mapped[1] + 0.1f * mapped[0];
        toned[2] = mapped[2];
        toned[3] = expected[3];
        for (int i = 0; i < 3; ++i) toned[i] = std::pow(toned[i], 1.0f / gamma);
        for (int i = 0; i < 3; ++i)
            if (std::fabs(pixel[i] - toned[i]) > 2.0f / 255.0f) {
                std::printf("sollune: tone map: centre pixel %g, expected %g (channel %d)\n", pixel[i], toned[i], i);
                ++failures;
            }
    }

    // The luminance measurement of a 1280 x 720 source beside the read-back of one 1 x 1 texture.
    CRenderTexture* scene8 = CRenderTexture::Create(__FILE__, __LINE__, "scene8");
    CRenderTexture* one = CRenderTexture::Create(__FILE__, __LINE__, "one");
    scene8->Initialize(kWidth, kHeight, GPUFMT_A8R8G8B8);
    one->Initialize(1, 1, GPUFMT_A8R8G8B8);
    for (CRenderTexture* t : {scene8, one}) {
        t->InitializeDevice(gpu);
        t->Clear(&grey);
    }
    const double readOne = Best([&] { return ReadPixel(device, one->GetGPUSurface()->GetD3DSurface(), 0, 0, pixel); });
    check("1 x 1 read-back", expected);
    CTextureLuminance* luminance = PFX_NEW("bench") CTextureLuminance("bench");
    const bool measureReady =
        luminance && SUCCEEDED(luminance->Initialize(scene8, 4, 2)) && SUCCEEDED(luminance->InitializeDevice(gpu));
    float measured = -1.0f;
    const double measure = !measureReady ? -1.0 : Best([&] {
        device->BeginScene();
        HRESULT hr = luminance->BeginAnalyze(scene8, true);
        device->EndScene();
        while (SUCCEEDED(hr) && (hr = luminance->UpdateResult(true)) == S_FALSE) Sleep(0);
        measured = luminance->GetResultLuminance(true);
        return hr == S_OK && measured >= 0.0f;
    });
    const float expectedLuminance = 0.222015f * expected[0] + 0.706655f * expected[1] + 0.07133f * expected[2];
    if (std::fabs(measured - expectedLuminance) > 2.0f / 255.0f) {
        std::printf("sollune: luminance measurement %g, expected %g\n", measured, expectedLuminance);
        ++failures;
    }
    if (copy < 0 || tonemap < 0 || readOne < 0 || measure < 0) {
        std::printf("sollune: a tone-map or luminance pass failed\n");
        ++failures;
    } else {
        const Vesk::Bench::Goal none = Vesk::Bench::noGoal();
        table.row(run, "1280x720 tone map (matrix, exposure, gamma, dither)", tonemap, "a single-tap copy", copy, none);
        table.row(run, "1280x720 luminance measurement (reduce, read back)", measure, "reading back a 1x1 texture",
                  readOne, none);
    }
    if (luminance) luminance->Release();

    // The glare at the default quality beside the single-tap copy of the same scene size.
    RENDERGLARE_PARAM glareParam;
    glareParam.m_uiSourceWidth = kWidth;
    glareParam.m_uiSourceHeight = kHeight;
    glareParam.m_uiWidth = kWidth / 4;
    glareParam.m_uiHeight = kHeight / 4;
    glareParam.m_eGlareFormat = GPUFMT_A16B16G16R16F;
    glareParam.m_nMaxStarStreaks = 8;
    CRenderGlare* glare = CRenderGlare::Create(__FILE__, __LINE__, "bench");
    const bool glareReady =
        glare && SUCCEEDED(glare->Initialize(glareParam)) && SUCCEEDED(glare->InitializeDevice(gpu));
    const double glareTime = !glareReady ? -1.0 : Best([&] {
        device->BeginScene();
        const HRESULT hr =
            glare->GenerateGlare(src, 64.0f, 1.0f, 0.1f, 1, 1.0f, PFXGS_STANDARD, nullptr, 0.1f, 0.0f, false);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        CRenderTexture* result = glare->GetGlareResultEffectiveTexture();
        return SUCCEEDED(hr) &&
            ReadPixel(device, result->GetGPUSurface()->GetD3DSurface(), result->GetWidth() / 2, result->GetHeight() / 2,
                      pixel);
    });
    if (glareTime < 0 || !(pixel[0] > 0.0f) || !std::isfinite(pixel[0])) {
        std::printf("sollune: the glare failed (centre %g)\n", pixel[0]);
        ++failures;
    } else {
        table.row(run, "1280x720 float16 glare (320x180, 8 levels, star, ghosts, afterimage)", glareTime,
                  "a single-tap copy", copy, Vesk::Bench::noGoal());
    }
    if (glare) glare->Release();
    for (CRenderTexture* t : {ldr, scene8, one}) t->Release();

    // The camera-rotation motion blur (one pass of 8 re-projected samples) and the lens distortion of a
    // 1280 x 720 float16 texture, each beside a single-tap copy of the same size into the same target.
    const double copyMotion = Best([&] {
        device->BeginScene();
        CRenderTexture::SetRenderTexture(full);
        util->SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
        const HRESULT hr = util->DrawRectGPU_MadT1(0, 0, float(kWidth), float(kHeight), 0, 0, 1, 1, white,
                                                   src->GetGPUTexture(), FXFMT_DEFAULT, 0);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, full->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    });
    check("single-tap copy at full size", expected);
    MATRIXT44<float> current(EPFX_IDENTITY_TAG), previous(EPFX_IDENTITY_TAG), projection(EPFX_IDENTITY_TAG);
    const float yaw = 0.05f; // the previous camera turned about the vertical axis
    previous(0, 0) = previous(2, 2) = std::cos(yaw);
    previous(2, 0) = std::sin(yaw);
    previous(0, 2) = -std::sin(yaw);
    const float zn = 1.0f, zf = 100.0f; // left-handed perspective, 16:9, vertical tangent 0.5
    projection(0, 0) = 1.0f / (0.5f * float(kWidth) / float(kHeight));
    projection(1, 1) = 2.0f;
    projection(2, 2) = zf / (zf - zn);
    projection(2, 3) = 1.0f;
    projection(3, 2) = -zn * zf / (zf - zn);
    projection(3, 3) = 0.0f;
    util->SetRecursiveBlurBaseSamples(8);
    int motionPasses = 0, motionSamples = 0;
    util->GetMotionBlurCameraRotateParameters(src, &current, &previous, &projection, &projection, nullptr, 1.0f, 0.0f,
                                              1, 1.0f, nullptr, FXFMT_DEFAULT, nullptr, &motionPasses, &motionSamples,
                                              nullptr, nullptr, nullptr, nullptr);
    if (motionPasses != 1 || motionSamples != 8) {
        std::printf("sollune: motion blur planned %d passes of %d samples, expected 1 of 8\n", motionPasses,
                    motionSamples);
        ++failures;
    }
    const double motion = Best([&] {
        device->BeginScene();
        const HRESULT hr =
            util->MotionBlurCameraRotate(src, full, nullptr, &current, &previous, &projection, &projection, nullptr,
                                         1.0f, 0.0f, 1, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, full->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    });
    check("camera-rotation motion blur", expected);
    util->SetRecursiveBlurBaseSamples(0);
    const double lens = Best([&] {
        device->BeginScene();
        const HRESULT hr = util->DrawRectGPU_LensDistortion(src, full, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f,
                                                            0.0f, 0, 1.0f, FXFMT_RGB_RGB, 0);
        device->EndScene();
        CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        return SUCCEEDED(hr) &&
            ReadPixel(device, full->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
    });
    check("lens distortion", expected);
    if (copyMotion < 0 || motion < 0 || lens < 0) {
        std::printf("sollune: a motion-blur or lens pass failed\n");
        ++failures;
    } else {
        const Vesk::Bench::Goal none = Vesk::Bench::noGoal();
        table.row(run, "1280x720 float16 camera-rotation motion blur (8 samples)", motion, "a single-tap copy",
                  copyMotion, none);
        table.row(run, "1280x720 float16 lens distortion", lens, "a single-tap copy", copyMotion, none);
    }

    // Depth of field at the default quality (four levels from a half-size level 0, front blur and background
    // mask) on the 1280 x 720 float16 scene with an R32F depth: the blur factor from the depth, then the
    // stage, beside the single-tap copy measured above.
    {
        CRenderTexture* depth = CRenderTexture::Create(__FILE__, __LINE__, "depth");
        CRenderTexture* scene = CRenderTexture::Create(__FILE__, __LINE__, "scene");
        depth->Initialize(kWidth, kHeight, GPUFMT_R32F);
        scene->Initialize(kWidth, kHeight, GPUFMT_A16B16G16R16F);
        for (CRenderTexture* t : {depth, scene}) t->InitializeDevice(gpu);
        const VECTORT4<float> farDepth(0.95f, 0.0f, 0.0f, 0.0f);
        depth->Clear(&farDepth);
        DEPTHOFFIELD_PARAM param;
        param.m_uiWidth = kWidth / 2;
        param.m_uiHeight = kHeight / 2;
        param.m_nApertureFilterLevels = 4;
        param.m_iApertureLevelPreset = 0;
        param.m_uiEdgeQualityFlags = EDOFEDGEQUALITY_FBLUR_BMASK;
        CDepthOfField* dof = PFX_NEW("bench") CDepthOfField("bench");
        // In the pipeline's order: the levels from the record, then their device resources.
        const bool dofReady = dof && SUCCEEDED(dof->Initialize(scene, param)) &&
            SUCCEEDED(dof->InitializeDevice(gpu)) &&
            dof->SetLensParameters(1.0f, 101.0f, 0.4f, 0, 0, 10.0f, 0.024f, 0.2f, EDOFAPP_DIAMETER, 0, 0, 0, 0, 0) ==
                S_OK;
        const VECTORT4<float> store = dof ? dof->GetDofFactorStoreScaleOffset() : VECTORT4<float>(1, 0, 1, 0);
        const double dofTime = !dofReady ? -1.0 : Best([&] {
            device->BeginScene();
            CRenderTexture::SetRenderTexture(scene);
            util->SetDefaultSamplerStates(2, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
            HRESULT hr = util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
                0, 0, float(kWidth), float(kHeight), 0, 0, 1, 1, 1.0f, 101.0f, 10.0f, depth->GetGPUTexture(),
                dof->IsQuantized() ? DOFFS_USNORM : DOFFS_DIRECT, src->GetGPUTexture(), 0, false, &store, 0);
            if (SUCCEEDED(hr)) hr = dof->ApplyDepthOfField(scene, full, true);
            device->EndScene();
            CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
            return SUCCEEDED(hr) &&
                ReadPixel(device, full->GetGPUSurface()->GetD3DSurface(), kWidth / 2, kHeight / 2, pixel);
        });
        // A constant colour stays that colour through every blur (within the bytes of 8-bit level textures, the
        // format the stage may pick on this device).
        for (int i = 0; i < 3 && dofTime >= 0; ++i)
            if (std::fabs(pixel[i] - expected[i]) > 3.0f / 255.0f) {
                std::printf("sollune: depth of field: centre pixel %g, expected %g (channel %d)\n", pixel[i],
                            expected[i], i);
                ++failures;
            }
        if (dofTime < 0 || copy < 0) {
            std::printf("sollune: the depth of field failed\n");
            ++failures;
        } else {
            table.row(run, "1280x720 depth of field (blur factor, 4 levels, front blur, background mask)", dofTime,
                      "a single-tap copy", copy, Vesk::Bench::noGoal());
        }
        if (dof) dof->Release();
        for (CRenderTexture* t : {depth, scene}) t->Release();
    }

    for (CRenderTexture* t : {src, half, full}) t->Release();
    CSingleTextureUtil::Release();
    gpu->Release();

    failures += BenchInitialize(run, table, device);
    failures += BenchFrame(run, table, device, copy);

    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return run.finish(failures == 0);
}
