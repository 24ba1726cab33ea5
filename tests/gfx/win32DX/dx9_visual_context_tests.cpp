// The Direct3D 9 visual context on a real window and device: life cycle, device creation, render
// destinations, device reset, surface copies, frames and statistics. Failures a device will not give
// on demand go through the Direct3D 9 seam.
#include "Dx9ContextFixture.h"

#include "common/OutputCapture.h"

#include <kaGfx/kaImage.h>

#include <basken/kaReport.h>
#include <basken/kaStatisticContext.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

std::vector<std::string> gEvents;
void onCreated(IDirect3DDevice9*)
{
    gEvents.push_back("created");
}
void onReset(IDirect3DDevice9*)
{
    gEvents.push_back("reset");
}
void onLost(IDirect3DDevice9*)
{
    gEvents.push_back("lost");
}
void onDestroyed(IDirect3DDevice9*)
{
    gEvents.push_back("destroyed");
}

// This mask keeps the low 24 bits, which hold red, green and blue in X8R8G8B8 order. The top byte
// is the unused or alpha byte, so colour checks do not depend on it.
const DWORD kColorMask = 0x00FFFFFF;

// The waits the context asked for while its device stayed lost.
std::vector<DWORD> gWaits;
// While the context waits on a lost device, this takes each wait in place of the real sleep and
// logs its length. A test must set it with setSleepFunction and then clear it with nullptr, so
// that later tests sleep again.
void WINAPI recordWait(DWORD milliseconds)
{
    gWaits.push_back(milliseconds);
}

// Reads the 32-bit pixel at column x of the given row. It steps rows by getBytesPerRow rather than
// width * 4, so any row padding is respected. It is only meaningful for images with 4-byte pixels.
DWORD imagePixel(kaImage* image, int x, int row)
{
    return reinterpret_cast<const DWORD*>(image->getData() + row * image->getBytesPerRow())[x];
}

} // namespace

TEST_F(Dx9ContextTest, OpensOnTheWindowOnceAndAnswersTheErrorQuery)
{
    makeContext();
    // Before open there is no device, so the error query already reports an invalid device state.
    EXPECT_EQ(KA_GFX_CONTEXT_ERROR_INVALID_DEVICE_STATE, context()->getLastError());
    kaReportCapture reports;
    ASSERT_EQ(0, context()->open());
    ASSERT_NE(nullptr, device());
    // A successful open makes this context the current one.
    EXPECT_EQ(context(), kaDxVisualContext::_pCurrentContext);
    // Presentation parameters from the window destination, bits written back.
    const D3DPRESENT_PARAMETERS* params = context()->getDxDevice()->getDeviceParameters();
    EXPECT_TRUE(params->Windowed);
    EXPECT_EQ(UINT(kWidth), params->BackBufferWidth);
    EXPECT_EQ(UINT(kHeight), params->BackBufferHeight);
    EXPECT_EQ(D3DFMT_X8R8G8B8, params->BackBufferFormat);
    // These are the bit counts of X8R8G8B8: 24 colour bits and no alpha. The fixture's default
    // request gives 16 depth bits and no stencil.
    EXPECT_EQ(24, context()->getColorBitsPerPixel(_windowHandle));
    EXPECT_EQ(0, context()->getAlphaBitsPerPixel(_windowHandle));
    EXPECT_EQ(16, context()->getDepthBitsPerPixel(_windowHandle));
    EXPECT_EQ(0, context()->getStencilBitsPerPixel(_windowHandle));
    // Either 16-bit depth format satisfies the request; which one is taken depends on what the
    // device lists.
    EXPECT_TRUE(params->AutoDepthStencilFormat == D3DFMT_D16 || params->AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE);
    // The window's handle carries the back destination's index in its low bits.
    EXPECT_EQ(_windowHandle & HANDLE_MASK, context()->getBackRenderDestinationIndex());
    int x, y, w, h;
    context()->getViewport(x, y, w, h);
    EXPECT_EQ(kWidth, w);
    EXPECT_EQ(kHeight, h);
    // Default settings: FPU preserved, mixed (or software without hardware T&L) vertex processing.
    const DWORD devCaps = context()->getDx9DeviceCaps()->DevCaps;
    // The expected values are combinations of the public D3DCREATE flags. 0x82 is
    // MIXED_VERTEXPROCESSING (0x80) plus FPU_PRESERVE (0x02). 0x22 is SOFTWARE_VERTEXPROCESSING
    // (0x20) plus FPU_PRESERVE.
    EXPECT_EQ((devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 0x82u : 0x22u, context()->getDx9DeviceFlags());
    EXPECT_EQ(1, reports.countContaining("will use per-texture texture wrap."));

    IDirect3DDevice9* first = device();
    reports.clear();
    // A second open succeeds and reports the misuse, but it keeps the first device rather than
    // making a new one.
    EXPECT_EQ(0, context()->open());
    EXPECT_EQ(1, reports.countContaining("kaDxVisualContext::open() called twice on the same context."));
    EXPECT_EQ(first, device());
    EXPECT_EQ(KA_GFX_CONTEXT_ERROR_NONE, context()->getLastError());
}

TEST_F(Dx9ContextTest, OpenWithoutADeviceReportsAndCanBeRepeated)
{
    makeContext();
    // The injected result makes every CreateDevice call fail until it is cleared, so open returns
    // 1 and no device exists.
    seam().inject("IDirect3D9::CreateDevice", D3DERR_NOTAVAILABLE);
    {
        kaReportCapture reports;
        EXPECT_EQ(1, context()->open());
        EXPECT_EQ(1, reports.countContaining("FAILED TO CREATE RENDERING DEVICE."));
        EXPECT_EQ(1, reports.countContaining("Failed to create device."));
    }
    EXPECT_EQ(nullptr, device());
    // The context that failed to open stays usable: once the failure is cleared, the same object
    // opens normally.
    seam().clear("IDirect3D9::CreateDevice");
    EXPECT_EQ(0, context()->open());
    EXPECT_NE(nullptr, device());
}

TEST_F(Dx9ContextTest, BehaviourFlagsFollowSettingsAndCaps)
{
    struct Case {
        const char* settings[3];
        DWORD addCaps, removeCaps;
        unsigned int flags;
        const char* report;
    } cases[] = {
        {{"disableMixedModeVertexProcessing", "usePureDevice", nullptr},
         D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE,
         0,
         0x52,
         "Using a pure device (D3DCREATE_PUREDEVICE)."},
        {{"disableMixedModeVertexProcessing", "usePureDevice", nullptr},
         D3DDEVCAPS_HWTRANSFORMANDLIGHT,
         D3DDEVCAPS_PUREDEVICE,
         0x42,
         "Could not create a pure device"},
        {{"disableHWTransformAndLight", nullptr, nullptr},
         D3DDEVCAPS_HWTRANSFORMANDLIGHT,
         0,
         0x22,
         "Hardware transformation and lighting has been disabled."},
        {{nullptr, nullptr, nullptr}, 0, D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x22, nullptr},
        {{"multiThreaded", nullptr, nullptr},
         D3DDEVCAPS_HWTRANSFORMANDLIGHT,
         0,
         0x86,
         "Creating multi-threaded DX device."},
    };
    for (const Case& c : cases) {
        GfxSettings settings;
        for (const char* key : c.settings) {
            if (key) settings.set(key, 1);
        }
        // The lambda captures the case by value, so it stays valid after the iteration. It adds
        // and removes capability bits before the context decides its flags. Expected flags per
        // case: 0x52 is PUREDEVICE, HARDWARE and FPU_PRESERVE. 0x42 drops PUREDEVICE because the
        // cap was removed. 0x22 is software processing. 0x86 is MIXED, MULTITHREADED (0x04) and
        // FPU_PRESERVE.
        seam().editCaps = [c](D3DCAPS9& caps) { caps.DevCaps = (caps.DevCaps | c.addCaps) & ~c.removeCaps; };
        std::vector<DWORD> created;
        // The hook records the flags passed to CreateDevice and succeeds. This lets the flags
        // actually requested be compared with what the context later reports. It captures a local
        // by reference, so clearAll must run before the iteration ends.
        seam().createDeviceResult = [&created](D3DDEVTYPE, DWORD flags) {
            created.push_back(flags);
            return S_OK;
        };
        kaReportCapture reports;
        makeContext();
        context()->open();
        // Exactly one creation attempt per open is expected; streaming c.flags names the failing
        // case.
        ASSERT_EQ(1u, created.size()) << c.flags;
        EXPECT_EQ(c.flags, created[0]);
        EXPECT_EQ(c.flags, context()->getDx9DeviceFlags());
        if (c.report) {
            EXPECT_EQ(1, reports.countContaining(c.report)) << c.report;
        } else {
            EXPECT_EQ(0, reports.countContaining("Hardware transformation and lighting has been disabled."));
        }
        releaseContext();
        seam().clearAll();
    }
    GfxSettings settings;
    // Turning preserveFPU off must clear the FPU_PRESERVE bit that every case above carries.
    settings.set("preserveFPU", 0);
    kaReportCapture reports;
    ASSERT_TRUE(opens());
    EXPECT_EQ(0u, context()->getDx9DeviceFlags() & D3DCREATE_FPU_PRESERVE);
    EXPECT_EQ(1, reports.countContaining("FPU preserve disabled."));
}

TEST_F(Dx9ContextTest, FailedHardwareDeviceFallsBackToTheReferenceRasteriserOnlyWhenAllowed)
{
    std::vector<D3DDEVTYPE> attempts;
    // The hardware device always fails and any other type succeeds, so the log shows exactly which
    // types the context tried.
    seam().createDeviceResult = [&attempts](D3DDEVTYPE type, DWORD) {
        attempts.push_back(type);
        return type == D3DDEVTYPE_HAL ? D3DERR_NOTAVAILABLE : S_OK;
    };
    {
        // Default: the hardware device only.
        makeContext();
        // With default settings the reference rasteriser is not allowed, so one hardware attempt
        // and a failed open are expected.
        EXPECT_EQ(1, context()->open());
        EXPECT_EQ(std::vector<D3DDEVTYPE>({D3DDEVTYPE_HAL}), attempts);
    }
    attempts.clear();
    GfxSettings settings;
    // Setting disableRefRast to 0 permits the fallback to D3DDEVTYPE_REF.
    settings.set("disableRefRast", 0);
    kaReportCapture reports;
    makeContext();
    const int result = context()->open();
    // The reference attempt follows the failed hardware one (a platform without a reference device
    // refuses its capabilities before the creation).
    ASSERT_GE(attempts.size(), 1u);
    EXPECT_EQ(D3DDEVTYPE_HAL, attempts[0]);
    // The wrapper records REF as its type whether or not the reference device could actually be
    // created. The branch below accepts both outcomes.
    EXPECT_EQ(D3DDEVTYPE_REF, context()->getDxDevice()->getDeviceType());
    if (result == 0) {
        EXPECT_EQ(1, reports.countContaining("PERFORMANCE WARNING: NOT USING HARDWARE-ACCELERATED"));
    } else {
        EXPECT_EQ(1, reports.countContaining("FAILED TO CREATE RENDERING DEVICE."));
    }
}

TEST_F(Dx9ContextTest, PerformanceHudAdapterIsTakenWithTheReferenceDeviceType)
{
    GfxSettings settings;
    settings.set("enableNVPerfHUD", 1);
    // The hook gives every adapter this description, so the search for the performance-HUD adapter
    // succeeds on any machine.
    seam().editAdapterIdentifier = [](UINT, D3DADAPTER_IDENTIFIER9& identifier) {
        std::strcpy(identifier.Description, "NVIDIA NVPerfHUD");
    };
    kaReportCapture reports;
    makeContext();
    context()->open();
    EXPECT_EQ(1, reports.countContaining("Found and selected NVIDIA NVPerfHUD Adapter"));
    // Selecting that adapter implies the REF device type, even though no hardware creation failed.
    EXPECT_EQ(D3DDEVTYPE_REF, context()->getDxDevice()->getDeviceType());
}

TEST_F(Dx9ContextTest, FormatChoicesFollowTheRequest)
{
    makeContext();
    kaDxDevice* wrapper = context()->getDxDevice();
    struct {
        int color, alpha;
        D3DFORMAT format;
    } targets[] = {{24, 0, D3DFMT_X8R8G8B8}, {24, 8, D3DFMT_A8R8G8B8}, {15, 0, D3DFMT_X1R5G5B5},
                   {16, 0, D3DFMT_R5G6B5},   {15, 1, D3DFMT_A1R5G5B5}, {30, 2, D3DFMT_A2R10G10B10},
                   {32, 0, D3DFMT_UNKNOWN}};
    for (const auto& t : targets) {
        // The fields are, in order: type, width, height, colour bits, alpha bits, depth bits,
        // stencil bits, pixel aspect ratio. Only the colour and alpha pair varies here.
        kaRenderDestinationFormat request = {
            KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 1, 1, t.color, t.alpha, 16, 0, 1.0f};
        kaReportCapture reports;
        EXPECT_EQ(t.format, wrapper->getRenderTargetFormat(request)) << t.color << "/" << t.alpha;
        // A colour/alpha pair that matches no format, such as 32/0, gives D3DFMT_UNKNOWN and
        // exactly one report. Every known pair gives none.
        EXPECT_EQ(t.format == D3DFMT_UNKNOWN ? 1 : 0, reports.countContaining("Requested an unsupported format"));
    }

    // Depth-stencil choice on lists of our own (kept sorted by format, as the device's are).
    auto choose = [wrapper](std::vector<D3DFORMAT> formats, int depth, int stencil) {
        // Before open the wrapper may not have a depth-stencil list yet, so one is created on
        // first use. Each call then empties it and refills it from the given formats.
        if (!wrapper->_depthStencilFormats) {
            wrapper->_depthStencilFormats = static_cast<kaDXTextureFormatList*>(
                kaDXTextureFormatList::instantiateFromPoolTracked(nullptr, 16, "Gfx", nullptr, __FILE__, __LINE__));
        }
        wrapper->_depthStencilFormats->removeAll();
        for (D3DFORMAT f : formats) {
            DXTextureFormat entry;
            computeTextureFormat(f, &entry);
            entry._dxFormat = f;
            wrapper->_depthStencilFormats->append(entry);
        }
        // Sorting with the same comparator the device lists use keeps the selection working on the
        // order it sees in practice.
        wrapper->_depthStencilFormats->quickSort(&compareDXTextureFormat);
        return wrapper->getDepthStencilFormat(depth, stencil, TEXTURE_FORMAT_GROUP_DEFAULT);
    };
    // An exact 24-bit depth, 8-bit stencil match wins over deeper or shallower formats.
    EXPECT_EQ(D3DFMT_D24S8, choose({D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}, 24, 8));
    {
        kaReportCapture reports;
        // With no stencil format available, the 24-bit depth format is still chosen and the
        // missing stencil is reported.
        EXPECT_EQ(D3DFMT_D24X8, choose({D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}, 24, 8));
        EXPECT_EQ(1, reports.countContaining("Requested a stencil buffer, but stencil buffers are not supported"));
    }
    // When no stencil is asked for, D24X8 is preferred over D24S8.
    EXPECT_EQ(D3DFMT_D24X8, choose({D3DFMT_D24S8, D3DFMT_D24X8}, 24, 0));
    EXPECT_EQ(D3DFMT_D16_LOCKABLE, choose({D3DFMT_D16_LOCKABLE, D3DFMT_D16}, -1, 0));
    // A request deeper than any format (48 bits) gets the deepest available, D32.
    EXPECT_EQ(D3DFMT_D32, choose({D3DFMT_D16, D3DFMT_D32}, 48, 0));
    {
        GfxSettings settings;
        settings.set("forceLockableBackBuffer", 1);
        // Forcing a lockable back buffer overrides the 24/8 request in favour of the lockable
        // 16-bit format.
        EXPECT_EQ(D3DFMT_D16_LOCKABLE, choose({D3DFMT_D24S8, D3DFMT_D16_LOCKABLE}, 24, 8));
    }
    // The forced flag lives on the wrapper, so it is turned off explicitly before the next choice.
    wrapper->setForceLockableBackBuffer(false);
    {
        kaReportCapture reports;
        // An empty list yields D3DFMT_UNKNOWN plus one report.
        EXPECT_EQ(D3DFMT_UNKNOWN, choose({}, 16, 0));
        EXPECT_EQ(1, reports.countContaining("Device does not have any valid depth/stencil formats."));
    }
}

TEST_F(Dx9ContextTest, DeviceFormatListsAreSortedAndCapabilitiesAnswered)
{
    ASSERT_TRUE(opens(-1, -1, 24, 8));
    EXPECT_EQ(8, context()->getStencilBitsPerPixel(_windowHandle));
    const kaDxDevice* wrapper = context()->getDxDevice();
    for (const kaDXTextureFormatList* list : {wrapper->getTextureFormats(), wrapper->getDepthStencilFormats()}) {
        ASSERT_NE(nullptr, list);
        ASSERT_GT(list->getCount(), 0);
        // Each neighbour must be strictly smaller, so the check also rules out duplicate formats.
        for (int i = 1; i < list->getCount(); ++i) {
            EXPECT_LT(int(list->get(i - 1)._dxFormat), int(list->get(i)._dxFormat));
        }
    }
    EXPECT_TRUE(wrapper->checkD3dFormat(D3DFMT_A8R8G8B8));
    EXPECT_EQ(1600, context()->getCapability(KA_GFX_CAPABILITY_MAX_SIZE_X));
    // Software vertex processing answers 256 lights; with hardware processing the count comes from
    // the device and must be at most 8.
    if (context()->getDx9DeviceFlags() & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        EXPECT_EQ(256, context()->getCapability(KA_GFX_CAPABILITY_MAX_LIGHTS));
    } else {
        EXPECT_LE(context()->getCapability(KA_GFX_CAPABILITY_MAX_LIGHTS), 8);
    }
    kaReportCapture reports;
    // A capability id outside the enumeration answers 0 and reports an invalid parameter.
    EXPECT_EQ(0, context()->getCapability(static_cast<KA_GFX_CAPABILITY>(30)));
    EXPECT_EQ(1, reports.countContaining("Invalid parameter."));
}

TEST_F(Dx9ContextTest, PresentationIntervalFallsBackWhenTheDeviceLacksIt)
{
    GfxSettings settings;
    settings.set("presentationInterval", 2);
    // Removing the interval-two capability makes the request unsupported. The context then falls
    // back to D3DPRESENT_INTERVAL_DEFAULT and reports it.
    seam().editCaps = [](D3DCAPS9& caps) { caps.PresentationIntervals &= ~DWORD(D3DPRESENT_INTERVAL_TWO); };
    kaReportCapture reports;
    ASSERT_TRUE(opens());
    EXPECT_EQ(DWORD(D3DPRESENT_INTERVAL_DEFAULT),
              context()->getDxDevice()->getDeviceParameters()->PresentationInterval);
    EXPECT_EQ(1,
              reports.countContaining("Presentation interval of 2 is not supported by this device.                 "
                                      "Using presentation interval of 0 instead."));
    releaseContext();
    // An interval of 7 is not a valid choice at all, which is reported differently from one the
    // device merely lacks.
    settings.set("presentationInterval", 7);
    reports.clear();
    ASSERT_TRUE(opens());
    EXPECT_EQ(1, reports.countContaining("Invalid presentation interval (7) selected"));
}

TEST_F(Dx9ContextTest, GammaCorrectionBuildsTheRampAndRawRampsEndIt)
{
    ASSERT_TRUE(opens());
    kaDxDevice* wrapper = context()->getDxDevice();
    std::vector<unsigned short> ramp(3 * 256);
    ASSERT_TRUE(context()->setGammaCorrection(2.2f));
    float gamma = 0.0f;
    EXPECT_TRUE(context()->getGammaCorrection(gamma));
    EXPECT_FLOAT_EQ(2.2f, gamma);
    // The ramp the device was given (entries for 1 / 2.2).
    ASSERT_FALSE(seam().gammaRamps.empty());
    // The seam keeps each ramp passed to the device, so the last one is what the latest call set.
    D3DGAMMARAMP deviceRamp = seam().gammaRamps.back();
    EXPECT_EQ(5270, deviceRamp.red[0]);
    EXPECT_EQ(47824, deviceRamp.green[127]);
    EXPECT_EQ(65535, deviceRamp.blue[255]);
    ASSERT_TRUE(context()->setGammaCorrection(1.0f));
    deviceRamp = seam().gammaRamps.back();
    // With gamma 1.0 the expected entries are (i + 1) * 256: entry 0 is 256, and entry 127 is 128
    // * 256 = 32768.
    EXPECT_EQ(256, deviceRamp.red[0]);
    EXPECT_EQ(32768, deviceRamp.red[127]);
    kaReportCapture reports;
    // The wrapper itself rejects a gamma of 0 with a report.
    EXPECT_FALSE(wrapper->setGammaCorrection(0.0f));
    EXPECT_EQ(1, reports.countContaining("gamma must greater than 0"));
    EXPECT_TRUE(context()->setGammaRamp(ramp.data()));
    // Once a raw ramp is set, there is no single gamma value left to return, so the query fails.
    EXPECT_FALSE(context()->getGammaCorrection(gamma));
}

TEST_F(Dx9ContextTest, DirectXErrorTextNamesTheResult)
{
    kaReportCapture reports;
    // The expected text has the form "file(line): call returned NAME", with NAME the symbolic name
    // of the HRESULT.
    kaShowDXError("file.cpp", 12, "device->Present()", D3DERR_DEVICELOST);
    EXPECT_STREQ("file.cpp(12): device->Present() returned D3DERR_DEVICELOST", reports.getLastText());
    // An HRESULT with no known name gets fixed text in place of the name.
    kaShowDXError("file.cpp", 13, "call", 0x12345);
    EXPECT_STREQ("file.cpp(13): call returned [DXGetErrorString9() returned a null pointer]", reports.getLastText());
    // kaCheckDXCall hands back the HRESULT it was given and reports only on failure. Two show
    // calls plus one failed check make 3 reports, and S_OK adds none.
    EXPECT_EQ(E_FAIL, kaCheckDXCall("f", 1, "x", E_FAIL));
    EXPECT_EQ(3, reports.count());
    EXPECT_EQ(S_OK, kaCheckDXCall("f", 1, "x", S_OK));
    EXPECT_EQ(3, reports.count());
}

TEST_F(Dx9ContextTest, CallbacksRunOnceEachInOrderThroughCreationResetAndRebuild)
{
    kaDxDevice::appendDeviceCreatedFunction(&onCreated);
    kaDxDevice::appendDeviceResetFunction(&onReset);
    // The same reset function is appended twice, yet each event below appears once, so a duplicate
    // registration is not run twice.
    kaDxDevice::appendDeviceResetFunction(&onReset);
    kaDxDevice::appendDeviceLostFunction(&onLost);
    kaDxDevice::appendDeviceDestroyedFunction(&onDestroyed);
    gEvents.clear();
    ASSERT_TRUE(opens());
    // Opening runs the created callbacks and then the reset callbacks.
    EXPECT_EQ(std::vector<std::string>({"created", "reset"}), gEvents);

    gEvents.clear();
    ASSERT_TRUE(context()->resetDevice());
    // A successful resetDevice reports the device lost before it is reset.
    EXPECT_EQ(std::vector<std::string>({"lost", "reset"}), gEvents);

    // A failing Reset rebuilds the device.
    gEvents.clear();
    seam().inject("IDirect3DDevice9::Reset", D3DERR_DEVICELOST);
    ASSERT_TRUE(context()->resetDevice());
    seam().clear("IDirect3DDevice9::Reset");
    // When Reset itself fails, the device is destroyed and created again, and the reset callbacks
    // still run last.
    EXPECT_EQ(std::vector<std::string>({"lost", "destroyed", "created", "reset"}), gEvents);
    // The rebuilt device must clear to green, which shows that the rebuild left a working device.
    EXPECT_EQ(0x00FF00u, clearFrame(0.0f, 1.0f, 0.0f) & kColorMask);

    // Releasing a context empties the lists.
    releaseContext();
    // Release leaves both callback lists null, so registrations do not outlive the context.
    EXPECT_EQ(nullptr, kaDxDevice::_userDeviceResetFuncList);
    EXPECT_EQ(nullptr, kaDxDevice::_userDeviceLostFuncList);
}

TEST_F(Dx9ContextTest, FailedRebuildLeavesTheContextWithoutADeviceAndNeverUsesTheOldOne)
{
    ASSERT_TRUE(opens());
    seam().inject("IDirect3DDevice9::Reset", D3DERR_DEVICELOST);
    // Both Reset and the fallback rebuild fail, so resetDevice has no way to end with a device.
    seam().inject("IDirect3D9::CreateDevice", D3DERR_NOTAVAILABLE);
    {
        kaReportCapture reports;
        EXPECT_FALSE(context()->resetDevice());
        EXPECT_EQ(1, reports.countContaining("Failed to create device. (restore event)"));
    }
    EXPECT_EQ(nullptr, device());
    // The query and the frame refuse the missing device without calling into the released one.
    EXPECT_EQ(KA_GFX_CONTEXT_ERROR_INVALID_DEVICE_STATE, context()->getLastError());
    kaReportCapture reports;
    // beginDraw must refuse the frame, and the following endDraw and clear must return without
    // touching any device.
    EXPECT_FALSE(context()->beginDraw());
    context()->endDraw();
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    // Apart from the one Direct3D factory object, nothing created through the seam may still be
    // alive.
    EXPECT_EQ(0, VeskTest::D3D9Seam::liveObjects() - 1); // only the factory's IDirect3D9 wrapper
}

TEST_F(Dx9ContextTest, LostDeviceIsPolledThenResetAndDrawsAgain)
{
    ASSERT_TRUE(opens());
    // The next Present answers device-lost once. That is how the frame ending below marks the
    // device as lost.
    seam().lostPresents = 1;
    ASSERT_TRUE(context()->beginDraw());
    context()->endDraw();
    EXPECT_TRUE(context()->getDeviceLost());
    {
        // endDraw while lost presents nothing and counts no frame.
        kaReportCapture reports;
        // The counter is read before the extra endDraw so the test can prove that no frame was
        // added.
        const long long frames = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_FRAME_COUNT);
        seam().resetCalls();
        context()->endDraw();
        EXPECT_EQ(1, reports.countContaining("endDraw() can not be called if beginDraw() returns false."));
        EXPECT_EQ(0, seam().calls("IDirect3DDevice9::Present"));
        EXPECT_EQ(frames, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_FRAME_COUNT));
    }
    // Still lost: the query waits 200 ms (one wait, recorded instead of slept) and refuses the frame.
    seam().lostCooperativeLevels = 1;
    gWaits.clear();
    kaDxVisualContext::setSleepFunction(&recordWait);
    EXPECT_FALSE(context()->beginDraw());
    kaDxVisualContext::setSleepFunction(nullptr);
    EXPECT_EQ(std::vector<DWORD>{200}, gWaits);
    EXPECT_TRUE(context()->getDeviceLost());
    // Can be reset: the next frame resets the device and draws.
    seam().notResetCooperativeLevels = 1;
    seam().resetCalls();
    context()->setNeedDefragment(true);
    EXPECT_EQ(0xFF0000u, clearFrame(1.0f, 0.0f, 0.0f) & kColorMask);
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::Reset"));
    EXPECT_FALSE(context()->getDeviceLost());
    EXPECT_EQ(KA_GFX_CONTEXT_ERROR_NONE, context()->getLastError());
    EXPECT_FALSE(context()->getNeedDefragment());
}

TEST_F(Dx9ContextTest, HundredLostResetCyclesRenderTheSameFrameAndLeaveNothingAlive)
{
    ASSERT_TRUE(opens());
    // A 32 x 32 texture destination with 24 colour, 8 alpha and 16 depth bits. Setting it once
    // with a texture pointer makes its texture, and then drawing returns to the window.
    kaRenderDestinationFormat offscreen = {KA_GFX_RENDERDESTINATION_TEXTURE, 32, 32, 24, 8, 16, 0, 1.0f};
    const int target = context()->createRenderDestination(&offscreen);
    int texture = -1;
    context()->setRenderDestination(target, &texture);
    ASSERT_GE(texture, 0);
    context()->setRenderDestination(_windowHandle);
    kaDxDevice::appendDeviceLostFunction(&onLost);
    kaDxDevice::appendDeviceResetFunction(&onReset);
    gEvents.clear();
    for (int cycle = 0; cycle < 100; ++cycle) {
        seam().lostPresents = 1;
        seam().notResetCooperativeLevels = 1;
        // The clear colour 0.25, 0.5, 1.0 truncates to 0x3F, 0x7F, 0xFF, which gives the expected
        // 0x3F7FFF on the second frame.
        clearFrame(0.25f, 0.5f, 1.0f); // Present answers lost
        ASSERT_TRUE(context()->getDeviceLost()) << cycle;
        const DWORD pixel = clearFrame(0.25f, 0.5f, 1.0f); // reset, then the same frame
        ASSERT_FALSE(context()->getDeviceLost()) << cycle;
        ASSERT_EQ(0x3F7FFFu, pixel & kColorMask) << cycle;
    }
    // Each cycle adds one lost and one reset event: 100 cycles give 200 events.
    EXPECT_EQ(200u, gEvents.size());
    // The texture destination came back after every reset.
    kaSmartPointer<kaImage> image = newImage();
    context()->setRenderDestination(target, &texture);
    ASSERT_TRUE(context()->beginDraw());
    context()->setClearColor(kaVec4f(0.0f, 1.0f, 0.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    context()->endDraw();
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(target, image, 0, 0, 32, 32));
    EXPECT_EQ(0x00FF00u, imagePixel(image, 3, 3) & kColorMask);
    // TearDown checks that no Direct3D object of ours is left alive.
}

TEST_F(Dx9ContextTest, RenderDestinationHandlesPoolsTexturesSharingAndSizes)
{
    makeContext();
    // Even before open, the window's destination handle carries the buffer type bits.
    EXPECT_EQ(HANDLE_BUFFER, _windowHandle & HANDLE_TYPE_MASK);
    std::vector<int> handles;
    // This format gives 32 x 16 destinations with depth bits -1 and a pixel aspect ratio of 2.0.
    kaRenderDestinationFormat format = {KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 32, 16, 24, 8, -1, 0, 2.0f};
    for (int i = 0; i < 4; ++i) handles.push_back(context()->createRenderDestination(&format));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(HANDLE_BUFFER, handles[i] & HANDLE_TYPE_MASK);
        EXPECT_NE(_windowHandle, handles[i]);
        for (int j = 0; j < i; ++j) EXPECT_NE(handles[j], handles[i]);
    }
    EXPECT_EQ(8, context()->getRenderDestinationPool()->getCapacity()); // the fifth grew the pool of 4
    // Creating a destination makes it current, so the last of the four is current.
    EXPECT_EQ(handles[3], context()->getCurrentRenderDestination());
    EXPECT_FLOAT_EQ(2.0f, context()->getPixelAspectRatio(handles[0]));
    // The window destination was created first; make it current again and open.
    context()->setNativeWindowHandle(_window);
    kaReportCapture reports;
    {
        // Opening takes the current destination: make the window's current by hand (no device yet).
        kaRenderDestinationHandlePool* pool = context()->getRenderDestinationPool();
        // Index 0 holds the window destination, since that was allocated before the four above.
        ASSERT_TRUE(pool->isIndexAllocated(0));
    }
    releaseContext();

    ASSERT_TRUE(opens());
    // Only the first two entries of handles are replaced by destinations on the new device; the
    // rest keep stale values.
    for (int i = 0; i < 2; ++i) handles[i] = context()->createRenderDestination(&format);
    // Sharing: equal sizes and -1 depth bits share one depth-stencil surface.
    IDirect3DSurface9* first = context()->getSurfaceInternal(handles[0], kaDxVisualContext::BUFFER_DEPTH);
    IDirect3DSurface9* second = context()->getSurfaceInternal(handles[1], kaDxVisualContext::BUFFER_DEPTH);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    // getSurfaceInternal hands out counted references, so each surface it returns is released
    // here.
    first->Release();
    second->Release();
    // Deleting one sharer must not release the shared depth surface. The clear below still uses it
    // through handles[1].
    context()->deleteRenderDestination(handles[0]);
    context()->setRenderDestination(handles[1]);
    ASSERT_TRUE(context()->beginDraw());
    context()->setClearColor(kaVec4f(1.0f, 1.0f, 0.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    context()->endDraw();
    kaSmartPointer<kaImage> image = newImage();
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(handles[1], image, 0, 0, 32, 16));
    // Pixel (31, 15) is the far corner of the 32 x 16 destination, so the clear covered the whole
    // surface.
    EXPECT_EQ(0xFFFF00u, imagePixel(image, 31, 15) & kColorMask);
    EXPECT_EQ(24, context()->getColorBitsPerPixel(handles[1]));

    // Sizes: nothing for 0, new surfaces of the new size otherwise.
    reports.clear();
    // A zero dimension makes the call a reported no-op. It still returns true, and the width stays
    // 32.
    EXPECT_TRUE(context()->setRenderDestinationSize(handles[1], 0, 100));
    EXPECT_EQ(1, reports.countContaining("Ignoring call to setRenderDestinationSize(handle, 0, 100)."));
    int w = 0, h = 0;
    context()->getRenderDestinationSize(handles[1], w, h);
    EXPECT_EQ(32, w);
    // A real resize gives new colour surfaces of the new size, as the surface description below
    // shows.
    EXPECT_TRUE(context()->setRenderDestinationSize(handles[1], 64, 8));
    IDirect3DSurface9* colour = context()->getSurfaceInternal(handles[1], kaDxVisualContext::BUFFER_COLOR);
    ASSERT_NE(nullptr, colour);
    D3DSURFACE_DESC desc;
    colour->GetDesc(&desc);
    colour->Release();
    EXPECT_EQ(64u, desc.Width);
    EXPECT_EQ(8u, desc.Height);

    // Texture destinations: -1 makes a texture once; the other form ignores them.
    kaRenderDestinationFormat textureFormat = {KA_GFX_RENDERDESTINATION_TEXTURE, 16, 16, 24, 8, 16, 0, 1.0f};
    const int target = context()->createRenderDestination(&textureFormat);
    int texture = -1;
    context()->setRenderDestination(target, &texture);
    ASSERT_GE(texture, 0);
    EXPECT_EQ(HANDLE_TEXTURE, texture & HANDLE_TYPE_MASK);
    int again = -1;
    // Asking again for the destination's texture hands back the same handle instead of making
    // another texture.
    context()->setRenderDestination(target, &again);
    EXPECT_EQ(texture, again);
    EXPECT_EQ(texture, context()->getRenderDestinationTexture(target));
    EXPECT_FALSE(context()->setRenderDestinationLevel(target, 1));
    seam().resetCalls();
    // Setting the destination without a texture pointer makes no SetRenderTarget call on the
    // device.
    context()->setRenderDestination(target);
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::SetRenderTarget"));

    reports.clear();
    // 200 is 0xC8, so the message shows the handle's type bits together with index 0xC8 as eight
    // hex digits.
    context()->getRenderDestinationType(HANDLE_BUFFER | 200);
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x000200c8"));
}

TEST_F(Dx9ContextTest, TextureDestinationWhoseRestoreFailsComesBackAtTheNextRestore)
{
    ASSERT_TRUE(opens());
    kaRenderDestinationFormat textureFormat = {KA_GFX_RENDERDESTINATION_TEXTURE, 16, 16, 24, 8, 16, 0, 1.0f};
    const int target = context()->createRenderDestination(&textureFormat);
    int texture = -1;
    context()->setRenderDestination(target, &texture);
    ASSERT_GE(texture, 0);
    context()->setRenderDestination(_windowHandle);

    // The texture cannot be made again: reported, and the destination has no surface to hand out.
    kaReportCapture reports;
    // Restoring the texture fails with out-of-video-memory. resetResources still returns true, and
    // only reports the texture it could not restore.
    seam().inject("IDirect3DDevice9::CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(context()->resetResources());
    seam().clear("IDirect3DDevice9::CreateTexture");
    EXPECT_EQ(1, reports.countContaining("Could not restore texture"));

    // The next restore brings it back, and it takes a clear again.
    EXPECT_TRUE(context()->resetResources());
    context()->setRenderDestination(target, &texture);
    ASSERT_TRUE(context()->beginDraw());
    context()->setClearColor(kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    context()->endDraw();
    kaSmartPointer<kaImage> image = newImage();
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(target, image, 0, 0, 16, 16));
    EXPECT_EQ(0x0000FFu, imagePixel(image, 8, 8) & kColorMask);
    context()->setRenderDestination(_windowHandle);
}

TEST_F(Dx9ContextTest, SurfaceCopiesClampFlipRowsAndRefuseMismatches)
{
    ASSERT_TRUE(opens());
    // Bottom half green, top half red: the engine's y runs up from the bottom edge.
    ASSERT_TRUE(context()->beginDraw());
    // In engine coordinates y = 0 is the bottom edge, so this viewport covers the lower half of
    // the window.
    context()->setViewport(0, 0, kWidth, kHeight / 2, 0.0f, 1.0f);
    context()->setClearColor(kaVec4f(0.0f, 1.0f, 0.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    context()->setViewport(0, kHeight / 2, kWidth, kHeight / 2, 0.0f, 1.0f);
    context()->setClearColor(kaVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    // In the fixture's read-back, row kHeight - 1 falls in the green lower half.
    EXPECT_EQ(0x00FF00u, readPixel(0, kHeight - 1) & kColorMask);

    kaSmartPointer<kaImage> image = newImage();
    // A 1 x 1 copy at (0, 0) takes the bottom-left pixel. It also sets the image's size, component
    // order and pixel format.
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(_windowHandle, image, 0, 0, 1, 1));
    EXPECT_EQ(1, image->getWidth());
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
    EXPECT_EQ(0x00FF00u, imagePixel(image, 0, 0) & kColorMask);
    // A rectangle larger than the surface and a negative width are cut to the surface.
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(_windowHandle, image, 0, 0, -1, 1000));
    EXPECT_EQ(kWidth, image->getWidth());
    EXPECT_EQ(kHeight, image->getHeight());
    EXPECT_EQ(0x00FF00u, imagePixel(image, 5, 0) & kColorMask);           // image row 0: bottom row
    EXPECT_EQ(0xFF0000u, imagePixel(image, 5, kHeight - 1) & kColorMask); // last row: top row
    // An image that fits keeps its memory.
    const unsigned char* memory = image->getData();
    // When the image already has the right size, the copy reuses its memory and does not
    // reallocate.
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(_windowHandle, image, 0, 0, kWidth, kHeight));
    EXPECT_EQ(memory, image->getData());

    // Into a texture: the texture takes the source's format, then reads back.
    const int texture = context()->createTexture(32, 32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                 KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
    // The source rectangle starts at kHeight - 32, so the 32 rows copied are the top ones, which
    // were cleared red.
    ASSERT_TRUE(context()->copyRenderDestinationToTexture(_windowHandle, texture, 0, kHeight - 32, 32, 32, 0, 0));
    kaSmartPointer<kaImage> copied = newImage();
    ASSERT_TRUE(context()->copyD3DSurfaceToMemory(
        context()->getSurfaceInternal(texture, kaDxVisualContext::BUFFER_COLOR), copied, 0, 0, 32, 32, false));
    EXPECT_EQ(0xFF0000u, imagePixel(copied, 4, 4) & kColorMask);

    // Different formats: nothing copied.
    const int other = context()->createTexture(16, 16, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                               KA_GFX_TEXTURE_MODE_NONE, 1u);
    kaSmartPointer<kaImage> source565 = newImage();
    source565->setWidth(16);
    source565->setHeight(16);
    source565->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_565_16);
    source565->allocateImageMemory();
    ASSERT_TRUE(context()->setTextureSource(other, source565.getRaw()));
    ASSERT_TRUE(context()->loadTexture(other));
    kaReportCapture reports;
    // The X8R8G8B8 back buffer and the R5G6B5 texture differ in format, so the copy is refused.
    EXPECT_FALSE(context()->copyD3DSurfaces(
        context()->getSurfaceInternal(_windowHandle, kaDxVisualContext::BUFFER_COLOR),
        context()->getSurfaceInternal(other, kaDxVisualContext::BUFFER_COLOR), 0, 0, 4, 4, 0, 0, false, false));
    EXPECT_EQ(1, reports.countContaining("copyRenderDestination requires source and dest formats to match."));
    // A handle that names no buffer fails and produces two reports, one for the buffer and one for
    // the source.
    EXPECT_FALSE(context()->copyRenderDestinationToMemory(0x40005, image, 0, 0, 1, 1));
    EXPECT_EQ(1, reports.countContaining("Invalid buffer handle 0x00040005"));
    EXPECT_EQ(1, reports.countContaining("Invalid source handle."));
    // A failing read-back releases what it made.
    seam().inject("IDirect3DDevice9::GetRenderTargetData", D3DERR_INVALIDCALL);
    // A failing GetRenderTargetData makes the copy fail and report.
    EXPECT_FALSE(context()->copyRenderDestinationToMemory(_windowHandle, image, 0, 0, 4, 4));
    EXPECT_EQ(1, reports.countContaining("GetRenderTargetData failed."));
    seam().clear("IDirect3DDevice9::GetRenderTargetData");
    context()->endDraw();
    context()->deleteTexture(texture);
    context()->deleteTexture(other);
}

TEST_F(Dx9ContextTest, DepthCopiesTakeTheDepthStencilSurface)
{
    ASSERT_TRUE(opens());
    ASSERT_TRUE(context()->beginDraw());
    context()->setClearDepth(0.5f);
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    kaReportCapture reports;
    // The depth-stencil surface is not of the colour texture's format: refused, where a colour copy of the same
    // rectangle succeeds.
    const int texture = context()->createTexture(32, 32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                 KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
    EXPECT_TRUE(context()->copyRenderDestinationToTexture(_windowHandle, texture, 0, 0, 32, 32, 0, 0));
    // The depth-stencil surface has a different format from the colour texture, so the depth copy
    // is refused.
    EXPECT_FALSE(context()->copyRenderDestinationDepthToTexture(_windowHandle, texture, 0, 0, 32, 32, 0, 0));
    EXPECT_EQ(1, reports.countContaining("copyRenderDestination requires source and dest formats to match."));
    // Into memory: the 16-bit depth values of the cleared buffer (0.5 of the range).
    kaSmartPointer<kaImage> image = newImage();
    ASSERT_TRUE(context()->copyRenderDestinationDepthToMemory(_windowHandle, image, 0, 0, 8, 8));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_Z_16, image->getPixelFormat());
    ASSERT_EQ(8, image->getWidth());
    ASSERT_EQ(8, image->getHeight());
    // Stepping by 7 samples the four corners (0,0), (7,0), (0,7) and (7,7) of the 8 x 8 copy.
    for (int y = 0; y < 8; y += 7) {
        for (int x = 0; x < 8; x += 7) {
            const unsigned char* depth = image->getData() + y * image->getBytesPerRow() + x * 2;
            // Each depth value is a little-endian 16-bit word. Half the range is 0x8000, and a
            // difference of 2 is tolerated.
            const int value = depth[0] | (depth[1] << 8);
            EXPECT_NEAR(0x8000, value, 2) << x << "," << y;
        }
    }
    // The only report in this scope is the format mismatch above. The depth copy to memory adds
    // none.
    EXPECT_EQ(1, reports.count());
    context()->endDraw();
    context()->deleteTexture(texture);
}

TEST_F(Dx9ContextTest, ViewportFlipsAndClampsClearsFollowFlagsAndStencil)
{
    ASSERT_TRUE(opens(-1, -1, 24, 8));
    D3DVIEWPORT9 viewport;
    context()->setViewport(0, 0, kWidth, kHeight / 2, 0.0f, 1.0f);
    device()->GetViewport(&viewport);
    // The device's viewport counts rows from the top, so an engine viewport at y 0 with height H/2
    // lands at Y = H - 0 - H/2.
    EXPECT_EQ(DWORD(kHeight / 2), viewport.Y);
    {
        kaReportCapture reports;
        // Invalid values are kept as given in the context's own viewport. The device gets clamped
        // ones: x becomes 0, width 0 becomes 1, Y is floored at 0, height is H - 10, and Z is
        // clamped to 0..1.
        context()->setViewport(-5, 10, 0, 2000, -1.0f, 3.0f);
        EXPECT_EQ(1, reports.countContaining("Invalid viewport dimensions."));
        int x, y, w, h;
        float n, f;
        context()->getViewport(x, y, w, h, n, f);
        EXPECT_EQ(-5, x);
        EXPECT_EQ(2000, h);
        EXPECT_FLOAT_EQ(3.0f, f);
        device()->GetViewport(&viewport);
        EXPECT_EQ(0u, viewport.X);
        EXPECT_EQ(1u, viewport.Width);
        EXPECT_EQ(0u, viewport.Y);
        EXPECT_EQ(DWORD(kHeight - 10), viewport.Height);
        EXPECT_FLOAT_EQ(0.0f, viewport.MinZ);
        EXPECT_FLOAT_EQ(1.0f, viewport.MaxZ);
    }
    context()->setViewport(0, 0, kWidth, kHeight, 0.0f, 1.0f);
    // Truncated colour components.
    ASSERT_TRUE(context()->beginDraw());
    context()->setClearColor(kaVec4f(1.0f, 0.5f, 0.25f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    // The device truncates: 0.5 * 255 = 127.5 becomes 0x7F, and 0.25 * 255 = 63.75 becomes 0x3F.
    EXPECT_EQ(0xFF7F3Fu, readPixel(1, 1) & kColorMask);
    context()->endDraw();
    // The packed clear colour rounds instead: 0.5 gives 0x80 and 0.25 gives 0x40, in the order A,
    // B, G, R.
    EXPECT_EQ(0xFF4080FFu, context()->getClearColor()); // the engine's packed colour, A B G R
    // Stencil: 300 does not fit 8 bits.
    kaReportCapture reports;
    // With 8 stencil bits, 300 is truncated to 255 at clear time, with a report.
    context()->setClearStencil(300);
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_STENCIL);
    EXPECT_EQ(1, reports.countContaining("Stencil clear value of 300 has been truncated to 255"));
    EXPECT_EQ(255u, context()->getClearStencil());
    // A depth outside 0..1 fails the assertion with a report, yet the value is stored as given.
    context()->setClearDepth(1.5f);
    EXPECT_EQ(1, reports.countContaining("(val >= 0.0f) && (val <= 1.0f)"));
    EXPECT_FLOAT_EQ(1.5f, context()->getClearDepth());
    releaseContext();

    // No stencil bits: the stencil is left out, the colour still cleared.
    ASSERT_TRUE(opens());
    reports.clear();
    ASSERT_TRUE(context()->beginDraw());
    context()->setClearColor(kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    // Without stencil bits, only the stencil part of the clear is dropped, with a report; the
    // colour is still cleared.
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_STENCIL);
    EXPECT_EQ(0x0000FFu, readPixel(1, 1) & kColorMask);
    context()->endDraw();
    EXPECT_EQ(1, reports.countContaining("Can't clear stencil because it has not been allocated."));
}

TEST_F(Dx9ContextTest, VideoModeAndNativeHandles)
{
    HDC dc = GetDC(_window);
    makeContext();
    // The device context is set before open, and the window handle is found from it.
    context()->setNativeDeviceHandle(dc);
    ASSERT_EQ(0, context()->open());
    EXPECT_EQ(_window, context()->getNativeWindowHandle());
    {
        kaReportCapture reports;
        // After the device exists, changing the device handle has no effect beyond a report.
        context()->setNativeDeviceHandle(nullptr);
        EXPECT_EQ(dc, context()->getNativeDeviceHandle());
        EXPECT_EQ(1, reports.countContaining("have no\neffect after creating device"));
    }
    kaVideoFormat mode;
    context()->getVideoMode(mode);
    EXPECT_EQ(0, mode._fullScreen);
    mode._width = 800;
    seam().resetCalls();
    // Changing only the width while windowed does not reset the device.
    EXPECT_EQ(0, context()->setVideoMode(mode));
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::Reset"));
    // Switching to full screen resets the device into the desktop's display mode (the window's size is
    // no display mode); a frame draws there, and switching back resets it windowed again.
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(D3D_OK, seam().d3d()->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop));
    // Reads the live parameters from swap chain 0 and releases the chain afterwards. It returns
    // zeroed parameters if the chain cannot be had.
    const auto presentParameters = [this] {
        D3DPRESENT_PARAMETERS parameters{};
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(device()->GetSwapChain(0, &chain))) {
            chain->GetPresentParameters(&parameters);
            chain->Release();
        }
        return parameters;
    };
    mode._fullScreen = 1;
    EXPECT_EQ(0, context()->setVideoMode(mode));
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::Reset"));
    D3DPRESENT_PARAMETERS parameters = presentParameters();
    EXPECT_FALSE(parameters.Windowed);
    EXPECT_EQ(desktop.Width, parameters.BackBufferWidth);
    EXPECT_EQ(desktop.Height, parameters.BackBufferHeight);
    ASSERT_TRUE(context()->beginDraw());
    context()->endDraw();
    mode._fullScreen = 0;
    EXPECT_EQ(0, context()->setVideoMode(mode));
    // Going back to windowed is a second Reset.
    EXPECT_EQ(2, seam().calls("IDirect3DDevice9::Reset"));
    EXPECT_TRUE(presentParameters().Windowed);
    // Text with the drawing context, and the frame-rate display drawing through it.
    ASSERT_TRUE(context()->beginDraw());
    context()->endDraw();
    ReleaseDC(_window, dc);
}

TEST_F(Dx9ContextTest, StatisticsRegisterSnapshotAndAveragePerFrame)
{
    ASSERT_TRUE(opens());
    kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext();
    ASSERT_NE(nullptr, global);
    kaStatisticDataList* records = global->getStatisticGroup(1);
    ASSERT_NE(nullptr, records);
    // Group 1 is expected to hold 13 records, with frame count first and drawing time last.
    ASSERT_EQ(13, records->getCount());
    EXPECT_EQ(KA_GFX_STATISTIC_FRAME_COUNT, records->get(0).getStatisticId());
    EXPECT_EQ(KA_GFX_STATISTIC_DRAWING_TIME, records->get(12).getStatisticId());
    EXPECT_TRUE(records->get(12).getFlag(kaStatisticData::FLAG_TIME));
    EXPECT_FALSE(records->get(0).getFlag(kaStatisticData::FLAG_PER_FRAME));
    EXPECT_NE(nullptr, kaDxVisualContext::getVertexStatisticsSwitch());

    // This first call takes a snapshot. The second call, after two frames, averages per frame: 6
    // draw calls over 2 frames gives 3.
    context()->getStatistic();
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(context()->beginDraw());
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_DRAW_CALL_COUNT, 3);
        context()->endDraw();
    }
    context()->getStatistic();
    EXPECT_FLOAT_EQ(2.0f, context()->getStatisticValue(KA_GFX_STATISTIC_FRAME_COUNT));
    EXPECT_FLOAT_EQ(3.0f, context()->getStatisticValue(KA_GFX_STATISTIC_DRAW_CALL_COUNT));
    // A statistic these frames never add reads back as -1.
    EXPECT_FLOAT_EQ(-1.0f, context()->getStatisticValue(KA_GFX_STATISTIC_STATE_CHANGE_COUNT));
    EXPECT_GT(kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAWING_TIME), 0);
    EXPECT_FALSE(context()->getStatisticCapability(KA_GFX_STATISTIC_DRAWING_TIME));
    // Turning on the vsync statistic is refused, while turning off vertex counting is accepted.
    EXPECT_FALSE(context()->setStatistic(KA_GFX_STATISTIC_VSYNC_COUNT, true));
    EXPECT_TRUE(context()->setStatistic(KA_GFX_STATISTIC_VERTEX_COUNT, false));
    {
        kaReportCapture reports;
        EXPECT_TRUE(context()->getStatistic(KA_GFX_STATISTIC_FRAME_COUNT));
        // Asking for the statistic by id still works, but it is reported at the deprecated level.
        EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_DEPRECATED));
    }
    unsigned int capacities[8] = {99, 99, 99, 99, 99, 99, 99, 99};
    // A null out-pointer is skipped, so capacities[1] keeps its 99.
    context()->getHandleStatistics(&capacities[0], nullptr, &capacities[2], nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    EXPECT_EQ(4u, capacities[0]);
    EXPECT_EQ(64u, capacities[2]);
    EXPECT_EQ(99u, capacities[1]);
}

TEST_F(Dx9ContextTest, HandleStatisticsGiveTheLightAndConstantPoolCapacities)
{
    ASSERT_TRUE(opens());
    unsigned int lights = 99, constants = 99;
    context()->getHandleStatistics(nullptr, &lights, nullptr, nullptr, nullptr, &constants, nullptr, nullptr);
    EXPECT_EQ(8u, lights);
    EXPECT_EQ(128u, constants);

    // A ninth light doubles the light pool; a 129th constant doubles the constant pool.
    std::vector<int> handles;
    // Nine lights exceed the initial capacity of 8, so the light pool grows to 16. The 129
    // constants likewise take the constant pool from 128 to 256.
    for (int i = 0; i < 9; ++i) handles.push_back(context()->createLight(KA_GFX_LIGHT_TYPE_POINT));
    for (int handle : handles) EXPECT_GE(handle, 0);
    for (int i = 0; i < 129; ++i) {
        const std::string name = "handleStatistics" + std::to_string(i);
        // Each distinct name gets a new index, so every call grows the constant count by one.
        EXPECT_GE(context()->getShaderConstantIndex(kaStringRef(name.c_str())), 0) << name;
    }
    unsigned int capacities[8] = {99, 99, 99, 99, 99, 99, 99, 99};
    context()->getHandleStatistics(&capacities[0], &capacities[1], &capacities[2], &capacities[3], &capacities[4],
                                   &capacities[5], &capacities[6], &capacities[7]);
    EXPECT_EQ(16u, capacities[1]);
    EXPECT_EQ(256u, capacities[5]);
    EXPECT_EQ(0u, capacities[3]);
    EXPECT_EQ(0u, capacities[4]);

    // The print-out carries the same figures.
    OutputCapture output;
    context()->displayHandleStatistics("handles");
    const std::string text = output.text();
    EXPECT_NE(std::string::npos, text.find("KA_GFX_VC_LIGHT_ARRAY_SIZE          = 16\n")) << text;
    EXPECT_NE(std::string::npos, text.find("KA_GFX_VC_SHADERCONSTANT_ARRAY_SIZE = 256\n")) << text;
    for (int handle : handles) context()->deleteLight(handle);
}

TEST_F(Dx9ContextTest, SetupAllRunsAtOpenAndDefaultsResetTheStages)
{
    ASSERT_TRUE(opens());
    // Opening leaves every state marked dirty, so the first draw sets up all state.
    EXPECT_EQ(unsigned(kaDxVisualContext::DIRTY_EVERYTHING), context()->getDirtyFlags());
    context()->setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION_MAX);
    // Resetting all state to defaults brings the blending equation from MAX back to ADD.
    context()->resetToDefault(KA_GFX_DEFAULT_STATE_ALL);
    EXPECT_EQ(KA_GFX_BLENDING_EQUATION_ADD, context()->getBlendingEquation_Dx());
}
