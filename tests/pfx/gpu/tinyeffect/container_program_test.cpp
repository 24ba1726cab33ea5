// Programs that Direct3D and D3DX would read unsafely, though every offset and size of their container is
// right: constant-table types that D3DX cannot set (no rows or columns, more than four of them, structures
// without members, members of what is no structure) or that it would take minutes and gigabytes to build,
// and token streams that Direct3D reads differently from the check (an empty comment). Each container is
// refused with its report; the types a compiler writes still load and their passes upload them. Also
// global parameter names that D3DX would read as paths into a constant.
#include "TfxTestEffect.h"

#include <PfxConstantTableWriter.h>

#include <cstring>
#include <functional>
#include <string>

using namespace PPFX;
using PfxFuzz::ConstantTableWriter;
using PfxTest::Capture;
using PfxTest::GuardedBytes;

namespace {

class PfxTfxProgramCheck : public PfxTest::EffectTest {
protected:
    // Every technique applied and its pass begun, as the post effects do.
    void UseEveryTechnique(CTinyEffect* effect)
    {
        for (int i = 0; i < effect->GetTechniqueCount(); ++i) {
            const TFXHANDLE h = static_cast<TFXHANDLE>(i + 1);
            if (FAILED(effect->ApplyTechniquePrograms(h))) continue;
            ASSERT_EQ(effect->SetTechnique(h), S_OK);
            ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
            EXPECT_EQ(effect->BeginPass(0), S_OK) << effect->GetTechniqueName(h);
            effect->End();
        }
    }
};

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
std::vector<uint8_t> ContainerWith(const std::vector<uint8_t>& fragmentCode)
{
    const std::vector<TfxGen::ProgramRecord> records = {{"Fx\\vs_A.vso", PfxTest::Program(PfxTest::SourceVsA())},
                                                        {"Fx\\ps_X.pso", fragmentCode}};
    return TfxGen::WriteContainer("Fx\n1\ntech_X,vs_A,0,ps_X,1\n" + PfxTest::SmallGlobalText(), records);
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
    const std::vector<uint8_t> program = PfxTest::Program(PfxTest::SourcePsA());
    std::vector<uint32_t> tokens(program.size() / 4);
    std::memcpy(tokens.data(), program.data(), program.size());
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
        std::vector<uint8_t> code(damaged.size() * 4);
        std::memcpy(code.data(), damaged.data(), code.size());
        const GuardedBytes bytes(ContainerWith(code));
        EXPECT_EQ(Load(bytes.data(), bytes.size(), true), nullptr);
        EXPECT_NE(Capture::text().find("damaged container: a program holds an empty comment (program record 1)"),
                  std::string::npos)
            << Capture::text();
    }
    EXPECT_EQ(gCurrentMemAllocCount, 0);
}

// What a compiler writes loads and its passes upload it: structures and arrays of them, matrices of either
// order, an array of 256 floats, and comments of other lengths.
TEST_F(PfxTfxProgramCheck, TypesACompilerWritesLoadAndUpload)
{
    ConstantTableWriter table;
    const uint32_t light = Structure(table, 1, 8, 2, {Float4(table), Float4(table)});
    table.addConstant("afRGBA_Modulate", FLOAT4_REGISTERS, 0, 4, light);
    table.addConstant("m44_Color", FLOAT4_REGISTERS, 4, 4, table.addType(D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 1));
    table.addConstant("am44_Transform", FLOAT4_REGISTERS, 8, 4,
                      table.addType(D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 2, 2));
    table.addConstant("fParam_Gamma", FLOAT4_REGISTERS, 12, 20, table.addType(D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 256));
    std::vector<uint8_t> code = FragmentProgram(table);
    std::vector<uint32_t> tokens(code.size() / 4);
    std::memcpy(tokens.data(), code.data(), code.size());
    const uint32_t comments[] = {0x0001FFFE, 0x12345678, 0x0002FFFE, 0x0000FFFF, 0x0000FFFF};
    tokens.insert(tokens.end() - 1, std::begin(comments), std::end(comments));
    code.resize(tokens.size() * 4);
    std::memcpy(code.data(), tokens.data(), code.size());

    const GuardedBytes bytes(ContainerWith(code));
    CTinyEffect* effect = Load(bytes.data(), bytes.size(), true);
    ASSERT_NE(effect, nullptr) << Capture::text();
    UseEveryTechnique(effect);
    EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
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
