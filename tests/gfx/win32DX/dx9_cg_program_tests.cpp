// Cg programs on the Direct3D 9 context. Without the Cg runtime (the normal case on the test machine)
// the context opens with Cg unavailable. The other tests point the DLL search at the stand-in runtime
// of tests/support/fakeCg (built into bin/fakeCg) for their own duration and unload it afterwards, so
// no other test sees it; through its controls they describe the compiled program's parameters and
// read back the calls the library made.
#include "Dx9ContextFixture.h"

#include "common/OutputCapture.h"

#include "win32DX/dxCgProgram.h"

#include <kaGfx/kaGfxShader.h>

#include <basken/kaReport.h>
#include <basken/kaStringObj.h>

#include <fakeCg.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Source passed to every create call; the tests check what the runtime was asked and how results
// are handled, not what this text compiles to.
const char kCgText[] = "//!Cg\nfloat4 main(float4 p : POSITION) : POSITION { return p; }\n";

// A pooled object of type T, adopted by the smart pointer; the tracked call records this file and
// line.
template <class T>
kaSmartPointer<T> make()
{
    kaSmartPointer<T> object;
    object.adopt(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    return object;
}

template <class T>
kaSmartPointer<T> makeNamed(const char* name)
{
    kaSmartPointer<T> object = make<T>();
    // Guarded because make may answer null, though the helpers below use the result unchecked.
    if (object) object->setName(name);
    return object;
}

// A constant whose object name and Cg parameter name are both the given name; the binding tests
// read parameter names back from it.
kaSmartPointer<kaGfxShaderConstant> constant(const char* parameter)
{
    kaSmartPointer<kaGfxShaderConstant> c = makeNamed<kaGfxShaderConstant>(parameter);
    c->setParameterName(parameter);
    return c;
}

// A named define with the given value object; a null value gives a bare -DNAME option and enabled
// false leaves it out of the options entirely.
kaSmartPointer<kaGfxShaderDefine> define(const char* name, kaObject* value, bool enabled = true)
{
    kaSmartPointer<kaGfxShaderDefine> d = makeNamed<kaGfxShaderDefine>(name);
    d->setValue(value);
    d->setEnabledState(enabled);
    return d;
}

// A string object, used as a define's value.
kaSmartPointer<kaStringObj> text(const char* value)
{
    kaSmartPointer<kaStringObj> s = make<kaStringObj>();
    s->setText(value);
    return s;
}

// The stand-in runtime's controls, found in the loaded "cg.dll".
struct FakeCg {
    // Each control stays null until find resolves it.
    fakeCgResetFunc reset = nullptr;
    fakeCgAddParameterFunc add = nullptr;
    fakeCgMakeArrayFunc makeArray = nullptr;
    fakeCgSetCompiledTextFunc setCompiledText = nullptr;
    fakeCgFailFunc fail = nullptr;
    fakeCgCallLogFunc log = nullptr;
    fakeCgCallCountFunc calls = nullptr;
    fakeCgLastOptionsFunc lastOptions = nullptr;
    fakeCgLastEntryFunc lastEntry = nullptr;
    fakeCgLastProfileFunc lastProfile = nullptr;
    // Both live counters share one function type; the tests use liveContexts for Cg contexts and
    // livePrograms for Cg programs not yet destroyed.
    fakeCgLiveFunc liveContexts = nullptr;
    fakeCgLiveFunc livePrograms = nullptr;

    bool find()
    {
        // Finds cg.dll only if the context's open already loaded it; find never loads the DLL
        // itself.
        HMODULE cg = GetModuleHandleA("cg.dll");
        if (!cg) return false;
        get(cg, "fakeCgReset", reset);
        get(cg, "fakeCgAddParameter", add);
        get(cg, "fakeCgMakeArray", makeArray);
        get(cg, "fakeCgSetCompiledText", setCompiledText);
        get(cg, "fakeCgFail", fail);
        get(cg, "fakeCgCallLog", log);
        get(cg, "fakeCgCallCount", calls);
        get(cg, "fakeCgLastOptions", lastOptions);
        get(cg, "fakeCgLastEntry", lastEntry);
        get(cg, "fakeCgLastProfile", lastProfile);
        get(cg, "fakeCgLiveContexts", liveContexts);
        get(cg, "fakeCgLivePrograms", livePrograms);
        // All twelve controls must resolve; a single null makes find, and so opensWithRuntime,
        // answer false.
        return reset && add && makeArray && setCompiledText && fail && log && calls && lastOptions && lastEntry &&
            lastProfile && liveContexts && livePrograms;
    }

    template <class F>
    static void get(HMODULE module, const char* name, F& function)
    {
        // GetProcAddress answers a FARPROC; the cast through void* turns it into the control's own
        // pointer type, null for a name the module does not export.
        function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// The folder beside the test program that holds a stand-in runtime.
std::string besideTheProgram(const char* folder)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path);
    // Cuts after the last backslash or slash, keeping it: C:\bin\tests.exe with fakeCg gives
    // C:\bin\fakeCg. With no separator npos + 1 wraps to 0, the whole path is erased and only the
    // folder name remains.
    directory.erase(directory.find_last_of("\\/") + 1);
    return directory + folder;
}

void unload(const char* name)
{
    // FreeLibrary lowers the load count by one per call, so it repeats until GetModuleHandleA no
    // longer finds the module, at most 64 times.
    for (int i = 0; i < 64; ++i) {
        HMODULE module = GetModuleHandleA(name);
        if (!module) return;
        FreeLibrary(module);
    }
}

// The context on a real device, opened while the DLL search finds the stand-in runtime of a folder.
class CgRuntimeTest : public Dx9ContextTest {
protected:
    void SetUp() override { Dx9ContextTest::SetUp(); }

    void TearDown() override
    {
        // The context is released first so nothing still uses the Cg runtime when its DLLs are
        // unloaded, cgD3D9.dll before cg.dll.
        releaseContext();
        unload("cgD3D9.dll");
        unload("cg.dll");
        // A null directory restores the default DLL search order, so later tests no longer find
        // the runtime folder.
        SetDllDirectoryA(nullptr);
        Dx9ContextTest::TearDown();
    }

    // Opens with the runtime of the folder (fakeCg: complete; fakeCgPartial: one entry point missing).
    bool opensWithRuntime(const char* folder = "fakeCg")
    {
        // The directory must be set before opens, since open is where the context loads cg.dll; a
        // failed SetDllDirectoryA or open answers false before find runs.
        if (!SetDllDirectoryA(besideTheProgram(folder).c_str())) return false;
        if (!opens()) return false;
        return _fake.find();
    }

    // Opens with the complete runtime and starts a fresh call log and parameter set.
    void openCg()
    {
        ASSERT_TRUE(opensWithRuntime());
        ASSERT_TRUE(context()->isCgAvailable());
        // Clears the call log and parameters left by open, so each test's log starts with its own
        // calls.
        _fake.reset();
    }

    // A handle made from the fixture's address; no cgCreateProgram produced it, and the tests
    // describe its parameters through _fake.add beforehand.
    CGprogram program() { return reinterpret_cast<CGprogram>(this); }

    FakeCg _fake;
};

} // namespace

TEST_F(Dx9ContextTest, WithoutTheCgRuntimeCgProgramsAreUnavailable)
{
    kaReportCapture reports;
    ASSERT_TRUE(opens());
    // Each open reports the attempt and the load failure exactly once and names no profile.
    EXPECT_EQ(1, reports.countContaining("Enable Cg Runtime"));
    EXPECT_EQ(1, reports.countContaining("Failed to load cg.dll.  Cg will be unavailable."));
    EXPECT_EQ(0, reports.countContaining("Cg vertex programs will use profile"));
    EXPECT_FALSE(context()->isCgAvailable());
    EXPECT_EQ(nullptr, GetModuleHandleA("cg.dll"));
    // With Cg unavailable both creators answer -1, the failed-handle value.
    EXPECT_EQ(-1, context()->createVertexShader_Cg(kCgText, nullptr, "main", nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, context()->createPixelShader_Cg(kCgText, nullptr, nullptr, "main", nullptr, nullptr));

    // Switched off, the runtime is not even looked for.
    _settings.set("useCgRuntime", 0);
    reports.clear();
    // Report sites are reset with the capture so the second open starts in the same reporting
    // state as the first.
    kaResetReportSites();
    ASSERT_TRUE(opens());
    EXPECT_EQ(0, reports.countContaining("Cg"));
    EXPECT_FALSE(context()->isCgAvailable());
}

TEST_F(CgRuntimeTest, InitCgMakesTheContextAndTakesTheDevicesLatestProfiles)
{
    kaReportCapture reports;
    ASSERT_TRUE(opensWithRuntime());
    EXPECT_TRUE(context()->isCgAvailable());
    EXPECT_EQ(FAKE_CG_PROFILE_VS_2_0, context()->getCgVertexProfile());
    EXPECT_EQ(FAKE_CG_PROFILE_PS_2_0, context()->getCgPixelProfile());
    // Init creates the Cg context, binds the device only long enough to ask for the latest
    // profiles, unbinds it, then names each profile for the reports.
    EXPECT_STREQ("cgCreateContext;cgD3D9SetDevice(device);cgD3D9GetLatestVertexProfile;cgD3D9GetLatestPixelProfile;"
                 "cgD3D9SetDevice(null);cgGetProfileString;cgGetProfileString",
                 _fake.log());
    EXPECT_EQ(1, reports.countContaining("Cg vertex programs will use profile: vs_2_0"));
    EXPECT_EQ(1, reports.countContaining("Cg pixel programs will use profile: ps_2_0"));
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    // One Cg context lives while the Direct3D context is open.
    EXPECT_EQ(1, _fake.liveContexts());

    // Releasing the context destroys the Cg context; the creators then call nothing.
    context()->uninitCg();
    EXPECT_FALSE(context()->isCgAvailable());
    EXPECT_EQ(0, _fake.liveContexts());
    _fake.reset();
    EXPECT_EQ(-1, context()->createVertexShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, context()->createPixelShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr));
    // An empty log: neither creator calls into the runtime once Cg is released.
    EXPECT_STREQ("", _fake.log());
}

TEST_F(CgRuntimeTest, AMissingEntryPointLeavesCgUnavailable)
{
    kaReportCapture reports;
    ASSERT_TRUE(opensWithRuntime("fakeCgPartial"));
    // Exactly one lookup failure is reported and cgCreateContext is never called, so no Cg context
    // is made.
    EXPECT_EQ(1, reports.countContaining("Failed to lookup address of function: cgGetArrayDimension"));
    EXPECT_EQ(1, reports.countContaining("Failed to lookup address of function"));
    EXPECT_FALSE(context()->isCgAvailable());
    EXPECT_EQ(0, _fake.calls("cgCreateContext"));
    EXPECT_EQ(-1, context()->createVertexShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("", _fake.log());
}

TEST_F(CgRuntimeTest, AProfileCgDoesNotKnowIsRefusedBeforeCompiling)
{
    openCg();
    // vs_9_9 and ps_9_9 are rejected by the runtime; each creator calls only cgGetProfile and
    // stops, so no cgCreateProgram appears in the log.
    EXPECT_EQ(-1, context()->createVertexShader_Cg(kCgText, nullptr, "main", "vs_9_9", nullptr, nullptr));
    EXPECT_EQ(-1, context()->createPixelShader_Cg(kCgText, nullptr, nullptr, "main", "ps_9_9", nullptr));
    EXPECT_STREQ("cgGetProfile(vs_9_9);cgGetProfile(ps_9_9)", _fake.log());
}

TEST_F(CgRuntimeTest, CompilationGetsTheProfileEntryAndOptions)
{
    openCg();
    // A=1 and a bare B appear in every case's options.
    kaSmartPointer<kaGfxShaderDefineList> defines = make<kaGfxShaderDefineList>();
    defines->append(define("A", text("1")));
    defines->append(define("B", nullptr));
    // A null or empty profile takes the context's latest profile (vs_2_0, ps_2_0), a named one is
    // looked up, and a null entry is passed on as null, logged as (null). Vertex options put
    // -profileopts dcls before the defines and -vertex-optimal after them; pixel options put
    // -pixel-optimal first.
    const struct {
        bool vertex;
        const char* entry;
        const char* profile;
        const char* expectedEntry;
        int expectedProfile;
        const char* expectedOptions;
    } cases[] = {
        {true, "main", nullptr, "main", FAKE_CG_PROFILE_VS_2_0, "-profileopts dcls| -DA=1 -DB|-vertex-optimal"},
        {true, nullptr, "vs_3_0", "(null)", FAKE_CG_PROFILE_VS_3_0, "-profileopts dcls| -DA=1 -DB|-vertex-optimal"},
        {false, "shade", "", "shade", FAKE_CG_PROFILE_PS_2_0, "-pixel-optimal| -DA=1 -DB"},
        {false, "shade", "ps_3_0", "shade", FAKE_CG_PROFILE_PS_3_0, "-pixel-optimal| -DA=1 -DB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedOptions);
        // Reset each pass so the counts and last values below belong to this case only.
        _fake.reset();
        if (c.vertex) {
            context()->createVertexShader_Cg(kCgText, nullptr, c.entry, c.profile, defines, nullptr);
        } else {
            context()->createPixelShader_Cg(kCgText, nullptr, nullptr, c.entry, c.profile, defines);
        }
        // Exactly one compile per create call, whatever the entry and profile.
        EXPECT_EQ(1, _fake.calls("cgCreateProgram"));
        EXPECT_EQ(c.expectedProfile, _fake.lastProfile());
        EXPECT_STREQ(c.expectedEntry, _fake.lastEntry());
        EXPECT_STREQ(c.expectedOptions, _fake.lastOptions());
        // The program lives for the one call only.
        EXPECT_EQ(1, _fake.calls("cgDestroyProgram"));
        EXPECT_EQ(0, _fake.livePrograms());
    }
}

TEST_F(CgRuntimeTest, CompiledProgramsArePrintedWhenTheSettingAsks)
{
    // Set before openCg; the check below shows the context took it up by the time it was open.
    _settings.set("printCompiledShaders", 1);
    openCg();
    EXPECT_TRUE(kaDxVisualContext::getPrintCompiledShaders());
    _fake.setCompiledText("vs_2_0\nmov oPos, v0");
    kaReportCapture reports;
    // Captures what the context prints: each compiled text followed by a newline, vertex then
    // pixel.
    OutputCapture output;
    context()->createVertexShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr);
    _fake.setCompiledText("ps_2_0\nmov oC0, c0");
    context()->createPixelShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ("vs_2_0\nmov oPos, v0\nps_2_0\nmov oC0, c0\n", output.text());
    EXPECT_EQ(1, reports.countContaining("Cg vertex program generated:"));
    EXPECT_EQ(1, reports.countContaining("Cg pixel program generated:"));
}

TEST_F(CgRuntimeTest, FailedCompilationsAreReportedAndLeaveNoProgram)
{
    openCg();
    // The fail value picks where the runtime fails: 1 and 2 at cgCreateProgram, 2 also leaving a
    // program that must be destroyed, and 3 at cgGetProgramString. The vertex and pixel creators
    // report the listing and the compile failure in opposite orders.
    const struct {
        int fail;
        bool vertex;
        const char* first;
        const char* second;
    } cases[] = {
        {1, true, "Cg error listing:\n(3) : error C0000: syntax error",
         "cgCreateProgram returned: CG ERROR : The compile failed."},
        {1, false, "cgCreateProgram returned: CG ERROR : The compile failed.",
         "Cg error listing:\n(3) : error C0000: syntax error"},
        // A program made with an error is destroyed too.
        {2, true, "Cg error listing:", "cgCreateProgram returned: CG ERROR : The compile failed."},
        {3, true, "cgGetProgramString returned: CG ERROR : The compile failed.", nullptr},
        {3, false, "cgGetProgramString returned: CG ERROR : The compile failed.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Report sites are reset each pass, as every case expects its messages to be counted
        // afresh.
        kaResetReportSites();
        kaReportCapture reports;
        _fake.reset();
        _fake.fail(c.fail);
        const int handle = c.vertex
            ? context()->createVertexShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr)
            : context()->createPixelShader_Cg(kCgText, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(-1, handle);
        // Two reports when a second message is expected and one otherwise; find answering 0 means
        // the report starts with the expected text.
        ASSERT_EQ(c.second ? 2 : 1, reports.count());
        EXPECT_EQ(0, std::string(reports.getText(0)).find(c.first)) << reports.getText(0);
        if (c.second) {
            EXPECT_EQ(0, std::string(reports.getText(1)).find(c.second)) << reports.getText(1);
        }
        EXPECT_EQ(0, _fake.livePrograms());
        // No parameter is inspected after a failed compile.
        EXPECT_EQ(0, _fake.calls("cgGetParameterType"));
    }
}

TEST_F(CgRuntimeTest, ConstantsAreBoundToTheRegistersTheCompilerChose)
{
    openCg();
    // Arguments are the name, the type, uniform or varying, the direction, the register the
    // compiler chose, and two resource values.
    _fake.add("world", CG_FLOAT4x4, CG_UNIFORM, CG_IN, 4, 0, 0);
    // lights becomes a one-dimensional array of 8 float4 at register 10; grid, below, is given 2
    // dimensions, which the binder refuses.
    _fake.makeArray(_fake.add("lights", 0, CG_UNIFORM, CG_IN, 0, 0, 0), 8, 1, CG_FLOAT4, 10);
    _fake.add("scale", CG_FLOAT, CG_UNIFORM, CG_IN, 2, 0, 0);
    _fake.add("offset", CG_FLOAT1x3, CG_UNIFORM, CG_IN, 3, 0, 0);
    _fake.add("wide", CG_FLOAT3x2, CG_UNIFORM, CG_IN, 20, 0, 0);
    _fake.add("position", CG_FLOAT4, CG_VARYING, CG_IN, 0, CG_POSITION0, CG_POSITION0);
    // The type given flag is one the binder does not handle, and the warning below names it bool.
    _fake.add("flag", 1001, CG_UNIFORM, CG_IN, 0, 0, 0);
    _fake.makeArray(_fake.add("grid", 0, CG_UNIFORM, CG_IN, 0, 0, 0), 4, 2, CG_FLOAT4, 30);

    const char* const names[] = {"world", "missing", "lights", "position", "scale", "flag", "offset", "grid", "wide"};
    kaSmartPointer<kaGfxShaderConstantList> list = make<kaGfxShaderConstantList>();
    for (const char* name : names) {
        kaSmartPointer<kaGfxShaderConstant> c = constant(name);
        // Base register 99 on every entry shows which values the binder replaced and that the
        // caller's own constants stay as they were.
        c->setBaseRegister(99);
        list->append(c);
    }

    kaReportCapture reports;
    kaSmartPointer<kaGfxShaderConstantList> bound = bindShaderConstants_Cg(program(), list);
    ASSERT_TRUE(bound);
    const struct {
        const char* name;
        unsigned int base, count, width, registers;
    } expected[] = {{"world", 4, 1, 4, 4},
                    {"lights", 10, 8, 4, 1},
                    {"scale", 2, 1, 1, 1},
                    {"offset", 3, 1, 3, 1},
                    {"wide", 20, 1, 2, 3}};
    // Five of the nine survive, in list order; missing, position, flag and grid are each dropped
    // with one warning. Width and register count follow the type: float4x4 takes 4 registers of
    // width 4, each float4 array element one register, float width 1, float1x3 one row of width 3,
    // float3x2 three rows of width 2.
    ASSERT_EQ(5, bound->getCount());
    for (int i = 0; i < 5; ++i) {
        const kaGfxShaderConstant* c = bound->get(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(expected[i].name, c->getParameterName());
        EXPECT_EQ(expected[i].base, c->getBaseRegister());
        EXPECT_EQ(expected[i].count, c->getElementCount());
        EXPECT_EQ(expected[i].width, c->getVectorWidth());
        EXPECT_EQ(expected[i].registers, c->getElementSize());
    }
    EXPECT_EQ(4, reports.count(KA_REPORT_LEVEL_WARNING));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'missing' in state list doesn't exist in Cg program."));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'position' in state list is not a uniform in Cg program."));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'flag' in state list has unhandled Cg type 'bool'."));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'grid' in state list has dimension > 1 in Cg program."));

    // The caller's list keeps every entry, its constants untouched.
    ASSERT_EQ(9, list->getCount());
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(names[i], list->get(i)->getParameterName());
        EXPECT_EQ(99u, list->get(i)->getBaseRegister()) << names[i];
        EXPECT_EQ(4u, list->get(i)->getVectorWidth()) << names[i];
        EXPECT_EQ(1u, list->get(i)->getElementSize()) << names[i];
        EXPECT_EQ(1u, list->get(i)->getElementCount()) << names[i];
    }

    // No list: a new empty one.
    kaSmartPointer<kaGfxShaderConstantList> none = bindShaderConstants_Cg(program(), nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(0, none->getCount());
}

TEST_F(CgRuntimeTest, SamplersTakeTheCompilersSamplerRegisters)
{
    openCg();
    // The two sampler types take the registers the compiler chose, 3 and 5; tint is a float4 and
    // uv is varying, so both keep 7 with a warning, as does the name the program lacks.
    _fake.add("diffuse", CG_SAMPLER2D, CG_UNIFORM, CG_IN, 3, 0, 0);
    _fake.add("sky", CG_SAMPLERCUBE, CG_UNIFORM, CG_IN, 5, 0, 0);
    _fake.add("tint", CG_FLOAT4, CG_UNIFORM, CG_IN, 0, 0, 0);
    _fake.add("uv", CG_FLOAT2, CG_VARYING, CG_IN, 0, CG_TEXCOORD0, CG_TEXCOORD0);
    const char* const names[] = {"diffuse", "missing", "tint", "uv", "sky"};
    kaSmartPointer<kaTextureSamplerSourceList> list = make<kaTextureSamplerSourceList>();
    for (const char* name : names) {
        kaSmartPointer<kaTextureSamplerSource> sampler = makeNamed<kaTextureSamplerSource>(name);
        sampler->setSamplerNumber(7);
        list->append(sampler);
    }
    kaReportCapture reports;
    kaSmartPointer<kaTextureSamplerSourceList> bound = bindTextureSamplers_Cg(program(), list);
    ASSERT_TRUE(bound);
    ASSERT_EQ(5, bound->getCount());
    // Every entry is kept in order, and only matched samplers take new numbers, while the caller's
    // list keeps 7 throughout.
    const unsigned int numbers[] = {3, 7, 7, 7, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(names[i], bound->get(i)->getName());
        EXPECT_EQ(numbers[i], bound->get(i)->getSamplerNumber()) << names[i];
        EXPECT_EQ(7u, list->get(i)->getSamplerNumber()) << names[i];
    }
    // A matched sampler gets a nonzero reserved value and an unmatched one zero.
    EXPECT_NE(0u, bound->get(0)->getReserved());
    EXPECT_EQ(0u, bound->get(1)->getReserved());
    EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_WARNING));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'missing' in sampler list doesn't exist in Cg program."));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'uv' in sampler list is not a uniform in Cg program."));
    EXPECT_EQ(1, reports.countContaining("Parameter name 'tint' in sampler list has unhandled Cg type 'float4'."));

    kaSmartPointer<kaTextureSamplerSourceList> empty = make<kaTextureSamplerSourceList>();
    // Both a null list and an empty one give a new empty list, never the one passed in.
    for (kaTextureSamplerSourceList* given : {static_cast<kaTextureSamplerSourceList*>(nullptr), empty.getRaw()}) {
        kaSmartPointer<kaTextureSamplerSourceList> none = bindTextureSamplers_Cg(program(), given);
        ASSERT_TRUE(none);
        EXPECT_EQ(0, none->getCount());
        EXPECT_NE(given, none.getRaw());
    }
}

TEST_F(CgRuntimeTest, VaryingInputsBecomeVertexDataBlocks)
{
    openCg();
    // clip is an output, so although it is a POSITION0 varying it yields no input.
    const int CG_OUT = 4098;
    _fake.add("world", CG_FLOAT4x4, CG_UNIFORM, CG_IN, 0, 0, 0);
    _fake.add("position", CG_FLOAT4, CG_VARYING, CG_IN, 0, CG_POSITION0, CG_POSITION0);
    _fake.add("normal", CG_FLOAT3, CG_VARYING, CG_IN, 0, CG_NORMAL0, CG_NORMAL0);
    // uv and tint sit one past their base resource, which the builder turns into component index
    // 1.
    _fake.add("uv", CG_FLOAT2, CG_VARYING, CG_IN, 1, CG_TEXCOORD0 + 1, CG_TEXCOORD0);
    _fake.add("tint", CG_FLOAT4, CG_VARYING, CG_IN, 1, CG_COLOR0 + 1, CG_COLOR0);
    _fake.add("weight", CG_FLOAT1, CG_VARYING, CG_IN, 0, CG_BLENDWEIGHT0, CG_BLENDWEIGHT0);
    _fake.add("fog", CG_FLOAT, CG_VARYING, CG_IN, 0, 3300, 3300);
    _fake.add("frame", CG_FLOAT4x4, CG_VARYING, CG_IN, 0, CG_TANGENT0, CG_TANGENT0);
    _fake.add("clip", CG_FLOAT4, CG_VARYING, CG_OUT, 0, CG_POSITION0, CG_POSITION0);

    kaReportCapture reports;
    kaSmartPointer<kaVertexDataList> inputs = buildShaderInputList_Cg(program());
    ASSERT_TRUE(inputs);
    typedef kaVertexData V;
    const struct {
        V::KA_VERTEX_COMPONENT_TYPE type;
        unsigned int index, size;
        int usage;
    } expected[] = {{V::KA_VERTEX_COMPONENT_POSITION, 0, 4, 0}, {V::KA_VERTEX_COMPONENT_NORMAL, 0, 3, 3},
                    {V::KA_VERTEX_COMPONENT_TEXCOORD, 1, 2, 5}, {V::KA_VERTEX_COMPONENT_COLOR, 1, 4, 10},
                    {V::KA_VERTEX_COMPONENT_WEIGHT, 0, 1, 1},   {V::KA_VERTEX_COMPONENT_NONE, 0, 1, 255},
                    {V::KA_VERTEX_COMPONENT_TANGENT, 0, 1, 6}};
    // world, a uniform, and clip, an output, give nothing, leaving seven. fog's semantic and
    // frame's type are warned about but still give entries: fog as NONE with user ID 255, frame as
    // TANGENT of size 1.
    ASSERT_EQ(7, inputs->getCount());
    for (int i = 0; i < 7; ++i) {
        const kaVertexData* input = inputs->get(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, input->getComponentType());
        EXPECT_EQ(expected[i].index, input->getComponentIndex());
        EXPECT_EQ(expected[i].size, input->getComponentSize());
        EXPECT_EQ(expected[i].usage, input->getUserID());
    }
    EXPECT_EQ(2, reports.count(KA_REPORT_LEVEL_WARNING));
    EXPECT_EQ(1, reports.countContaining("Cg program input parameter 'fog' has unsupported semantic 'FOG'"));
    EXPECT_EQ(1, reports.countContaining("Cg program input parameter 'frame' has unsupported type 'float4x4'"));
}

TEST_F(Dx9ContextTest, DefineOptionsNameEachEnabledDefineWithItsValue)
{
    kaSmartPointer<kaGfxShaderDefineList> defines = make<kaGfxShaderDefineList>();
    defines->append(define("A", text("1")));
    defines->append(define("B", nullptr));
    defines->append(define("OFF", text("2"), false));
    // Only enabled defines appear, each with a leading space, as -DNAME=value or as -DNAME when
    // there is no value.
    kaSmartPointer<kaStringObj> options = buildCgDefineOptions(defines);
    ASSERT_TRUE(options);
    EXPECT_STREQ(" -DA=1 -DB", options->getText());

    // A value that carries no text: reported, the define given an empty value.
    kaSmartPointer<kaGfxShaderDefine> odd = define("ODD", make<kaGfxTestOther>());
    defines->append(odd);
    kaReportCapture reports;
    options = buildCgDefineOptions(defines);
    EXPECT_STREQ(" -DA=1 -DB -DODD=", options->getText());
    EXPECT_EQ(1, reports.countContaining("Value in a kaGfxShaderDefine must have _value field"));

    // A null list gives an empty string object, not null.
    EXPECT_STREQ("", buildCgDefineOptions(nullptr)->getText());
}

// The loaded path makes real shaders from the compiled assembler text through the context's
// assembler path.
TEST_F(CgRuntimeTest, TheLoadedPathCreatesShaderHandles)
{
    openCg();
    // A position input to match the dcl_position in the compiled text.
    _fake.add("position", CG_FLOAT4, CG_VARYING, CG_IN, 0, CG_POSITION0, CG_POSITION0);
    _fake.setCompiledText("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    const int vertexShader = context()->createVertexShader_Cg(kCgText, nullptr, "main", nullptr, nullptr, nullptr);
    // The vertex creator assembles the text set just before, and 0 or more is a created shader
    // handle.
    EXPECT_GE(vertexShader, 0);
    _fake.setCompiledText("ps_2_0\nmov oC0, c0\n");
    const int pixelShader = context()->createPixelShader_Cg(kCgText, nullptr, nullptr, "main", nullptr, nullptr);
    EXPECT_GE(pixelShader, 0);
    // Both Cg programs are destroyed once their text has been taken.
    EXPECT_EQ(0, _fake.livePrograms());
}
