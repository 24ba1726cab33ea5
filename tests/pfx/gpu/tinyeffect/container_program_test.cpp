// Programs that Direct3D and D3DX would read unsafely, though every offset and size of their container is
// right: constant-table types that D3DX cannot set (no rows or columns, more than four of them, structures
// without members, members of what is no structure) or that it would take minutes and gigabytes to build,
// and token streams that Direct3D reads differently from the check (an empty comment). Each container is
// refused with its report; the types a compiler writes still load and their passes upload them. Also
// global parameter names that D3DX would read as paths into a constant.
#include "TfxTestEffect.h"

#include <PfxConstantTableWriter.h>
#include <PfxGuardedAllocator.h>
#include <PfxProgramMutation.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

using namespace PPFX;
using PfxFuzz::bytesOf;
using PfxFuzz::ConstantTableWriter;
using PfxFuzz::tokensOf;
using PfxTest::Capture;
using PfxTest::GuardedBytes;

namespace {

class PfxTfxProgramCheck : public PfxTest::EffectTest {};

const uint32_t PS_2_0 = 0xFFFF0200;
const uint16_t FLOAT4_REGISTERS = D3DXRS_FLOAT4;

// A ps_2_0 program that reads c0 to c9, with the constant table given.
std::vector<uint8_t> FragmentProgram(const ConstantTableWriter& table)
{
    std::vector<uint8_t> code = PfxTest::Program(PfxTest::SourcePsB());
    PfxFuzz::replaceConstantTable(code, table.comment(PS_2_0));
    return code;
}

// A container of one technique: the vertex program vs_A and the fragment program given, which is the
// image's last bytes (read in place right before an inaccessible page, a read past it crashes).
std::vector<uint8_t> ContainerWith(const std::vector<uint8_t>& fragmentCode,
                                   const std::string& globals = PfxTest::SmallGlobalText())
{
    const std::vector<TfxGen::ProgramRecord> records = {{"Fx\\vs_A.vso", PfxTest::Program(PfxTest::SourceVsA())},
                                                        {"Fx\\ps_X.pso", fragmentCode}};
    return TfxGen::WriteContainer("Fx\n1\ntech_X,vs_A,0,ps_X,1\n" + globals, records);
}

// A table of one constant of the given type: float registers from c0, as many as the program reads.
std::vector<uint8_t> ContainerWithType(const char* name, std::function<uint32_t(ConstantTableWriter&)> type)
{
    ConstantTableWriter table;
    table.addConstant(name, FLOAT4_REGISTERS, 0, 10, type(table));
    return ContainerWith(FragmentProgram(table));
}

uint32_t Float4(ConstantTableWriter& table, uint16_t elements = 1)
{
    return table.addType(D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, elements);
}

// A structure of the members' types.
uint32_t Structure(ConstantTableWriter& table, uint16_t rows, uint16_t columns, uint16_t elements,
                   const std::vector<uint32_t>& memberTypes)
{
    std::vector<ConstantTableWriter::Member> members;
    for (size_t i = 0; i < memberTypes.size(); ++i) members.push_back({"m" + std::to_string(i), memberTypes[i]});
    const uint32_t first = table.addMembers(members);
    return table.addType(D3DXPC_STRUCT, D3DXPT_VOID, rows, columns, elements, static_cast<uint16_t>(memberTypes.size()),
                         first);
}

} // namespace

// The types D3DX cannot set: the upload of the pass divided by zero (a structure of no rows or columns),
// overran its four-float register (more than four rows), or read through a null member list.
TEST_F(PfxTfxProgramCheck, TypesDirect3DCannotSetAreRefused)
{
    struct Case {
        const char* what;
        const char* name; // the global parameter the constant is bound to
        std::function<uint32_t(ConstantTableWriter&)> type;
    } cases[] = {
        {"a structure array of 0 rows", "afRGBA_Modulate",
         [](ConstantTableWriter& t) { return Structure(t, 0, 4, 2, {Float4(t)}); }},
        {"a structure array of 0 columns", "afRGBA_Modulate",
         [](ConstantTableWriter& t) { return Structure(t, 1, 0, 2, {Float4(t)}); }},
        {"a member structure array of 0 rows", "afRGBA_Modulate",
         [](ConstantTableWriter& t) { return Structure(t, 1, 4, 1, {Structure(t, 0, 4, 2, {Float4(t)})}); }},
        {"a vector of 0 rows", "afRGBA_Modulate",
         [](ConstantTableWriter& t) { return t.addType(D3DXPC_VECTOR, D3DXPT_FLOAT, 0, 4, 4); }},
        {"a scalar of 0 columns", "fParam_Gamma",
         [](ConstantTableWriter& t) { return t.addType(D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 0, 1); }},
        {"matrix columns of 32 rows, 1 column, 7 elements", "am44_Transform",
         [](ConstantTableWriter& t) { return t.addType(D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 32, 1, 7); }},
        {"a vector of 5 columns", "afRGBA_Modulate",
         [](ConstantTableWriter& t) { return t.addType(D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 5, 4); }},
        {"matrix rows of 4 rows, 5 columns", "m44_Color",
         [](ConstantTableWriter& t) { return t.addType(D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 5, 1); }},
        {"a structure member of 8 rows", "afRGBA_Modulate",
         [](ConstantTableWriter& t) {
             return Structure(t, 1, 8, 2, {t.addType(D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 8, 1, 1)});
         }},
        {"a structure without members", "afRGBA_Modulate",
         [](ConstantTableWriter& t) { return Structure(t, 1, 4, 2, {}); }},
        {"a vector with members", "afRGBA_Modulate",
         [](ConstantTableWriter& t) {
             const uint32_t members = t.addMembers({{"x", Float4(t)}});
             return t.addType(D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 4, 1, members);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture::clear();
        const GuardedBytes bytes(ContainerWithType(c.name, c.type));
        EXPECT_EQ(Load(bytes.data(), bytes.size(), true), nullptr);
        EXPECT_EQ(Load(bytes.data(), bytes.size(), false), nullptr);
        EXPECT_NE(Capture::text().find("damaged container: a program's constant table has a type Direct3D cannot "
                                       "set (program record 1)"),
                  std::string::npos)
            << Capture::text();
    }
    EXPECT_EQ(gCurrentMemAllocCount, 0);
}

// Types whose constants D3DX builds one by one, every element and member: a structure of 65,535 elements
// took more than 20 s and 24 GB to build before the first pass; a structure that holds itself never ends.
TEST_F(PfxTfxProgramCheck, TypesOfTooManyConstantsAreRefused)
{
    struct Case {
        const char* what;
        std::function<uint32_t(ConstantTableWriter&)> type;
    } cases[] = {
        {"a structure of 65,535 elements of a 65,535-element array",
         [](ConstantTableWriter& t) { return Structure(t, 1, 4, 65535, {Float4(t, 65535)}); }},
        {"a structure of 65,535 elements",
         [](ConstantTableWriter& t) { return Structure(t, 1, 8, 65535, {Float4(t)}); }},
        {"an array of 65,535 vectors", [](ConstantTableWriter& t) { return Float4(t, 65535); }},
        {"a structure of 5,000 members of 16 elements",
         [](ConstantTableWriter& t) { return Structure(t, 1, 4, 1, std::vector<uint32_t>(5000, Float4(t, 16))); }},
        {"a structure that holds itself",
         [](ConstantTableWriter& t) {
             const uint32_t self = t.addType(D3DXPC_STRUCT, D3DXPT_VOID, 1, 4, 2);
             t.setMembers(self, 1, t.addMembers({{"next", self}}));
             return self;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture::clear();
        const GuardedBytes bytes(ContainerWithType("afRGBA_Modulate", c.type));
        EXPECT_EQ(Load(bytes.data(), bytes.size(), true), nullptr);
        EXPECT_NE(Capture::text().find("damaged container: a program's constant table has too many constants "
                                       "(program record 1)"),
                  std::string::npos)
            << Capture::text();
    }
    EXPECT_EQ(gCurrentMemAllocCount, 0);
}

// Direct3D skips an empty comment but then reads the next token as an instruction even when it is a comment:
// here the comment's body claims 15 tokens and carries Direct3D past the end token and the container's end.
TEST_F(PfxTfxProgramCheck, EmptyCommentsAreRefused)
{
    const std::vector<uint32_t> tokens = tokensOf(PfxTest::Program(PfxTest::SourcePsA()));
    const size_t afterTable = 1 + 1 + ((tokens[1] >> 16) & 0x7FFF);
    struct Case {
        const char* what;
        std::vector<uint32_t> inserted;
    } cases[] = {
        {"an empty comment before a comment", {0x0000FFFE, 0x0001FFFE, 0x0F000001}},
        {"an empty comment before an instruction", {0x0000FFFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture::clear();
        std::vector<uint32_t> damaged = tokens;
        damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(afterTable), c.inserted.begin(), c.inserted.end());
        const GuardedBytes bytes(ContainerWith(bytesOf(damaged)));
        EXPECT_EQ(Load(bytes.data(), bytes.size(), true), nullptr);
        EXPECT_NE(Capture::text().find("damaged container: a program holds an empty comment (program record 1)"),
                  std::string::npos)
            << Capture::text();
    }
    EXPECT_EQ(gCurrentMemAllocCount, 0);
}

// What a compiler writes loads and its passes upload it: matrices of either order, an array of 256 floats,
// and comments of other lengths. Structures and arrays of them load too, but no global parameter is one: one
// named after a FLOAT4 array binds nothing, and the pass leaves it alone.
TEST_F(PfxTfxProgramCheck, TypesACompilerWritesLoadAndUpload)
{
    ConstantTableWriter table;
    const uint32_t light = Structure(table, 1, 8, 2, {Float4(table), Float4(table)});
    table.addConstant("afRGBA_Modulate", FLOAT4_REGISTERS, 0, 4, light);
    table.addConstant("m44_Color", FLOAT4_REGISTERS, 4, 4, table.addType(D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 1));
    table.addConstant("am44_Transform", FLOAT4_REGISTERS, 8, 4,
                      table.addType(D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 2, 2));
    table.addConstant("fParam_Gamma", FLOAT4_REGISTERS, 12, 20, table.addType(D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 256));
    std::vector<uint32_t> tokens = tokensOf(FragmentProgram(table));
    const uint32_t comments[] = {0x0001FFFE, 0x12345678, 0x0002FFFE, 0x0000FFFF, 0x0000FFFF};
    tokens.insert(tokens.end() - 1, std::begin(comments), std::end(comments));
    const std::vector<uint8_t> code = bytesOf(tokens);

    const GuardedBytes bytes(ContainerWith(code));
    CTinyEffect* effect = Load(bytes.data(), bytes.size(), true);
    ASSERT_NE(effect, nullptr) << Capture::text();
    UseEveryTechnique(effect);
    EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
    std::vector<std::string> bound;
    const CTinyEffectProgram* program = effect->GetProgramObject(effect->GetTechniqueObject(0)->m_idFragmentProgram);
    for (int b = 0; b < program->m_apProgramParameter.size(); ++b)
        bound.push_back(program->m_apProgramParameter[b]->m_strName.GetBuffer());
    EXPECT_EQ(bound, (std::vector<std::string>{"fParam_Gamma", "m44_Color", "am44_Transform"}));
}

// A global parameter whose name D3DX would read as a path into a constant ("am44_Transform[1": element 1 of
// am44_Transform, the path cut short) binds to nothing: D3DX read through a null pointer at the first pass.
// The parameter it names still binds.
TEST_F(PfxTfxProgramCheck, ParameterNamesThatAreConstantPathsBindNothing)
{
    for (const char* name : {"am44_Transform[1", "am44_Transform[1]", "am44_Transform.x"}) {
        SCOPED_TRACE(name);
        std::string globals = PfxTest::SmallGlobalText();
        globals.replace(globals.find("GlobalParameter:\n8\n"), 19,
                        "GlobalParameter:\n9\n" + std::string(name) + ",3,2\n");
        const GuardedBytes bytes(PfxTest::SmallContainer(PfxTest::SmallTechniqueText() + globals));
        CTinyEffect* effect = Load(bytes.data(), bytes.size(), true);
        ASSERT_NE(effect, nullptr);
        UseEveryTechnique(effect);
        std::vector<std::string> bound;
        for (int i = 0; i < effect->GetProgramCount(); ++i) {
            const CTinyEffectProgram* program = effect->GetProgramObject(i);
            if (program->m_strName != "ps_B") continue;
            for (int b = 0; b < program->m_apProgramParameter.size(); ++b)
                bound.push_back(program->m_apProgramParameter[b]->m_strName.GetBuffer());
        }
        EXPECT_EQ(bound, (std::vector<std::string>{"fParam_Gamma", "afParam_Scale", "m44_Color", "am44_Transform"}));
        EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
    }
}

// A constant that the upload of its global parameter cannot set from the parameter's values alone binds
// nothing, with a warning: D3DX reads a column matrix of more rows than columns given to SetVectorArray row by
// row, four floats apart, but counts only its columns against the vectors given (an array of 4,095 four-row,
// one-column matrices read 262 KB of a 64 KB block), a scalar of more than one row given to SetVector or
// SetMatrix one row a vector but moves on by one float, and a structure's members with the structure's
// layout; a sampler it does not set from floats at all (the pass failed). The parameter's values end at an
// unreadable page, so a read past them crashes the test. The constants that fit their parameter still bind
// and are set, the whole block up to its last value.
TEST_F(PfxTfxProgramCheck, ConstantsThatDoNotFitTheirParameterBindNothing)
{
    typedef std::function<uint32_t(ConstantTableWriter&)> Type;
    auto number = [](uint16_t typeClass, uint16_t rows, uint16_t columns, uint16_t elements) -> Type {
        return [=](ConstantTableWriter& t) { return t.addType(typeClass, D3DXPT_FLOAT, rows, columns, elements); };
    };
    const uint16_t SAMPLER_REGISTERS = D3DXRS_SAMPLER;
    struct Case {
        const char* what;
        int type;  // of the global parameter aParam
        int count; // its element count (0: a single value)
        Type constant;
        uint16_t registerSet, registerCount;
        bool bound;
    } cases[] = {
        {"a float given to SetFloat", 1, 0, number(D3DXPC_SCALAR, 1, 1, 1), FLOAT4_REGISTERS, 1, true},
        {"floats given to SetFloatArray", 1, 8, number(D3DXPC_SCALAR, 1, 1, 8), FLOAT4_REGISTERS, 8, true},
        {"4,095 vectors given to SetVectorArray", 2, 4095, number(D3DXPC_VECTOR, 1, 4, 4095), FLOAT4_REGISTERS, 4095,
         true},
        {"single-row scalars given to SetVectorArray", 2, 4, number(D3DXPC_SCALAR, 1, 1, 4), FLOAT4_REGISTERS, 4, true},
        {"column matrices given to SetMatrixArray", 3, 2, number(D3DXPC_MATRIX_COLUMNS, 4, 4, 2), FLOAT4_REGISTERS, 8,
         true},
        {"a row matrix given to SetMatrix", 3, 0, number(D3DXPC_MATRIX_ROWS, 4, 4, 1), FLOAT4_REGISTERS, 4, true},
        {"single-row scalars given to SetMatrix", 3, 0, number(D3DXPC_SCALAR, 1, 1, 16), FLOAT4_REGISTERS, 16, true},
        {"4,095 four-row, one-column column matrices given to SetVectorArray", 2, 4096,
         number(D3DXPC_MATRIX_COLUMNS, 4, 1, 4095), FLOAT4_REGISTERS, 4095, false},
        {"a two-row, one-column column matrix given to SetVectorArray", 2, 1, number(D3DXPC_MATRIX_COLUMNS, 2, 1, 1),
         FLOAT4_REGISTERS, 1, false},
        {"a four-row scalar given to SetVector", 2, 0, number(D3DXPC_SCALAR, 4, 1, 1), FLOAT4_REGISTERS, 4, false},
        {"four-row scalars given to SetMatrix", 3, 0, number(D3DXPC_SCALAR, 4, 1, 16), FLOAT4_REGISTERS, 64, false},
        {"a structure of a two-row matrix given to SetVector", 2, 0,
         [](ConstantTableWriter& t) {
             return Structure(t, 1, 4, 1, {t.addType(D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 2, 2, 1)});
         },
         FLOAT4_REGISTERS, 2, false},
        {"samplers given to SetFloatArray", 1, 4,
         [](ConstantTableWriter& t) { return t.addType(D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 4); }, SAMPLER_REGISTERS,
         4, false},
    };
    const float sentinel[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConstantTableWriter table;
        table.addConstant("aParam", c.registerSet, 0, c.registerCount, c.constant(table));
        const std::string globals =
            "GlobalParameter:\n1\naParam," + std::to_string(c.type) + "," + std::to_string(c.count) + "\n";
        const GuardedBytes bytes(ContainerWith(FragmentProgram(table), globals));
        Capture::clear();

        PfxFuzz::GuardedAllocator allocator;
        ASSERT_EQ(SetMemoryAllocator(&allocator), S_OK);
        CTinyEffect* effect = CTinyEffect::Create(bytes.data(), bytes.size(), D3DDevice(), true);
        EXPECT_NE(effect, nullptr) << Capture::text();
        if (effect) {
            const CTinyEffectGlobalParameter* global = effect->GetGlobalParameterObject(0);
            const uintptr_t end = reinterpret_cast<uintptr_t>(global->m_pData) +
                static_cast<uintptr_t>(global->m_sizeOfElement) * static_cast<uintptr_t>(global->m_nElements);
            EXPECT_EQ(end % 4096, 0u) << "the parameter's values end at the unreadable page";

            // The values: 0.5 first, then ones.
            const TFXHANDLE h = effect->GetParameterByName("aParam");
            const uint32_t n = static_cast<uint32_t>(c.count > 0 ? c.count : 1);
            std::vector<float> values(static_cast<size_t>(n) * 16, 1.0f);
            values[0] = 0.5f;
            HRESULT hr = E_FAIL;
            if (c.type == 1) hr = effect->SetFloatArray(h, values.data(), n);
            if (c.type == 2) hr = effect->SetVectorArray(h, reinterpret_cast<const VECTORT4<float>*>(values.data()), n);
            if (c.type == 3)
                hr = effect->SetMatrixArray(h, reinterpret_cast<const MATRIXT44<float>*>(values.data()), n);
            EXPECT_EQ(hr, S_OK);

            D3DDevice()->SetPixelShaderConstantF(0, sentinel, 1);
            EXPECT_EQ(effect->SetTechnique(1), S_OK);
            EXPECT_EQ(effect->Begin(nullptr, 0), S_OK);
            EXPECT_EQ(effect->BeginPass(0), S_OK);
            effect->End();

            const CTinyEffectProgram* program =
                effect->GetProgramObject(effect->GetTechniqueObject(0)->m_idFragmentProgram);
            EXPECT_EQ(program->m_apProgramParameter.size(), c.bound ? 1 : 0);
            if (c.registerSet == FLOAT4_REGISTERS) {
                float c0[4] = {};
                D3DDevice()->GetPixelShaderConstantF(0, c0, 1);
                EXPECT_EQ(c0[0], c.bound ? 0.5f : 7.0f) << "c0 is set from the parameter only when bound";
            }
            const bool warned =
                Capture::text().find("the constant aParam of program ps_X does not fit") != std::string::npos;
            EXPECT_EQ(warned, !c.bound) << Capture::text();
            EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
            effect->Release();
        }
        EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
    }
}

// Every constant of the built-in container's programs that names a global parameter and takes registers fits
// its parameter and is bound, every technique's pass begun (the constants read from each program's table).
TEST_F(PfxTfxProgramCheck, EveryConstantOfTheBuiltInContainerIsBound)
{
    CTinyEffect* effect = LoadEmbedded();
    ASSERT_NE(effect, nullptr);
    Capture::clear();
    for (int i = 0; i < effect->GetTechniqueCount(); ++i) {
        const TFXHANDLE h = static_cast<TFXHANDLE>(i + 1);
        ASSERT_EQ(effect->ApplyTechniquePrograms(h), S_OK) << effect->GetTechniqueName(h);
        ASSERT_EQ(effect->SetTechnique(h), S_OK);
        ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
        EXPECT_EQ(effect->BeginPass(0), S_OK) << effect->GetTechniqueName(h);
        effect->End();
    }
    size_t constants = 0;
    for (int i = 0; i < effect->GetProgramCount(); ++i) {
        const CTinyEffectProgram* program = effect->GetProgramObject(i);
        SCOPED_TRACE(program->m_strName.GetBuffer());
        ID3DXConstantTable* table = nullptr;
        ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(program->m_pCode), &table), D3D_OK);
        D3DXCONSTANTTABLE_DESC tableDesc;
        table->GetDesc(&tableDesc);
        std::set<std::string> expected;
        for (UINT c = 0; c < tableDesc.Constants; ++c) {
            D3DXCONSTANT_DESC desc;
            UINT count = 1;
            table->GetConstantDesc(table->GetConstant(nullptr, c), &desc, &count);
            const TFXHANDLE global = effect->GetParameterByName(desc.Name);
            if (global && effect->GetGlobalParameterObject(static_cast<int>(global) - 1)->m_strName == desc.Name &&
                desc.RegisterCount > 0)
                expected.insert(desc.Name);
        }
        table->Release();
        std::set<std::string> bound;
        for (int b = 0; b < program->m_apProgramParameter.size(); ++b) {
            const std::string name = program->m_apProgramParameter[b]->m_strName.GetBuffer();
            bound.insert(name.substr(0, name.find('[')));
        }
        EXPECT_EQ(bound, expected);
        constants += expected.size();
    }
    EXPECT_GT(constants, 0u);
    EXPECT_EQ(Capture::text().find("does not fit"), std::string::npos) << Capture::text();
    EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
}
