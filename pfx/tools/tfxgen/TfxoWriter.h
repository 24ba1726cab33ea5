// Building blocks of the compiled effect container, shared by the build-time generator (tfxgen.cpp) and the
// tests: the program sources' constant declarations, assembly through D3DX, the D3DX constant table that
// every program carries, and the layout of a container image.
//
// A program source is shader assembly with one line per global parameter that the program reads:
//     //@ param <global parameter> <first register> [<elements read>]
// e.g. "//@ param afRGBA_Modulate c0 2" or "//@ param asamp2D_Texture s0". The register is c<n> (float
// constants) or s<n> (samplers, for SAMPLER parameters); the element count defaults to 1 and counts array
// elements (a FLOAT4x4 element takes four registers). The line is a comment to the assembler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TfxGen {

// The constant-table data behind the "CTAB" code, as D3DX reads it: header, constant infos, type infos,
// then the strings; offsets count from the start of the header. Values are written little-endian.
class CtabBuilder {
public:
    void Put16(size_t at, uint32_t value)
    {
        _data[at] = static_cast<uint8_t>(value);
        _data[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    void Put32(size_t at, uint32_t value)
    {
        Put16(at, value & 0xFFFF);
        Put16(at + 2, value >> 16);
    }
    size_t Reserve(size_t bytes)
    {
        const size_t at = _data.size();
        _data.resize(at + bytes, 0);
        return at;
    }
    uint32_t AddString(const std::string& text)
    {
        const size_t at = Reserve(text.size() + 1);
        std::memcpy(&_data[at], text.c_str(), text.size() + 1);
        return static_cast<uint32_t>(at);
    }
    std::vector<uint8_t>& Data() { return _data; }

private:
    std::vector<uint8_t> _data;
};

// Global parameter types of the container text.
enum ParameterType { PARAM_FLOAT = 1, PARAM_FLOAT4 = 2, PARAM_FLOAT4X4 = 3, PARAM_SAMPLER = 4 };

struct GlobalParameter {
    std::string name;
    int type;  // ParameterType
    int count; // array elements; 0 declares a single value
};

// A constant of a program's constant table: the global parameter, its first register and the number of its
// elements that the program reads.
struct ProgramConstant {
    std::string name;
    char registerKind; // 'c' or 's'
    int firstRegister;
    int elementsUsed;
};

struct ProgramRecord {
    std::string name; // record name, "<effect>\<program>.vso" or ".pso"
    std::vector<uint8_t> code;
};

// The "//@ param" lines of a source, checked against the global parameters.
bool ParseConstantDirectives(const std::string& source, const std::vector<GlobalParameter>& globals,
                             std::vector<ProgramConstant>& constants, std::string& error);

// Shader assembly to a Direct3D 9 token stream (D3DXAssembleShader; no constant table).
bool AssembleShader(const std::string& source, std::vector<uint32_t>& tokens, std::string& error);

// Inserts the constant-table comment ("CTAB") that describes the constants right after the version token.
bool AddConstantTable(std::vector<uint32_t>& tokens, const std::vector<ProgramConstant>& constants,
                      const std::vector<GlobalParameter>& globals, std::string& error);

// A whole program: directives, assembly and constant table. The code's bytes are the token stream's.
bool BuildProgram(const std::string& source, const std::vector<GlobalParameter>& globals, std::vector<uint8_t>& code,
                  std::string& error);

// The container text's global parameter section: "GlobalParameter:", the count, then one line
// "<name>,<type>,<count>" each.
std::string GlobalParameterText(const std::vector<GlobalParameter>& globals);

// A container image: 64-byte header, the text and its NUL, one 256-byte record per program and the code area
// (at a multiple of 16 for the formats "cgnv1" and "cgnv2"), the programs back to back in record order.
std::vector<uint8_t> WriteContainer(const std::string& text, const std::vector<ProgramRecord>& programs,
                                    const std::string& formatName = std::string());

} // namespace TfxGen
