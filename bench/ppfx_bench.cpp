// Post-effect extension benchmark: a 1280 x 720 frame drawn through kaPPFXContextExt on the Direct3D 9 visual
// context with depth of field, glare and tone mapping at sollune_bench's default quality (depth of field from a
// 640 x 360 level 0 in four levels, front blur and background mask; glare from 320 x 180 buffers in eight
// levels, eight star streaks, ghosts and afterimage, the "Standard" shape). Each time ends when the device has
// finished its work.
// - The effects' own cost: the end of the post-effect scene beside the same passes replayed at the fill limit
//   (goal: at most 1.5x). The passes are the draws one scene end sends to the device, recorded through the
//   Direct3D 9 seam's call log on a context opened for that alone; the replay draws, per pass, one textured
//   quad through a one-tap pixel shader into a render target of the pass's size and format, reading a texture
//   of the size and format the pass read. The replay has a texture for each buffer the passes use, so that it
//   switches render targets as often as the scene end does and a pass reads what an earlier pass wrote where
//   the scene end's pass did. Saving and restoring the device state around the replay is not timed (the scene
//   end, called without its device-state flag, restores nothing).
//   Each frame times both, back to back.
// - The whole frame, scene and effects, beside the same scene drawn without the extension: what the effects
//   add to this scene of cleared rectangles, which costs little itself (no goal).
// The benchmark checks its own results: every scene end succeeds and leaves the pipeline ready, the effects'
// output is neither empty nor the scene unchanged, and every replayed copy holds its source's colour; the
// library's failed checks are counted by the run (PfxBenchChecks.h).

#include <D3D9Seam.h>
#include <Dx9BenchSupport.h>
#include <kaBenchReport.h>

#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include "PfxBenchChecks.h"
#include "PfxContext.h"
#include "dxCommon/kaDxDevice.h"
#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>

#include <basken/kaSmartPointer.h>

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

const int kWidth = 1280;
const int kHeight = 720;
const int kFrames = 12;
const int kSceneClears = 200;

using Dx9Bench::finish;
using Dx9Bench::seconds;

// The scene: rectangles of colour and depth cleared over the frame.
void drawScene(kaDx9VisualContext* context)
{
    for (int i = 0; i < kSceneClears; ++i) {
        const int size = 32 + (i % 96);
        context->setViewport((i * 37) % (kWidth - size), (i * 53) % (kHeight - size), size, size, 0.0f, 1.0f);
        context->setClearColor(kaVec4f((i & 255) / 255.0f, 0.5f, (i % 7) / 6.0f, 1.0f));
        context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    }
    context->setViewport(0, 0, kWidth, kHeight, 0.0f, 1.0f);
}

// The extension attached to the context and configured at sollune_bench's default quality, depth of field,
// glare and tone map on. Null when the pipeline could not be initialised.
kaSmartPointer<kaPPFXContextExt> attachEffects(kaDx9VisualContext* context)
{
    kaSmartPointer<kaPPFXContextExt> ext;
    ext.adopt(kaPPFXContextExt::instantiateFromPoolTracked(nullptr, kaSolluneReflection::tag, nullptr, "bench",
                                                           __FILE__, __LINE__));
    ext->setContext(context);
    PPFX::PFX_INITPARAM param;
    param.m_uiDepthOfFieldBufferWidth = kWidth / 2;
    param.m_uiDepthOfFieldLevels = 4;
    param.m_iApertureLevelGroup = 0;
    param.m_eApertureShape = 0;
    param.m_eDepthOfFieldEdgeQuality = PPFX::PFXDOFEDGE_HIGH; // front blur and background mask
    param.m_uiEdgeBoostMaxWidth = 160;
    param.m_fEdgeBoostWidthRatio = 0.125f;
    param.m_uiGlareBufferWidth = kWidth / 4;
    param.m_uiGlareLevels = 8; // eight star streaks, ghosts and afterimage: the record's defaults
    if (!ext->configure(0, 0, 0, &param)) return kaSmartPointer<kaPPFXContextExt>();
    ext->setDepthOfFieldEnable(true);
    ext->setDepthOfFieldByFnumber(5.0f, 1.4f, 0.024f);
    ext->setGlareShape(PPFX::PFXGS_STANDARD);
    return ext;
}

// A surface's or texture's size and format.
struct Extent {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool operator!=(const Extent& other) const
    {
        return width != other.width || height != other.height || format != other.format;
    }
};

// One draw of the scene end: where it drew, and what it read on sampler 0 (no width when nothing). Buffers
// are numbered in the order the passes first use them; a buffer that one pass reads and another writes has
// one number (the source's number is -1 when the pass read nothing).
struct Pass {
    Extent target;
    Extent source;
    int targetBuffer = -1;
    int sourceBuffer = -1;
};

Extent extentOfSurface(const void* object)
{
    Extent e;
    D3DSURFACE_DESC desc;
    if (object && SUCCEEDED(static_cast<IDirect3DSurface9*>(const_cast<void*>(object))->GetDesc(&desc)))
        e = {desc.Width, desc.Height, desc.Format};
    return e;
}

Extent extentOfTexture(const void* object)
{
    Extent e;
    IDirect3DBaseTexture9* base = static_cast<IDirect3DBaseTexture9*>(const_cast<void*>(object));
    if (!base || base->GetType() != D3DRTYPE_TEXTURE) return e;
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(static_cast<IDirect3DTexture9*>(base)->GetLevelDesc(0, &desc)))
        e = {desc.Width, desc.Height, desc.Format};
    return e;
}

// A texture's first level, the surface a pass renders into when the texture is its target (null for no
// texture or one of another kind). No reference is kept: the surface lives as long as its texture.
const void* firstLevelOf(const void* object)
{
    IDirect3DBaseTexture9* base = static_cast<IDirect3DBaseTexture9*>(const_cast<void*>(object));
    if (!base || base->GetType() != D3DRTYPE_TEXTURE) return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(static_cast<IDirect3DTexture9*>(base)->GetSurfaceLevel(0, &surface)) || !surface) return nullptr;
    surface->Release();
    return surface;
}

VeskTest::D3D9Seam* gSeam = nullptr;

IDirect3D9* WINAPI createThroughSeam(UINT)
{
    gSeam->d3d()->AddRef();
    return gSeam->d3d();
}

// The passes of one scene end, recorded on a context of its own whose device goes through the seam (the
// timed context's device does not). Empty when the scene end failed or drew nothing.
std::vector<Pass> recordPasses()
{
    std::vector<Pass> passes;
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    if (!real) return passes;
    {
        VeskTest::D3D9Seam seam(real);
        real->Release();
        gSeam = &seam;
        kaDxDevice::setDirect3DCreateFunction(&createThroughSeam);
        HWND window = nullptr;
        kaSmartPointer<kaDx9VisualContext> context;
        if (Dx9Bench::openContext("VeskPpfxBenchRecord", kWidth, kHeight, &window, &context)) {
            kaSmartPointer<kaPPFXContextExt> ext = attachEffects(context.getRaw());
            PPFX::IPfxContext_Dx9* pfx = kaPPFXContextExt::getPPFXContext();
            float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
            for (int frame = 0; frame < 2 && ext && pfx; ++frame) { // the second frame is logged
                context->beginDraw();
                ext->beginPostEffectScene(1, clear, 1.0f, 0, -1);
                drawScene(context.getRaw());
                seam.logCalls = frame == 1;
                const bool ended = pfx->EndPostEffectScene(0, 0) == S_OK;
                seam.logCalls = false;
                if (ended && frame == 1) {
                    // The pipeline's textures are alive: read the passes' extents and buffers now. A texture
                    // is known by its first level, the surface a pass that renders into it sets.
                    const void* target = nullptr;
                    const void* source = nullptr;
                    std::map<const void*, int> buffers;
                    auto bufferOf = [&buffers](const void* surface) {
                        return buffers.emplace(surface, int(buffers.size())).first->second;
                    };
                    for (const VeskTest::D3D9Seam::LoggedCall& call : seam.callLog) {
                        const std::string name = call.call;
                        if (name == "IDirect3DDevice9::SetRenderTarget" && call.index == 0) target = call.object;
                        else if (name == "IDirect3DDevice9::SetTexture" && call.index == 0) source = call.object;
                        else if (name.find("::Draw") != std::string::npos) {
                            const void* read = firstLevelOf(source);
                            Pass pass{extentOfSurface(target), extentOfTexture(source), bufferOf(target), -1};
                            if (read) pass.sourceBuffer = bufferOf(read);
                            passes.push_back(pass);
                        }
                    }
                }
                context->endDraw();
            }
            ext = static_cast<kaPPFXContextExt*>(nullptr);
        }
        context = nullptr;
        DestroyWindow(window);
        kaDxDevice::setDirect3DCreateFunction(nullptr);
        gSeam = nullptr;
    }
    for (const Pass& pass : passes)
        if (!pass.target.width) return std::vector<Pass>();
    return passes;
}

// The replay at the fill limit: a render-target texture for each buffer of the passes (each filled with its
// own colour), and the one-tap copy.
class Replay {
public:
    Replay(IDirect3DDevice9* device, const std::vector<Pass>& passes) : _device(device), _passes(passes)
    {
        ID3DXBuffer* code = nullptr;
        const char* text = "ps_2_0\n"
                           "dcl t0.xy\n"
                           "dcl_2d s0\n"
                           "texld r0, t0, s0\n"
                           "mov oC0, r0\n";
        if (SUCCEEDED(
                D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr))) {
            device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &_shader);
            code->Release();
        }
        for (const Pass& pass : passes) {
            texture(pass.targetBuffer, pass.target);
            if (pass.source.width) texture(pass.sourceBuffer, pass.source);
        }
        device->CreateStateBlock(D3DSBT_ALL, &_state);
    }
    ~Replay()
    {
        for (IDirect3DTexture9* t : _textures)
            if (t) t->Release();
        if (_shader) _shader->Release();
        if (_state) _state->Release();
    }
    bool ready() const
    {
        if (!_shader || !_state || _passes.empty() || !_sizesAgree) return false;
        for (const IDirect3DTexture9* t : _textures)
            if (!t) return false;
        return true;
    }

    // The device state and render targets saved before the replay and put back after it (not timed).
    void save()
    {
        _device->GetRenderTarget(0, &_savedTarget);
        _device->GetDepthStencilSurface(&_savedDepth);
        _state->Capture();
    }
    void restore()
    {
        _state->Apply();
        _device->SetRenderTarget(0, _savedTarget);
        _device->SetDepthStencilSurface(_savedDepth);
        if (_savedTarget) _savedTarget->Release();
        if (_savedDepth) _savedDepth->Release();
        _savedTarget = _savedDepth = nullptr;
    }

    // Every pass once, between save() and restore().
    bool run()
    {
        bool ok = SUCCEEDED(_device->BeginScene());
        _device->SetDepthStencilSurface(nullptr);
        _device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        _device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        _device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        _device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        _device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        _device->SetVertexShader(nullptr);
        _device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        _device->SetPixelShader(_shader);
        _device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        _device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        _device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        _device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        _device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        for (const Pass& pass : _passes) {
            IDirect3DSurface9* surface = nullptr;
            if (FAILED(_textures[pass.targetBuffer]->GetSurfaceLevel(0, &surface))) {
                ok = false;
                continue;
            }
            _device->SetRenderTarget(0, surface);
            surface->Release();
            _device->SetTexture(0, pass.source.width ? _textures[pass.sourceBuffer] : nullptr);
            const float w = float(pass.target.width) - 0.5f, h = float(pass.target.height) - 0.5f;
            const float quad[4][6] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                                      {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                                      {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f},
                                      {w, h, 0.0f, 1.0f, 1.0f, 1.0f}};
            ok = SUCCEEDED(_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]))) && ok;
        }
        _device->SetTexture(0, nullptr);
        _device->EndScene();
        ++_runs;
        return ok;
    }

    // Whether the last copy into an 8-bit target holds, at the target's centre, the colour that the copies so
    // far carried into its source from the buffers' fills (within a step of each channel: the colours pass
    // through buffers of other formats).
    bool lastCopyRight()
    {
        std::vector<D3DCOLOR> content = _colours;
        D3DCOLOR expected = 0;
        const Pass* last = nullptr;
        for (int r = 0; r < _runs; ++r)
            for (const Pass& pass : _passes) {
                const D3DCOLOR copied = pass.source.width ? content[pass.sourceBuffer] : D3DCOLOR_XRGB(0, 0, 0);
                if (pass.target.format == D3DFMT_A8R8G8B8 || pass.target.format == D3DFMT_X8R8G8B8) {
                    last = &pass;
                    expected = copied;
                }
                content[pass.targetBuffer] = copied;
            }
        if (!last || !last->source.width) return false;
        D3DCOLOR got = 0;
        if (!pixelAt(_textures[last->targetBuffer], last->target, &got)) return false;
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 1) return false;
        return true;
    }

private:
    void texture(int buffer, const Extent& e)
    {
        if (buffer < 0) {
            _sizesAgree = false;
            return;
        }
        if (buffer < int(_textures.size()) && _textures[buffer]) {
            if (_extents[buffer] != e) _sizesAgree = false;
            return;
        }
        if (buffer >= int(_textures.size())) {
            _textures.resize(buffer + 1, nullptr);
            _extents.resize(buffer + 1);
            _colours.resize(buffer + 1, 0);
        }
        IDirect3DTexture9* t = nullptr;
        if (FAILED(_device->CreateTexture(e.width, e.height, 1, D3DUSAGE_RENDERTARGET, e.format, D3DPOOL_DEFAULT, &t,
                                          nullptr)))
            t = nullptr;
        IDirect3DSurface9* surface = nullptr;
        _colours[buffer] = D3DCOLOR_XRGB(40 + 20 * (buffer % 10), 200, 100);
        if (t && SUCCEEDED(t->GetSurfaceLevel(0, &surface))) {
            _device->ColorFill(surface, nullptr, _colours[buffer]);
            surface->Release();
        }
        _textures[buffer] = t;
        _extents[buffer] = e;
    }
    // The centre pixel of a target of an 8-bit format (X8R8G8B8 or A8R8G8B8).
    bool pixelAt(IDirect3DTexture9* t, const Extent& e, D3DCOLOR* pixel)
    {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(t->GetSurfaceLevel(0, &surface))) return false;
        const bool read =
            Dx9Bench::readSurface(_device, surface, [&](const BYTE* bits, INT pitch, const D3DSURFACE_DESC&) {
                const BYTE* row = bits + (e.height / 2) * pitch;
                *pixel = static_cast<const D3DCOLOR*>(static_cast<const void*>(row))[e.width / 2];
            });
        surface->Release();
        return read;
    }

    IDirect3DDevice9* _device;
    std::vector<Pass> _passes;
    std::vector<IDirect3DTexture9*> _textures; // by buffer
    std::vector<Extent> _extents;
    std::vector<D3DCOLOR> _colours; // each buffer's fill
    bool _sizesAgree = true;        // every buffer read and written at one size and format
    int _runs = 0;
    IDirect3DPixelShader9* _shader = nullptr;
    IDirect3DStateBlock9* _state = nullptr;
    IDirect3DSurface9* _savedTarget = nullptr;
    IDirect3DSurface9* _savedDepth = nullptr;
};

// The back buffer's pixels (X8R8G8B8), read before the frame is shown.
std::vector<D3DCOLOR> readBackBuffer(IDirect3DDevice9* device)
{
    std::vector<D3DCOLOR> pixels;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return pixels;
    Dx9Bench::readSurface(device, back, [&](const BYTE* bits, INT pitch, const D3DSURFACE_DESC& desc) {
        if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) return;
        for (UINT y = 0; y < desc.Height; ++y) {
            const D3DCOLOR* row = static_cast<const D3DCOLOR*>(static_cast<const void*>(bits + y * pitch));
            for (UINT x = 0; x < desc.Width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
        }
    });
    back->Release();
    return pixels;
}

} // namespace

int main()
{
    Bench::Run run("ppfx_bench");
    const Bench::PfxChecks checks(run);
    dravik_arkRegister();
    sollune_arkRegister();
    const std::vector<Pass> passes = recordPasses();
    if (passes.empty()) std::printf("ppfx: the scene end's passes could not be recorded\n");

    HWND window = nullptr;
    kaSmartPointer<kaDx9VisualContext> context;
    if (!Dx9Bench::openContext("VeskPpfxBench", kWidth, kHeight, &window, &context)) {
        std::printf("ppfx: no Direct3D 9 device\n");
        context = nullptr;
        DestroyWindow(window);
        return run.finish(false);
    }
    IDirect3DDevice9* device = context->getDx9DeviceInterface();
    kaSmartPointer<kaPPFXContextExt> ext = attachEffects(context.getRaw());
    PPFX::IPfxContext_Dx9* pfx = kaPPFXContextExt::getPPFXContext();
    bool right = ext && pfx && !passes.empty();
    if (ext && !pfx) std::printf("ppfx: the extension has no post-effect context\n");
    if (!ext) std::printf("ppfx: the extension could not be configured\n");

    Replay replay(device, passes);
    if (right && !replay.ready()) {
        std::printf("ppfx: the replay's textures or shader could not be made\n");
        right = false;
    }
    double bestScene = 1e9, bestFrame = 1e9, bestEnd = 1e9, bestReplay = 1e9;
    std::vector<double> endRatios;
    std::vector<D3DCOLOR> scene, effects;
    float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int frame = 0; frame < kFrames && right; ++frame) {
        // The scene alone.
        finish(device);
        auto start = std::chrono::steady_clock::now();
        context->beginDraw();
        drawScene(context.getRaw());
        if (frame == 0) scene = readBackBuffer(device);
        context->endDraw();
        finish(device);
        if (frame > 0) bestScene = std::min(bestScene, seconds(start));

        // The frame with the effects, the scene end timed alone; the replay before or after it (by turns).
        const bool replayFirst = frame % 2 == 1;
        double replaySeconds = 0;
        auto timeReplay = [&] {
            replay.save();
            finish(device);
            const auto replayStart = std::chrono::steady_clock::now();
            right = replay.run() && right;
            finish(device);
            replaySeconds = seconds(replayStart);
            replay.restore();
        };
        if (replayFirst) timeReplay();
        finish(device);
        start = std::chrono::steady_clock::now();
        context->beginDraw();
        ext->beginPostEffectScene(1, clear, 1.0f, 0, -1);
        drawScene(context.getRaw());
        finish(device);
        const auto endStart = std::chrono::steady_clock::now();
        right = pfx->EndPostEffectScene(0, 0) == S_OK && pfx->IsAvailable() == 1 && right;
        finish(device);
        const double endSeconds = seconds(endStart);
        if (frame == 0) effects = readBackBuffer(device);
        context->endDraw();
        finish(device);
        const double frameSeconds = seconds(start);
        if (!replayFirst) timeReplay();
        if (frame == 0) continue; // the first frame warms the device up
        bestFrame = std::min(bestFrame, frameSeconds);
        bestEnd = std::min(bestEnd, endSeconds);
        bestReplay = std::min(bestReplay, replaySeconds);
        endRatios.push_back(endSeconds / replaySeconds);
    }
    if (right && !replay.lastCopyRight()) {
        std::printf("ppfx: the replayed copies do not hold their sources' colour\n");
        right = false;
    }
    // The effects drew something, and not the scene as it was.
    if (right) {
        size_t changed = 0;
        const D3DCOLOR first = effects.empty() ? 0 : effects[0];
        bool uniform = true;
        for (size_t i = 0; i < effects.size() && i < scene.size(); ++i) {
            if (effects[i] != scene[i]) ++changed;
            if (effects[i] != first) uniform = false;
        }
        if (effects.size() != size_t(kWidth) * kHeight || scene.size() != effects.size() || uniform ||
            changed < effects.size() / 10) {
            std::printf("ppfx: the effects' output is empty or the scene unchanged (%zu of %zu pixels changed)\n",
                        changed, effects.size());
            right = false;
        }
    }
    if (right) {
        Bench::FigureTable table(
            "ppfx: a 1280 x 720 frame through the post-effect extension (depth of field, glare, tone map at "
            "sollune_bench's default quality); times: the best of several frames, each ending when the device is "
            "done; the scene end's ratio: the median of the frames' ratios");
        table.rowWithRatio(run, Bench::format("the scene end's %zu passes", passes.size()), bestEnd,
                           "the same passes as one-tap copies", bestReplay, Bench::median(endRatios),
                           Bench::atMost(1.5));
        table.row(run, Bench::format("frame of %d cleared rectangles with the effects", kSceneClears), bestFrame,
                  "the same scene alone", bestScene, Bench::noGoal());
    }
    ext = static_cast<kaPPFXContextExt*>(nullptr);
    context = nullptr; // releases the extension with the context
    DestroyWindow(window);
    return run.finish(right);
}
