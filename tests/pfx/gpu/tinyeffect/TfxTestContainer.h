// Containers made by the tests with the generator's own writer (TfxoWriter.h): real programs assembled with
// D3DX from small sources, a text the test chooses, and helpers that damage an image on purpose.
//
// The small container ("Fx"): records 0 vs_A (vs_2_0), 1 ps_A (ps_2_0: two samplers, two weights), 2 ps_B
// (ps_2_0: a float4x4, a float, a float array, a float4x4 array), 3 vs_A3 (vs_3_0), 4 ps_C (ps_3_0).
#pragma once

#include "TfxoWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace PfxTest {

inline std::vector<TfxGen::GlobalParameter> SmallGlobals()
{
    return {{"afRGBA_Modulate", 2, 4}, {"asamp2D_Texture", 4, 4}, {"fParam_ScreenSpaceScale", 2, 0},
            {"fParam_Gamma", 1, 0},    {"afParam_Scale", 1, 1},   {"m44_Color", 3, 0},
            {"am44_Transform", 3, 2},  {"fRGBA_Unused", 2, 0}};
}

inline std::string SmallGlobalText()
{
    return "GlobalParameter:\n8\n"
           "afRGBA_Modulate,2,4\nasamp2D_Texture,4,4\nfParam_ScreenSpaceScale,2,0\nfParam_Gamma,1,0\n"
           "afParam_Scale,1,1\nm44_Color,3,0\nam44_Transform,3,2\nfRGBA_Unused,2,0\n";
}

inline const char* SourceVsA()
{
    return "//@ param fParam_ScreenSpaceScale c0\n"
           "vs_2_0\ndef c20, 0.1, 1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\n"
           "mul oPos.xy, v0, c0\nmov oPos.zw, c20.xxxy\nmov oT0, v1\n";
}

inline const char* SourcePsA()
{
    return "//@ param afRGBA_Modulate c0 2\n//@ param asamp2D_Texture s0 2\n"
           "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t0, s1\n"
           "mul r0, r0, c0\nmad r0, r1, c1, r0\nmov oC0, r0\n";
}

inline const char* SourcePsB()
{
    return "//@ param m44_Color c0\n//@ param fParam_Gamma c4\n//@ param afParam_Scale c5\n"
           "//@ param am44_Transform c6 1\n"
           "ps_2_0\nmov r0, c0\nadd r0, r0, c1\nadd r0, r0, c2\nadd r0, r0, c3\nadd r0, r0, c4\nadd r0, r0, c5\n"
           "add r0, r0, c6\nadd r0, r0, c7\nadd r0, r0, c8\nadd r0, r0, c9\nmov oC0, r0\n";
}

inline const char* SourceVsA3()
{
    return "//@ param fParam_ScreenSpaceScale c0\n"
           "vs_3_0\ndef c20, 0.1, 1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
           "dcl_texcoord0 o1\nmul o0.xy, v0, c0\nmov o0.zw, c20.xxxy\nmov o1, v1\n";
}

inline const char* SourcePsC()
{
    return "//@ param afRGBA_Modulate c0\n//@ param asamp2D_Texture s2\n"
           "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s2\ntexld r0, v0, s2\nmul oC0, r0, c0\n";
}

inline std::vector<uint8_t> Program(const std::string& source,
                                    const std::vector<TfxGen::GlobalParameter>& globals = SmallGlobals())
{
    std::vector<uint8_t> code;
    std::string error;
    EXPECT_TRUE(TfxGen::BuildProgram(source, globals, code, error)) << error;
    return code;
}

inline std::vector<TfxGen::ProgramRecord> SmallRecords()
{
    return {{"Fx\\vs_A.vso", Program(SourceVsA())},
            {"Fx\\ps_A.pso", Program(SourcePsA())},
            {"Fx\\ps_B.pso", Program(SourcePsB())},
            {"Fx\\vs_A3.vso", Program(SourceVsA3())},
            {"Fx\\ps_C.pso", Program(SourcePsC())}};
}

// Techniques sorted by name; tech_B names its fragment record, tech_D has an empty vertex reference.
inline std::string SmallTechniqueText()
{
    return "Fx\n4\n"
           "tech_A,vs_A,0,ps_A,1\n"
           "tech_B,vs_A,0,ps_B,Fx\\ps_B.pso\n"
           "tech_C,vs_A3,3,ps_C,4\n"
           "tech_D,vs_First,,ps_A,1\n";
}

inline std::string SmallText()
{
    return SmallTechniqueText() + SmallGlobalText();
}

inline std::vector<uint8_t> SmallContainer(const std::string& text = SmallText(), const std::string& format = "")
{
    return TfxGen::WriteContainer(text, SmallRecords(), format);
}

// Field helpers on an image: header fields and program records.
inline size_t TextSizeOf(const std::vector<uint8_t>& image)
{
    return static_cast<size_t>(std::atoi(reinterpret_cast<const char*>(&image[32])));
}
inline size_t ProgramCountOf(const std::vector<uint8_t>& image)
{
    return static_cast<size_t>(std::atoi(reinterpret_cast<const char*>(&image[48])));
}
inline size_t RecordAt(const std::vector<uint8_t>& image, size_t index)
{
    return 64 + TextSizeOf(image) + 256 * index;
}
inline size_t CodeAreaOf(const std::vector<uint8_t>& image)
{
    return 64 + TextSizeOf(image) + 256 * ProgramCountOf(image);
}
inline size_t CodeOffsetOf(const std::vector<uint8_t>& image, size_t index)
{
    return CodeAreaOf(image) +
        static_cast<size_t>(std::atoi(reinterpret_cast<const char*>(&image[RecordAt(image, index) + 224])));
}
// Overwrites a field with the text, NUL-padded to its width (no NUL when the text fills it).
inline void SetField(std::vector<uint8_t>& image, size_t offset, size_t width, const std::string& text)
{
    std::memset(&image[offset], 0, width);
    std::memcpy(&image[offset], text.data(), text.size() < width ? text.size() : width);
}
inline void SetToken(std::vector<uint8_t>& image, size_t offset, uint32_t token)
{
    std::memcpy(&image[offset], &token, sizeof(token));
}
inline uint32_t TokenAt(const std::vector<uint8_t>& image, size_t offset)
{
    uint32_t token;
    std::memcpy(&token, &image[offset], sizeof(token));
    return token;
}

} // namespace PfxTest
