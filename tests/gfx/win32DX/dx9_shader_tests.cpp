// Vertex and pixel shaders on the Direct3D 9 visual context, on a real window and device: HLSL
// compilation and the binding of constants, samplers and inputs; the macro list and the include
// handler; the routing of shader text; handles; the sampler table; the blending palette reaching a
// vertex shader; shaders across a device rebuild. Failures a device will not give on demand go
// through the Direct3D 9 seam.
#include "Dx9ContextFixture.h"

#include "../common/VertexData2Support.h"

#include "dxCommon/kaD3DXMacroList.h"
#include "dxCommon/kaDxIncludeHandler.h"
#include "dxCommon/kaDxShaderHLSL.h"

#include <kaGfx/kaGfxShader.h>

#include <basken/kaReport.h>
#include <basken/kaStringObj.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Reaches the shader records and the protected steps.
struct ShaderPeek : kaDx9VisualContext {
    // Naming the protected member through the derived struct yields a member pointer that can be
    // applied to any context, so no ShaderPeek object is needed.
    static void runUpdatePixelShader(kaDxVisualContext* c) { (c->*(&ShaderPeek::updatePixelShader))(); }
    // Reaches the context's internally bound vertex shader handle by the same route; the tests
    // expect -1 when none is bound.
    static int internalVertexShader(kaDxVisualContext* c) { return c->*(&ShaderPeek::_internalVertexShaderHandle); }
};

// Position in, position out: the assembler's smallest vertex shader.
const char* kAsmVertexShader = "vs_2_0\n"
                               "dcl_position v0\n"
                               "mov oPos, v0\n";

// A green pixel shader in shader assembly.
const char* kAsmGreenPixelShader = "ps_2_0\n"
                                   "def c0, 0.0, 1.0, 0.0, 1.0\n"
                                   "mov oC0, c0\n";

// An HLSL vertex shader with a matrix, an array, a uniform argument of main and a second colour.
const char* kHlslVertexShader = "//!HLSL\n"
                                "float4x4 world;\n"
                                "float4 lights[8];\n"
                                "float4 main(float4 p : POSITION, float4 c : COLOR1, uniform float4 tint) : POSITION\n"
                                "{ return mul(p, world) + lights[3] + tint * c; }\n";

// The store name defaults to the parameter name. A test passes its own name to feed the parameter
// from a store entry named differently.
kaSmartPointer<kaGfxShaderConstant> constant(const char* parameter, const char* name = nullptr)
{
    kaSmartPointer<kaGfxShaderConstant> c(
        kaGfxShaderConstant::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    c->setParameterName(parameter);
    c->setName(name ? name : parameter);
    return c;
}

// Each constant in the list is named after its parameter.
kaSmartPointer<kaGfxShaderConstantList> constants(std::initializer_list<const char*> parameters)
{
    kaSmartPointer<kaGfxShaderConstantList> list(
        kaGfxShaderConstantList::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    for (const char* p : parameters) list->append(constant(p).getRaw());
    return list;
}

// A define with `value` as its value object; disabled defines are left out of the macro list.
kaSmartPointer<kaGfxShaderDefine> define(const char* name, kaObject* value, bool enabled = true)
{
    kaSmartPointer<kaGfxShaderDefine> d(
        kaGfxShaderDefine::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    d->setName(name);
    d->setValue(value);
    d->setEnabledState(enabled);
    return d;
}

kaSmartPointer<kaStringObj> text(const char* value)
{
    kaSmartPointer<kaStringObj> s(kaStringObj::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    s->setText(value);
    return s;
}

kaSmartPointer<kaGfxShaderDefineList> defineList()
{
    return kaSmartPointer<kaGfxShaderDefineList>(
        kaGfxShaderDefineList::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
}

// Each pair is (texture unit, sampler number).
kaSmartPointer<kaTextureSamplerSourceList> samplerList(std::initializer_list<std::pair<unsigned, unsigned>> pairs)
{
    kaSmartPointer<kaTextureSamplerSourceList> list(
        kaTextureSamplerSourceList::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    for (const auto& p : pairs) {
        kaSmartPointer<kaTextureSamplerSource> s(
            kaTextureSamplerSource::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
        s->setTextureUnit(p.first);
        s->setSamplerNumber(p.second);
        list->append(s.getRaw());
    }
    return list;
}

// Tokens of assembler text (empty when it does not assemble).
std::vector<DWORD> assemble(const char* source)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    std::vector<DWORD> tokens;
    // Assembles with no defines, no include handler and no flags. On failure, or when no code
    // comes back, the vector stays empty; both buffers are released either way.
    if (SUCCEEDED(
            D3DXAssembleShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, 0, &code, &errors)) &&
        code) {
        const DWORD* begin = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size in bytes divided by four gives the token count.
        tokens.assign(begin, begin + code->GetBufferSize() / sizeof(DWORD));
    }
    if (code) code->Release();
    if (errors) errors->Release();
    return tokens;
}

// One parameter of a hand-made constant table.
struct TableEntry {
    const char* name;
    D3DXREGISTER_SET set;
    // The register index and register count within the register set.
    WORD index, count;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
};

// The tokens with a constant table of the given parameters put after their version token: a
// table the compiler of the test platform cannot make (it compiles no texture sampling).
std::vector<DWORD> withTable(const std::vector<DWORD>& tokens, const std::vector<TableEntry>& entries)
{
    // Blob layout: the header, then n constant infos, then n type infos, then the strings appended
    // at the end, with every offset counted from the start of the blob. With n = 5, the infos
    // start at byte 28, the types at 128 and the strings at 208.
    const size_t n = entries.size();
    const size_t infoOffset = sizeof(D3DXSHADER_CONSTANTTABLE);
    const size_t typeOffset = infoOffset + n * sizeof(D3DXSHADER_CONSTANTINFO);
    size_t stringOffset = typeOffset + n * sizeof(D3DXSHADER_TYPEINFO);
    std::vector<unsigned char> blob(stringOffset);
    // Appends the text with its terminating NUL and returns the byte offset where it starts.
    // Because the blob keeps growing, the structs are copied in by index afterwards rather than
    // held by pointer.
    auto addString = [&blob](const char* text) {
        const DWORD offset = static_cast<DWORD>(blob.size());
        blob.insert(blob.end(), text, text + std::strlen(text) + 1);
        return offset;
    };
    D3DXSHADER_CONSTANTTABLE header = {};
    header.Size = sizeof(header);
    // The version is copied from the shader's version token.
    header.Version = tokens[0];
    header.Constants = static_cast<DWORD>(n);
    header.ConstantInfo = static_cast<DWORD>(infoOffset);
    header.Creator = addString("test");
    // The target text is ps_2_0 whatever the tokens are.
    header.Target = addString("ps_2_0");
    for (size_t i = 0; i < n; ++i) {
        D3DXSHADER_CONSTANTINFO info = {};
        info.Name = addString(entries[i].name);
        info.RegisterSet = static_cast<WORD>(entries[i].set);
        info.RegisterIndex = entries[i].index;
        info.RegisterCount = entries[i].count;
        info.TypeInfo = static_cast<DWORD>(typeOffset + i * sizeof(D3DXSHADER_TYPEINFO));
        D3DXSHADER_TYPEINFO type = {};
        type.Class = static_cast<WORD>(entries[i].cls);
        type.Type = static_cast<WORD>(entries[i].type);
        // Every parameter is one row and one element; objects such as samplers get one column,
        // everything else four.
        type.Rows = 1;
        type.Columns = entries[i].cls == D3DXPC_OBJECT ? 1 : 4;
        type.Elements = 1;
        std::memcpy(&blob[infoOffset + i * sizeof(info)], &info, sizeof(info));
        std::memcpy(&blob[info.TypeInfo], &type, sizeof(type));
    }
    // The header is copied in once all the strings have been appended.
    std::memcpy(&blob[0], &header, sizeof(header));
    while (blob.size() % 4) blob.push_back(0);
    const DWORD words = static_cast<DWORD>(blob.size() / 4);
    std::vector<DWORD> result(1, tokens[0]);
    // A comment token: D3DSIO_COMMENT with its length in DWORDs in the upper 16 bits. The length
    // counts the 'CTAB' marker as well as the blob, hence words + 1.
    result.push_back(D3DSIO_COMMENT | ((words + 1) << 16));
    result.push_back(MAKEFOURCC('C', 'T', 'A', 'B'));
    const DWORD* data = reinterpret_cast<const DWORD*>(blob.data());
    result.insert(result.end(), data, data + words);
    // The rest of the original tokens, after the version, follow unchanged.
    result.insert(result.end(), tokens.begin() + 1, tokens.end());
    return result;
}

// Include files on disk for one test, removed with it, also when an assertion ends the test early. Each
// test names a folder of its own: the shards of this program run side by side in one working folder, and
// one test's clean-up must not take away the folder another is reading from.
class IncludeFiles {
public:
    // Creates the folder if it is absent; an existing folder is used as it is.
    explicit IncludeFiles(const char* folder) : _folder(folder) { CreateDirectoryA(folder, nullptr); }
    ~IncludeFiles()
    {
        // Removes only the files written through `write`, then the folder, which Windows removes
        // only when it is empty.
        for (const std::string& path : _paths) std::remove(path.c_str());
        RemoveDirectoryA(_folder.c_str());
    }
    const char* folder() const { return _folder.c_str(); }
    // A file in the folder, or with `inFolder` false in the working folder.
    void write(const std::string& name, const char* contents, bool inFolder = true)
    {
        const std::string path = inFolder ? _folder + "/" + name : name;
        FILE* f = std::fopen(path.c_str(), "wb");
        // If the open fails, the ASSERT fails the test and ends `write` before anything is
        // recorded.
        ASSERT_NE(nullptr, f) << path;
        // The path is recorded before writing, so the destructor removes the file even if the
        // write stops short.
        _paths.push_back(path);
        std::fputs(contents, f);
        std::fclose(f);
    }

private:
    std::string _folder;
    std::vector<std::string> _paths;
};

typedef FlatVertex Vertex;

class Dx9ShaderTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        // Every test in this fixture runs on an opened context.
        ASSERT_TRUE(opens());
    }

    // A frame cleared to black with the states a flat draw needs.
    void beginFrame()
    {
        // Turns off lighting, culling and depth testing, so the flat triangles show whatever their
        // winding and depth, on the black frame that pixelAt reads.
        ASSERT_TRUE(context()->beginDraw());
        IDirect3DDevice9* d = device();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        context()->setClearColor(kaVec4f(0.0f, 0.0f, 0.0f, 1.0f));
        context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    }
    VertexShader* vertexRecord(int handle) const { return context()->findVertexShader(handle); }
};

} // namespace

// ---------------------------------------------------------------------------
// HLSL: constants, inputs, profile define, errors

TEST_F(Dx9ShaderTest, HlslBindsConstantsByNameAndDollarNameAndDropsTheMissingInOrder)
{
    // "missing" names no parameter of kHlslVertexShader.
    kaSmartPointer<kaGfxShaderConstantList> list = constants({"world", "missing", "lights", "tint"});
    kaSmartPointer<kaVertexDataList> inputs(
        kaVertexDataList::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaGfxShaderDefineList> defines = defineList();
    IDirect3DVertexShader9* shader = nullptr;
    kaReportCapture reports;
    // Returns 0 on success and -1 on failure, filling `list` with register bindings and `inputs`
    // with the vertex inputs the shader reads.
    ASSERT_EQ(0,
              createVertexShader_HLSL(context(), kHlslVertexShader, list, nullptr, nullptr, defines, inputs, &shader));
    ASSERT_NE(nullptr, shader);
    shader->Release();
    EXPECT_EQ(1, reports.countContaining("Parameter name 'missing' in state list doesn't exist in HLSL program."));

    // The missing one is gone, the others keep their order; the sizes follow the registers.
    ASSERT_EQ(3, list->getCount());
    struct Expected {
        const char* name;
        unsigned int count, size;
    };
    // The float4x4 is one element of four registers, lights[8] is eight elements of one register,
    // and tint is one of one.
    const Expected expected[] = {{"world", 1, 4}, {"lights", 8, 1}, {"tint", 1, 1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(expected[i].name, list->get(i)->getParameterName());
        EXPECT_EQ(expected[i].count, list->get(i)->getElementCount());
        EXPECT_EQ(expected[i].size, list->get(i)->getElementSize());
    }
    // Three parameters in three distinct register ranges.
    const unsigned int w = list->get(0)->getBaseRegister(), l = list->get(1)->getBaseRegister(),
                       t = list->get(2)->getBaseRegister();
    // Each pair of base registers is at least the size of the lower range apart, whatever order
    // the compiler chose.
    EXPECT_TRUE(w + 4 <= l || l + 8 <= w);
    EXPECT_TRUE(t < l || t >= l + 8);
    EXPECT_TRUE(t < w || t >= w + 4);

    // Inputs: the position and the second colour.
    ASSERT_EQ(2, inputs->getCount());
    // The test does not rely on the order of the two inputs, so it picks the colour by type.
    kaVertexData* colour =
        inputs->get(0)->getComponentType() == VD::KA_VERTEX_COMPONENT_COLOR ? inputs->get(0) : inputs->get(1);
    EXPECT_EQ(VD::KA_VERTEX_COMPONENT_COLOR, colour->getComponentType());
    EXPECT_EQ(10, colour->getUserID());
    // The component index follows the index of the COLOR1 semantic.
    EXPECT_EQ(1u, colour->getComponentIndex());
    EXPECT_EQ(4u, colour->getComponentSize());

    // A parameter no constant feeds is named.
    kaSmartPointer<kaGfxShaderConstantList> partial = constants({"world"});
    reports.clear();
    ASSERT_EQ(
        0, createVertexShader_HLSL(context(), kHlslVertexShader, partial, nullptr, nullptr, defines, nullptr, &shader));
    shader->Release();
    EXPECT_EQ(1,
              reports.countContaining("Parameter name 'lights' in HLSL program doesn't exist in kaGfxShaderConstant"));
}

TEST_F(Dx9ShaderTest, ProfileDefineIsAddedOnceAndSeenByTheShader)
{
    // The text refuses to compile without the define.
    const char* source = "#ifndef VS_PROFILE\n#error no profile\n#endif\n"
                         "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    kaSmartPointer<kaGfxShaderDefineList> defines = defineList();
    // The second pass compiles with the list the first pass filled, and the define is not added a
    // second time.
    for (int pass = 0; pass < 2; ++pass) {
        IDirect3DVertexShader9* shader = nullptr;
        ASSERT_EQ(0, createVertexShader_HLSL(context(), source, nullptr, nullptr, nullptr, defines, nullptr, &shader));
        ASSERT_NE(nullptr, shader);
        shader->Release();
        ASSERT_EQ(1, defines->getCount());
    }
    EXPECT_STREQ("VS_PROFILE", defines->get(0)->getName());
    kaStringObj* value = kaStringObj::dynamicCast(defines->get(0)->getValue());
    ASSERT_NE(nullptr, value);
    // The define's value is the device's vertex shader profile text.
    EXPECT_STREQ(D3DXGetVertexShaderProfile(device()), value->getText());
}

TEST_F(Dx9ShaderTest, CompileErrorsCarryTheCompilerTextAndCreateNothing)
{
    const char* broken = "//!HLSL\nfloat4 main(float4 p : POSITION) : POSITION { return undeclared; }\n";
    kaSmartPointer<kaGfxShaderDefineList> defines = defineList();
    IDirect3DVertexShader9* shader = nullptr;
    kaReportCapture reports;
    // Fails with -1 and creates no shader; the report carries the compiler's text, which here
    // names the undeclared identifier.
    EXPECT_EQ(-1, createVertexShader_HLSL(context(), broken, nullptr, nullptr, nullptr, defines, nullptr, &shader));
    EXPECT_EQ(nullptr, shader);
    EXPECT_EQ(1, reports.countContaining("Failed compiling vertex shader. HLSL compiler output:\n"));
    EXPECT_EQ(1, reports.countContaining("undeclared"));

    // Through the context: HLSL, then the assembler, then -1; no handle is left behind.
    reports.clear();
    // Because of the marker the context tries HLSL first, then warns and falls back to the
    // assembler, which also fails, and returns -1.
    EXPECT_EQ(-1, context()->createVertexShader(broken, nullptr, nullptr, nullptr, nullptr, defines));
    EXPECT_EQ(1, reports.countContaining("Vertex shader looked like a HLSL program, but it failed.  Trying DX."));
    EXPECT_EQ(1, reports.countContaining("Failed assembling vertex shader. DirectX assembler output:\n"));
    // No slot of the vertex shader pool stays allocated after the failure.
    for (int i = 0; i < context()->getVertexShaderPool()->getCapacity(); ++i)
        EXPECT_FALSE(context()->getVertexShaderPool()->isIndexAllocated(i));
}

// ---------------------------------------------------------------------------
// Macros and includes

TEST_F(Dx9ShaderTest, MacroListKeepsEnabledDefinesInOrderWithCopiedDefinitions)
{
    kaSmartPointer<kaGfxShaderDefineList> defines = defineList();
    defines->append(define("A", text("1")).getRaw());
    defines->append(define("OFF", text("2"), false).getRaw());
    // A define with no value gives a null definition.
    defines->append(define("BARE", nullptr).getRaw());
    // A value object without a "_value" field: reported, empty definition.
    defines->append(define("ODD", define("inner", nullptr)).getRaw());
    kaReportCapture reports;
    // Builds the D3DX macro array from the enabled defines, keeping their order.
    kaSmartPointer<kaD3DXMacroList> macros = createD3DXMacroList(defines, nullptr);
    ASSERT_NE(nullptr, macros.getRaw());
    EXPECT_EQ(1, reports.countContaining("Value in a kaGfxShaderDefine must have _value field"));
    // Three enabled defines plus the null pair that ends a D3DX macro array.
    ASSERT_EQ(4, macros->getCount());
    const D3DXMACRO* m = macros->getArray();
    EXPECT_STREQ("A", m[0].Name);
    EXPECT_STREQ("1", m[0].Definition);
    EXPECT_STREQ("BARE", m[1].Name);
    EXPECT_EQ(nullptr, m[1].Definition);
    EXPECT_STREQ("ODD", m[2].Name);
    EXPECT_STREQ("", m[2].Definition);
    EXPECT_EQ(nullptr, m[3].Name);
    EXPECT_EQ(nullptr, m[3].Definition);
    // The definition is a copy, not the define's text.
    EXPECT_NE(kaStringObj::dynamicCast(defines->get(0)->getValue())->getText(), m[0].Definition);

    // Frees the copied definitions, leaving them null, and keeps the names.
    freeD3DXMacroList(macros);
    EXPECT_EQ(nullptr, macros->getArray()[0].Definition);
    EXPECT_STREQ("A", macros->getArray()[0].Name);
    // A null define list gives no macro list, and freeing a null list is accepted.
    EXPECT_EQ(nullptr, createD3DXMacroList(nullptr, nullptr).getRaw());
    freeD3DXMacroList(nullptr);
}

TEST_F(Dx9ShaderTest, IncludesComeFromTheShaderFolderThenTheirOwnNameAndLongNamesAreRefused)
{
    IncludeFiles files("shader_inc_hlsl");
    files.write("in_folder.h", "#define FROM_FOLDER 1\n");
    // Written in the working folder rather than the shader folder, so only its bare name finds it.
    files.write("only_here.h", "#define FROM_HERE 1\n", false);
    kaRegistry* registry = GfxSettings::registry();
    const int section = registry->findSection("Shaders", true);
    // Sets the shader folder that the include handler searches first.
    registry->setValue(section, "shaderFilePath", files.folder());

    // The source compiles only if both files are found; if either is missing, its macro stays
    // undefined and #error fires.
    const char* source = "#include \"in_folder.h\"\n#include \"only_here.h\"\n"
                         "#if !FROM_FOLDER || !FROM_HERE\n#error missing\n#endif\n"
                         "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    kaSmartPointer<kaGfxShaderDefineList> defines = defineList();
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(0, createVertexShader_HLSL(context(), source, nullptr, nullptr, nullptr, defines, nullptr, &shader));
    if (shader) shader->Release();

    kaDxIncludeHandler handler;
    const void* data = nullptr;
    UINT bytes = 0;
    // A name found in neither place fails with E_FAIL.
    EXPECT_EQ(E_FAIL, handler.Open(D3DXINC_LOCAL, "absent.h", nullptr, &data, &bytes));
    // A joined name beyond the path buffer is refused, not cut short.
    const std::string longName(kaDxIncludeHandler::MAX_INCLUDE_PATH, 'x');
    {
        kaReportCapture reports;
        // The name alone fills the path buffer, so joined to the folder it is too long and is
        // refused; the report this raises is captured inside the block.
        EXPECT_EQ(E_FAIL, handler.Open(D3DXINC_LOCAL, longName.c_str(), nullptr, &data, &bytes));
    }
    ASSERT_EQ(S_OK, handler.Open(D3DXINC_LOCAL, "in_folder.h", nullptr, &data, &bytes));
    // The byte count is the file's length with no terminator, and the data are the file's bytes.
    EXPECT_EQ(std::strlen("#define FROM_FOLDER 1\n"), bytes);
    EXPECT_EQ(0, std::memcmp(data, "#define FROM_FOLDER 1\n", bytes));
    // Close takes the data pointer that Open returned.
    EXPECT_EQ(S_OK, handler.Close(data));

    registry->removeValue(section, "shaderFilePath");
}

TEST_F(Dx9ShaderTest, AssemblerTextOfBothKindsIncludesFilesFromTheShaderFolder)
{
    IncludeFiles files("shader_inc_asm");
    files.write("position.inc", "dcl_position v0\n");
    files.write("green.inc", "def c0, 0.0, 1.0, 0.0, 1.0\n");
    kaRegistry* registry = GfxSettings::registry();
    const int section = registry->findSection("Shaders", true);
    registry->setValue(section, "shaderFilePath", files.folder());

    // Each shader is made of the same tokens as its text with the included line in place.
    const int vertex = context()->createVertexShader("vs_2_0\n#include \"position.inc\"\nmov oPos, v0\n", nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(vertex, 0);
    // The expected tokens come from assembling the same program with the included line written in
    // place.
    const std::vector<DWORD> vertexTokens = assemble(kAsmVertexShader);
    const VertexShader* vs = vertexRecord(vertex);
    // _functionSize is in bytes: the token count times four.
    ASSERT_EQ(vertexTokens.size() * sizeof(DWORD), vs->_functionSize);
    EXPECT_EQ(vertexTokens, std::vector<DWORD>(vs->_assembledFunction, vs->_assembledFunction + vertexTokens.size()));

    const int pixel = context()->createPixelShader("ps_2_0\n#include \"green.inc\"\nmov oC0, c0\n", nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
    ASSERT_GE(pixel, 0);
    const std::vector<DWORD> pixelTokens = assemble(kAsmGreenPixelShader);
    const PixelShader* ps = context()->findPixelShader(pixel);
    ASSERT_NE(nullptr, ps->_assembledFunction);
    EXPECT_EQ(pixelTokens, std::vector<DWORD>(ps->_assembledFunction, ps->_assembledFunction + pixelTokens.size()));

    context()->deleteVertexShader(vertex);
    context()->deletePixelShader(pixel);
    registry->removeValue(section, "shaderFilePath");
}

// ---------------------------------------------------------------------------
// The context: routing, handles, samplers

TEST_F(Dx9ShaderTest, TextIsRoutedByItsFirstCharacters)
{
    // Plain HLSL, with no marker of its own; each case below adds its prefix.
    const std::string hlsl = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    struct Case {
        std::string source;
        bool created;
        int hlslWarnings; // "... looked like a HLSL program, but it failed."
        bool hasCompiledTokens;
    };
    // Only text that starts exactly with the //!HLSL or //!Cg marker goes to the HLSL compiler. A
    // leading space sends it to the assembler, which refuses it without an HLSL warning.
    const Case cases[] = {
        {"//!HLSL\n" + hlsl, true, 0, true},
        {"//!Cg\n" + hlsl, true, 0, true}, // no Cg runtime: straight to HLSL, no Cg warning
        {kAsmVertexShader, true, 0, true},
        {" //!HLSL\n" + hlsl, false, 0, false}, // the marker not at the start: assembled, and refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        kaReportCapture reports;
        const int handle = context()->createVertexShader(c.source.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(c.created, handle >= 0);
        EXPECT_EQ(0, reports.countContaining("looked like a Cg program"));
        EXPECT_EQ(c.hlslWarnings, reports.countContaining("looked like a HLSL program"));
        if (!c.created) {
            EXPECT_EQ(1, reports.countContaining("Failed assembling vertex shader."));
            continue;
        }
        VertexShader* vs = vertexRecord(handle);
        ASSERT_NE(nullptr, vs);
        EXPECT_NE(nullptr, vs->_dxShaderHandle);
        // Every created case keeps its compiled tokens in the record.
        EXPECT_EQ(c.hasCompiledTokens, vs->_assembledFunction != nullptr);
        context()->deleteVertexShader(handle);
    }

    // Pixel shaders: assembler text, and HLSL that needs no texture.
    const char* hlslPixel = "//!HLSL\nfloat4 main() : COLOR { return float4(0, 1, 0, 1); }\n";
    // Neither pixel source draws a fallback warning.
    for (const char* source : {kAsmGreenPixelShader, hlslPixel}) {
        SCOPED_TRACE(source);
        kaReportCapture reports;
        const int handle = context()->createPixelShader(source, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(0, reports.countContaining("looked like"));
        EXPECT_NE(nullptr, context()->findPixelShader(handle)->_dxShaderHandle);
        context()->deletePixelShader(handle);
    }
}

TEST_F(Dx9ShaderTest, ByteCodeShadersAreMadeBoundAndDeletedByHandle)
{
    const std::vector<DWORD> tokens = assemble(kAsmVertexShader);
    ASSERT_FALSE(tokens.empty());
    const unsigned int size = static_cast<unsigned int>(tokens.size() * sizeof(DWORD));
    kaReportCapture reports;
    // The same tokens twice give two shaders with distinct handles.
    const int a = context()->createVertexShader(tokens.data(), size, nullptr, nullptr);
    const int b = context()->createVertexShader(tokens.data(), size, nullptr, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    // The record keeps its own copy of the tokens and the inputs read from them.
    VertexShader* vs = vertexRecord(a);
    EXPECT_NE(tokens.data(), vs->_assembledFunction);
    EXPECT_EQ(0, std::memcmp(tokens.data(), vs->_assembledFunction, size));
    ASSERT_NE(nullptr, vs->_inputs);
    // The inputs are read from the declarations in the tokens: one position.
    ASSERT_EQ(1, vs->_inputs->getCount());
    EXPECT_EQ(VD::KA_VERTEX_COMPONENT_POSITION, vs->_inputs->get(0)->getComponentType());

    context()->setVertexShader(b);
    EXPECT_EQ(b, context()->getVertexShader());
    // Deleting the current shader resets the current handle to -1.
    context()->deleteVertexShader(b);
    EXPECT_EQ(-1, context()->getVertexShader());

    // Refusals: no code, no length, handles not in use.
    struct Refusal {
        const DWORD* code;
        unsigned int size;
        const char* report;
    };
    // Null code and zero length are each refused with their own report and -1.
    const Refusal refusals[] = {{nullptr, size, "Vertex shader function can not be NULL."},
                                {tokens.data(), 0, "Vertex shader function length must be greater than 0."}};
    for (const Refusal& r : refusals) {
        reports.clear();
        EXPECT_EQ(-1, context()->createVertexShader(r.code, r.size, nullptr, nullptr));
        EXPECT_EQ(1, reports.countContaining(r.report));
    }
    reports.clear();
    // b is already deleted and no pixel shader 7 exists, so the two deletes and the set each
    // report an invalid handle in eight hex digits. The set leaves no current pixel shader.
    context()->deleteVertexShader(b);
    context()->deletePixelShader(7);
    context()->setPixelShader(7);
    EXPECT_EQ(3, reports.countContaining("Invalid handle: 0x0000000"));
    EXPECT_EQ(-1, context()->getPixelShader());

    // Pixel shaders from code: the standard samplers without a list, the current one cleared when deleted.
    const std::vector<DWORD> pixelTokens = assemble(kAsmGreenPixelShader);
    const int p = context()->createPixelShader(
        pixelTokens.data(), static_cast<unsigned int>(pixelTokens.size() * sizeof(DWORD)), nullptr, nullptr);
    ASSERT_GE(p, 0);
    PixelShader* ps = context()->findPixelShader(p);
    ASSERT_NE(nullptr, ps->_samplers);
    // Without a sampler list, the record gets eight samplers with unit i on sampler i (unit 5 on
    // sampler 5), and it gets a constant list even when none was given.
    ASSERT_EQ(8, ps->_samplers->getCount());
    EXPECT_EQ(5u, ps->_samplers->get(5)->getTextureUnit());
    EXPECT_EQ(5u, ps->_samplers->get(5)->getSamplerNumber());
    ASSERT_NE(nullptr, ps->_constants);
    context()->setPixelShader(p);
    EXPECT_EQ(p, context()->getPixelShader());
    context()->deletePixelShader(p);
    EXPECT_EQ(-1, context()->getPixelShader());
    // Null code is refused even with a nonzero size.
    EXPECT_EQ(-1, context()->createPixelShader(static_cast<const DWORD*>(nullptr), 4, nullptr, nullptr));
}

TEST_F(Dx9ShaderTest, OutstandingShadersAreReportedAndFreedAtRelease)
{
    ASSERT_GE(context()->createVertexShader(kAsmVertexShader, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(context()->createVertexShader(kAsmVertexShader, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(context()->createPixelShader(kAsmGreenPixelShader, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    {
        kaReportCapture reports;
        // Release reports each shader still outstanding, by handle.
        releaseContext();
        EXPECT_EQ(2, reports.countContaining("Outstanding vertex shader allocation at handle="));
        EXPECT_EQ(1, reports.countContaining("Outstanding pixel shader allocation at handle="));
    }

    // The settings size the two tables, which grow when full.
    _settings.set("KA_GFX_VC_VSHADER_ARRAY_SIZE", 5);
    _settings.set("KA_GFX_VC_PSHADER_ARRAY_SIZE", 6);
    ASSERT_TRUE(opens());
    unsigned int vertexShaders = 0, pixelShaders = 0;
    // Only the shader table sizes are asked for; the other statistics are passed null.
    context()->getHandleStatistics(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &vertexShaders, &pixelShaders);
    EXPECT_EQ(5u, vertexShaders);
    EXPECT_EQ(6u, pixelShaders);
    std::vector<int> handles;
    // Six shaders go into a table of five. The sixth grows it, here to a capacity of 10, and every
    // handle keeps its record.
    for (int i = 0; i < 6; ++i)
        handles.push_back(context()->createVertexShader(kAsmVertexShader, nullptr, nullptr, nullptr, nullptr, nullptr));
    for (int handle : handles) EXPECT_NE(nullptr, vertexRecord(handle));
    EXPECT_EQ(10, context()->getVertexShaderPool()->getCapacity());
    for (int handle : handles) context()->deleteVertexShader(handle);
}

TEST_F(Dx9ShaderTest, SamplerTableGivesTheListedUnitsTheirSamplersAndTheRestTheFreeOnesInOrder)
{
    const std::vector<DWORD> tokens = assemble(kAsmGreenPixelShader);
    const unsigned int size = static_cast<unsigned int>(tokens.size() * sizeof(DWORD));
    struct Case {
        std::initializer_list<std::pair<unsigned, unsigned>> samplers;
        unsigned int expected[8];
    };
    // Listed units get their samplers and the others get the unused samplers in ascending order.
    // For {2, 0} and {5, 1}, units 0, 1, 3, 4, 6 and 7 get 2, 3, 4, 5, 6 and 7 in turn.
    const Case cases[] = {
        {{{0, 3}}, {3, 0, 1, 2, 4, 5, 6, 7}},
        {{{2, 0}, {5, 1}}, {2, 3, 0, 4, 5, 1, 6, 7}},
        {{{9, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}}, // a unit outside the stages is skipped
    };
    // The sampler table is applied in the pixel shader pipeline, which the last step of this test
    // leaves.
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER);
    for (const Case& c : cases) {
        const int handle = context()->createPixelShader(tokens.data(), size, samplerList(c.samplers), nullptr);
        ASSERT_GE(handle, 0);
        context()->setPixelShader(handle);
        // Runs the protected pixel shader update at once, so the table is set without a draw.
        ShaderPeek::runUpdatePixelShader(context());
        for (int unit = 0; unit < 8; ++unit) EXPECT_EQ(c.expected[unit], context()->sampler(unit)) << unit;
        context()->deletePixelShader(handle);
    }
    // Back to the default pipeline: every unit its own sampler.
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT);
    for (int unit = 0; unit < 8; ++unit) EXPECT_EQ(static_cast<unsigned int>(unit), context()->sampler(unit));
}

TEST_F(Dx9ShaderTest, SamplersAndConstantsBindThroughTheConstantTable)
{
    // A ps_2_0 shader with a hand-made table: three samplers of different kinds, a float vector at
    // c3 and a bool scalar in float register c4.
    const std::vector<DWORD> tokens = withTable(assemble(kAsmGreenPixelShader),
                                                {
                                                    {"diffuse", D3DXRS_SAMPLER, 2, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER2D},
                                                    {"cube", D3DXRS_SAMPLER, 5, 1, D3DXPC_OBJECT, D3DXPT_SAMPLERCUBE},
                                                    {"line", D3DXRS_SAMPLER, 6, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER1D},
                                                    {"tint", D3DXRS_FLOAT4, 3, 1, D3DXPC_VECTOR, D3DXPT_FLOAT},
                                                    {"flag", D3DXRS_FLOAT4, 4, 1, D3DXPC_SCALAR, D3DXPT_BOOL},
                                                });
    const unsigned int size = static_cast<unsigned int>(tokens.size() * sizeof(DWORD));
    // Units 0..4 named by the samplers "diffuse", "cube", "line", "absent" and "tint".
    kaSmartPointer<kaTextureSamplerSourceList> samplers = samplerList({{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}});
    const char* samplerNames[] = {"diffuse", "cube", "line", "absent", "tint"};
    for (int i = 0; i < 5; ++i) samplers->get(i)->setName(samplerNames[i]);
    kaSmartPointer<kaGfxShaderConstantList> list = constants({"tint", "diffuse", "flag"});

    kaReportCapture reports;
    const int handle = context()->createPixelShader(tokens.data(), size, samplers, list);
    ASSERT_GE(handle, 0);
    PixelShader* ps = context()->findPixelShader(handle);
    // Samplers: the register of a 2D or cube sampler; the others keep their number.
    const unsigned int numbers[] = {2, 5, 7, 7, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(numbers[i], ps->_samplers->get(i)->getSamplerNumber()) << samplerNames[i];
    EXPECT_EQ(1, reports.countContaining("Sampler name 'line' in sampler list has unhandled HLSL type b."));
    EXPECT_EQ(1, reports.countContaining("Sampler name 'absent' in sampler list doesn't exist in HLSL program."));
    EXPECT_EQ(1, reports.countContaining("Sampler must be object class."));
    // Constants: a sampler is no constant and goes; a bool in float registers stays, with a warning.
    ASSERT_EQ(2, ps->_constants->getCount());
    EXPECT_STREQ("tint", ps->_constants->get(0)->getParameterName());
    EXPECT_EQ(3u, ps->_constants->get(0)->getBaseRegister());
    EXPECT_STREQ("flag", ps->_constants->get(1)->getParameterName());
    EXPECT_EQ(1, reports.countContaining("Parameter name 'diffuse' in state list has unhandled HLSL class 4."));
    EXPECT_EQ(1, reports.countContaining("Non-float parameter flag found in float registerSet."));

    // Binding the shader gives each unit the sampler it names; the rest the free ones in order.
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER);
    context()->setPixelShader(handle);
    ShaderPeek::runUpdatePixelShader(context());
    // Units 0 to 4 get what their sources give. Units 5 to 7 get the samplers not yet in use, 0, 1
    // and 3 in order, skipping 2, 5 and 7.
    const unsigned int table[] = {2, 5, 7, 7, 7, 0, 1, 3};
    for (int unit = 0; unit < 8; ++unit) EXPECT_EQ(table[unit], context()->sampler(unit)) << unit;
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT);
    context()->deletePixelShader(handle);
}

// ---------------------------------------------------------------------------
// Draws

TEST_F(Dx9ShaderTest, BlendingPaletteMovesVerticesInAVertexShaderAndAPixelShaderColoursThem)
{
    // Skinning on the device: red vertices follow matrix 0, blue ones matrix 1 (the blue channel
    // weighs the second matrix). The palette's six columns sit in c10..c15. (Shader assembly: the
    // HLSL compiler of the test platform miscompiles arithmetic over several constant registers.)
    const char* skinning = "vs_2_0\n"
                           "dcl_position v0\n"
                           "dcl_color v1\n"
                           "def c20, 1, 0, 0, 0\n"
                           "mov r0, v0\n"
                           "mov r0.w, c20.x\n"
                           "dp4 r1.x, r0, c10\n"
                           "dp4 r1.y, r0, c11\n"
                           "dp4 r1.z, r0, c12\n"
                           "dp4 r2.x, r0, c13\n"
                           "dp4 r2.y, r0, c14\n"
                           "dp4 r2.z, r0, c15\n"
                           "add r2.xyz, r2, -r1\n"
                           "mad r1.xyz, r2, v1.z, r1\n"
                           "mov r1.w, c20.x\n"
                           "mov oPos, r1\n"
                           "mov oD0, v1\n";
    // c10 to c12 are dotted with the point into r1 and c13 to c15 into r2. The mad then moves r1
    // toward r2 by the colour's z, so z = 0 follows the first three registers and z = 1 the last
    // three.
    const int vs = context()->createVertexShader(skinning, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(vs, 0);
    const unsigned int paletteRegister = 10;

    // Matrix 0 moves right by 0.5, matrix 1 moves up by 0.5 (row vectors: translation in row 3).
    alignas(16) kaMatrix44f palette[2];
    // The other entries keep the default matrix, which the identity-view case above treats as the
    // identity.
    palette[0](3, 0) = 0.5f;
    palette[1](3, 1) = 0.5f;
    // The palette is stored as "matrix.blending", three columns per matrix as 4-vectors with the
    // translation in w. Column 0 of matrix 0 is (1, 0, 0, 0.5) and column 1 of matrix 1 is (0, 1,
    // 0, 0.5).
    context()->setBlendingMatrices(2, palette);
    kaVec4fList* columns = nullptr;
    ASSERT_TRUE(context()->getVectorArrayConstant(kaStringRef("matrix.blending"), columns));
    ASSERT_EQ(6, columns->getCount());
    EXPECT_EQ(kaVec4f(1, 0, 0, 0.5f), columns->getArray()[0]);
    EXPECT_EQ(kaVec4f(0, 1, 0, 0.5f), columns->getArray()[4]);
    // A refused palette keeps the last one.
    {
        kaReportCapture reports;
        // A count of 3 with no matrices is refused, and its report is captured here.
        context()->setBlendingMatrices(3, nullptr);
    }
    ASSERT_TRUE(context()->getVectorArrayConstant(kaStringRef("matrix.blending"), columns));
    EXPECT_EQ(6, columns->getCount());
    EXPECT_EQ(2, context()->getBlendingMatricesCount());

    const int ps = context()->createPixelShader(kAsmGreenPixelShader, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(ps, 0);
    // A small triangle around (-0.5, -0.5) in red and one in blue.
    const std::vector<Vertex> tri = {{-0.7f, -0.7f}, {-0.7f, -0.3f}, {-0.3f, -0.5f}};
    kaSmartPointer<kaVertexArray2> red = makeFlatArray2(tri, {0xFF0000FFu});
    kaSmartPointer<kaVertexArray2> blue = makeFlatArray2(tri, {0xFFFF0000u});

    beginFrame();
    context()->setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE_SHADER);
    context()->setVertexShader(vs);
    // The palette's registers, as the constant upload sends them.
    ASSERT_EQ(D3D_OK, device()->SetVertexShaderConstantF(paletteRegister, &columns->getArray()[0].x, 6));
    context()->setVertexArray(red.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // After the draw, the context has the selected shader bound internally.
    EXPECT_EQ(vs, ShaderPeek::internalVertexShader(context()));
    context()->setVertexArray(blue.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // Vertex colours: red moved right, blue moved up; nothing left at the start.
    EXPECT_EQ(0xFF0000u, pixelAt(0.05f, -0.5f));
    EXPECT_EQ(0x0000FFu, pixelAt(-0.55f, 0.0f));
    EXPECT_EQ(0x000000u, pixelAt(-0.55f, -0.5f));

    // The assembler pixel shader colours the next draw green.
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER);
    context()->setPixelShader(ps);
    // Redraws the last array set, the blue triangle, through the pixel shader where blue landed,
    // so it now shows green.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(0x00FF00u, pixelAt(-0.55f, 0.0f));

    // Deleting the bound shaders takes them off the device at once; the next draw chooses again
    // (the fixed-function pipeline here) and redoes the palette for it in the same pass.
    seam().resetCalls();
    context()->deleteVertexShader(vs);
    context()->deletePixelShader(ps);
    // Each delete unbinds its shader from the device with one call.
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::SetVertexShader"));
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::SetPixelShader"));
    EXPECT_EQ(-1, ShaderPeek::internalVertexShader(context()));
    const unsigned int blendIndex = context()->getBlendIndex();
    context()->setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT);
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // The fixed-function draw advances the blend index by one, since the palette is redone for it.
    EXPECT_EQ(blendIndex + 1, context()->getBlendIndex());
    // Something other than the shader's green or the clear black lands at the triangles' starting
    // position.
    EXPECT_NE(0x00FF00u, pixelAt(-0.55f, -0.5f));
    EXPECT_NE(0x000000u, pixelAt(-0.55f, -0.5f));
    context()->endDraw();
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT);
}

TEST_F(Dx9ShaderTest, ShaderModeWithoutAUsableShaderDrawsWithTheFixedFunctionPipeline)
{
    kaSmartPointer<kaVertexArray2> a = makeFlatArray2({{-1, -1}, {-1, 1}, {1, -1}}, {0xFF00FF00u});
    struct Case {
        int handle;
        const char* report;
    };
    // No shader selected, and a handle that names no shader (stored, then refused at the draw).
    const Case cases[] = {{-1, "Vertex shaders are enabled, but no vertex shader has been set."},
                          {99, "Invalid handle: 0x00000063"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        beginFrame();
        context()->setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE_SHADER);
        kaReportCapture reports;
        context()->setVertexShader(c.handle);
        // The getter returns the handle as set, even one that names no shader; the refusal comes
        // at the draw.
        EXPECT_EQ(c.handle, context()->getVertexShader());
        context()->setVertexArray(a.getRaw(), 0);
        context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
        // At least one report is raised, and the draw then runs with no internal shader.
        EXPECT_LE(1, reports.countContaining(c.report));
        EXPECT_EQ(-1, ShaderPeek::internalVertexShader(context()));
        // The fixed-function pipeline draws the green triangle over the lower-left corner.
        EXPECT_EQ(0x00FF00u, pixelAt(-0.8f, -0.8f));
        context()->endDraw();
    }
}

TEST_F(Dx9ShaderTest, CompiledTokensWithAConstantTableBindTheirConstants)
{
    // Tokens the HLSL compiler made carry a constant table; assembler tokens do not.
    auto compile = [](const char* source, const char* profile) {
        ID3DXBuffer* code = nullptr;
        std::vector<DWORD> tokens;
        // Compiles with entry point main and the given profile, giving an empty vector on failure.
        if (SUCCEEDED(D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, "main",
                                        profile, 0, &code, nullptr, nullptr))) {
            const DWORD* begin = static_cast<const DWORD*>(code->GetBufferPointer());
            tokens.assign(begin, begin + code->GetBufferSize() / sizeof(DWORD));
            code->Release();
        }
        return tokens;
    };
    const std::vector<DWORD> vertexTokens =
        compile("float4 offset;\n"
                "float4 main(float4 p : POSITION) : POSITION { return p + offset; }\n",
                "vs_2_0");
    const std::vector<DWORD> pixelTokens =
        compile("float4 color;\nfloat4 main() : COLOR { return color; }\n", "ps_2_0");
    ASSERT_FALSE(vertexTokens.empty());
    ASSERT_FALSE(pixelTokens.empty());

    // "absent" is not in the vertex shader's table.
    kaSmartPointer<kaGfxShaderConstantList> vertexConstants = constants({"offset", "absent"});
    kaSmartPointer<kaGfxShaderConstantList> pixelConstants = constants({"color"});
    const int vs = context()->createVertexShader(
        vertexTokens.data(), static_cast<unsigned int>(vertexTokens.size() * sizeof(DWORD)), nullptr, vertexConstants);
    const int ps = context()->createPixelShader(
        pixelTokens.data(), static_cast<unsigned int>(pixelTokens.size() * sizeof(DWORD)), nullptr, pixelConstants);
    ASSERT_GE(vs, 0);
    ASSERT_GE(ps, 0);
    // The records bind copies: the caller's lists stay as they were.
    EXPECT_EQ(2, vertexConstants->getCount());
    kaGfxShaderConstantList* boundVertex = vertexRecord(vs)->_constants;
    ASSERT_EQ(1, boundVertex->getCount());
    EXPECT_STREQ("offset", boundVertex->get(0)->getParameterName());
    kaGfxShaderConstantList* boundPixel = context()->findPixelShader(ps)->_constants;
    ASSERT_EQ(1, boundPixel->getCount());

    // Drawn with the bound registers set: moved up by 0.5 and coloured by the pixel constant.
    kaSmartPointer<kaVertexArray2> a = makeFlatArray2({{-0.7f, -0.7f}, {-0.7f, -0.3f}, {-0.3f, -0.5f}}, {0xFF0000FFu});
    const float offset[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    beginFrame();
    context()->setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE_SHADER);
    context()->setVertexShader(vs);
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER);
    context()->setPixelShader(ps);
    // The registers the records bound are set by hand, so the draw uses them without any upload.
    device()->SetVertexShaderConstantF(boundVertex->get(0)->getBaseRegister(), offset, 1);
    device()->SetPixelShaderConstantF(boundPixel->get(0)->getBaseRegister(), blue, 1);
    context()->setVertexArray(a.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(0x0000FFu, pixelAt(-0.55f, 0.0f));
    EXPECT_EQ(0x000000u, pixelAt(-0.55f, -0.5f));
    context()->endDraw();
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT);

    // The free function refuses tokens without a table.
    const std::vector<DWORD> asmTokens = assemble(kAsmVertexShader);
    IDirect3DVertexShader9* shader = nullptr;
    kaReportCapture reports;
    // Assembler tokens carry no constant table, so the free function fails with -1 and its report.
    EXPECT_EQ(
        -1, createVertexShader_HLSL(context(), asmTokens.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &shader));
    EXPECT_EQ(nullptr, shader);
    EXPECT_EQ(1, reports.countContaining("Could not extract constant table from shader binary definition- check"));
}

// Named constants reach the registers the shader's description bound them to, at the draw.
TEST_F(Dx9ShaderTest, NamedConstantsReachTheirBoundRegistersAtTheDraw)
{
    const char* source = "//!HLSL\n"
                         "float4 offset;\n"
                         "struct Out { float4 p : POSITION; float4 c : COLOR0; };\n"
                         "Out main(float4 p : POSITION, float4 c : COLOR0)\n"
                         "{ Out o; o.p = p + offset; o.c = c; return o; }\n";
    kaSmartPointer<kaGfxShaderConstantList> list = constants({});
    // The parameter offset is fed from the store entry test.offset.
    list->append(constant("offset", "test.offset").getRaw());
    const int vs = context()->createVertexShader(source, nullptr, list, nullptr, nullptr, nullptr);
    ASSERT_GE(vs, 0);
    // The register the compiler gave offset.
    const unsigned int base = vertexRecord(vs)->_constants->get(0)->getBaseRegister();
    context()->setVectorConstant(kaStringRef("test.offset"), kaVec4f(0.0f, 0.5f, 0.0f, 0.0f));
    kaSmartPointer<kaVertexArray2> a = makeFlatArray2({{-0.7f, -0.7f}, {-0.7f, -0.3f}, {-0.3f, -0.5f}}, {0xFF0000FFu});
    beginFrame();
    context()->setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE_SHADER);
    context()->setVertexShader(vs);
    context()->setVertexArray(a.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    float sent[4] = {};
    device()->GetVertexShaderConstantF(base, sent, 1);
    // The upload at the draw wrote the y of 0.5 into the bound register, and the triangle drawn
    // there shows the vertex colour.
    EXPECT_EQ(0.5f, sent[1]);
    EXPECT_EQ(0xFF0000u, pixelAt(-0.55f, 0.0f));
    context()->endDraw();
}

// ---------------------------------------------------------------------------
// Device loss and memory

TEST_F(Dx9ShaderTest, ShadersComeBackFromTheirTokensAfterTheDeviceIsRebuilt)
{
    const char* moveUp = "//!HLSL\n"
                         "struct Out { float4 p : POSITION; float4 c : COLOR0; };\n"
                         "Out main(float4 p : POSITION, float4 c : COLOR0)\n"
                         "{ Out o; o.p = p + float4(0, 0.5, 0, 0); o.c = c; return o; }\n";
    const int vs = context()->createVertexShader(moveUp, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(vs, 0);
    const int ps = context()->createPixelShader(kAsmGreenPixelShader, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(ps, 0);
    kaSmartPointer<kaVertexArray2> a = makeFlatArray2({{-0.7f, -0.7f}, {-0.7f, -0.3f}, {-0.3f, -0.5f}}, {0xFF0000FFu});

    // Two plain resets, then one where Reset fails with device lost, which makes the context
    // rebuild the device.
    for (bool rebuild : {false, false, true}) {
        SCOPED_TRACE(rebuild);
        if (rebuild) seam().inject("IDirect3DDevice9::Reset", D3DERR_DEVICELOST);
        ASSERT_TRUE(context()->resetDevice());
        // The injected failure is cleared so that later resets succeed.
        seam().clear("IDirect3DDevice9::Reset");
        if (rebuild) {
            // After the rebuild the records hold no device shader. The draw below must recreate
            // both shaders to draw green at the moved position.
            EXPECT_EQ(nullptr, vertexRecord(vs)->_dxShaderHandle);
            EXPECT_EQ(nullptr, context()->findPixelShader(ps)->_dxShaderHandle);
        }
        beginFrame();
        context()->setVertexPipelineMode(KA_GFX_VERTEX_PIPELINE_MODE_SHADER);
        context()->setVertexShader(vs);
        context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER);
        context()->setPixelShader(ps);
        context()->setVertexArray(a.getRaw(), 0);
        context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
        EXPECT_EQ(0x00FF00u, pixelAt(-0.55f, 0.0f));
        EXPECT_EQ(0x000000u, pixelAt(-0.55f, -0.5f));
        context()->endDraw();
        context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT);
    }
    context()->deleteVertexShader(vs);
    context()->deletePixelShader(ps);
}

TEST_F(Dx9ShaderTest, OutOfVideoMemoryAsksForADefragmentingReset)
{
    const std::vector<DWORD> tokens = assemble(kAsmVertexShader);
    const std::vector<DWORD> pixelTokens = assemble(kAsmGreenPixelShader);
    struct Case {
        const char* call;
        HRESULT result;
        const char* report;
        bool defragment;
    };
    // Out of video memory or E_OUTOFMEMORY sets the need-defragment flag; an invalid call only
    // reports.
    const Case cases[] = {
        {"IDirect3DDevice9::CreateVertexShader", D3DERR_OUTOFVIDEOMEMORY, "Out of AGP memory for CreateVertexShader.",
         true},
        {"IDirect3DDevice9::CreateVertexShader", D3DERR_INVALIDCALL, "Could not create DirectX vertex shader.", false},
        {"IDirect3DDevice9::CreatePixelShader", E_OUTOFMEMORY, "Out of AGP memory for CreatePixelShader.", true},
        {"IDirect3DDevice9::CreatePixelShader", D3DERR_INVALIDCALL, "Could not create pixel Dx shader.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // The flag is cleared first, so it shows only this case's failure.
        context()->setNeedDefragment(false);
        // The next call to `c.call` returns `c.result`.
        seam().inject(c.call, c.result);
        kaReportCapture reports;
        const bool vertex = std::strstr(c.call, "Vertex") != nullptr;
        const int handle = vertex
            ? context()->createVertexShader(tokens.data(), static_cast<unsigned int>(tokens.size() * 4), nullptr,
                                            nullptr)
            : context()->createPixelShader(pixelTokens.data(), static_cast<unsigned int>(pixelTokens.size() * 4),
                                           nullptr, nullptr);
        seam().clear(c.call);
        EXPECT_EQ(-1, handle);
        EXPECT_EQ(1, reports.countContaining(c.report));
        EXPECT_EQ(c.defragment, context()->getNeedDefragment());
        kaHandlePool* pool = vertex ? static_cast<kaHandlePool*>(context()->getVertexShaderPool())
                                    : static_cast<kaHandlePool*>(context()->getPixelShaderPool());
        // No slot of the pool stays allocated after the failed creation.
        for (int i = 0; i < pool->getCapacity(); ++i) EXPECT_FALSE(pool->isIndexAllocated(i));
    }
    // Left off so later tests start without a defragment request.
    context()->setNeedDefragment(false);
}
