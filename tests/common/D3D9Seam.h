// A test seam around a real Direct3D 9 device: wrapping IDirect3DDevice9, IDirect3D9, IDirect3DQuery9 and
// IDirect3DStateBlock9 objects that forward every call to the real ones, count the calls, and let a test inject the
// results that a real device will not give on demand (a lost device, refused formats or caps, creation failures, a
// query that never answers). On demand it also keeps an ordered log of the calls that change what is drawn where.
//
// Calls are named "<interface>::<method>", e.g. "IDirect3DDevice9::CreateTexture",
// "IDirect3D9::CheckDeviceFormat", "IDirect3DQuery9::GetData". An injected result is returned instead of
// calling the real object (out-pointers are left as the caller set them).
//
//   VeskTest::D3D9TestDevice real;
//   VeskTest::D3D9Seam seam(real.device());
//   seam.inject("IDirect3DDevice9::TestCooperativeLevel", D3DERR_DEVICELOST);
//   code_under_test(seam.device());
//
// The seam's COM objects must all be released before the seam goes; the destructor checks it (liveObjects()).
//
// Factory mode (made from a real IDirect3D9): code under test gets d3d() as its IDirect3D9 (for
// instance through its creation hook), and every device it creates through it is a wrapping device;
// device() is then the last one created (no reference held by the seam).
#pragma once

#include <d3d9.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace VeskTest {

class D3D9Seam {
public:
    explicit D3D9Seam(IDirect3DDevice9* realDevice);
    // Factory mode: takes one reference to the real object.
    explicit D3D9Seam(IDirect3D9* realD3D);
    ~D3D9Seam();
    D3D9Seam(const D3D9Seam&) = delete;
    D3D9Seam& operator=(const D3D9Seam&) = delete;

    // The wrapping device (no reference added; the seam holds one until it goes).
    IDirect3DDevice9* device() const { return _device; }
    // The wrapping IDirect3D9 that the wrapping device's GetDirect3D hands out.
    IDirect3D9* d3d() const { return _d3d; }

    // Every later call of `call` returns `result` without reaching the real object.
    void inject(const std::string& call, HRESULT result) { _results[call] = result; }
    // Calls of `call` from the nth on (counting from 1 as calls() does) return `result`: a device that fails
    // part of the way through an operation.
    void injectFrom(const std::string& call, int nth, HRESULT result) { _resultsFrom[call] = {nth, result}; }
    void clear(const std::string& call)
    {
        _results.erase(call);
        _resultsFrom.erase(call);
    }
    void clearAll();

    // Number of calls of `call` since the seam was made or since resetCalls.
    int calls(const std::string& call) const;
    void resetCalls();

    // Edits the caps that both GetDeviceCaps calls report.
    std::function<void(D3DCAPS9&)> editCaps;
    // IDirect3D9::CheckDeviceFormat answers this result when it returns a failure (or S_OK to go on).
    std::function<HRESULT(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)> checkFormat;
    // IDirect3D9::CheckDeviceMultiSampleType: replaces the real call when set (the quality-level count may be
    // null, as callers may pass).
    std::function<HRESULT(D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels)> multiSampleType;
    // IDirect3DQuery9::GetData of every wrapped query: replaces the real call when set.
    std::function<HRESULT(IDirect3DQuery9* real, void* data, DWORD size, DWORD flags)> queryGetData;
    // IDirect3DDevice9::GetRenderTarget answers S_OK with no surface while set.
    bool noRenderTarget = false;
    // IDirect3D9::CreateDevice answers this result when it returns a failure (or S_OK to go on).
    std::function<HRESULT(D3DDEVTYPE type, DWORD flags)> createDeviceResult;
    // Edits what IDirect3D9::GetAdapterIdentifier reports.
    std::function<void(UINT adapter, D3DADAPTER_IDENTIFIER9&)> editAdapterIdentifier;
    // IDirect3DDevice9::Present and TestCooperativeLevel answer these results this many times (then
    // the real ones again): a device lost for a while.
    int lostPresents = 0;
    int lostCooperativeLevels = 0;
    HRESULT cooperativeLevelAfterLoss = D3DERR_DEVICENOTRESET;
    int notResetCooperativeLevels = 0;

    // IDirect3DDevice9::CreateVertexBuffer and CreateIndexBuffer answer this result when it returns a
    // failure (or S_OK to go on): a device out of video memory for some pools.
    std::function<HRESULT(UINT length, DWORD usage, D3DPOOL pool)> createBufferResult;

    // Logs of what reached the device.
    struct BufferCreation {
        bool index;
        UINT length;
        DWORD usage;
        D3DFORMAT format; // index buffers
        D3DPOOL pool;
    };
    std::vector<BufferCreation> bufferCreations;
    // DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP and DrawIndexedPrimitiveUP with their
    // arguments (the fields a call does not have stay 0).
    struct DrawCall {
        std::string call;
        D3DPRIMITIVETYPE type;
        INT baseVertex;
        UINT minVertex;
        UINT numVertices;
        UINT start; // first vertex or index
        UINT primitiveCount;
        const void* data;
        const void* indexData;
        D3DFORMAT indexFormat;
        UINT stride;
    };
    std::vector<DrawCall> draws;
    struct StreamSource {
        UINT stream;
        IDirect3DVertexBuffer9* buffer;
        UINT offset;
        UINT stride;
    };
    std::vector<StreamSource> streamSources;
    // The elements of every CreateVertexDeclaration call, end element included.
    std::vector<std::vector<D3DVERTEXELEMENT9>> declarations;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
    std::vector<std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD>> samplerStates;
    std::vector<DWORD> getDataFlags;
    std::vector<D3DGAMMARAMP> gammaRamps;

    // The ordered log of what reached the device, written only while `logCalls` is set (off by default, so
    // the seam costs nothing when a test does not read it): render targets, depth-stencil surfaces,
    // shaders, textures, draws of all four kinds, StretchRect, ColorFill, Clear, and the Capture and Apply
    // of the state blocks the wrapping device made.
    struct LoggedCall {
        const char* call;    // "<interface>::<method>", as calls() names them
        DWORD index;         // render target index or sampler; 0 for the others
        const void* object;  // the surface, shader or texture passed (the source of a StretchRect; the
                             // state block; null for draws and Clear)
        const void* target;  // the destination surface of StretchRect and ColorFill
        UINT primitiveCount; // draws
    };
    bool logCalls = false;
    std::vector<LoggedCall> callLog;
    void log(const char* call, DWORD index, const void* object, const void* target = nullptr, UINT primitiveCount = 0)
    {
        if (logCalls) callLog.push_back({call, index, object, target, primitiveCount});
    }

    // Number of the seam's COM objects still referenced outside the seam (0 when the tests released all).
    static int liveObjects();

    // Used by the wrapping objects.
    bool intercept(const char* call, HRESULT& result);
    void count(const char* call) { ++_calls[call]; }
    IDirect3DQuery9* wrapQuery(IDirect3DQuery9* real);
    IDirect3DStateBlock9* wrapStateBlock(IDirect3DStateBlock9* real);
    IDirect3DDevice9* wrapCreatedDevice(IDirect3DDevice9* real);
    bool factoryMode() const { return _factory; }

private:
    IDirect3DDevice9* _device = nullptr;
    IDirect3D9* _d3d = nullptr;
    bool _factory = false;
    std::map<std::string, HRESULT> _results;
    std::map<std::string, std::pair<int, HRESULT>> _resultsFrom;
    std::map<std::string, int> _calls;
};

} // namespace VeskTest
