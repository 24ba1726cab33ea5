// getInstalledDirectXVersion: which DirectX runtime the system has, found by loading its libraries
// and asking for the interfaces each version introduced (reported when Direct3D 9 cannot start).
#include "dxCommon/kaDxDevice.h"

#include <basken/kaReport.h>

#include <ddraw.h>
#include <windows.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// The interface identifiers the probe asks for (as the DirectX headers define them).
const GUID kIID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
const GUID kIID_IDirectDrawSurface3 = {0xDA044E00, 0x69B2, 0x11D0, {0xA1, 0xD5, 0x00, 0xAA, 0x00, 0xB8, 0xDF, 0xBB}};
const GUID kIID_IDirectDrawSurface4 = {0x0B2B8630, 0xAD35, 0x11D0, {0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
const GUID kIID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

// The pointer types used to call the two creation functions looked up in the DirectDraw module at
// run time.
typedef HRESULT(WINAPI* DirectDrawCreateFunction)(GUID*, LPDIRECTDRAW*, IUnknown*);
typedef HRESULT(WINAPI* DirectDrawCreateExFunction)(GUID*, void**, REFIID, IUnknown*);

// Walks the checks in order. Each passed check raises the version value, and the first failing
// check ends the probe. Most failures return the value reached so far. A failure to create the
// DirectDraw object, set the cooperative level or create the surface returns 0. Each exit releases
// the interfaces acquired up to that point.
int probe(HMODULE ddraw)
{
    auto create =
        reinterpret_cast<DirectDrawCreateFunction>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreate")));
    if (!create) {
        kaReportNotice("Couldn't LoadLibrary DDraw");
        return 0;
    }
    LPDIRECTDRAW draw = nullptr;
    if (FAILED(create(nullptr, &draw, nullptr)) || !draw) {
        kaReportNotice("Couldn't create DDraw");
        return 0;
    }
    // The starting value once a DirectDraw object exists.
    int version = 0x100;
    IUnknown* draw2 = nullptr;
    if (FAILED(draw->QueryInterface(kIID_IDirectDraw2, reinterpret_cast<void**>(&draw2)))) {
        draw->Release();
        kaReportNotice("Couldn't QI DDraw2");
        return version;
    }
    draw2->Release();
    version = 0x200;
    // This check only tests whether the library can be loaded and exports DirectInputCreateA; the
    // library is freed right after the lookup.
    HMODULE input = LoadLibraryA("DINPUT.DLL");
    if (!input) {
        draw->Release();
        kaReportNotice("Couldn't LoadLibrary DInput");
        return version;
    }
    const bool hasInput = GetProcAddress(input, "DirectInputCreateA") != nullptr;
    FreeLibrary(input);
    if (!hasInput) {
        draw->Release();
        kaReportNotice("Couldn't GetProcAddress DInputCreate");
        return version;
    }
    version = 0x300;
    // A cooperative level with no window is set before the primary surface is created below.
    if (FAILED(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
        draw->Release();
        kaReportNotice("Couldn't Set coop level");
        return 0;
    }
    DDSURFACEDESC description;
    // The whole description is zeroed, so only the size, flags and caps set next are non-zero.
    std::memset(&description, 0, sizeof(description));
    description.dwSize = 108;
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    LPDIRECTDRAWSURFACE surface = nullptr;
    if (FAILED(draw->CreateSurface(&description, &surface, nullptr)) || !surface) {
        draw->Release();
        kaReportNotice("Couldn't CreateSurface");
        return 0;
    }
    IUnknown* other = nullptr;
    if (FAILED(surface->QueryInterface(kIID_IDirectDrawSurface3, reinterpret_cast<void**>(&other)))) {
        surface->Release();
        draw->Release();
        return version;
    }
    other->Release();
    version = 0x500;
    if (FAILED(surface->QueryInterface(kIID_IDirectDrawSurface4, reinterpret_cast<void**>(&other)))) {
        surface->Release();
        draw->Release();
        return version;
    }
    other->Release();
    version = 0x600;
    surface->Release();
    draw->Release();
    // The surface and the first DirectDraw object are already released, so the remaining checks
    // need only the module.
    auto createEx = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    if (!createEx) return version;
    IUnknown* draw7 = nullptr;
    if (FAILED(createEx(nullptr, reinterpret_cast<void**>(&draw7), kIID_IDirectDraw7, nullptr)) || !draw7) {
        return version;
    }
    draw7->Release();
    version = 0x700;
    // Each library is loaded only to test that it is present and is freed at once. The three
    // libraries are tried in order, and the first one missing stops the probe at the value reached
    // before it.
    const char* const later[] = {"D3D8.DLL", "dpnhpast.dll", "D3D9.DLL"};
    const int reached[] = {0x800, 0x801, 0x900};
    for (int i = 0; i < 3; ++i) {
        HMODULE library = LoadLibraryA(later[i]);
        if (!library) return version;
        FreeLibrary(library);
        version = reached[i];
    }
    return version;
}

} // namespace

// DDRAW.DLL stays loaded for the whole probe, because probe takes functions from it, and is freed
// afterwards. When it cannot be loaded the result is 0.
int getInstalledDirectXVersion()
{
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw) return 0;
    const int version = probe(ddraw);
    FreeLibrary(ddraw);
    return version;
}

} // namespace Gfx
} // namespace Vesk
