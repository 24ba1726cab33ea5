// The demo: a lit, textured scene drawn through the Direct3D 9 visual context, driven frame by frame by
// a Lua script, written as PNG frames and a contact sheet.
//
//   demo [--frames N] [--size WxH] [--script FILE] [--out DIR]
//
// Defaults: 48 frames of 640 x 360, the script demo.lua of the data folder beside the program
// (demo_data/, which also holds the texture tiles.png), the output folder demo/ beside the program's
// folder (the build folder's demo/ for build/bin/demo.exe).
#include "frame_times.h"
#include "output.h"
#include "post_effects.h"
#include "scene.h"
#include "script.h"
#include "window.h"

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>
#include <kaLua/kaLuaGlue.h>

#include <ppfx/headers/kaSolluneLibrary.h>

#include <basken/kaFileContext.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

constexpr int kMinimumSide = 16;
constexpr int kMaximumSide = 4096;

struct Options {
    int frames = 48;
    int width = 640;
    int height = 360;
    std::string script;
    std::string out;
};

const char* const kUsage =
    "usage: demo [--frames N] [--size WxH] [--script FILE] [--out DIR]\n"
    "  --frames N     how many frames, at least 1 (48)\n"
    "  --size WxH     the frame size, 16 to 4096 a side (640x360)\n"
    "  --script FILE  the script that sets each frame's shot (demo_data/demo.lua beside the program)\n"
    "  --out DIR      where the frames and the contact sheet go (demo/ beside the program's folder); made\n"
    "                 when missing, an earlier run's frames and sheet replaced only when the run succeeds\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "demo: %s\n", message.c_str());
    return 1;
}

// The exit status of a run stopped by Ctrl-C: the shell's for a program ended by SIGINT.
constexpr int kInterruptedStatus = 130;

// Ctrl-C (or Ctrl-Break) asks the run to stop. Under Wine the terminal's SIGINT reaches the program's own
// process, and Wine calls the console control handlers on a thread of their own, as Windows does for a
// console's Ctrl-C; without a handler that takes it, the process would end at once (with status 0), its
// staging folder left in the output folder. Taken here, the run stops after the frame it is drawing and
// ends as a failed run does: the staging folder removed, the output folder as it was.
std::atomic<bool> gInterrupted(false);

BOOL WINAPI interruptRun(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    gInterrupted = true;
    return TRUE;
}

// A whole decimal number of at most 9 digits.
bool parseCount(const char* text, int& value)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length) return false;
    value = std::atoi(text);
    return true;
}

bool parseSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find_first_of("xX");
    return x != std::string::npos && parseCount(text.substr(0, x).c_str(), width) &&
        parseCount(text.substr(x + 1).c_str(), height);
}

// The folder of the running program.
std::filesystem::path programFolder()
{
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return std::filesystem::u8path(std::string(path, length)).parent_path();
}

// 0 when the options are read, else the exit code (usage printed).
int parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        }
        if (name != "--frames" && name != "--size" && name != "--script" && name != "--out") {
            std::fprintf(stderr, "demo: unknown argument \"%s\"\n%s", name.c_str(), kUsage);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "demo: %s wants a value\n", name.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (name == "--frames") {
            if (!parseCount(value, options.frames) || options.frames < 1) {
                std::fprintf(stderr, "demo: --frames wants a whole number of at least 1, not \"%s\"\n", value);
                return 2;
            }
        } else if (name == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                std::fprintf(stderr, "demo: --size wants WIDTHxHEIGHT (such as 640x360), not \"%s\"\n", value);
                return 2;
            }
        } else if (name == "--script") {
            options.script = value;
        } else {
            options.out = value;
        }
    }
    if (options.width < kMinimumSide || options.width > kMaximumSide || options.height < kMinimumSide ||
        options.height > kMaximumSide) {
        std::fprintf(stderr, "demo: the size %d x %d is outside %d to %d a side\n", options.width, options.height,
                     kMinimumSide, kMaximumSide);
        return 2;
    }
    return 0;
}

// Blocks held in the memory pools bound to a pool id, the core's meta-data pool (which holds the
// registered classes for the whole run) left out.
long liveTrackedBlocks()
{
    std::set<kaMemoryPool*> pools;
    kaMemoryPool* metaData = kaMemoryPoolMetaData_function();
    for (unsigned int id = 0; id < KA_MEMORY_POOL_ID_COUNT; ++id) {
        kaMemoryPool* pool = kaGetMemoryPool(id);
        if (pool && pool != metaData) pools.insert(pool);
    }
    long blocks = 0;
    for (kaMemoryPool* pool : pools) blocks += pool->getBlockCount();
    return blocks;
}

double seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The run itself, with every object it makes; false with the message printed.
struct Run {
    Demo::DemoOutput output;
    Demo::DemoScript script;
    Demo::DemoDisplay display;
    Demo::DemoPostEffects effects;
    Demo::DemoScene scene;
    long long direct3DBytesAtOpen = 0;
    // Blocks of the state the graphics library keeps for the process from its first Direct3D context on.
    long libraryState = 0;

    int frames(const Options& options, const std::string& texture);
    // Gives back everything in order; false (with a message) when Direct3D objects of the demo are left.
    bool finish();
};

int Run::frames(const Options& options, const std::string& texture)
{
    std::string error;
    if (!output.prepare(options.out, error)) return fail(error);
    if (!script.load(options.script.c_str())) return fail("script error: " + script.getError());
    // The first frame's script runs before the device and the post effects are set up (seconds under
    // Wine): a script that fails at once says so at once.
    if (!script.runFrame(0)) return fail("script error: " + script.getError());
    {
        // A context opened and closed makes the library's own state, which is not the demo's to give back.
        const long before = liveTrackedBlocks();
        Demo::DemoDisplay first;
        if (!first.open(kMinimumSide, kMinimumSide, error)) return fail(error);
        first.close();
        libraryState = liveTrackedBlocks() - before;
    }
    if (!display.open(options.width, options.height, error)) return fail(error);
    kaVisualContext* context = display.getContext();
    direct3DBytesAtOpen = display.getDirect3DBytes();
    if (!effects.attach(context, options.width, options.height)) return fail(effects.getError());
    if (!scene.create(context, texture, error)) return fail(error);

    // Each frame is drawn twice, with the post effects and without them (the scene straight into the
    // window's render destination), each time from beginDraw until the frame is copied to memory: the copy
    // waits for the device to finish the frame, so the times are what the frames cost, device work and all.
    // The first frame also readies the device (shaders, buffers): it is timed apart. The first frame
    // without the effects goes on the contact sheet too.
    const Demo::DepthFactor noFactor = {1.0f, 0.0f, 0.0f};
    Demo::FrameTimes times;
    const auto interrupted = [&](int frame) {
        std::fprintf(stderr, "demo: interrupted after %d of %d frames: nothing written, \"%s\" as it was\n", frame,
                     options.frames, options.out.c_str());
        return kInterruptedStatus;
    };
    for (int frame = 0; frame < options.frames; ++frame) {
        if (gInterrupted) return interrupted(frame);
        if (frame > 0 && !script.runFrame(frame)) return fail("script error: " + script.getError());
        const Demo::kaDemoShot& shot = *script.getShot();
        LARGE_INTEGER start;
        LARGE_INTEGER middle;
        LARGE_INTEGER end;
        QueryPerformanceCounter(&start);
        if (!context->beginDraw()) return fail("the frame " + std::to_string(frame) + " cannot be drawn");
        effects.beginScene(shot);
        scene.draw(shot, effects.depthFactor(), options.width, options.height, effects.luminanceScale());
        effects.endScene();
        bool copied = output.copyFrame(context, display.getDestination(), options.width, options.height, true);
        context->endDraw();
        QueryPerformanceCounter(&middle);
        if (!context->beginDraw()) return fail("the frame " + std::to_string(frame) + " cannot be drawn");
        scene.draw(shot, noFactor, options.width, options.height);
        copied = output.copyFrame(context, display.getDestination(), options.width, options.height, false) && copied;
        context->endDraw();
        QueryPerformanceCounter(&end);
        times.add(seconds(start, middle), seconds(middle, end));
        if (!copied) return fail("cannot copy frame " + std::to_string(frame) + " from the render destination");
        if (!output.writeFrame(frame, shot._focusDistance, error)) return fail(error);
    }
    if (gInterrupted) return interrupted(options.frames);
    if (!output.writeContactSheet(error) || !output.commit(error)) return fail(error);

    std::printf("demo: %d frames of %d x %d in %s (frame_0000.png to frame_%04d.png, contact_sheet.png)\n",
                options.frames, options.width, options.height, options.out.c_str(), options.frames - 1);
    std::printf("demo: %s\n", effects.describe().c_str());
    for (const std::string& line : times.describe()) std::printf("demo: %s\n", line.c_str());
    return 0;
}

bool Run::finish()
{
    scene.destroy();
    effects.detach();
    const long long left = display.getDirect3DBytes() - direct3DBytesAtOpen;
    display.close();
    script.close();
    output.release();
    if (left != 0) {
        std::fprintf(stderr, "demo: %lld bytes of Direct3D textures and buffers of the demo are left\n", left);
        return false;
    }
    return true;
}

// The libraries' reports: errors, warnings and deprecations as the core prints them; notices,
// information and details (the device, the settings in use) left out of the demo's output.
int reportProblems(KA_REPORT_LEVEL level, const char* text, void* userData)
{
    if (level == KA_REPORT_LEVEL_NOTICE || level == KA_REPORT_LEVEL_INFO || level == KA_REPORT_LEVEL_DETAIL) return 0;
    return kaDefaultReportHandler(level, text, userData);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::filesystem::path data = programFolder() / "demo_data";
    options.script = (data / "demo.lua").u8string();
    options.out = (programFolder().parent_path() / "demo").u8string();
    const int parsed = parseOptions(argc, argv, options);
    if (parsed != 0) return parsed < 0 ? 0 : parsed;

    SetConsoleCtrlHandler(&interruptRun, TRUE);
    kaSetReportHandler(&reportProblems, nullptr);
    dravik_arkRegister();
    sollune_arkRegister();
    Demo::registerDemoClasses();
    kaImage::useDefaultFileTypes();
    // The core's singletons that live for the whole run, made before the blocks are counted.
    kaFileContext::getInstance();
    kaResource::getSystemDirectory();
    const long blocksAtStart = liveTrackedBlocks();

    int result = 0;
    long libraryState = 0;
    {
        Run run;
        result = run.frames(options, (data / Demo::kTextureFileName).u8string());
        if (!run.finish() && result == 0) result = 1;
        libraryState = run.libraryState;
    }
    // The scripting binding's process-wide tables go with the last script.
    if (Lua::kaLuaGlue::isInitialized()) Lua::kaLuaGlue::shutdown();
    const long blocksLeft = liveTrackedBlocks() - blocksAtStart - libraryState;
    if (blocksLeft != 0) {
        std::fprintf(stderr, "demo: %ld tracked memory blocks of the demo are left\n", blocksLeft);
        if (result == 0) result = 1;
    }
    std::fflush(stdout);
    return result;
}
