// A stand-in for the Cg runtime's "cgD3D9.dll", for tests only. Its calls are recorded in the log of the
// stand-in "cg.dll" (fakeCg.cpp), which is loaded first.
#include "fakeCg.h"

#include <windows.h>

#include <cstdio>

#define FAKE_CG_EXPORT extern "C" __declspec(dllexport)

namespace {

void record(const char* call)
{
    HMODULE cg = GetModuleHandleA("cg.dll");
    fakeCgRecordCallFunc recordCall = cg
        ? reinterpret_cast<fakeCgRecordCallFunc>(reinterpret_cast<void*>(GetProcAddress(cg, "fakeCgRecordCall")))
        : nullptr;
    if (recordCall) recordCall(call);
}

} // namespace

// The Direct3D usage of each input semantic (POSITION 0, BLENDWEIGHT 1, BLENDINDICES 2, NORMAL 3,
// PSIZE 4, TEXCOORD 5, TANGENT 6, BINORMAL 7, COLOR 10); the index within a semantic is dropped.
FAKE_CG_EXPORT unsigned char cgD3D9ResourceToDeclUsage(CGresource resource)
{
    record("cgD3D9ResourceToDeclUsage");
    struct Usage {
        CGresource base;
        unsigned char usage;
    };
    const Usage usages[] = {{CG_POSITION0, 0}, {CG_BLENDWEIGHT0, 1}, {CG_BLENDINDICES0, 2},
                            {CG_NORMAL0, 3},   {CG_PSIZE0, 4},       {CG_TEXCOORD0, 5},
                            {CG_TANGENT0, 6},  {CG_BINORMAL0, 7},    {CG_COLOR0, 10}};
    for (const Usage& u : usages) {
        if (resource >= u.base && resource < u.base + 16) return u.usage;
    }
    return 0xFF;
}

FAKE_CG_EXPORT const char* cgD3D9GetOptimalOptions(CGprofile profile)
{
    record("cgD3D9GetOptimalOptions");
    return profile == FAKE_CG_PROFILE_PS_2_0 || profile == FAKE_CG_PROFILE_PS_3_0 ? "-pixel-optimal"
                                                                                  : "-vertex-optimal";
}

FAKE_CG_EXPORT CGprofile cgD3D9GetLatestPixelProfile(void)
{
    record("cgD3D9GetLatestPixelProfile");
    return FAKE_CG_PROFILE_PS_2_0;
}

FAKE_CG_EXPORT CGprofile cgD3D9GetLatestVertexProfile(void)
{
    record("cgD3D9GetLatestVertexProfile");
    return FAKE_CG_PROFILE_VS_2_0;
}

FAKE_CG_EXPORT long cgD3D9SetDevice(IDirect3DDevice9* device)
{
    record(device ? "cgD3D9SetDevice(device)" : "cgD3D9SetDevice(null)");
    return 0;
}
