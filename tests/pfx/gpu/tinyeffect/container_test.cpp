// The compiled effect container: the embedded image's header and content, the text grammar, program
// references, the code area's place by program format, parameter types and sizes, and damaged images that the
// runtime refuses without reading outside them.
#include "TfxTestEffect.h"

#include <cstring>
#include <functional>
#include <string>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::GuardedBytes;

namespace {

// Adds nothing to EffectTest, so these tests share its device, loading helpers and capture of
// reports and asserts under their own suite name.
class PfxTfxContainer : public PfxTest::EffectTest {};

// Reads a fixed-width header or record field as text: it stops at the first NUL or at the width,
// whichever comes first, so a field filled to its width without a NUL still gives all its bytes,
// and a field starting with NUL gives "".
std::string FieldText(const uint8_t* field, size_t width)
{
    return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
}

// Copies the first 32-bit token with memcpy instead of casting the pointer, since code need not
// sit on a 4-byte boundary (the D3D9 code area below can start unaligned); the token is read in
// host byte order.
uint32_t VersionOf(const uint8_t* code)
{
    uint32_t version;
    std::memcpy(&version, code, sizeof(version));
    return version;
}

// One expected line of the text's parameter section, written as name, type and count in that
// order, each type and count in decimal.
struct ParameterLine {
    const char* name;
    int type;
    int count;
};

// The global parameters of the post-effect shader set, by name: type and element count.
const ParameterLine s_shaderSetParameters[] = {
    {"afParam_TexCoordScaler8", 1, 8},
    {"afRGBA_Constant", 2, 4},
    {"afRGBA_Modulate", 2, 32},
    {"afRGBA_Offset", 2, 16},
    {"afUVWQ_TexCoordScaleOffset", 2, 4},
    {"afUV_TexCoordOffsetP32", 2, 32},
    {"afUV_TexCoordOffsetV16", 2, 16},
    {"afXY_DepthOfFieldLevelBlendFactor16", 2, 16},
    {"am44_TransformMatrix", 3, 8},
    {"asamp2D_Texture", 4, 16},
    {"fParam_BrightPassRemapFactor", 2, 0},
    {"fParam_DepthCastScaleOffset", 2, 0},
    {"fParam_DepthOfFieldConvertDepthFactor", 2, 0},
    {"fParam_DepthOfFieldFactorScaleOffset", 2, 0},
    {"fParam_DepthOfFieldFactorThreshold", 1, 0},
    {"fParam_DepthOfFieldLayerMaskThreshold", 1, 0},
    {"fParam_DitherOffsetScale", 2, 0},
    {"fParam_FocusDistance", 1, 0},
    {"fParam_GammaCorrection", 1, 0},
    {"fParam_HDRFormatFactor_LOGRGB", 2, 0},
    {"fParam_HDRFormatFactor_REINHARDRGB", 2, 0},
    {"fParam_HDRFormatFactor_RGBALUM", 2, 0},
    {"fParam_PerspectiveFactor", 2, 0},
    {"fParam_ScreenSpaceScale", 2, 0},
    {"fParam_TonemapMaxMappingLuminance", 2, 0},
    {"fParam_VignettePowerOfCosine", 1, 0},
    {"fParam_VignetteSimulate", 2, 0},
    {"fRGBA_Constant", 2, 0},
    {"m44_ColorTransformMatrix", 3, 0},
    {"m44_ModelViewProject", 3, 0},
    {"m44_PreTonemapColorTransformMatrix", 3, 0},
    {"m44_PreTonemapGlareColorTransformMatrix", 3, 0},
    {"vParam_LensDistortion", 2, 0},
};

} // namespace

TEST_F(PfxTfxContainer, EmbeddedHeaderTextAndRecords)
{
    const uint8_t* image = static_cast<const uint8_t*>(GetTfxoImage());
    const size_t size = GetTfxoImageSize();
    // The header is 64 bytes, and every field read below lies inside it, so a shorter image must
    // stop the test here.
    ASSERT_GT(size, 64u);
    // Sixteen bytes are compared: the ten visible characters and six NULs that pad the magic
    // field.
    EXPECT_EQ(std::memcmp(image, ".tfxo file\0\0\0\0\0\0", 16), 0);
    // The payload field holds the image size less the 64-byte header, as decimal text.
    EXPECT_EQ(FieldText(image + 16, 16), std::to_string(size - 64));
    const size_t textSize = std::stoul(FieldText(image + 32, 16));
    const size_t programs = std::stoul(FieldText(image + 48, 8));
    // The header's last 8-byte field is empty: its first byte is NUL.
    EXPECT_EQ(FieldText(image + 56, 8), "");
    // The text ends with a NUL inside its declared size, which is what makes building a
    // std::string from the bare pointer below stay inside the text.
    EXPECT_EQ(image[64 + textSize - 1], 0);
    // Records are 256 bytes each, so a text size that is a multiple of 4 puts the code area on the
    // same 4-byte boundary as the image start.
    EXPECT_EQ(textSize % 4, 0u) << "the code area starts on a 4-byte boundary";
    EXPECT_TRUE(IsTfxoImageStatic());

    // Text: effect name, sorted technique lines of five fields with decimal references, the parameters.
    const std::string text(reinterpret_cast<const char*>(image + 64));
    // Seventeen characters: the 11-character effect name, a newline, the four-digit technique
    // count and a newline; technique lines start at offset 17.
    EXPECT_EQ(text.compare(0, 17, "TexUtil_D3D\n1889\n"), 0);
    const size_t marker = text.find("GlobalParameter:\n");
    ASSERT_NE(marker, std::string::npos);
    std::vector<std::string> techniques;
    // Splits the text between the count line and the parameter marker into lines, one technique
    // each; the marker line starts right after a newline, so the last find stops before it.
    for (size_t at = 17; at < marker;) {
        const size_t lf = text.find('\n', at);
        techniques.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    ASSERT_EQ(techniques.size(), 1889u);
    // A strictly increasing strcmp order means the names are sorted and none repeats.
    for (size_t i = 1; i < techniques.size(); ++i)
        EXPECT_LT(std::strcmp(techniques[i - 1].c_str(), techniques[i].c_str()), 0) << techniques[i];
    // A sample line: name, vertex program, its record index, fragment program, its record index,
    // the references written in decimal.
    EXPECT_NE(std::find(techniques.begin(), techniques.end(), "tech_MadT1_S1,vs_Offset_001,3,ps_MadT1_001,684"),
              techniques.end());

    // The count must equal the table's 33 entries; each line is rebuilt exactly as the container
    // writes it.
    std::string parameters = "GlobalParameter:\n33\n";
    for (const ParameterLine& p : s_shaderSetParameters)
        parameters += std::string(p.name) + "," + std::to_string(p.type) + "," + std::to_string(p.count) + "\n";
    EXPECT_EQ(text.substr(marker, parameters.size()), parameters);
    // After the parameter lines only newlines, or nothing, may follow.
    EXPECT_EQ(text.find_first_not_of('\n', marker + parameters.size()), std::string::npos);

    // Records: vertex programs first, programs back to back from the start of the code area.
    const uint8_t* records = image + 64 + textSize;
    // The code area follows the record table directly, 256 bytes per record: a 224-byte name, a
    // 16-byte offset and a 16-byte size.
    const uint8_t* codeArea = records + 256 * programs;
    size_t next = 0;
    for (size_t i = 0; i < programs; ++i) {
        const uint8_t* record = records + 256 * i;
        const std::string name = FieldText(record, 224);
        // Offsets are relative to the code area, not to the image.
        const size_t offset = std::stoul(FieldText(record + 224, 16));
        const size_t codeSize = std::stoul(FieldText(record + 240, 16));
        // Each program must start where the previous one ended, so records follow code order with
        // no gap or overlap.
        EXPECT_EQ(offset, next) << name;
        next = offset + codeSize;
        // Whether a record holds a vertex program is taken from its ".vso" suffix; every other
        // name must hold a pixel program.
        const bool vertex = name.size() > 4 && name.compare(name.size() - 4, 4, ".vso") == 0;
        EXPECT_EQ(name.compare(0, 12, "TexUtil_D3D\\"), 0) << name;
        // In a Direct3D 9 version token the high 16 bits are 0xFFFE for vertex and 0xFFFF for
        // pixel programs.
        EXPECT_EQ(VersionOf(codeArea + offset) >> 16, vertex ? 0xFFFEu : 0xFFFFu) << name;
        // Each program's last token is the end token, so a code size that cuts it off would fail
        // here.
        EXPECT_EQ(VersionOf(codeArea + offset + codeSize - 4), 0x0000FFFFu) << name;
    }
    // The last program must end exactly at the image's last byte.
    EXPECT_EQ(static_cast<size_t>(codeArea - image) + next, size);
    // Record 0, the one an empty reference selects, is the 2D vertex program.
    EXPECT_EQ(FieldText(records, 224), "TexUtil_D3D\\vs_2D.vso");
}

TEST_F(PfxTfxContainer, EmbeddedTechniquesPairMatchingShaderModels)
{
    CTinyEffect* effect = LoadEmbedded();
    ASSERT_NE(effect, nullptr);
    for (int i = 0; i < effect->GetTechniqueCount(); ++i) {
        // Technique handles are 1-based: object i is reached through handle i + 1.
        const TFXHANDLE h = static_cast<TFXHANDLE>(i + 1);
        const uint8_t* vs = effect->GetVertexProgramCode(h);
        const uint8_t* ps = effect->GetFragmentProgramCode(h);
        ASSERT_TRUE(vs && ps) << effect->GetTechniqueName(h);
        EXPECT_EQ(VersionOf(vs) >> 16, 0xFFFEu) << effect->GetTechniqueName(h);
        EXPECT_EQ(VersionOf(ps) >> 16, 0xFFFFu) << effect->GetTechniqueName(h);
        // The low 16 bits hold the major and minor shader version, so both programs of each
        // technique must be of the same model.
        EXPECT_EQ(VersionOf(vs) & 0xFFFF, VersionOf(ps) & 0xFFFF) << effect->GetTechniqueName(h);
    }
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTfxContainer, ReferencesByIndexByNameAndEmpty)
{
    const std::vector<uint8_t> image = PfxTest::SmallContainer();
    CTinyEffect* effect = Load(image, true);
    ASSERT_NE(effect, nullptr);
    const uint8_t* base = image.data();
    // Program code is compared by address, so the effect must point into the image rather than
    // into a copy.
    auto code = [&](size_t record) { return base + PfxTest::CodeOffsetOf(image, record); };
    const TFXHANDLE a = effect->GetTechniqueByName("tech_A"), b = effect->GetTechniqueByName("tech_B");
    const TFXHANDLE d = effect->GetTechniqueByName("tech_D");
    EXPECT_EQ(effect->GetFragmentProgramCode(a), code(1)) << "\"1\" is record 1";
    EXPECT_EQ(effect->GetFragmentProgramCode(b), code(2)) << "a record name selects that record";
    EXPECT_EQ(effect->GetVertexProgramCode(d), code(0)) << "an empty reference is record 0";
    // Records are back to back, so record 2's size is the distance to record 3's code.
    EXPECT_EQ(effect->GetFragmentProgramCodeSize(b), PfxTest::CodeOffsetOf(image, 3) - PfxTest::CodeOffsetOf(image, 2));

    // "281" and the record's name select the same record: both reach the same code.
    std::string text = PfxTest::SmallTechniqueText();
    // The count goes from 4 to 5 for the technique appended below; the replaced span is exactly
    // the five characters of "Fx\n4\n".
    text.replace(text.find("Fx\n4\n"), 5, "Fx\n5\n");
    // This technique refers to its programs by record name instead of by index.
    text += "tech_E,vs_A,Fx\\vs_A.vso,ps_A,Fx\\ps_A.pso\n";
    const std::vector<uint8_t> named = PfxTest::SmallContainer(text + PfxTest::SmallGlobalText());
    CTinyEffect* byName = Load(named, true);
    ASSERT_NE(byName, nullptr);
    const TFXHANDLE e = byName->GetTechniqueByName("tech_E");
    // Pointer equality shows the name resolved to the same record that tech_A reaches by its
    // index.
    EXPECT_EQ(byName->GetFragmentProgramCode(e), byName->GetFragmentProgramCode(byName->GetTechniqueByName("tech_A")));
    EXPECT_EQ(byName->GetVertexProgramCode(e), named.data() + PfxTest::CodeOffsetOf(named, 0));
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTfxContainer, CodeAreaAlignedOnlyForTheTwoCgFormats)
{
    // The extra newline changes the text size so that the record table, and the code area after
    // it, does not land on a 16-byte boundary.
    const std::string text = PfxTest::SmallText() + "\n"; // a text size that leaves the record table unaligned
    // Header, text, its NUL and five 256-byte records; the assert makes sure rounding to 16 would
    // move the start, so the aligned and unaligned cases can be told apart (a start at 1,403, for
    // example, rounds to 1,408).
    const size_t unaligned = 64 + text.size() + 1 + 256 * 5;
    ASSERT_NE(unaligned % 16, 0u);
    struct Case {
        const char* format;
        ETFX_PROGRAMFORMAT expected;
        size_t codeArea;
    } cases[] = {
        {"", TFXPFMT_D3D9, unaligned},
        {"cgnv1", TFXPFMT_CGNV1, (unaligned + 15) & ~size_t(15)},
        {"cgnv2", TFXPFMT_CGNV2ELF_PACK, (unaligned + 15) & ~size_t(15)},
        {"cgstrip", TFXPFMT_CGSTRIP, unaligned},
        {"other", TFXPFMT_D3D9, unaligned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::vector<uint8_t> image = PfxTest::SmallContainer(text, c.format);
        CTinyEffect* effect = Load(image, true);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetProgramFormat(), c.expected);
        EXPECT_EQ(static_cast<size_t>(effect->GetCodeArea() - image.data()), c.codeArea);
        const uint8_t* code = effect->GetVertexProgramCode(effect->GetTechniqueByName("tech_A"));
        // For that format no vertex code pointer is handed out at all, although the code area is
        // still aligned.
        if (c.expected == TFXPFMT_CGNV2ELF_PACK) {
            EXPECT_EQ(code, nullptr) << "the code of that format is not Direct3D code";
        } else {
            EXPECT_EQ(code, image.data() + c.codeArea);
        }
    }
}

TEST_F(PfxTfxContainer, ParameterTypesSizesAndElements)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer(), true);
    ASSERT_NE(effect, nullptr);
    struct Entry {
        const char* elementName;
        ETFXPARAMETERTYPE type;
        int size;
        int elements;
        bool array;
        bool owner;
    } expected[] = {
        {"afRGBA_Modulate[0]", ETFXPT_FLOAT4, 16, 4, true, true},
        {"afRGBA_Modulate[1]", ETFXPT_FLOAT4, 16, 3, true, false},
        {"afRGBA_Modulate[2]", ETFXPT_FLOAT4, 16, 2, true, false},
        {"afRGBA_Modulate[3]", ETFXPT_FLOAT4, 16, 1, true, false},
        {"asamp2D_Texture[0]", ETFXPT_SAMPLER, static_cast<int>(sizeof(void*)), 4, true, true},
        {"asamp2D_Texture[1]", ETFXPT_SAMPLER, static_cast<int>(sizeof(void*)), 3, true, false},
        {"asamp2D_Texture[2]", ETFXPT_SAMPLER, static_cast<int>(sizeof(void*)), 2, true, false},
        {"asamp2D_Texture[3]", ETFXPT_SAMPLER, static_cast<int>(sizeof(void*)), 1, true, false},
        {"fParam_ScreenSpaceScale", ETFXPT_FLOAT4, 16, 1, false, true},
        {"fParam_Gamma", ETFXPT_FLOAT, 4, 1, false, true},
        {"afParam_Scale[0]", ETFXPT_FLOAT, 4, 1, true, true},
        {"m44_Color", ETFXPT_FLOAT4x4, 64, 1, false, true},
        {"am44_Transform[0]", ETFXPT_FLOAT4x4, 64, 2, true, true},
        {"am44_Transform[1]", ETFXPT_FLOAT4x4, 64, 1, true, false},
        {"fRGBA_Unused", ETFXPT_FLOAT4, 16, 1, false, true},
    };
    // Global parameter objects are compared in load order, one object per array element, so the
    // count includes every element.
    ASSERT_EQ(effect->GetGlobalParameterCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < effect->GetGlobalParameterCount(); ++i) {
        const CTinyEffectGlobalParameter* p = effect->GetGlobalParameterObject(i);
        const Entry& e = expected[i];
        SCOPED_TRACE(e.elementName);
        EXPECT_STREQ(p->m_strElementName.GetBuffer(), e.elementName);
        EXPECT_EQ(p->m_eType, e.type);
        EXPECT_EQ(p->m_sizeOfElement, e.size);
        EXPECT_EQ(p->m_sizeOfInternalElement, e.size);
        // An element's count runs from it to the end of its array: 4, 3, 2, 1 for a four-element
        // array.
        EXPECT_EQ(p->m_nElements, e.elements);
        EXPECT_EQ(p->m_bArray, e.array);
        EXPECT_EQ(p->m_bOwnData, e.owner);
        // Only the first element owns the value block; each later element points one element size
        // past the one before it, so the array's values are contiguous. The first entry of every
        // array is an owner, so i - 1 is never negative here.
        if (!e.owner) {
            EXPECT_EQ(p->m_pData, effect->GetGlobalParameterObject(i - 1)->m_pData + e.size);
        }
        // Samplers are pointer-sized elements, so their byte count depends on the build's pointer
        // width.
        for (int b = 0; b < e.size; ++b) ASSERT_EQ(p->m_pData[b], 0) << "value blocks start zeroed";
    }
}

TEST_F(PfxTfxContainer, ParameterLinesThatAreReportedButNotRefused)
{
    // A type outside 1 to 4 gives elements of no size that no setter takes; a negative count creates
    // nothing; a second declaration of a name is ignored.
    CTinyEffect* effect = LoadText("Fx\n0\nGlobalParameter:\n4\nfOdd,7,2\nfNone,1,-1\nfTwice,2,0\nfTwice,1,3\n");
    ASSERT_NE(effect, nullptr);
    // fOdd with its 2 elements, plus the first fTwice; fNone creates nothing and the second fTwice
    // is dropped.
    ASSERT_EQ(effect->GetGlobalParameterCount(), 3);
    EXPECT_EQ(effect->GetGlobalParameterObject(0)->m_sizeOfElement, 0);
    EXPECT_EQ(effect->GetGlobalParameterObject(0)->m_nElements, 2);
    // Object 2 has the first declaration's type 2, FLOAT4, not the later type 1.
    EXPECT_EQ(effect->GetGlobalParameterObject(2)->m_eType, ETFXPT_FLOAT4);
    EXPECT_EQ(effect->GetParameterByName("fNone"), 0u);
    float value = 1.0f;
    // Handle 1 is fOdd, whose elements have size 0, so a setter and a getter both refuse it.
    EXPECT_EQ(effect->SetFloat(1, value), E_INVALIDARG);
    EXPECT_EQ(effect->GetValue(1, &value), E_INVALIDARG);
    // Each odd line leaves one assert, in text order, while the effect still loads.
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"eType == ETFXPT_FLOAT || eType == ETFXPT_FLOAT4 || eType == "
                                         L"ETFXPT_FLOAT4x4 || eType == ETFXPT_SAMPLER",
                                         L"false", L"nElements >= 0", L"indexExist < 0"}));
}

TEST_F(PfxTfxContainer, TextGrammar)
{
    // Technique lines: leading blanks dropped, the name up to the first comma, the other fields trimmed and
    // ended by a comma or a comment; programs are shared by their reference text.
    CTinyEffect* effect = Load(PfxTest::SmallContainer("Fx\n2\n  tech_A , vs_A , 0 , ps_A , 1 // comment\n"
                                                       "tech_B,\tvs_B\t,0,ps_B,1\r\n" +
                                                       PfxTest::SmallGlobalText()));
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetTechniqueCount(), 2);
    // Only leading blanks are dropped from the name, so the blank before the comma stays.
    EXPECT_STREQ(effect->GetTechniqueName(1), "tech_A ");
    EXPECT_STREQ(effect->GetTechniqueName(2), "tech_B");
    // Two programs, not four: references are shared by their text, "0" and "1", whatever program
    // name a line gives them.
    ASSERT_EQ(effect->GetProgramCount(), 2);
    EXPECT_STREQ(effect->GetProgramObject(0)->m_strName.GetBuffer(), "vs_A") << "named by the first line";
    EXPECT_STREQ(effect->GetProgramObject(0)->m_strFile.GetBuffer(), "0");
    EXPECT_STREQ(effect->GetProgramObject(1)->m_strFile.GetBuffer(), "1");
    // Object 1 is tech_B, which reuses the programs that tech_A's line created and named.
    EXPECT_EQ(effect->GetTechniqueObject(1)->m_idVertexProgram, 0);
    EXPECT_EQ(effect->GetTechniqueObject(1)->m_idFragmentProgram, 1);

    // Comments and quotes in the header and parameter tokens; an empty technique line is a technique.
    effect = LoadText("// effect\nFx // name\n3\ntech_A,v,a,f,b\n\ntech_C,v,c,f,d\nGlobalParameter:\n"
                      "2 // two\n\"afA\",2,4 // four\n'fB' ,\t1 , 0\r\n");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->GetEffectName().GetBuffer(), "Fx");
    ASSERT_EQ(effect->GetTechniqueCount(), 3);
    EXPECT_STREQ(effect->GetTechniqueName(2), "");
    EXPECT_STREQ(effect->GetTechniqueName(3), "tech_C");
    // The empty line's two empty references share one program, so five distinct references give
    // five programs.
    EXPECT_EQ(effect->GetProgramCount(), 5); // a, b, "", c, d
    ASSERT_EQ(effect->GetGlobalParameterCount(), 5);
    // afA expands to four elements and fB adds one; the quotes around both names are dropped.
    EXPECT_STREQ(effect->GetGlobalParameterObject(3)->m_strElementName.GetBuffer(), "afA[3]");
    EXPECT_STREQ(effect->GetGlobalParameterObject(4)->m_strElementName.GetBuffer(), "fB");
    EXPECT_EQ(effect->GetGlobalParameterObject(4)->m_eType, ETFXPT_FLOAT);

    // Whatever follows "Effect:" is not read; "Effect:" without "GlobalParameter:" is reported.
    effect = LoadText("Fx\n0\nGlobalParameter:\n1\nfB,1,0\nEffect:\nfC,1,0\n");
    ASSERT_NE(effect, nullptr);
    // fC follows the Effect: marker and is not read.
    EXPECT_EQ(effect->GetGlobalParameterCount(), 1);
    EXPECT_EQ(Capture::asserts().size(), 0u);
    effect = LoadText("Fx\n0\nEffect:\nfC,1,0\n");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetGlobalParameterCount(), 0);
    // Without a GlobalParameter: marker nothing is read and the missing section is reported as an
    // assert, not a refusal.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"sourceStart > parameterStart"});
}

TEST_F(PfxTfxContainer, HeaderNumbersReadUpToTheirFirstNonDigit)
{
    std::vector<uint8_t> image = PfxTest::SmallContainer();
    const std::string payload = std::to_string(image.size() - 64);
    // The payload digits are followed by letters that end the number without refusing the image.
    PfxTest::SetField(image, 16, 16, payload + "xyz");
    // A leading blank and a trailing semicolon around 5, the small container's five records, still
    // load.
    PfxTest::SetField(image, 48, 8, " 5;");
    EXPECT_NE(Load(image), nullptr);
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

// Damaged images: each is refused (no effect, an error line) without a read outside it. The image is read in
// place, right before an inaccessible page.
TEST_F(PfxTfxContainer, DamagedImagesAreRefused)
{
    using Image = std::vector<uint8_t>;
    const Image good = PfxTest::SmallContainer();
    const std::string globals = PfxTest::SmallGlobalText();
    // Builds a container from technique lines followed by the small container's global parameters.
    auto text = [&](const std::string& techniques) { return PfxTest::SmallContainer(techniques + globals); };
    // Each damaged image starts as a copy of the good one, so the cases cannot affect each other.
    auto patched = [&](std::function<void(Image&)> patch) {
        Image image = good;
        patch(image);
        return image;
    };
    auto code = [&](size_t record) { return PfxTest::CodeOffsetOf(good, record); };
    // Record 1's size and offset fields sit at bytes 240 and 224 of its 256-byte record.
    const size_t sizeField1 = PfxTest::RecordAt(good, 1) + 240;
    const size_t offsetField1 = PfxTest::RecordAt(good, 1) + 224;
    const std::string codeSize1 = std::to_string(code(2) - code(1));

    struct Case {
        const char* what;
        Image image;
    } cases[] = {
        {"shorter than its header", Image(good.begin(), good.begin() + 40)},
        {"payload larger than the data",
         patched([&](Image& i) { PfxTest::SetField(i, 16, 16, std::to_string(i.size() - 63)); })},
        {"payload of 16 digits", patched([&](Image& i) { PfxTest::SetField(i, 16, 16, "9999999999999999"); })},
        {"negative payload", patched([&](Image& i) { PfxTest::SetField(i, 16, 16, "-5"); })},
        {"data shorter than the payload", Image(good.begin(), good.end() - 1)},
        {"text size 0", patched([&](Image& i) { PfxTest::SetField(i, 32, 16, "0"); })},
        {"text size past the end", patched([&](Image& i) { PfxTest::SetField(i, 32, 16, std::to_string(i.size())); })},
        {"text without its NUL", patched([&](Image& i) { i[64 + PfxTest::TextSizeOf(i) - 1] = 'x'; })},
        {"records past the end", patched([&](Image& i) { PfxTest::SetField(i, 48, 8, "9999"); })},
        {"program count of 8 digits", patched([&](Image& i) { PfxTest::SetField(i, 48, 8, "99999999"); })},
        {"code offset past the code area",
         patched([&](Image& i) { PfxTest::SetField(i, offsetField1, 16, std::to_string(i.size())); })},
        {"code running past the end",
         patched([&](Image& i) { PfxTest::SetField(i, offsetField1, 16, std::to_string(i.size() - code(0) - 8)); })},
        {"empty program", patched([&](Image& i) { PfxTest::SetField(i, sizeField1, 16, "0"); })},
        {"code size not a multiple of 4", patched([&](Image& i) { PfxTest::SetField(i, sizeField1, 16, "13"); })},
        {"no end token",
         patched([&](Image& i) { PfxTest::SetField(i, sizeField1, 16, std::to_string(code(2) - code(1) - 4)); })},
        {"not a shader version", patched([&](Image& i) { PfxTest::SetToken(i, code(1), 0x12345678); })},
        {"shader model 2 code marked as shader model 1",
         patched([&](Image& i) { PfxTest::SetToken(i, code(1), 0xFFFF0104); })},
        {"pixel shader version 2.31", patched([&](Image& i) { PfxTest::SetToken(i, code(1), 0xFFFF021F); })},
        {"pixel shader version 3.1", patched([&](Image& i) { PfxTest::SetToken(i, code(1), 0xFFFF0301); })},
        {"vertex shader version 1.4", patched([&](Image& i) { PfxTest::SetToken(i, code(0), 0xFFFE0104); })},
        // The last instruction of ps_A (mov oC0, r0: two parameters) changed.
        {"unknown opcode", patched([&](Image& i) { PfxTest::SetToken(i, code(2) - 16, 0x0200FF1F); })},
        {"opcode of shader model 1 only (texbem)",
         patched([&](Image& i) { PfxTest::SetToken(i, code(2) - 16, 0x02000043); })},
        {"more parameters than the instruction's length (mad)",
         patched([&](Image& i) { PfxTest::SetToken(i, code(2) - 16, 0x02000004); })},
        {"relative addressing without its address token",
         patched([&](Image& i) { PfxTest::SetToken(i, code(2) - 8, PfxTest::TokenAt(i, code(2) - 8) | 0x2000); })},
        {"comment running past the code", patched([&](Image& i) {
             // The low 16 bits keep the comment opcode; a length of 0x7000 in the high bits claims
             // 28,672 tokens, far more than the program has.
             PfxTest::SetToken(i, code(1) + 4, (PfxTest::TokenAt(i, code(1) + 4) & 0xFFFF) | (0x7000u << 16));
         })},
        {"instruction running past the code", patched([&](Image& i) {
             PfxTest::SetToken(i, code(2) - 16, 0x0F000001); // the last instruction claims 15 more tokens
         })},
        {"parameter token without its marker bit",
         patched([&](Image& i) { PfxTest::SetToken(i, code(2) - 8, PfxTest::TokenAt(i, code(2) - 8) & 0x7FFFFFFF); })},
        {"constant name outside the table", patched([&](Image& i) {
             // The table's data follow the version token, the comment token and "CTAB"; the first constant
             // info follows the 28-byte header.
             PfxTest::SetToken(i, code(1) + 12 + 28, 0x00FFFFFF);
         })},
        {"constant table with a bad header size", patched([&](Image& i) { PfxTest::SetToken(i, code(1) + 12, 27); })},
        {"technique count past the lines", text("Fx\n5\ntech_A,vs_A,0,ps_A,1\n")},
        {"technique count past the lines (huge)", text("Fx\n99999999999999999999\ntech_A,vs_A,0,ps_A,1\n")},
        {"negative technique count", text("Fx\n-1\ntech_A,vs_A,0,ps_A,1\n")},
        {"index past the records", text("Fx\n1\ntech_A,vs_A,0,ps_A,5\n")},
        {"index of 20 digits", text("Fx\n1\ntech_A,vs_A,0,ps_A,99999999999999999999\n")},
        {"name of no record", text("Fx\n1\ntech_A,vs_A,0,ps_A,Fx\\ps_Z.pso\n")},
        {"vertex reference to a pixel program", text("Fx\n1\ntech_A,ps_A,1,ps_A,1\n")},
        {"fragment reference to a vertex program", text("Fx\n1\ntech_A,vs_A,0,vs_A,0\n")},
        {"parameter count past the lines", PfxTest::SmallContainer("Fx\n0\nGlobalParameter:\n3\nfA,1,0\nfB,1,0\n")},
        {"parameter lines behind Effect:",
         PfxTest::SmallContainer("Fx\n0\nGlobalParameter:\n2\nfA,1,0\nEffect:\nfB,1,0\n")},
        {"parameter with too many elements", PfxTest::SmallContainer("Fx\n0\nGlobalParameter:\n1\nafA,2,70000\n")},
        {"parameters with too many elements in all",
         PfxTest::SmallContainer("Fx\n0\nGlobalParameter:\n3\nafA,2,30000\nafB,1,30000\nafC,2,30000\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture::clear();
        // The copy ends right before an inaccessible page, so any read past the image crashes
        // instead of passing.
        const GuardedBytes bytes(c.image);
        // Both values of the last argument must refuse the image.
        EXPECT_EQ(Load(bytes.data(), bytes.size(), true), nullptr);
        EXPECT_EQ(Load(bytes.data(), bytes.size(), false), nullptr);
        EXPECT_NE(Capture::text().find("damaged"), std::string::npos) << Capture::text();
    }
    // No allocation is left behind by any refused load.
    EXPECT_EQ(gCurrentMemAllocCount, 0);

    // A text-only effect must end inside its data.
    const std::string textOnly = "Fx\n0\nGlobalParameter:\n0\n";
    // The string's size excludes its terminator, so the text ends with a newline right at the page
    // and has no NUL inside the data.
    const GuardedBytes unterminated(textOnly.data(), textOnly.size());
    EXPECT_EQ(Load(unterminated.data(), unterminated.size()), nullptr);
}

// Programs of shader model 1 are whole token streams of their version: a container of a vs_1_1 and a ps_1_4
// program loads, and a pass of its technique sets both on the device.
TEST_F(PfxTfxContainer, ShaderModel1ProgramsAreAccepted)
{
    const std::vector<TfxGen::ProgramRecord> records = {
        {"Fx\\vs_1.vso",
         PfxTest::Program("//@ param fParam_ScreenSpaceScale c0\n"
                          "vs_1_1\ndcl_position v0\ndcl_texcoord0 v1\nmul oPos, v0, c0\nmov oT0, v1\n")},
        {"Fx\\ps_1.pso", PfxTest::Program("//@ param afRGBA_Modulate c0\nps_1_4\ntexld r0, t0\nmul r0, r0, c0\n")},
    };
    const std::string text = "Fx\n1\ntech_1,vs_1,0,ps_1,1\n" + PfxTest::SmallGlobalText();
    const std::vector<uint8_t> image = TfxGen::WriteContainer(text, records, "");
    const GuardedBytes bytes(image);
    CTinyEffect* effect = Load(bytes.data(), bytes.size(), true);
    ASSERT_NE(effect, nullptr) << Capture::text();
    const TFXHANDLE h = effect->GetTechniqueByName("tech_1");
    // The programs are applied before the technique is set and begun, the order every pass in
    // these tests follows.
    ASSERT_EQ(effect->ApplyTechniquePrograms(h), S_OK);
    ASSERT_EQ(effect->SetTechnique(h), S_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
    EXPECT_EQ(effect->BeginPass(0), S_OK);
    // Get*Shader returns a counted reference, hence the releases below.
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    D3DDevice()->GetVertexShader(&vertexShader);
    D3DDevice()->GetPixelShader(&pixelShader);
    EXPECT_NE(vertexShader, nullptr);
    EXPECT_NE(pixelShader, nullptr);
    if (vertexShader) vertexShader->Release();
    if (pixelShader) pixelShader->Release();
    effect->End();
    EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
}

// The same images, whole, are read in place up to their last byte: loading and a pass of every technique
// (shaders, constant tables and bindings made from the code) stay inside them.
TEST_F(PfxTfxContainer, WholeImagesReadInPlaceStayInside)
{
    const std::vector<uint8_t> small = PfxTest::SmallContainer();
    // Both the small container and the embedded image are copied to end at an inaccessible page.
    const GuardedBytes images[] = {GuardedBytes(small), GuardedBytes(GetTfxoImage(), GetTfxoImageSize())};
    for (const GuardedBytes& bytes : images) {
        CTinyEffect* effect = Load(bytes.data(), bytes.size(), true);
        ASSERT_NE(effect, nullptr);
        // A fatal failure inside UseEveryTechnique would otherwise only end that helper; this
        // stops the test.
        ASSERT_NO_FATAL_FAILURE(UseEveryTechnique(effect));
    }
    EXPECT_EQ(Capture::asserts().size(), 0u) << Capture::text();
}
