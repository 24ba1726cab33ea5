// The demo program, run as its user runs it: its frames read back through the PNG reader and compared
// with the scene drawn on the processor (a ray cast of the demo's triangles with the lighting of
// fixed-function vertex lighting, bilinear texture sampling and the depth-of-field factor the demo writes
// into the alpha of the vertex colours), with post effects on graded by the final tone map's stage
// reference of the post-effect tests and checked for the depth of field's blur and the glare, its contact
// sheet with the frames scaled and tiled on the processor, and its refusals of bad input by their message
// and exit code. The demo's scene and post effects also run in the test's own process, where the
// pipeline's scene buffer is read back before the effects run: it holds the processor's scene, factor
// and all.
#include "ColorMatrixReference.h"
#include "PfxCpuDofChainReference.h"
#include "PfxCpuGlareChainReference.h"
#include "PfxCpuReference.h"
#include "PfxSurfaceReadBack.h"
#include "frame_times.h"
#include "post_effects.h"
#include "scene.h"
#include "script.h"
#include "window.h"

#include <ppfx/PfxPostEffectTypes.h>
#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include "PfxContext.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurendertexture.h"
#include "kaGfxProcessState.h"
#include "ppfxposteffect.h"

#include <kaTestMemoryCheck.h>

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace fs = std::filesystem;

namespace {

// --- running the demo ---

fs::path binFolder()
{
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return fs::u8path(std::string(path, length)).parent_path();
}

struct Outcome {
    DWORD exitCode = 0xFFFFFFFFu;
    std::string printed; // standard output and error together
};

// Runs a program with the arguments (each quoted) in the folder, its output to a file; two minutes at most.
Outcome runProgram(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder)
{
    Outcome outcome;
    std::string line = "\"" + program.u8string() + "\"";
    for (const std::string& argument : arguments) line += " \"" + argument + "\"";
    const fs::path logPath = folder / "printed.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE log = CreateFileA(logPath.u8string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return outcome;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process = {};
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.u8string().c_str(), &startup, &process);
    CloseHandle(log);
    if (!started) return outcome;
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::ifstream file(logPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    outcome.printed = text.str();
    return outcome;
}

Outcome runDemo(const std::vector<std::string>& arguments, const fs::path& folder)
{
    return runProgram(binFolder() / "demo.exe", arguments, folder);
}

// A folder of its own for each test, removed afterwards.
class DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        _folder = fs::u8path(temp) / ("vesk-demo-" + std::to_string(GetCurrentProcessId()) + "-" + test->name());
        fs::remove_all(_folder);
        fs::create_directories(_folder);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(_folder, ec);
        else std::printf("the files of the failed test are in %s\n", _folder.u8string().c_str());
    }
    fs::path writeScript(const char* name, const std::string& text)
    {
        const fs::path path = _folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path _folder;
};

// --- images ---

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // three bytes a pixel, rows from the top

    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The PNG file read by the library's PNG reader, as RGB bytes; false when it cannot be read.
bool readPng(const fs::path& path, Picture& picture)
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    if (!image->load(path.u8string().c_str())) return false;
    if (image->getPixelFormat() != KA_GFX_TEXTURE_FORMAT_RGB_888_24 &&
        !image->convert(KA_GFX_TEXTURE_FORMAT_RGB_888_24))
        return false;
    // Direct3D's order keeps blue first.
    const bool blueFirst = image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DX;
    picture.width = image->getWidth();
    picture.height = image->getHeight();
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        // The image's first row is the bottom of the picture.
        const unsigned char* row =
            image->getData() + static_cast<size_t>(picture.height - 1 - y) * image->getBytesPerRow();
        for (int x = 0; x < picture.width; ++x) {
            unsigned char* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
            p[0] = row[x * 3 + (blueFirst ? 2 : 0)];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3 + (blueFirst ? 0 : 2)];
        }
    }
    return true;
}

void writePng(const fs::path& path, const Picture& picture)
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    image->setWidth(picture.width);
    image->setHeight(picture.height);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_888_24);
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    image->allocateImageMemory();
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(&picture.rgb[static_cast<size_t>(y) * picture.width * 3], picture.width * 3,
                    image->getData() + static_cast<size_t>(picture.height - 1 - y) * image->getBytesPerRow());
    image->saveAsPNG(path.u8string().c_str());
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// --- the scene on the processor ---

struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 unit(V3 a)
{
    return a * (1.0 / std::sqrt(dot(a, a)));
}
V3 v3(const float* f)
{
    return {f[0], f[1], f[2]};
}

struct Camera {
    V3 eye, target;
};

struct Light {
    V3 sun, lamp; // colours
};

// What a pixel shows: its colour (0..1), the surface (object and face; -1 for none) and its texture
// coordinates.
struct Sample {
    V3 colour;
    double factor = 0; // the depth-of-field factor (0..1) the scene's alpha holds
    int surface = -1;
    double depth = 1e30; // along the view direction
    double u = 0, v = 0;
    bool textured = false;
};

class CpuScene {
public:
    explicit CpuScene(const Picture& texture) : _texture(texture) {}

    // The colour of each vertex at the luminance the scene is drawn at (1, or the post effects' scale), lit
    // as fixed-function vertex lighting lights it: emissive + ambient x scene ambient + the vertex's diffuse
    // colour (bytes) x each light's colour x max(0, N.L), the point light attenuated by 1 / (c + l d + q d^2),
    // every colour but the diffuse one scaled by the luminance; clamped to 0..1. An object whose emissive
    // colour (at that luminance) is above white is drawn in as many passes as its brightest channel rounded
    // up, each with that share of the emissive colour and clamped: the colour is their sum.
    std::vector<std::vector<V3>> light(const Light& lights, double luminance) const
    {
        const Demo::SceneLights& scene = Demo::sceneLights();
        std::vector<std::vector<V3>> lit;
        for (const Demo::SceneObject& object : Demo::sceneObjects()) {
            std::vector<V3> colours;
            V3 diffuse;
            diffuse.x = std::lround(std::min(1.0f, std::max(0.0f, object.diffuse[0])) * 255.0f) / 255.0;
            diffuse.y = std::lround(std::min(1.0f, std::max(0.0f, object.diffuse[1])) * 255.0f) / 255.0;
            diffuse.z = std::lround(std::min(1.0f, std::max(0.0f, object.diffuse[2])) * 255.0f) / 255.0;
            const double passes = std::max(
                1.0,
                std::ceil(std::max({object.emissive[0], object.emissive[1], object.emissive[2]}) * luminance - 1e-6));
            for (const Demo::SceneVertex& vertex : object.vertices) {
                const V3 n = unit(v3(vertex.normal));
                const V3 p = v3(vertex.position);
                const double sunTerm = std::max(0.0, dot(n, unit(v3(scene.sunDirection)) * -1.0));
                const V3 toLamp = v3(scene.lampPosition) - p;
                const double d = std::sqrt(dot(toLamp, toLamp));
                const double attenuation =
                    1.0 / (scene.lampAttenuation[0] + scene.lampAttenuation[1] * d + scene.lampAttenuation[2] * d * d);
                const double lampTerm = std::max(0.0, dot(n, unit(toLamp))) * attenuation;
                V3 c;
                c.x = (object.emissive[0] / passes + object.ambient[0] * scene.sceneAmbient[0] +
                       diffuse.x * (lights.sun.x * sunTerm + lights.lamp.x * lampTerm)) *
                    luminance;
                c.y = (object.emissive[1] / passes + object.ambient[1] * scene.sceneAmbient[1] +
                       diffuse.y * (lights.sun.y * sunTerm + lights.lamp.y * lampTerm)) *
                    luminance;
                c.z = (object.emissive[2] / passes + object.ambient[2] * scene.sceneAmbient[2] +
                       diffuse.z * (lights.sun.z * sunTerm + lights.lamp.z * lampTerm)) *
                    luminance;
                colours.push_back(V3{std::clamp(c.x, 0.0, 1.0), std::clamp(c.y, 0.0, 1.0), std::clamp(c.z, 0.0, 1.0)} *
                                  passes);
            }
            lit.push_back(colours);
        }
        return lit;
    }

    // The depth-of-field factor of each vertex as the demo writes it into the alpha of the vertex colours: the
    // view depth d of the vertex gives n = 1 - base / d, the factor n x scale + offset clamped to 0..1, stored
    // as a byte (the vertex colour's).
    std::vector<std::vector<double>> factors(const Camera& camera, const Demo::DepthFactor& factor) const
    {
        const V3 forward = unit(camera.target - camera.eye);
        std::vector<std::vector<double>> all;
        for (const Demo::SceneObject& object : Demo::sceneObjects()) {
            std::vector<double> bytes;
            for (const Demo::SceneVertex& vertex : object.vertices)
                bytes.push_back(factorByte(static_cast<float>(dot(v3(vertex.position) - camera.eye, forward)), factor) /
                                255.0);
            all.push_back(bytes);
        }
        return all;
    }

    // The factor byte of a view depth (single precision, as the demo computes it).
    static int factorByte(float depth, const Demo::DepthFactor& factor)
    {
        const float normalized = depth > 0.0f ? 1.0f - factor.baseDistance / depth : 1.0f;
        return static_cast<int>(
            std::lround(std::min(1.0f, std::max(0.0f, normalized * factor.scale + factor.offset)) * 255.0f));
    }

    // The pixel (x, y) of a width x height frame: the nearest triangle hit by the ray through the
    // pixel's centre (Direct3D 9 puts pixel centres on whole screen coordinates). Its colour and its factor
    // are the vertices' interpolated across the triangle; where nothing is hit, the background (at the
    // luminance given) and the factor of the far end.
    Sample trace(const Camera& camera, const std::vector<std::vector<V3>>& lit,
                 const std::vector<std::vector<double>>& factors, const Demo::DepthFactor& factor, double luminance,
                 int x, int y, int width, int height) const
    {
        const V3 forward = unit(camera.target - camera.eye);
        const V3 right = unit(cross(forward, {0, 1, 0}));
        const V3 up = cross(right, forward);
        const double h = std::tan(Demo::kFieldOfViewY * 3.14159265358979 / 360.0);
        const double aspect = static_cast<double>(width) / height;
        const double sx = (2.0 * x / width - 1.0) * h * aspect;
        const double sy = (1.0 - 2.0 * y / height) * h;
        const V3 direction = forward + right * sx + up * sy;

        Sample sample;
        sample.colour = V3{Demo::kBackground[0], Demo::kBackground[1], Demo::kBackground[2]} * luminance;
        sample.factor = std::lround(std::min(1.0f, std::max(0.0f, factor.scale + factor.offset)) * 255.0f) / 255.0;
        double nearest = 1e30;
        const std::vector<Demo::SceneObject>& objects = Demo::sceneObjects();
        for (size_t o = 0; o < objects.size(); ++o) {
            const Demo::SceneObject& object = objects[o];
            for (size_t t = 0; t + 2 < object.triangles.size(); t += 3) {
                const Demo::SceneVertex* corner[3] = {&object.vertices[object.triangles[t]],
                                                      &object.vertices[object.triangles[t + 1]],
                                                      &object.vertices[object.triangles[t + 2]]};
                const V3 p0 = v3(corner[0]->position);
                const V3 e1 = v3(corner[1]->position) - p0;
                const V3 e2 = v3(corner[2]->position) - p0;
                const V3 pv = cross(direction, e2);
                const double det = dot(e1, pv);
                if (std::fabs(det) < 1e-12) continue;
                const V3 tv = camera.eye - p0;
                const double b1 = dot(tv, pv) / det;
                if (b1 < 0 || b1 > 1) continue;
                const V3 qv = cross(tv, e1);
                const double b2 = dot(direction, qv) / det;
                if (b2 < 0 || b1 + b2 > 1) continue;
                const double distance = dot(e2, qv) / det;
                if (distance <= 0 || distance >= nearest) continue;
                nearest = distance;
                sample.depth = distance; // the ray's direction has a view-depth component of 1
                const double b0 = 1 - b1 - b2;
                const std::vector<V3>& colours = lit[o];
                const V3 colour = colours[object.triangles[t]] * b0 + colours[object.triangles[t + 1]] * b1 +
                    colours[object.triangles[t + 2]] * b2;
                sample.u = corner[0]->uv[0] * b0 + corner[1]->uv[0] * b1 + corner[2]->uv[0] * b2;
                sample.v = corner[0]->uv[1] * b0 + corner[1]->uv[1] * b1 + corner[2]->uv[1] * b2;
                sample.textured = object.textured;
                sample.colour = colour;
                sample.factor = factors[o][object.triangles[t]] * b0 + factors[o][object.triangles[t + 1]] * b1 +
                    factors[o][object.triangles[t + 2]] * b2;
                const V3 n = cross(e1, e2);
                const int axis = std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z) ? 0
                    : std::fabs(n.y) > std::fabs(n.z)                                               ? 2
                                                                                                    : 4;
                const double component = axis == 0 ? n.x : axis == 2 ? n.y : n.z;
                sample.surface = static_cast<int>(o) * 8 + axis + (component < 0 ? 1 : 0);
            }
        }
        if (sample.textured) {
            const V3 texel = bilinear(sample.u, sample.v);
            sample.colour = {sample.colour.x * texel.x, sample.colour.y * texel.y, sample.colour.z * texel.z};
        }
        return sample;
    }

private:
    // Bilinear filtering with the texture repeated; texel centres at (i + 0.5) / size. The texture's
    // rows are the image's rows in the order of its data, the file's last row first.
    V3 bilinear(double u, double v) const
    {
        const int w = _texture.width;
        const int h = _texture.height;
        const double tu = u * w - 0.5;
        const double tv = v * h - 0.5;
        const double fu = std::floor(tu);
        const double fv = std::floor(tv);
        const double au = tu - fu;
        const double av = tv - fv;
        auto texel = [&](int i, int j) {
            i = ((i % w) + w) % w;
            j = ((j % h) + h) % h;
            const unsigned char* p = _texture.at(i, h - 1 - j);
            return V3{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        };
        const int i = static_cast<int>(fu);
        const int j = static_cast<int>(fv);
        return (texel(i, j) * (1 - au) + texel(i + 1, j) * au) * (1 - av) +
            (texel(i, j + 1) * (1 - au) + texel(i + 1, j + 1) * au) * av;
    }

    const Picture& _texture;
};

// --- the test script: the camera and lights of frame i, known to the test ---

constexpr int kFrames = 8;
// The frames of each run with post effects (fewer: the runs must stay quick).
constexpr int kEffectFrames = 4;
constexpr int kWidth = 160;
constexpr int kHeight = 90;

// Looking at the near box from its left front: its front face is in the sunlight, its left face in
// the shade (the sunlight travels towards -x, -y, -z; the lamp is on the box's other side).
Camera cameraOf(int frame)
{
    return Camera{{-3.0 + 0.05 * frame, 1.2, 3.7}, {-1.5, 0.4, 2.2}};
}

const Light kLights = {{1.0, 0.95, 0.9}, {0.5, 0.6, 0.8}};

// What the test script switches on: nothing (a linear tone map: the frames are the scene); the
// grading of the final tone map (a linear tone map with an exposure, the colour matrix and the
// vignette); or all the effects the demo shows (the grading, depth of field and glare).
// Panel: seen from in front of the bright panel (kPanelCamera), nothing in frame 0, the glare alone in
// frame 1, the depth of field (the panel far behind the focus) and the glare in frame 2, nothing at
// kDimExposure in frame 3.
// Pull: all the effects, with the focus pulled from the near box (frame 0) to behind it (focusOf).
enum class Effects { Off, Graded, All, Panel, Pull };

const Camera kPanelCamera = {{0.8, 1.8, -4.0}, {0.8, 1.8, -9.5}};

constexpr double kExposure = 0.8;
constexpr double kSaturation = 1.4;
constexpr double kHueDegrees = 20.0;
constexpr double kVignette = 0.5;
constexpr double kFocusDistance = 2.2;
constexpr double kFNumber = 1.4;
constexpr double kGlareStrength = 6.0;
constexpr double kGlareThreshold = 0.5;
constexpr double kDimExposure = 1.0 / 16;
// The focus pull: from the near box, kPullStep metres farther each frame (a step a double holds as the
// script's number does).
constexpr double kPullStep = 2.0;

double focusOf(Effects effects, int frame)
{
    return effects == Effects::Pull ? kFocusDistance + kPullStep * frame : kFocusDistance;
}

std::string testScript(Effects effects)
{
    std::ostringstream text;
    text << "shot = kaDemoShot()\n"
            "function frame(i, t)\n"
            "  shot._cameraX = -3.0 + 0.05 * i\n"
            "  shot._cameraY, shot._cameraZ = 1.2, 3.7\n"
            "  shot._targetX, shot._targetY, shot._targetZ = -1.5, 0.4, 2.2\n"
            "  shot._sunRed, shot._sunGreen, shot._sunBlue = 1.0, 0.95, 0.9\n"
            "  shot._lampRed, shot._lampGreen, shot._lampBlue = 0.5, 0.6, 0.8\n"
            "  shot._focusDistance, shot._fNumber, shot._exposure = "
         << kFocusDistance << ", " << kFNumber << ", 1.0\n";
    const bool panel = effects == Effects::Panel;
    const bool every = effects == Effects::All || effects == Effects::Pull;
    const char* on = effects == Effects::Off || panel ? "false" : "true";
    const char* all = every ? "true" : panel ? "i == 2" : "false";
    const char* glare = every ? "true" : panel ? "i == 1 or i == 2" : "false";
    text << "  shot._depthOfFieldOn, shot._glareOn, shot._vignetteOn, shot._colorMatrixOn = " << all << ", " << glare
         << ", " << on << ", " << on << "\n"
         << "  shot._toneMap = 0\n"
         << "  shot._glareShape, shot._glareStrength, shot._glareThreshold = " << PPFX::PFXGS_BLOOM << ", "
         << kGlareStrength << ", " << kGlareThreshold << "\n";
    if (panel)
        text << "  shot._cameraX, shot._cameraY, shot._cameraZ = " << kPanelCamera.eye.x << ", " << kPanelCamera.eye.y
             << ", " << kPanelCamera.eye.z << "\n"
             << "  shot._targetX, shot._targetY, shot._targetZ = " << kPanelCamera.target.x << ", "
             << kPanelCamera.target.y << ", " << kPanelCamera.target.z << "\n"
             << "  if i == 3 then shot._exposure = " << kDimExposure << " end\n";
    if (effects == Effects::Pull)
        text << "  shot._focusDistance = " << kFocusDistance << " + " << kPullStep << " * i\n";
    if (effects == Effects::Graded || every)
        text << "  shot._exposure, shot._saturation, shot._hue, shot._vignette = " << kExposure << ", " << kSaturation
             << ", " << kHueDegrees << ", " << kVignette << "\n";
    text << "end\n";
    return text.str();
}

// The demo's first `count` frames of kWidth x kHeight with the test script, written to and read back from
// the folder's `out`.
void runFrames(const fs::path& folder, Effects effects, const char* out, int count, std::vector<Picture>& frames)
{
    const fs::path script = folder / (std::string(out) + ".lua");
    std::ofstream(script, std::ios::binary) << testScript(effects);
    const Outcome run =
        runDemo({"--frames", std::to_string(count), "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                 "--script", script.u8string(), "--out", (folder / out).u8string()},
                folder);
    ASSERT_EQ(0u, run.exitCode) << run.printed;
    frames.resize(count);
    for (int frame = 0; frame < count; ++frame) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%04d.png", frame);
        ASSERT_TRUE(readPng(folder / out / name, frames[frame])) << name;
        ASSERT_EQ(kWidth, frames[frame].width);
        ASSERT_EQ(kHeight, frames[frame].height);
    }
}

// The reference frame, with the pixels to compare: not on a one-pixel band along the edges between
// surfaces (offEdges), and for the scene itself not where the texture is minified by more than a texel
// and a half a pixel either (compared; there a texel's worth of rounding in the texture coordinates picks
// another texel).
struct Reference {
    // The scene clamped to white: what the frame shows without the post effects, or through a linear tone
    // map at an exposure of 1.
    Picture picture;
    // The scene as the pipeline's scene buffer receives it, before it is stored: the colour in rgb at the
    // luminance it is drawn at, the depth-of-field factor interpolated across the triangles in alpha.
    PfxRef::Image scene;
    std::vector<bool> compared;
    std::vector<bool> offEdges;
    std::vector<int> surface;
    std::vector<double> depth;
};

// The factor when no post effects are attached: 0 everywhere.
constexpr Demo::DepthFactor kNoFactor = {1.0f, 0.0f, 0.0f};

// The frame drawn at a luminance: the post effects' scale when they are attached (the frames of a run
// always have them, their switches aside), 1 for the frame drawn without them.
Reference referenceFrame(const CpuScene& scene, const Picture& texture, const Camera& camera,
                         const Demo::DepthFactor& factor = kNoFactor, double luminance = Demo::kSceneLuminanceScale)
{
    Reference reference;
    reference.scene = PfxRef::Image(kWidth, kHeight);
    reference.picture.width = kWidth;
    reference.picture.height = kHeight;
    reference.picture.rgb.resize(kWidth * kHeight * 3);
    reference.surface.resize(kWidth * kHeight);
    reference.depth.resize(kWidth * kHeight);
    std::vector<double> us(kWidth * kHeight), vs(kWidth * kHeight);
    const std::vector<std::vector<V3>> lit = scene.light(kLights, luminance);
    const std::vector<std::vector<double>> factors = scene.factors(camera, factor);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Sample sample = scene.trace(camera, lit, factors, factor, luminance, x, y, kWidth, kHeight);
            unsigned char* p = &reference.picture.rgb[(y * kWidth + x) * 3];
            p[0] = static_cast<unsigned char>(std::lround(std::clamp(sample.colour.x / luminance, 0.0, 1.0) * 255));
            p[1] = static_cast<unsigned char>(std::lround(std::clamp(sample.colour.y / luminance, 0.0, 1.0) * 255));
            p[2] = static_cast<unsigned char>(std::lround(std::clamp(sample.colour.z / luminance, 0.0, 1.0) * 255));
            reference.scene.at(x, y) =
                PfxRef::Color(static_cast<float>(sample.colour.x), static_cast<float>(sample.colour.y),
                              static_cast<float>(sample.colour.z), static_cast<float>(sample.factor));
            reference.surface[y * kWidth + x] = sample.surface;
            reference.depth[y * kWidth + x] = sample.depth;
            us[y * kWidth + x] = sample.textured ? sample.u * texture.width : 0;
            vs[y * kWidth + x] = sample.textured ? sample.v * texture.height : 0;
        }
    }
    reference.compared.assign(kWidth * kHeight, false);
    reference.offEdges.assign(kWidth * kHeight, false);
    for (int y = 1; y + 1 < kHeight; ++y) {
        for (int x = 1; x + 1 < kWidth; ++x) {
            const int i = y * kWidth + x;
            bool inside = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    inside = inside && reference.surface[i + dy * kWidth + dx] == reference.surface[i];
            const double footprint = std::max({std::fabs(us[i + 1] - us[i]), std::fabs(vs[i + 1] - vs[i]),
                                               std::fabs(us[i + kWidth] - us[i]), std::fabs(vs[i + kWidth] - vs[i])});
            reference.compared[i] = inside && footprint <= 1.5;
            reference.offEdges[i] = inside;
        }
    }
    return reference;
}

// --- the post effects on the processor ---

// The final tone map of the test script on a scene (decoded values, at the post effects' luminance), graded
// or not, with the glare image sampled over the frame at glareScale (none: without glare): the final tone
// map's stage reference with a linear tone map, at the exposure over the luminance. The grading is the
// exposure, the colour matrix and the plain vignette; ungraded, the exposure is 1 and there is neither. The
// colour matrix is the saturation about the luminance of the weights the post effects use for it, then the
// hue turned in the YCbCr plane (each written from its formula). The vignette's coordinates span the frame's
// vignette rectangle: half extents v x aspect and v, with v = intensity x (0.95 tan 22.5 degrees + 0.05
// tan(half the field of view)).
Picture toneMapped(const PfxRef::Image& scene, bool graded, const PfxRef::Image* glare = nullptr,
                   float glareScale = 0.0f, double exposure = 1.0)
{
    const double pi = 3.14159265358979;
    const double weights[3] = {0.222015, 0.706655, 0.07133};
    float saturation[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            saturation[i][j] = static_cast<float>((1 - kSaturation) * weights[i] + (i == j ? kSaturation : 0.0));
    double hue[3][3];
    for (int i = 0; i < 3; ++i) {
        const PfxTest::Rgb turned = PfxTest::HueByFormula({i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0},
                                                          kHueDegrees * pi / 180.0);
        hue[i][0] = turned.r;
        hue[i][1] = turned.g;
        hue[i][2] = turned.b;
    }
    // Row vectors: the saturation first, then the hue.
    float matrix[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) matrix[i * 4 + j] += static_cast<float>(saturation[i][k] * hue[k][j]);
    matrix[15] = 1.0f;

    PfxRef::ToneMap toneMap;
    toneMap.op = 0; // linear
    toneMap.exposure = static_cast<float>((graded ? kExposure : exposure) / Demo::kSceneLuminanceScale);
    toneMap.glareScale = glare ? glareScale : 0.0f;
    toneMap.matrix = graded ? matrix : nullptr;
    toneMap.vignette = graded;
    const double v = kVignette * (0.95 * std::tan(pi / 8) + 0.05 * std::tan(Demo::kFieldOfViewY * pi / 360.0));
    const double aspect = static_cast<double>(scene.width) / scene.height;
    Picture frame;
    frame.width = scene.width;
    frame.height = scene.height;
    frame.rgb.resize(static_cast<size_t>(scene.width) * scene.height * 3);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            const float du = static_cast<float>(v * aspect * (2.0 * (x + 0.5) / scene.width - 1.0));
            const float dv = static_cast<float>(v * (2.0 * (y + 0.5) / scene.height - 1.0));
            const PfxRef::Color glareTexel =
                glare ? PfxRef::SampleGlare(*glare, x, y, scene.width, scene.height) : PfxRef::Color(0.0f);
            const PfxRef::Color out = PfxRef::ToneMapPixel(toneMap, scene.at(x, y), glareTexel, du, dv, 0.0f);
            unsigned char* q = &frame.rgb[(static_cast<size_t>(y) * scene.width + x) * 3];
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<unsigned char>(std::lround(std::clamp(out[c], 0.0f, 1.0f) * 255.0f));
        }
    }
    return frame;
}

// The graded frame of the scene alone (the frames' bytes).
Picture gradedFrame(const Reference& reference)
{
    return toneMapped(reference.scene, true);
}

// The depth of field of the test script's shot, as the demo sets it (its quality and buffer, the camera, the
// lens at the focus distance given), resolved by the depth-of-field stage's reference.
PfxRef::DofSettings depthOfFieldSettings(double focusDistance = kFocusDistance)
{
    PfxRef::DofApplication app;
    app.quality = Demo::kDepthOfFieldQuality;
    app.sceneWidth = kWidth;
    app.sceneHeight = kHeight;
    app.nearPlane = Demo::kNearPlane;
    app.farPlane = Demo::kFarPlane;
    app.fieldOfView = Demo::kFieldOfViewY * 3.14159265f / 180.0f;
    app.focusDistance = static_cast<float>(focusDistance);
    app.aperture = static_cast<float>(kFNumber);
    app.apertureType = 0; // by f-number
    app.imagePlaneSize = Demo::kImagePlaneSize;
    // The pipeline keeps the demo's scene in 16-bit floats and its depth of field's levels in 16-bit integers
    // (so the factor is stored, and reaches in front of the focus), and the device cuts a float16 it stores
    // towards zero (all checked by TheSceneBufferHoldsTheSceneWithItsFactorInAlpha).
    app.sceneTarget = PfxRef::TARGET_FLOAT16;
    app.levelTarget = PfxRef::TARGET_UNORM16;
    app.halfTowardZero = true;
    PfxRef::DofSettings settings = PfxRef::DofSettingsFor(app);
    // The demo's buffer is the one the settings take from the quality.
    EXPECT_EQ(settings.bufferWidth,
              static_cast<int>(Demo::stageBufferWidth(kWidth, kHeight, Demo::kDepthOfFieldBufferDivisor)));
    return settings;
}

// The factor the demo writes with that depth of field: the scale and offset the pipeline reports, about the
// focus distance.
Demo::DepthFactor depthFactorOf(const PfxRef::DofSettings& dof)
{
    return Demo::DepthFactor{dof.focusDistance, dof.factorScale, dof.factorOffset};
}

// The glare of the test script's shot, as the demo sets it (its quality and buffer, the shape and the
// bright pass; graded, the exposure and the vignette), resolved by the glare stage's reference.
PfxRef::GlareChainSettings glareSettings(bool graded)
{
    PfxRef::GlareAppSettings app;
    app.sceneWidth = kWidth;
    app.sceneHeight = kHeight;
    app.glareQuality = Demo::kGlareQuality;
    app.glareBufferWidth = Demo::stageBufferWidth(kWidth, kHeight, Demo::kGlareBufferDivisor);
    app.shape = PPFX::PFXGS_BLOOM;
    app.luminanceScale = static_cast<float>(kGlareStrength);
    app.threshold = static_cast<float>(kGlareThreshold);
    app.brightPass = PPFX::PFXGBP_THRESHOLD_REMAP;
    app.remapFactor = Demo::kGlareRemapFactor;
    app.tonemapExposure = graded ? static_cast<float>(kExposure) : 1.0f;
    app.sceneLuminanceScale = Demo::kSceneLuminanceScale;
    app.vignetteIntensity = graded ? static_cast<float>(kVignette) : 0.0f;
    app.vignetteFovDependence = Demo::kVignetteFovDependence;
    app.tanHalfFov = std::tan(Demo::kFieldOfViewY * 3.14159265f / 360.0f);
    return PfxRef::GlareChainSettingsFor(app);
}

// The frame with the depth of field and the glare on, in the pipeline's order: the scene (its factor in
// alpha) stored as the scene buffer stores it, the depth-of-field stage, the glare stage on what the depth
// of field left, then the final tone map of that (graded or not) with the glare.
Picture effectsFrame(const Reference& reference, const PfxRef::DofSettings& dof,
                     const PfxRef::GlareChainSettings& glare, bool graded)
{
    PfxRef::Image scene = reference.scene;
    PfxRef::Quantize(scene, dof.sceneTarget);
    const PfxRef::Image blurred = PfxRef::DepthOfFieldChain(scene, dof);
    const PfxRef::Image glareImage = PfxRef::GlareChain(blurred, glare);
    return toneMapped(blurred, graded, &glareImage, glare.toneMapGlareScale);
}

// Whether a frame agrees with its reference on the pixels compared (more than a third of the frame,
// or more than `fewest`): a mean difference of at most 2/255 and 99 % of the pixels within 8/255 in
// every channel. When not, the frame, the reference and the difference are written into the folder and
// the message names the worst pixel.
::testing::AssertionResult agrees(const Picture& frame, const Picture& reference, const std::vector<bool>& compared,
                                  const fs::path& folder, const std::string& name, int fewest = -1)
{
    double sum = 0;
    int count = 0;
    int within = 0;
    int worst = -1;
    int worstAt = 0;
    Picture difference = reference;
    for (int i = 0; i < frame.width * frame.height; ++i) {
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(frame.rgb[i * 3 + c] - reference.rgb[i * 3 + c]));
        for (int c = 0; c < 3; ++c) difference.rgb[i * 3 + c] = static_cast<unsigned char>(std::min(255, largest * 8));
        if (!compared[i]) continue;
        for (int c = 0; c < 3; ++c) sum += std::abs(frame.rgb[i * 3 + c] - reference.rgb[i * 3 + c]);
        ++count;
        if (largest <= 8) ++within;
        if (largest > worst) {
            worst = largest;
            worstAt = i;
        }
    }
    if (count <= (fewest < 0 ? frame.width * frame.height / 3 : fewest))
        return ::testing::AssertionFailure() << "too few pixels compared in " << name << ": " << count;
    const double mean = sum / (3.0 * count);
    if (mean <= 2.0 && within >= 0.99 * count) return ::testing::AssertionSuccess();
    writePng(folder / name, frame);
    writePng(folder / ("reference_" + name), reference);
    writePng(folder / ("difference_" + name), difference);
    const unsigned char* got = frame.at(worstAt % frame.width, worstAt / frame.width);
    const unsigned char* want = reference.at(worstAt % frame.width, worstAt / frame.width);
    return ::testing::AssertionFailure() << name << ": mean difference " << mean << ", " << within << " of " << count
                                         << " pixels within 8; the worst " << worst << " at (" << worstAt % frame.width
                                         << ", " << worstAt / frame.width << "): " << int(got[0]) << " " << int(got[1])
                                         << " " << int(got[2]) << " instead of " << int(want[0]) << " " << int(want[1])
                                         << " " << int(want[2]);
}

// --- the contact sheet ---

// A frame as the contact sheet shows it: each side halved twice, each time to the mean of 2 x 2 pixels in
// whole bytes (rounded down). A side of odd length loses its last pixel when halved; images count their
// rows from the bottom, so the rows lost are the frame's top rows.
Picture quarter(const Picture& frame)
{
    Picture small;
    small.width = frame.width / 4;
    small.height = frame.height / 4;
    small.rgb.resize(static_cast<size_t>(small.width) * small.height * 3);
    const int top = frame.height - 4 * small.height;
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int total = 0;
                for (int hy = 0; hy < 2; ++hy) {
                    for (int hx = 0; hx < 2; ++hx) {
                        int half = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx)
                                half += frame.at(4 * x + 2 * hx + dx, top + 4 * y + 2 * hy + dy)[c];
                        total += half / 4;
                    }
                }
                small.rgb[(static_cast<size_t>(y) * small.width + x) * 3 + c] = static_cast<unsigned char>(total / 4);
            }
        }
    }
    return small;
}

// The pixels of a frame's thumbnail (quarter) to compare: those whose 4 x 4 pixels are all compared in the
// frame.
std::vector<bool> thumbnailCompared(const Reference& reference)
{
    const int w = kWidth / 4, h = kHeight / 4;
    std::vector<bool> whole(static_cast<size_t>(w) * h, true);
    const int lost = kHeight - 4 * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    whole[y * w + x] =
                        whole[y * w + x] && reference.compared[(lost + 4 * y + dy) * kWidth + 4 * x + dx];
    return whole;
}

// A tile of the contact sheet: the thumbnail, and the label strip below it (as wide).
struct SheetTile {
    Picture picture;
    Picture label;
};

Picture cut(const Picture& from, int left, int top, int width, int height)
{
    Picture part;
    part.width = width;
    part.height = height;
    for (int y = 0; y < height; ++y)
        part.rgb.insert(part.rgb.end(), from.at(left, top + y), from.at(left, top + y) + width * 3);
    return part;
}

// Tile i of a sheet of `count` tiles of w x h thumbnails, six to a row, each over a label strip: the rows
// of a tile are the sheet's height over its rows of tiles, and the strip what is left below the thumbnail
// (at least a glyph's height).
bool sheetTile(const Picture& sheet, int i, int count, int w, int h, SheetTile& tile)
{
    const int rows = (count + 5) / 6;
    const int cellHeight = sheet.height / rows;
    if (sheet.width != std::min(count, 6) * w || sheet.height % rows != 0 || cellHeight - h < 7) return false;
    tile.picture = cut(sheet, (i % 6) * w, (i / 6) * cellHeight, w, h);
    tile.label = cut(sheet, (i % 6) * w, (i / 6) * cellHeight + h, w, cellHeight - h);
    return true;
}

int worstDifference(const Picture& a, const Picture& b)
{
    int worst = a.rgb.size() == b.rgb.size() ? 0 : 256;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
    return worst;
}

// Pixels that differ between two pictures of one size in the columns [from, to).
int differingPixels(const Picture& a, const Picture& b, int from, int to)
{
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = from; x < to && x < a.width; ++x) count += !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y));
    return count;
}

// The libraries' classes are registered and the image file types mapped before the end-of-run check counts
// the blocks (as the demo does before it counts its own).
class Libraries : public ::testing::Environment {
public:
    void SetUp() override
    {
        dravik_arkRegister();
        sollune_arkRegister();
        kaImage::useDefaultFileTypes();
    }
};

::testing::Environment* const gLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

} // namespace

// Every effect switched off by the script: the frames are the scene alone.
TEST_F(DemoTest, FramesShowTheLitTexturedSceneAndTheContactSheetTilesThem)
{
    const fs::path script = writeScript("test.lua", testScript(Effects::Off));
    const fs::path out = _folder / "out";
    const Outcome run = runDemo({"--frames", std::to_string(kFrames), "--size", "160x90", "--script", script.u8string(),
                                 "--out", out.u8string()},
                                _folder);
    ASSERT_EQ(0u, run.exitCode) << run.printed;
    EXPECT_EQ(std::string::npos, run.printed.find("left")) << run.printed;

    Picture texture;
    ASSERT_TRUE(readPng(binFolder() / "demo_data" / Demo::kTextureFileName, texture));
    const CpuScene scene(texture);
    std::vector<Picture> frames(kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%04d.png", frame);
        ASSERT_TRUE(readPng(out / name, frames[frame])) << name;
        ASSERT_EQ(kWidth, frames[frame].width);
        ASSERT_EQ(kHeight, frames[frame].height);

        // Against the scene drawn on the processor.
        const Reference reference = referenceFrame(scene, texture, cameraOf(frame));
        EXPECT_TRUE(agrees(frames[frame], reference.picture, reference.compared, _folder, name));

        // What a viewer sees: the box's face in the sunlight is brighter than its face in the shade,
        // and the tiles of the texture show on the floor in front of the camera.
        double brightness[2] = {0, 0};
        int pixels[2] = {0, 0};
        std::vector<int> floorGreys;
        const int box = 1; // the near box, after the floor
        for (int i = 0; i < kWidth * kHeight; ++i) {
            if (!reference.compared[i]) continue;
            const unsigned char* p = &frames[frame].rgb[i * 3];
            const int grey = p[0] + p[1] + p[2];
            if (reference.surface[i] == box * 8 + 4) { // front, +z
                brightness[0] += grey;
                ++pixels[0];
            } else if (reference.surface[i] == box * 8 + 1) { // left, -x
                brightness[1] += grey;
                ++pixels[1];
            } else if (reference.surface[i] == 0 * 8 + 2 && i / kWidth > kHeight * 3 / 4) {
                floorGreys.push_back(grey);
            }
        }
        ASSERT_GT(pixels[0], 20) << name;
        ASSERT_GT(pixels[1], 20) << name;
        EXPECT_GT(brightness[0] / pixels[0], 1.5 * brightness[1] / pixels[1]) << name;
        ASSERT_GT(floorGreys.size(), 100u) << name;
        std::sort(floorGreys.begin(), floorGreys.end());
        // The grout lines are much darker than the tiles.
        EXPECT_GT(floorGreys[floorGreys.size() * 9 / 10] - floorGreys[floorGreys.size() / 10], 60) << name;
    }

    // The contact sheet: the frame without the effects, then every frame, each a quarter of its size, six to
    // a row, over a label strip: its number and focus distance, white on black. The frame without the
    // effects is the scene drawn at its own luminance, at which the lighting cuts a lit colour at white; the
    // frames are drawn at the effects' and keep what lies above white (by the lamp), so it is compared with
    // the scene so drawn on the processor.
    Picture sheet;
    ASSERT_TRUE(readPng(out / "contact_sheet.png", sheet));
    const int tiles = kFrames + 1;
    std::vector<SheetTile> tile(tiles);
    for (int i = 0; i < tiles; ++i) ASSERT_TRUE(sheetTile(sheet, i, tiles, kWidth / 4, kHeight / 4, tile[i])) << i;
    const Reference unprocessed = referenceFrame(scene, texture, cameraOf(0), kNoFactor, 1.0);
    EXPECT_TRUE(agrees(tile[0].picture, quarter(unprocessed.picture), thumbnailCompared(unprocessed), _folder,
                       "sheet_no_effects.png", 100));
    for (int frame = 0; frame < kFrames; ++frame)
        EXPECT_LE(worstDifference(tile[frame + 1].picture, quarter(frames[frame])), 1) << frame;
    // The labels: white on black, and the frames' (all at one focus distance) differ in their first glyph,
    // the number, only; the frame without the effects has a label of its own after the number.
    for (int i = 0; i < tiles; ++i) {
        int ink = 0;
        bool twoColours = true;
        for (size_t b = 0; b < tile[i].label.rgb.size(); b += 3) {
            const int sum = tile[i].label.rgb[b] + tile[i].label.rgb[b + 1] + tile[i].label.rgb[b + 2];
            twoColours = twoColours && (sum == 0 || sum == 3 * 255);
            ink += sum == 3 * 255;
        }
        EXPECT_TRUE(twoColours) << i;
        EXPECT_GT(ink, 40) << i;
    }
    const int glyph = 7; // a digit and the space after it, from the strip's left edge
    EXPECT_GT(differingPixels(tile[1].label, tile[2].label, 0, glyph), 4);
    EXPECT_EQ(0, differingPixels(tile[1].label, tile[2].label, glyph, kWidth / 4));
    for (int frame = 1; frame < kFrames; ++frame)
        EXPECT_EQ(0, differingPixels(tile[1].label, tile[frame + 1].label, glyph, kWidth / 4)) << frame;
    EXPECT_EQ(0, differingPixels(tile[0].label, tile[1].label, 0, glyph));
    EXPECT_GT(differingPixels(tile[0].label, tile[1].label, glyph, kWidth / 4), 20);
    // The places of the sheet no frame fills are black.
    const int cellHeight = sheet.height / 2;
    for (int y = cellHeight; y < sheet.height; ++y)
        for (int x = (tiles - 6) * (kWidth / 4); x < sheet.width; ++x)
            ASSERT_EQ(0, sheet.at(x, y)[0] + sheet.at(x, y)[1] + sheet.at(x, y)[2]);
}

// The post effects on. The grading of the final tone map (exposure, colour matrix, vignette) against its
// stage reference applied to the scene drawn on the processor. With depth of field and glare as well,
// against the processor's scene (with the factor the demo writes) through the references of the
// depth-of-field stage, the glare stage and the final tone map; and the pixels in focus keep their graded
// values, the far ones lose their detail to the blur, the sky above the bright panel brightens with the
// glare.
TEST_F(DemoTest, PostEffectsGradeAndBlurTheFrames)
{
    Picture texture;
    ASSERT_TRUE(readPng(binFolder() / "demo_data" / Demo::kTextureFileName, texture));
    const CpuScene scene(texture);
    std::vector<Picture> graded, all;
    ASSERT_NO_FATAL_FAILURE(runFrames(_folder, Effects::Graded, "graded", kEffectFrames, graded));
    ASSERT_NO_FATAL_FAILURE(runFrames(_folder, Effects::All, "all", kEffectFrames, all));
    const PfxRef::DofSettings dof = depthOfFieldSettings();
    ASSERT_TRUE(dof.supported) << dof.why;
    ASSERT_TRUE(dof.lensValid);
    const PfxRef::GlareChainSettings glare = glareSettings(true);
    ASSERT_TRUE(glare.enabled);
    ASSERT_TRUE(PfxRef::Supported(glare));
    for (int frame = 0; frame < kEffectFrames; ++frame) {
        const std::string name = "frame_" + std::to_string(frame) + ".png";
        const Reference reference = referenceFrame(scene, texture, cameraOf(frame));
        EXPECT_TRUE(agrees(graded[frame], gradedFrame(reference), reference.compared, _folder, "graded_" + name));

        // Every effect: the scene with the factor the demo writes, through the chain on the processor. The
        // band along the edges between surfaces is left out, not the minified texture: the blur spreads it.
        const Reference withFactor = referenceFrame(scene, texture, cameraOf(frame), depthFactorOf(dof));
        EXPECT_TRUE(agrees(all[frame], effectsFrame(withFactor, dof, glare, true), withFactor.offEdges, _folder,
                           "all_" + name));

        // In focus: the depth within a tenth of the focus distance. Far: beyond three times it.
        std::vector<bool> inFocus(kWidth * kHeight, false);
        int focused = 0;
        double detail[2] = {0, 0};
        int distant = 0;
        for (int y = 1; y + 1 < kHeight; ++y) {
            for (int x = 1; x + 1 < kWidth; ++x) {
                const int i = y * kWidth + x;
                const double depth = reference.depth[i];
                if (reference.compared[i] && std::fabs(depth - kFocusDistance) < 0.1 * kFocusDistance) {
                    inFocus[i] = true;
                    ++focused;
                }
                if (depth < 3 * kFocusDistance || depth > 1e20) continue;
                // The detail: how far a pixel lies from the mean of its four neighbours.
                for (int run = 0; run < 2; ++run) {
                    const Picture& p = run == 0 ? graded[frame] : all[frame];
                    for (int c = 0; c < 3; ++c)
                        detail[run] += std::fabs(4.0 * p.at(x, y)[c] - p.at(x - 1, y)[c] - p.at(x + 1, y)[c] -
                                                 p.at(x, y - 1)[c] - p.at(x, y + 1)[c]);
                }
                ++distant;
            }
        }
        ASSERT_GT(focused, 200) << name;
        ASSERT_GT(distant, 200) << name;
        EXPECT_TRUE(agrees(all[frame], graded[frame], inFocus, _folder, "in_focus_" + name, 200));
        EXPECT_LT(detail[1], 0.6 * detail[0]) << name;
    }

    // The contact sheet leads with frame 0 drawn without the effects: the scene as the processor draws it,
    // unlike the frame with them beside it.
    {
        Picture sheet;
        ASSERT_TRUE(readPng(_folder / "all" / "contact_sheet.png", sheet));
        SheetTile unprocessedTile, firstTile;
        ASSERT_TRUE(sheetTile(sheet, 0, kEffectFrames + 1, kWidth / 4, kHeight / 4, unprocessedTile));
        ASSERT_TRUE(sheetTile(sheet, 1, kEffectFrames + 1, kWidth / 4, kHeight / 4, firstTile));
        const Reference unprocessed = referenceFrame(scene, texture, cameraOf(0), kNoFactor, 1.0);
        EXPECT_TRUE(agrees(unprocessedTile.picture, quarter(unprocessed.picture), thumbnailCompared(unprocessed),
                           _folder, "sheet_no_effects.png", 100));
        double change = 0;
        for (size_t i = 0; i < unprocessedTile.picture.rgb.size(); ++i)
            change += std::abs(unprocessedTile.picture.rgb[i] - firstTile.picture.rgb[i]);
        EXPECT_GT(change / unprocessedTile.picture.rgb.size(), 8.0);
    }

    // The glare: above the bright panel the sky brightens, the more the nearer the panel.
    std::vector<Picture> panelFrames;
    ASSERT_NO_FATAL_FAILURE(runFrames(_folder, Effects::Panel, "panel", 4, panelFrames));
    const Picture& plain = panelFrames[0];
    const Picture& glaring = panelFrames[1];
    const Reference panel = referenceFrame(scene, texture, kPanelCamera);
    const int panelObject = 5; // after the floor and the four boxes
    int top = kHeight, left = kWidth, right = -1;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        if (panel.surface[i] < 0 || panel.surface[i] / 8 != panelObject) continue;
        top = std::min(top, i / kWidth);
        left = std::min(left, i % kWidth);
        right = std::max(right, i % kWidth);
    }
    ASSERT_GT(right - left, 20);
    ASSERT_GT(top, 16);
    // The mean brightening (in bytes) of the row `above` pixels over the panel's top edge, between its sides.
    const auto brightening = [&](int above) {
        double sum = 0;
        for (int x = left + 4; x <= right - 4; ++x)
            for (int c = 0; c < 3; ++c) sum += glaring.at(x, top - above)[c] - plain.at(x, top - above)[c];
        return sum / (3.0 * (right - left - 7));
    };
    EXPECT_GT(brightening(2), 8.0);
    EXPECT_GT(brightening(2), 2.0 * brightening(14));
    EXPECT_GE(brightening(14), 0.0);

    // Both frames against the processor: the scene alone through the final tone map, then with the glare
    // stage's reference laid over it.
    PfxRef::Image stored = panel.scene;
    PfxRef::Quantize(stored, PfxRef::TARGET_FLOAT16);
    EXPECT_TRUE(agrees(plain, toneMapped(stored, false), panel.compared, _folder, "panel_plain.png"));
    const PfxRef::GlareChainSettings panelGlare = glareSettings(false);
    ASSERT_TRUE(panelGlare.enabled);
    const PfxRef::Image glareImage = PfxRef::GlareChain(stored, panelGlare);
    EXPECT_TRUE(agrees(glaring, toneMapped(stored, false, &glareImage, panelGlare.toneMapGlareScale), panel.compared,
                       _folder, "panel_glare.png"));
    // With the depth of field: the panel, far behind the focus, blurred before it glares.
    const Reference blurred = referenceFrame(scene, texture, kPanelCamera, depthFactorOf(dof));
    EXPECT_TRUE(agrees(panelFrames[2], effectsFrame(blurred, dof, panelGlare, false), blurred.offEdges, _folder,
                       "panel_blurred_glare.png"));

    // The scene is kept above white: at a sixteenth of the exposure the panel is still grey, where what the
    // sun and the lamp light goes nearly black.
    const Picture& dim = panelFrames[3];
    EXPECT_TRUE(
        agrees(dim, toneMapped(stored, false, nullptr, 0.0f, kDimExposure), panel.compared, _folder, "panel_dim.png"));
    double brightness[2] = {0, 0};
    int pixels[2] = {0, 0};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        if (!panel.compared[i]) continue;
        const int lit = panel.surface[i] / 8 == panelObject ? 0 : 1;
        brightness[lit] += (dim.rgb[i * 3] + dim.rgb[i * 3 + 1] + dim.rgb[i * 3 + 2]) / 3.0;
        ++pixels[lit];
    }
    ASSERT_GT(pixels[0], 100);
    ASSERT_GT(pixels[1], 100);
    EXPECT_GT(brightness[0] / pixels[0], 100.0);
    EXPECT_LT(brightness[1] / pixels[1], 20.0);
}

// The focus pulled from the near box to behind it, every effect on: each frame agrees with the processor's
// scene through the references of the depth-of-field stage (with its front blur), the glare and the final
// tone map at that frame's focus. In the first frame the near box is in focus: its outline is as sharp as
// without the depth of field. In the last, the focus 6 m behind it, the outline and the floor in front of
// the box have lost their detail to the blur.
TEST_F(DemoTest, TheFocusPullBlursTheNearBoxOnceTheFocusHasPassedIt)
{
    Picture texture;
    ASSERT_TRUE(readPng(binFolder() / "demo_data" / Demo::kTextureFileName, texture));
    const CpuScene scene(texture);
    std::vector<Picture> graded, pull;
    ASSERT_NO_FATAL_FAILURE(runFrames(_folder, Effects::Graded, "graded", kEffectFrames, graded));
    ASSERT_NO_FATAL_FAILURE(runFrames(_folder, Effects::Pull, "pull", kEffectFrames, pull));
    const PfxRef::GlareChainSettings glare = glareSettings(true);
    for (int frame = 0; frame < kEffectFrames; ++frame) {
        const PfxRef::DofSettings dof = depthOfFieldSettings(focusOf(Effects::Pull, frame));
        ASSERT_TRUE(dof.supported) << dof.why;
        // The stage's front blur, with levels in front of the focus.
        EXPECT_EQ(2, dof.edgeQuality);
        EXPECT_GE(dof.frontLevels, 1);
        const Reference withFactor = referenceFrame(scene, texture, cameraOf(frame), depthFactorOf(dof));
        EXPECT_TRUE(agrees(pull[frame], effectsFrame(withFactor, dof, glare, true), withFactor.offEdges, _folder,
                           "pull_frame_" + std::to_string(frame) + ".png"));
    }

    // How much detail a frame has about the pixels marked: the sum of how far each lies from the mean of its
    // four neighbours.
    const auto detail = [](const Picture& p, const std::vector<bool>& marked) {
        double sum = 0;
        for (int y = 1; y + 1 < kHeight; ++y)
            for (int x = 1; x + 1 < kWidth; ++x)
                if (marked[y * kWidth + x])
                    for (int c = 0; c < 3; ++c)
                        sum += std::fabs(4.0 * p.at(x, y)[c] - p.at(x - 1, y)[c] - p.at(x + 1, y)[c] -
                                         p.at(x, y - 1)[c] - p.at(x, y + 1)[c]);
        return sum;
    };
    const int nearBox = 1; // after the floor
    for (const int frame : {0, kEffectFrames - 1}) {
        const Reference reference = referenceFrame(scene, texture, cameraOf(frame));
        // The near box's outline: its pixels and those of what lies behind it, two pixels either side of
        // where they meet. The floor in front of the box: nearer than the box, not on the outline.
        std::vector<bool> outline(kWidth * kHeight, false), floorInFront(kWidth * kHeight, false);
        int outlined = 0, inFront = 0;
        for (int y = 2; y + 2 < kHeight; ++y)
            for (int x = 2; x + 2 < kWidth; ++x) {
                const int i = y * kWidth + x;
                bool meets = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int j = i + dy * kWidth + dx;
                        meets = meets || (reference.surface[i] / 8 == nearBox) != (reference.surface[j] / 8 == nearBox);
                    }
                outline[i] = meets;
                outlined += meets;
                floorInFront[i] = !meets && reference.surface[i] / 8 == 0 && reference.depth[i] < kFocusDistance;
                inFront += floorInFront[i];
            }
        ASSERT_GT(outlined, 200) << frame;
        ASSERT_GT(inFront, 200) << frame;
        const double outlineDetail = detail(pull[frame], outline) / detail(graded[frame], outline);
        const double floorDetail = detail(pull[frame], floorInFront) / detail(graded[frame], floorInFront);
        // (With the factor cut at the focus distance's, as with float buffers alone, both kept 0.99 of it.)
        if (frame == 0) {
            EXPECT_GT(outlineDetail, 0.75) << "the near box in focus";
        } else {
            EXPECT_LT(outlineDetail, 0.7) << "the near box in front of the focus";
            EXPECT_LT(floorDetail, 0.7) << "the floor in front of the near box";
        }
    }
}

// The demo's scene and post effects in the test's own process, for the frame of the test script with every
// effect on: the pipeline's scene buffer, read back before the chain runs, holds the scene drawn on the
// processor at the post effects' luminance, with the depth-of-field factor the processor's scene carries in
// its alpha. The factor the extension reports is the one the depth of field's reference resolves, stored so
// that what lies in front of the focus has less than the focus distance's; and the pipeline stores its
// buffers as the references of the frames take them.
TEST_F(DemoTest, TheSceneBufferHoldsTheSceneWithItsFactorInAlpha)
{
    Picture texture;
    ASSERT_TRUE(readPng(binFolder() / "demo_data" / Demo::kTextureFileName, texture));
    Demo::kaDemoShot shot;
    const Camera camera = cameraOf(0);
    const auto set = [](float& x, float& y, float& z, const V3& v) {
        x = static_cast<float>(v.x);
        y = static_cast<float>(v.y);
        z = static_cast<float>(v.z);
    };
    set(shot._cameraX, shot._cameraY, shot._cameraZ, camera.eye);
    set(shot._targetX, shot._targetY, shot._targetZ, camera.target);
    set(shot._sunRed, shot._sunGreen, shot._sunBlue, kLights.sun);
    set(shot._lampRed, shot._lampGreen, shot._lampBlue, kLights.lamp);
    shot._focusDistance = static_cast<float>(kFocusDistance);
    shot._fNumber = static_cast<float>(kFNumber);
    shot._depthOfFieldOn = shot._glareOn = true;

    PfxRef::Image drawn;
    Demo::DepthFactor factor = kNoFactor;
    {
        std::string error;
        Demo::DemoDisplay display;
        ASSERT_TRUE(display.open(kWidth, kHeight, error)) << error;
        Gfx::kaVisualContext* context = display.getContext();
        Demo::DemoPostEffects effects;
        Demo::DemoScene scene;
        ASSERT_TRUE(effects.attach(context, kWidth, kHeight)) << effects.getError();
        ASSERT_TRUE(scene.create(context, (binFolder() / "demo_data" / Demo::kTextureFileName).u8string(), error))
            << error;
        ASSERT_TRUE(context->beginDraw());
        effects.beginScene(shot);
        factor = effects.depthFactor();
        scene.draw(shot, factor, kWidth, kHeight, effects.luminanceScale());
        PPFX::CPostEffect* pipeline = kaPPFXContextExt::getPPFXContext()->GetPostEffect();
        PPFX::CRenderTexture* buffer = pipeline->GetRenderSceneTexture();
        ASSERT_NE(nullptr, buffer);
        IDirect3DSurface9* surface = buffer->GetGPUSurface()->GetD3DSurface();
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(D3D_OK, surface->GetDevice(&device));
        drawn = PfxTest::ReadSurface(device, surface, kWidth, kHeight);
        effects.endScene();
        context->endDraw();
        // The pipeline keeps the scene and its effects' levels as the references of the frames take them:
        // the scene in 16-bit floats (the device cutting what it stores towards zero), read as stored; the
        // depth of field's levels in 16-bit integers, its factor stored (quantized) and blurred in front of
        // the focus too.
        EXPECT_EQ(PPFX::GPUFMT_A16B16G16R16F, buffer->GetFormat());
        EXPECT_EQ(PPFX::GPUFMT_A16B16G16R16F, pipeline->GetRenderSceneHdrTexture()->GetFormat());
        EXPECT_EQ(PPFX::GPUFMT_A16B16G16R16, pipeline->GetDepthOfField()->GetApertureFilterFormat());
        EXPECT_EQ(16, pipeline->GetDepthOfField()->GetQuantizationBits());
        EXPECT_EQ(PPFX::PFXDOFEDGE_MEDIUM, kaPPFXContextExt::getInstance()->getDepthOfFieldEdgeQuality());
        EXPECT_EQ(0, pipeline->GetToEffectSourceHdrFormat());
        EXPECT_EQ(0, pipeline->GetToEffectHdrOnTheFlyFormat(true));
        EXPECT_TRUE(PfxTest::DeviceStoresHalfTowardZero(device));
        device->Release();
    }
    // The state the graphics library keeps from its first Direct3D context on.
    Gfx::kaGfxResetProcessState();

    const PfxRef::DofSettings dof = depthOfFieldSettings();
    EXPECT_FLOAT_EQ(dof.focusDistance, factor.baseDistance);
    EXPECT_FLOAT_EQ(dof.factorScale, factor.scale);
    EXPECT_FLOAT_EQ(dof.factorOffset, factor.offset);

    const CpuScene cpu(texture);
    const Reference reference = referenceFrame(cpu, texture, camera, factor);
    PfxRef::Image stored = reference.scene;
    PfxRef::Quantize(stored, PfxRef::TARGET_FLOAT16);
    // The colours as the frames' bytes (at the luminance of the scene itself), against the scene alone.
    Picture colours = reference.picture;
    for (int i = 0; i < kWidth * kHeight; ++i)
        for (int c = 0; c < 3; ++c)
            colours.rgb[i * 3 + c] = static_cast<unsigned char>(
                std::lround(std::clamp(drawn.pixels[i][c] / Demo::kSceneLuminanceScale, 0.0f, 1.0f) * 255.0f));
    EXPECT_TRUE(agrees(colours, reference.picture, reference.compared, _folder, "scene_buffer.png"));
    // The factor: within a byte's step on every pixel compared, and mostly much closer. Across the frame it
    // goes from the floor in front of the near box, below the focus distance's (the offset), to the far end
    // of the floor, above it.
    double sum = 0, worst = 0;
    int count = 0;
    float nearest = 1.0f, farthest = 0.0f;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        if (!reference.compared[i]) continue;
        const double difference = std::fabs(drawn.pixels[i].a - stored.pixels[i].a);
        sum += difference;
        worst = std::max(worst, difference);
        ++count;
        nearest = std::min(nearest, stored.pixels[i].a);
        farthest = std::max(farthest, stored.pixels[i].a);
    }
    ASSERT_GT(count, kWidth * kHeight / 3);
    EXPECT_LE(worst, 1.0 / 255) << "the mean difference " << sum / count;
    EXPECT_LE(sum / count, 0.1 / 255) << "the worst difference " << worst;
    EXPECT_LT(nearest, factor.offset - 0.02f);
    EXPECT_GT(farthest, factor.offset + 0.05f);
}

TEST_F(DemoTest, TwoRunsWriteTheSameFiles)
{
    const fs::path script = writeScript("test.lua", testScript(Effects::All));
    for (const char* out : {"one", "two"}) {
        const Outcome run = runDemo(
            {"--frames", "3", "--size", "96x64", "--script", script.u8string(), "--out", (_folder / out).u8string()},
            _folder);
        ASSERT_EQ(0u, run.exitCode) << run.printed;
    }
    for (const char* name : {"frame_0000.png", "frame_0001.png", "frame_0002.png", "contact_sheet.png"}) {
        const std::string one = fileBytes(_folder / "one" / name);
        EXPECT_FALSE(one.empty()) << name;
        EXPECT_TRUE(one == fileBytes(_folder / "two" / name)) << name;
    }
}

// The output folder holds one whole run: a run that fails part of the way leaves the earlier run's files as
// they were and nothing of its own, a shorter run replaces them all, and files of others stay.
TEST_F(DemoTest, TheOutputFolderHoldsOneWholeRun)
{
    const fs::path good = writeScript("good.lua", testScript(Effects::Off));
    const fs::path failing = writeScript(
        "failing.lua", "shot = kaDemoShot()\nfunction frame(i, t)\n  if i == 2 then error('no light') end\nend\n");
    const fs::path out = _folder / "out";
    fs::create_directories(out);
    std::ofstream(out / "notes.txt") << "mine";
    const auto run = [&](const fs::path& script, const char* frames) {
        return runDemo({"--frames", frames, "--size", "64x48", "--script", script.u8string(), "--out", out.u8string()},
                       _folder);
    };
    const auto files = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            names.push_back(entry.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const Outcome first = run(good, "3");
    ASSERT_EQ(0u, first.exitCode) << first.printed;
    const std::vector<std::string> written = {"contact_sheet.png", "frame_0000.png", "frame_0001.png", "frame_0002.png",
                                              "notes.txt"};
    ASSERT_EQ(written, files());
    const std::string sheet = fileBytes(out / "contact_sheet.png");
    const std::string frame = fileBytes(out / "frame_0001.png");

    const Outcome failed = run(failing, "4");
    EXPECT_EQ(1u, failed.exitCode) << failed.printed;
    EXPECT_NE(std::string::npos, failed.printed.find("failing.lua:3: no light")) << failed.printed;
    EXPECT_EQ(written, files());
    EXPECT_TRUE(sheet == fileBytes(out / "contact_sheet.png"));
    EXPECT_TRUE(frame == fileBytes(out / "frame_0001.png"));

    const Outcome shorter = run(good, "1");
    ASSERT_EQ(0u, shorter.exitCode) << shorter.printed;
    EXPECT_EQ((std::vector<std::string>{"contact_sheet.png", "frame_0000.png", "notes.txt"}), files());
}

TEST_F(DemoTest, BadInputEndsWithAMessageAndAnErrorCode)
{
    const std::string good = writeScript("good.lua", testScript(Effects::All)).u8string();
    const std::string syntax = writeScript("syntax.lua", "shot = kaDemoShot(\nfunction frame(i, t) end\n").u8string();
    const std::string failing =
        writeScript("failing.lua",
                    "shot = kaDemoShot()\nfunction frame(i, t)\n  if i == 1 then error(\"no light "
                    "here\") end\nend\n")
            .u8string();
    const std::string noShot = writeScript("noshot.lua", "function frame(i, t) end\n").u8string();
    // A field of the shot misspelt (in a frame, at the top), a value of the wrong type; a frame and a load
    // that never end.
    const std::string misspelt =
        writeScript("misspelt.lua",
                    "shot = kaDemoShot()\nfunction frame(i, t)\n  shot._cameraX = i\n  shot._focusDistanse = 3\nend\n")
            .u8string();
    const std::string misspeltAtTop =
        writeScript("misspelt_top.lua", "shot = kaDemoShot()\nshot._fnumber = 2\nfunction frame(i, t) end\n")
            .u8string();
    const std::string wrongType =
        writeScript("wrong_type.lua", "shot = kaDemoShot()\nfunction frame(i, t)\n\n  shot._hue = 'red'\nend\n")
            .u8string();
    // Values the shot's fields cannot take, each refused where it is set: enumerations outside what the post
    // effects take (in a frame, at the top, in the constructor's field table), values of the wrong type.
    const std::string glareShape =
        writeScript("glare_shape.lua",
                    "shot = kaDemoShot()\nfunction frame(i, t)\n  shot._glareOn = true\n  shot._glareShape = 99\nend\n")
            .u8string();
    const std::string toneMap =
        writeScript("tone_map.lua", "shot = kaDemoShot()\nshot._toneMap = 7\nfunction frame(i, t) end\n").u8string();
    const std::string constructed =
        writeScript("constructed.lua", "shot = kaDemoShot{_glareShape = -1}\nfunction frame(i, t) end\n").u8string();
    const std::string switchText =
        writeScript("switch_text.lua", "shot = kaDemoShot()\nfunction frame(i, t)\n  shot._glareOn = 'yes'\nend\n")
            .u8string();
    const std::string toneMapTable =
        writeScript("tone_map_table.lua", "shot = kaDemoShot()\nfunction frame(i, t)\n  shot._toneMap = {}\nend\n")
            .u8string();
    const std::string endless =
        writeScript("endless.lua",
                    "shot = kaDemoShot()\nfunction frame(i, t)\n  local n = 0\n  while i >= 0 do n = n + 1 end\nend\n")
            .u8string();
    const std::string endlessLoad =
        writeScript("endless_load.lua", "shot = kaDemoShot()\nrepeat until false\nfunction frame(i, t) end\n")
            .u8string();
    const std::string blocker = writeScript("file.txt", "a file, not a folder").u8string();
    const std::string out = (_folder / "out").u8string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        DWORD exitCode;
    };
    const Case cases[] = {
        {{"--size", "15x90", "--script", good, "--out", out}, "the size 15 x 90 is outside 16 to 4096 a side", 2},
        {{"--size", "160x4097", "--script", good, "--out", out}, "the size 160 x 4097 is outside 16 to 4096 a side", 2},
        {{"--size", "wide", "--script", good, "--out", out}, "--size wants", 2},
        {{"--frames", "0", "--script", good, "--out", out},
         "--frames wants a whole number of at least 1, not \"0\"",
         2},
        {{"--size", "64x", "--script", good, "--out", out},
         "--size wants WIDTHxHEIGHT (such as 640x360), not \"64x\"",
         2},
        {{"--colour", "red"}, "unknown argument \"--colour\"", 2},
        {{"--frames", "2", "--script"}, "--script wants a value", 2},
        {{"--frames", "2", "--script", good, "--out", blocker}, "cannot make the output folder \"" + blocker + "\"", 1},
        {{"--frames", "2", "--script", (_folder / "missing.lua").u8string(), "--out", out},
         "cannot read the script",
         1},
        {{"--frames", "2", "--script", syntax, "--out", out}, "syntax.lua:2: '(' expected near 'frame'", 1},
        {{"--frames", "2", "--script", failing, "--out", out}, "failing.lua:3: no light here", 1},
        {{"--frames", "2", "--script", noShot, "--out", out}, "shot = kaDemoShot()", 1},
        {{"--frames", "2", "--script", misspelt, "--out", out},
         misspelt + ":4: Cannot find field \"_focusDistanse\" on class \"kaDemoShot\"",
         1},
        {{"--frames", "2", "--script", misspeltAtTop, "--out", out},
         misspeltAtTop + ":2: Cannot find field \"_fnumber\"",
         1},
        {{"--frames", "2", "--script", wrongType, "--out", out},
         wrongType + ":4: _hue wants a number, not a string",
         1},
        {{"--frames", "2", "--script", glareShape, "--out", out},
         glareShape + ":4: _glareShape wants a whole number from 0 to 13, not 99",
         1},
        {{"--frames", "2", "--script", toneMap, "--out", out},
         toneMap + ":2: _toneMap wants a whole number from -1 to 6, not 7",
         1},
        {{"--frames", "2", "--script", constructed, "--out", out},
         constructed + ":1: _glareShape wants a whole number from 0 to 13, not -1",
         1},
        {{"--frames", "2", "--script", switchText, "--out", out},
         switchText + ":3: _glareOn wants true or false, not a string",
         1},
        {{"--frames", "2", "--script", toneMapTable, "--out", out},
         toneMapTable + ":3: _toneMap wants a whole number from -1 to 6, not a table",
         1},
        {{"--frames", "2", "--script", endless, "--out", out},
         endless + ":4: frame(0, 0) did not end within 2 seconds",
         1},
        {{"--frames", "2", "--script", endlessLoad, "--out", out},
         endlessLoad + ":2: the script did not end within 2 seconds",
         1},
        {{"--frames", "2", "--script", good, "--out", blocker + "/frames"}, "cannot make the output folder", 1},
    };
    // The runs go side by side (most of each is Wine starting the program), each in a folder of its own with
    // its own output folder in place of `out`.
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<fs::path> folders(count);
    std::vector<std::vector<std::string>> arguments(count);
    std::vector<std::future<Outcome>> runs;
    for (size_t i = 0; i < count; ++i) {
        folders[i] = _folder / ("case-" + std::to_string(i));
        fs::create_directories(folders[i]);
        for (const std::string& argument : cases[i].arguments)
            arguments[i].push_back(argument == out ? (folders[i] / "out").u8string() : argument);
        runs.push_back(std::async(std::launch::async, runDemo, arguments[i], folders[i]));
    }
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        std::string described;
        for (const std::string& argument : arguments[i]) described += argument + " ";
        const Outcome run = runs[i].get();
        EXPECT_EQ(c.exitCode, run.exitCode) << described << "\n" << run.printed;
        EXPECT_NE(std::string::npos, run.printed.find(c.message)) << described << "\n" << run.printed;
        // Nothing of the run stays: no frame, no sheet, no staging folder, not even the output folder it made.
        EXPECT_FALSE(fs::exists(folders[i] / "out")) << described;
    }
}

TEST_F(DemoTest, AMissingTextureEndsWithAMessage)
{
    // The program alone in a folder whose data folder has the script but not the texture; the
    // libraries found through the search path.
    const fs::path alone = _folder / "alone";
    fs::create_directories(alone / "demo_data");
    fs::copy_file(binFolder() / "demo.exe", alone / "demo.exe");
    fs::copy_file(binFolder() / "demo_data" / "demo.lua", alone / "demo_data" / "demo.lua");
    char path[32768];
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof(path));
    const std::string previous(path, length);
    SetEnvironmentVariableA("PATH", (binFolder().u8string() + ";" + previous).c_str());
    const Outcome run = runProgram(
        alone / "demo.exe", {"--frames", "2", "--size", "64x64", "--out", (_folder / "out").u8string()}, _folder);
    SetEnvironmentVariableA("PATH", previous.c_str());
    EXPECT_EQ(1u, run.exitCode) << run.printed;
    EXPECT_NE(std::string::npos, run.printed.find("cannot load the texture")) << run.printed;
    EXPECT_FALSE(fs::exists(_folder / "out" / "contact_sheet.png"));
}

// The cost line after a run, from the frames' times (milliseconds here; frame 0, which also readies the
// device, first): a cost within the noise the frames' spread shows reads as about 0, with that noise; a
// cost beyond it is printed as measured, a negative one too.
TEST(DemoFrameTimesTest, ACostWithinTheNoiseReadsAsAboutZero)
{
    struct Case {
        std::vector<double> with;
        std::vector<double> without;
        const char* line;
    };
    const Case cases[] = {
        {{2000.0, 34.0, 34.6, 33.8, 34.4, 34.2},
         {70.0, 34.3, 34.2, 34.4, 34.3, 34.3},
         "the post effects cost about 0 ms a frame (within the measurement's +/-0.5 ms): 34.2 ms with them (29.2 "
         "frames a second), 34.3 ms without (29.2 a second)"},
        {{1500.0, 40.3, 40.9, 40.1, 41.0, 40.2, 40.7},
         {60.0, 40.4, 40.2, 40.5, 40.3, 40.4, 40.2},
         "the post effects cost about 0 ms a frame (within the measurement's +/-0.6 ms): 40.5 ms with them (24.7 "
         "frames a second), 40.3 ms without (24.8 a second)"},
        {{1961.4, 122.0, 123.5, 122.6},
         {69.9, 34.0, 34.5, 34.1},
         "the post effects cost 88.5 ms a frame: 122.7 ms with them (8.1 frames a second), 34.2 ms without (29.2 a "
         "second)"},
        {{1500.0, 30.0, 30.2, 30.0, 30.2},
         {60.0, 31.0, 31.2, 31.1, 31.1},
         "the post effects cost -1.0 ms a frame: 30.1 ms with them (33.2 frames a second), 31.1 ms without (32.2 a "
         "second)"},
    };
    for (const Case& c : cases) {
        Demo::FrameTimes times;
        for (size_t i = 0; i < c.with.size(); ++i) times.add(c.with[i] / 1000.0, c.without[i] / 1000.0);
        const std::vector<std::string> lines = times.describe();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(c.line, lines[0]);
    }
}

KA_TEST_TRACKED_MEMORY_CHECK();
