/*
 * Turns a program source into Direct3D 9 shader bytes and packs programs into a container image.
 * BuildProgram runs three steps in order, and a failure at any step stops the later ones.
 * ParseConstantDirectives reads the "//@ param" lines against the global parameters,
 * AssembleShader assembles the same text, and AddConstantTable inserts a CTAB comment built from
 * the parsed constants. WriteContainer then lays out the header, the text, the fixed-size records
 * and the concatenated code.
 */
#include "TfxoWriter.h"

#include <d3dx9shader.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace TfxGen {

namespace {

const char kDirective[] = "//@ param";
const uint32_t kCtabFourCC = 0x42415443; // 'C' 'T' 'A' 'B'
const size_t kHeaderSize = 64;
// A record holds a 224-byte name field, then the offset at byte 224 and the size at byte 240, each
// 16 bytes wide, which fills the 256 bytes.
const size_t kRecordSize = 256;
const size_t kRecordNameSize = 224;

// Linear search where the first match wins if names repeat; returns nullptr when the name is
// absent.
const GlobalParameter* FindGlobal(const std::vector<GlobalParameter>& globals, const std::string& name)
{
    for (const GlobalParameter& global : globals)
        if (global.name == name) return &global;
    return nullptr;
}

// A count of 0 declares a single value, so the result is at least 1; a negative count also gives
// 1.
int ElementCount(const GlobalParameter& global)
{
    return global.count > 0 ? global.count : 1;
}

// A FLOAT4x4 element spans four registers; every other type, samplers included, takes one.
int RegistersPerElement(int type)
{
    return type == PARAM_FLOAT4X4 ? 4 : 1;
}

// Accepts only 1 to 6 decimal digits with no sign, so the value stays at most 999999 and cannot
// overflow; "07" gives 7.
bool ParseNumber(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A high word of 0xFFFE marks a vertex shader and anything else a pixel shader, so 0xFFFE0200
// gives "vs_2_0" and 0xFFFF0300 gives "ps_3_0".
std::string TargetName(uint32_t version)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%s_%u_%u", (version >> 16) == 0xFFFE ? "vs" : "ps", (version >> 8) & 0xFF,
                  version & 0xFF);
    return name;
}

// Copies at most field bytes and adds no NUL, so a shorter text ends at the image's zero fill,
// while a text that fills the field is not terminated.
void PutText(std::vector<uint8_t>& image, size_t at, const std::string& text, size_t field)
{
    std::memcpy(&image[at], text.data(), text.size() < field ? text.size() : field);
}

// Writes decimal text; a number longer than the field loses its trailing digits.
void PutNumber(std::vector<uint8_t>& image, size_t at, size_t value, size_t field)
{
    PutText(image, at, std::to_string(value), field);
}

} // namespace

bool ParseConstantDirectives(const std::string& source, const std::vector<GlobalParameter>& globals,
                             std::vector<ProgramConstant>& constants, std::string& error)
{
    // On error, the constants parsed before the bad line stay in the vector.
    constants.clear();
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The directive must start in the first column; indented copies are skipped.
        if (line.compare(0, sizeof(kDirective) - 1, kDirective) != 0) continue;
        std::istringstream fields(line.substr(sizeof(kDirective) - 1));
        std::string name, reg, used, extra;
        // Missing fields stay empty; a fourth field lands in extra and is rejected below.
        fields >> name >> reg >> used >> extra;
        const std::string where = "line " + std::to_string(number) + ": ";
        const GlobalParameter* global = FindGlobal(globals, name);
        if (!global) {
            error = where + "\"" + name + "\" is not a global parameter";
            return false;
        }
        // An empty register gives kind '\0', so the check below fails; elementsUsed defaults to 1.
        ProgramConstant constant = {name, reg.empty() ? '\0' : reg[0], 0, 1};
        const char expected = global->type == PARAM_SAMPLER ? 's' : 'c';
        // "c12" gives register 12; a bare "c" leaves an empty number, which ParseNumber rejects.
        if (constant.registerKind != expected || !ParseNumber(reg.substr(1), constant.firstRegister)) {
            error = where + "the register of \"" + name + "\" must be " + expected + "<n>";
            return false;
        }
        // An unreadable count becomes 0 so that the range check reports it.
        if (!used.empty() && !ParseNumber(used, constant.elementsUsed)) constant.elementsUsed = 0;
        // For a global with count 0 (one element), "c0 2" fails with "has 1 element(s)".
        if (!extra.empty() || constant.elementsUsed < 1 || constant.elementsUsed > ElementCount(*global)) {
            error = where + "\"" + name + "\" has " + std::to_string(ElementCount(*global)) + " element(s)";
            return false;
        }
        for (const ProgramConstant& other : constants) {
            if (other.name == name) {
                error = where + "\"" + name + "\" is declared twice";
                return false;
            }
        }
        constants.push_back(constant);
    }
    return true;
}

bool AssembleShader(const std::string& source, std::vector<uint32_t>& tokens, std::string& error)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr =
        D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, &code, &messages);
    // The HRESULT is shown as eight hex digits, followed by the assembler's messages when it
    // returned any.
    if (FAILED(hr) || !code) {
        char result[32];
        std::snprintf(result, sizeof(result), "0x%08lx", static_cast<unsigned long>(hr));
        error = std::string("D3DXAssembleShader failed (") + result + ")";
        if (messages) error += ": " + std::string(static_cast<const char*>(messages->GetBufferPointer()));
    } else {
        const uint32_t* first = static_cast<const uint32_t*>(code->GetBufferPointer());
        // Dividing the byte size by 4 drops any trailing partial word.
        tokens.assign(first, first + code->GetBufferSize() / sizeof(uint32_t));
    }
    if (code) code->Release();
    if (messages) messages->Release();
    // Success also needs a non-empty token stream.
    return SUCCEEDED(hr) && !tokens.empty();
}

bool AddConstantTable(std::vector<uint32_t>& tokens, const std::vector<ProgramConstant>& constants,
                      const std::vector<GlobalParameter>& globals, std::string& error)
{
    if (tokens.empty()) {
        error = "no shader code";
        return false;
    }
    // The version token must come first; it feeds both the table header and the target name.
    const uint32_t version = tokens[0];
    const size_t count = constants.size();
    CtabBuilder ctab;
    // Reserving in this order puts the header at 0, the infos after it and the type infos after
    // those; every offset written is relative to this start.
    const size_t header = ctab.Reserve(sizeof(D3DXSHADER_CONSTANTTABLE));
    const size_t infos = ctab.Reserve(count * sizeof(D3DXSHADER_CONSTANTINFO));
    const size_t types = ctab.Reserve(count * sizeof(D3DXSHADER_TYPEINFO));
    ctab.Put32(header + offsetof(D3DXSHADER_CONSTANTTABLE, Size), sizeof(D3DXSHADER_CONSTANTTABLE));
    ctab.Put32(header + offsetof(D3DXSHADER_CONSTANTTABLE, Version), version);
    ctab.Put32(header + offsetof(D3DXSHADER_CONSTANTTABLE, Constants), static_cast<uint32_t>(count));
    ctab.Put32(header + offsetof(D3DXSHADER_CONSTANTTABLE, ConstantInfo), static_cast<uint32_t>(infos));
    for (size_t i = 0; i < count; ++i) {
        const ProgramConstant& constant = constants[i];
        const GlobalParameter* global = FindGlobal(globals, constant.name);
        if (!global) {
            error = "\"" + constant.name + "\" is not a global parameter";
            return false;
        }
        const size_t info = infos + i * sizeof(D3DXSHADER_CONSTANTINFO);
        const size_t type = types + i * sizeof(D3DXSHADER_TYPEINFO);
        const bool sampler = global->type == PARAM_SAMPLER;
        ctab.Put32(info + offsetof(D3DXSHADER_CONSTANTINFO, Name), ctab.AddString(constant.name));
        ctab.Put16(info + offsetof(D3DXSHADER_CONSTANTINFO, RegisterSet), sampler ? D3DXRS_SAMPLER : D3DXRS_FLOAT4);
        ctab.Put16(info + offsetof(D3DXSHADER_CONSTANTINFO, RegisterIndex),
                   static_cast<uint32_t>(constant.firstRegister));
        // A FLOAT4x4 global with two elements read takes 8 registers.
        ctab.Put16(info + offsetof(D3DXSHADER_CONSTANTINFO, RegisterCount),
                   static_cast<uint32_t>(constant.elementsUsed * RegistersPerElement(global->type)));
        ctab.Put32(info + offsetof(D3DXSHADER_CONSTANTINFO, TypeInfo), static_cast<uint32_t>(type));
        D3DXPARAMETER_CLASS typeClass = D3DXPC_VECTOR;
        uint32_t rows = 1, columns = 4;
        if (global->type == PARAM_FLOAT) {
            typeClass = D3DXPC_SCALAR;
            columns = 1;
        } else if (global->type == PARAM_FLOAT4X4) {
            typeClass = D3DXPC_MATRIX_COLUMNS; // register i holds column i: "dp4 r.x, v, c<i>" is (v M).x
            rows = 4;
        } else if (sampler) {
            typeClass = D3DXPC_OBJECT;
            columns = 1;
        }
        ctab.Put16(type + offsetof(D3DXSHADER_TYPEINFO, Class), typeClass);
        ctab.Put16(type + offsetof(D3DXSHADER_TYPEINFO, Type), sampler ? D3DXPT_SAMPLER2D : D3DXPT_FLOAT);
        ctab.Put16(type + offsetof(D3DXSHADER_TYPEINFO, Rows), rows);
        ctab.Put16(type + offsetof(D3DXSHADER_TYPEINFO, Columns), columns);
        // Elements is the declared count, so the type describes the whole array while
        // RegisterCount covers only the registers read.
        ctab.Put16(type + offsetof(D3DXSHADER_TYPEINFO, Elements), static_cast<uint32_t>(ElementCount(*global)));
    }
    // Strings are appended after all fixed parts, so their offsets never overlap the infos.
    ctab.Put32(header + offsetof(D3DXSHADER_CONSTANTTABLE, Creator), ctab.AddString("tfxgen"));
    ctab.Put32(header + offsetof(D3DXSHADER_CONSTANTTABLE, Target), ctab.AddString(TargetName(version)));
    std::vector<uint8_t>& data = ctab.Data();
    // Pads to whole tokens, e.g. 101 bytes become 104.
    data.resize((data.size() + 3) & ~static_cast<size_t>(3), 0);

    // The comment length counts the words after the comment token: the four-character code plus
    // the data words.
    const size_t commentSize = 1 + data.size() / 4; // the four-character code, then the data
    // The comment token holds its length in a 15-bit field, so 0x7FFF words is the limit.
    if (commentSize > 0x7FFF) {
        error = "constant table too large";
        return false;
    }
    std::vector<uint32_t> comment(1 + commentSize);
    // A low word of 0xFFFE is the comment opcode; a length of 30 gives 0x001EFFFE.
    comment[0] = 0xFFFE | static_cast<uint32_t>(commentSize << 16);
    comment[1] = kCtabFourCC;
    std::memcpy(&comment[2], data.data(), data.size());
    // Goes right after the version token at index 0, ahead of the first instruction.
    tokens.insert(tokens.begin() + 1, comment.begin(), comment.end());
    return true;
}

bool BuildProgram(const std::string& source, const std::vector<GlobalParameter>& globals, std::vector<uint8_t>& code,
                  std::string& error)
{
    std::vector<ProgramConstant> constants;
    std::vector<uint32_t> tokens;
    // The directives are checked before assembling, so a bad declaration never reaches D3DX; error
    // holds the first failing step's message.
    if (!ParseConstantDirectives(source, globals, constants, error) || !AssembleShader(source, tokens, error) ||
        !AddConstantTable(tokens, constants, globals, error))
        return false;
    code.resize(tokens.size() * sizeof(uint32_t));
    std::memcpy(code.data(), tokens.data(), code.size());
    return true;
}

std::string GlobalParameterText(const std::vector<GlobalParameter>& globals)
{
    std::string text = "GlobalParameter:\n" + std::to_string(globals.size()) + "\n";
    for (const GlobalParameter& global : globals)
        text += global.name + "," + std::to_string(global.type) + "," + std::to_string(global.count) + "\n";
    return text;
}

std::vector<uint8_t> WriteContainer(const std::string& text, const std::vector<ProgramRecord>& programs,
                                    const std::string& formatName)
{
    // The extra byte is the text's NUL, which comes from the zero-filled image.
    const size_t textSize = text.size() + 1;
    size_t codeArea = kHeaderSize + textSize + kRecordSize * programs.size();
    // For these formats the code area is rounded up to 16, e.g. 64 + 100 + 256 = 420 becomes 432.
    if (formatName == "cgnv1" || formatName == "cgnv2") codeArea = (codeArea + 15) & ~static_cast<size_t>(15);
    size_t codeSize = 0;
    for (const ProgramRecord& program : programs) codeSize += program.code.size();

    std::vector<uint8_t> image(codeArea + codeSize, 0);
    PutText(image, 0, ".tfxo file", 16);
    // This is the size of everything after the 64-byte header.
    PutNumber(image, 16, image.size() - kHeaderSize, 16);
    PutNumber(image, 32, textSize, 16);
    PutNumber(image, 48, programs.size(), 8);
    // Only 7 bytes are allowed at 56, so byte 63 of the header stays zero.
    PutText(image, 56, formatName, 7);
    PutText(image, kHeaderSize, text, text.size());

    size_t record = kHeaderSize + textSize;
    size_t offset = 0;
    for (const ProgramRecord& program : programs) {
        // The limit of 223 bytes keeps the last name byte zero as a terminator.
        PutText(image, record, program.name, kRecordNameSize - 1);
        // Offsets are relative to the start of the code area, not the image.
        PutNumber(image, record + kRecordNameSize, offset, 16);
        PutNumber(image, record + kRecordNameSize + 16, program.code.size(), 16);
        // Empty code is skipped because its index can equal the image size.
        if (!program.code.empty()) std::memcpy(&image[codeArea + offset], program.code.data(), program.code.size());
        offset += program.code.size();
        record += kRecordSize;
    }
    return image;
}

} // namespace TfxGen
