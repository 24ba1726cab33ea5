#ifndef BENCH_DX9BENCHSUPPORT_H
#define BENCH_DX9BENCHSUPPORT_H

// What the Direct3D 9 benchmarks share: waiting for the device, so that a frame's time holds its work, and
// the seconds since a start.

#include <d3d9.h>

#include <chrono>

namespace Dx9Bench {

// Waits until the device has done everything issued so far.
inline void finish(IDirect3DDevice9* device)
{
    IDirect3DQuery9* query = nullptr;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query) return;
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    query->Release();
}

inline double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace Dx9Bench

#endif
