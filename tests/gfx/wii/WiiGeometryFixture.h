/*
 * Builds the expectations for geometry draws on the Wii context. splitAtPrimitives walks the bytes
 * a draw wrote, steps over padding and BP, CP and XF loads, and returns those loads as set-up and
 * everything from the first other byte as primitives; split and primitiveText apply it to the
 * fixture's list. The hex helpers produce expected text that hexBytes reads back, and the
 * reference functions give blended positions to compare with readFloat3. SetUp swaps in lighting
 * and TEV tables whose entries do nothing before makeArray, makeIndices and makeLengths build a
 * draw's inputs.
 */
#ifndef TESTS_GFX_WII_WIIGEOMETRYFIXTURE_H
#define TESTS_GFX_WII_WIIGEOMETRYFIXTURE_H

// The Wii context with geometry: classic arrays filled with known values, the written list split into
// its register loads (set-up) and the primitives after them, big-endian bytes of floats and words, and a
// CPU reference of the weighted matrix blend.
//
// The fixture installs lighting tables that write nothing, so that what a draw writes is its geometry.

#include "WiiContextFixture.h"

#include "wii/kaWiiIndexArray.h"
#include "wii/kaWiiVertexArray1_1.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>

#include <corvale/kaMatrix44f.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace WiiTest {

// The register loads at the start of a list and the bytes from the first primitive header on.
struct SplitList {
    // Every byte before the first byte that is not padding and does not start a complete load
    // header.
    Bytes setup;
    // Starts at the byte that stopped the walk, which is normally a primitive header, and runs to
    // the end.
    Bytes primitives;
};

// The load sizes are a zero padding byte (1 byte), 0x61 BP (5 bytes), 0x08 CP (6 bytes), and 0x10
// XF (a 5-byte header plus its words). Any other byte ends the walk, and so does a header that
// does not fit in what is left.
inline SplitList splitAtPrimitives(const Bytes& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t command = bytes[at];
        if (command == 0x00) {
            ++at;
        } else if (command == 0x61 && at + 5 <= bytes.size()) {
            at += 5;
        } else if (command == 0x08 && at + 6 <= bytes.size()) {
            at += 6;
        } else if (command == 0x10 && at + 5 <= bytes.size()) {
            // The XF count field holds words minus one, so "10 00 0B ..." covers 5 + 4 x 12 = 53
            // bytes. Only the header is checked against the size here, not the words.
            at += 5 + 4 * ((static_cast<size_t>(bytes[at + 1]) << 8 | bytes[at + 2]) + 1);
        } else {
            break;
        }
    }
    // An XF header whose words are cut off moves at past the end. Clamping keeps both iterators
    // inside the vector and puts the short load in set-up with an empty primitives part.
    if (at > bytes.size()) at = bytes.size();
    return {Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)),
            Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end())};
}

// "3F 80 00 00": the big-endian bytes of a float, a word, a half word.
inline std::string f32(float value)
{
    uint32_t bits;
    // memcpy takes the float's bit pattern without breaking aliasing rules, so 1.0f gives "3F 80
    // 00 00 ". Each helper ends with a space so results can be concatenated.
    std::memcpy(&bits, &value, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X ", bits >> 24, (bits >> 16) & 0xFF, (bits >> 8) & 0xFF,
                  bits & 0xFF);
    return text;
}

inline std::string u32(uint32_t value)
{
    // The buffer fits four "XX " groups plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X ", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                  value & 0xFF);
    return text;
}

inline std::string u16(uint32_t value)
{
    // Only the low 16 bits are printed; higher bits are dropped.
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X ", (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

inline std::string u8(uint32_t value)
{
    // Only the low byte is printed, so 0x1A0 gives "A0 ".
    char text[4];
    std::snprintf(text, sizeof text, "%02X ", value & 0xFF);
    return text;
}

// The loads of an array base and stride: CP A0 + i with the address's top bit flipped, CP B0 + i.
inline std::string arrayLoads(unsigned int index, const void* data, unsigned int stride)
{
    // Adding 0x80000000 in 32-bit arithmetic flips only the top bit, so 0x00123400 becomes
    // 0x80123400 and 0x80123400 becomes 0x00123400. Pointer bits above 32 are cut off first.
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) + 0x80000000u;
    // For example, index 1 with stride 12 gives "08 A1 <address> 08 B1 00 00 00 0C ".
    return "08 " + u8(0xA0 + index) + u32(address) + "08 " + u8(0xB0 + index) + u32(stride);
}

// The CPU reference of the blend: p' = sum of w_k (p x M[i_k]), row vectors, translation in row 3.
struct Float3 {
    float x, y, z;
};

// p is a row vector with an implied w of 1, so p = (1, 0, 0) gives row 0 plus the translation in
// row 3.
inline Float3 referencePoint(const Vesk::kaMatrix44f& m, Float3 p)
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// A direction has w of 0, so row 3 plays no part and translation never moves a normal.
inline Float3 referenceVector(const Vesk::kaMatrix44f& m, Float3 v)
{
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Weights are used as given and not normalised, so weights that sum to 0.5 halve the point. A
// count of 0 gives the origin. The indices are not checked against the palette's size.
inline Float3 referenceBlend(const Vesk::kaMatrix44f* palette, Float3 p, const float* weights,
                             const unsigned char* indices, int count)
{
    Float3 sum = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        const Float3 moved = referencePoint(palette[indices[k]], p);
        sum.x += weights[k] * moved.x;
        sum.y += weights[k] * moved.y;
        sum.z += weights[k] * moved.z;
    }
    return sum;
}

// Reads the 12 bytes of three big-endian floats, most significant byte first, so the result does
// not depend on the host's byte order.
inline Float3 readFloat3(const uint8_t* bigEndian)
{
    float v[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t bits = (static_cast<uint32_t>(bigEndian[4 * i]) << 24) |
            (static_cast<uint32_t>(bigEndian[4 * i + 1]) << 16) | (static_cast<uint32_t>(bigEndian[4 * i + 2]) << 8) |
            bigEndian[4 * i + 3];
        std::memcpy(&v[i], &bits, 4);
    }
    return {v[0], v[1], v[2]};
}

class WiiGeometryTest : public WiiContextTest {
protected:
    // The base SetUp runs first so that the context exists before its interfaces are replaced.
    void SetUp() override
    {
        WiiContextTest::SetUp();
        // Function-local statics are built once and live until the program ends, so the pointers
        // handed to the context stay valid in every later test.
        static const Vesk::Gfx::GXLightingInterface silent = makeSilentLighting();
        Vesk::Gfx::kaWiiVisualContext::setLightingInterfaces(&silent, &silent);
        // The TEV program a draw's mode update compiles is not what these tests examine.
        static const Vesk::Gfx::GXTevInterface silentTev = makeSilentTev();
        static const Vesk::Gfx::GXTevSwapInterface silentSwap = {
            [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}};
        Vesk::Gfx::kaWiiVisualContext::setTevInterfaces(&silentTev, &silentSwap);
    }

    // Every slot gets a lambda that ignores its arguments, so mode updates can call any entry
    // without writing to the list.
    static Vesk::Gfx::GXTevInterface makeSilentTev()
    {
        Vesk::Gfx::GXTevInterface table;
        table.setStageSwap = [](uint32_t, uint32_t, uint32_t) {};
        table.setStageColorOperation = [](uint32_t, uint32_t, uint32_t, uint32_t, bool, uint32_t) {};
        table.setStageColorInputs = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {};
        table.setStageAlphaOperation = [](uint32_t, uint32_t, uint32_t, uint32_t, bool, uint32_t) {};
        table.setStageAlphaInputs = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {};
        table.setStageDirect = [](uint32_t) {};
        table.setIndirectMatrix = [](uint32_t, const float[2][3], int8_t) {};
        table.setStageIndirect = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, bool,
                                    uint32_t) {};
        table.setStageBumpST = [](uint32_t, uint32_t, uint32_t) {};
        table.setStageIndirectTile = [](uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t) {};
        table.loadTextureMatrix = [](const float[3][4], uint32_t, uint32_t) {};
        table.setCoordGeneration = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        table.setCoordGenerationNormalized = [](uint32_t, uint32_t, uint32_t, uint32_t, bool, uint32_t) {};
        table.setCoordScale = [](uint32_t, bool, uint16_t, uint16_t) {};
        table.loadBumpMatrix = [](const float[3][4], uint32_t) {};
        table.setIndirectOrder = [](uint32_t, uint32_t, uint32_t) {};
        table.setIndirectScale = [](uint32_t, uint32_t, uint32_t) {};
        table.setIndirectStageCount = [](uint32_t) {};
        table.setStageOrder = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        table.setCoordGenerationCount = [](uint32_t) {};
        table.setStageCount = [](uint32_t) {};
        return table;
    }

    static Vesk::Gfx::GXLightingInterface makeSilentLighting()
    {
        Vesk::Gfx::GXLightingInterface table;
        // Zeroing first leaves every entry not set below as zero. Only these five are filled with
        // lambdas that do nothing.
        std::memset(&table, 0, sizeof table);
        table.loadLightObject = [](const Vesk::Gfx::_GXLightObj*, uint32_t) {};
        table.setChannelCount = [](uint32_t) {};
        table.setChannelAmbientColor = [](uint32_t, Vesk::Gfx::_GXColor) {};
        table.setChannelMaterialColor = [](uint32_t, Vesk::Gfx::_GXColor) {};
        table.setChannelControl = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {};
        return table;
    }

    // A classic array of the format, every component filled with values of its vertex: position
    // (v, v + 0.5, -v), normal (0, 0, 1) (binormal (1, 0, 0), tangent (0, 1, 0)), colour bytes
    // (v, 2v, 3v, 255), texture set s (v + s, 0.25).
    Vesk::kaSmartPointer<Vesk::Gfx::kaWiiVertexArray1_1> makeArray(const Vesk::Gfx::kaVertexFormat& format,
                                                                   unsigned int count, unsigned int usage = 0)
    {
        using namespace Vesk;
        using namespace Vesk::Gfx;
        kaSmartPointer<kaWiiVertexArray1_1> array(
            kaWiiVertexArray1_1::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
        // The write-only flag is stripped here so the setters below can fill the data. It is
        // applied only after the values are in place.
        array->configure(format, count, usage & ~static_cast<unsigned int>(KA_GFX_USAGE_WRITE_ONLY), context());
        for (unsigned int v = 0; v < count; ++v) {
            const float f = static_cast<float>(v);
            if (format.hasPositions()) array->setPosition(v, kaVec3f(f, f + 0.5f, -f));
            if (format.hasNormals()) array->setNormal(v, kaVec3f(0.0f, 0.0f, 1.0f));
            if (format.hasBinormals()) array->setBinormal(v, kaVec3f(1.0f, 0.0f, 0.0f));
            if (format.hasTangents()) array->setTangent(v, kaVec3f(0.0f, 1.0f, 0.0f));
            if (format.hasVertexColors())
                array->setColor(v, (v & 0xFFu) | ((2 * v & 0xFFu) << 8) | ((3 * v & 0xFFu) << 16) | 0xFF000000u);
            // No more than four texture sets are filled, even when the format declares more.
            for (unsigned int s = 0; s < format.getTextureCoordCount() && s < 4; ++s)
                array->setTextureCoord(s, v, kaVec2f(f + static_cast<float>(s), 0.25f));
        }
        // Applied last, so the flag only changes usage after the contents are fixed.
        if (usage & KA_GFX_USAGE_WRITE_ONLY) array->setUsageFlags(usage);
        return array;
    }

    // Positions are always on; the other components follow the arguments.
    static Vesk::Gfx::kaVertexFormat format(bool normals, bool colors, unsigned int sets, bool binormals = false,
                                            bool tangents = false)
    {
        Vesk::Gfx::kaVertexFormat f;
        f.setHasPositions(true);
        f.setHasNormals(normals);
        f.setHasVertexColors(colors);
        f.setTextureCoordCount(static_cast<unsigned char>(sets));
        f.setHasBinormals(binormals);
        f.setHasTangents(tangents);
        return f;
    }

    Vesk::kaSmartPointer<Vesk::Gfx::kaIndexArray>
    makeIndices(std::initializer_list<unsigned int> values,
                Vesk::Gfx::KA_GFX_INDEX_DATA_SIZE size = Vesk::Gfx::KA_GFX_INDEX_SIZE_16_BIT)
    {
        using namespace Vesk::Gfx;
        Vesk::kaSmartPointer<kaIndexArray> indices;
        indices.adopt(kaWiiIndexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        // The array is sized to the number of values given, with each value stored at its position
        // in the list.
        indices->configure(static_cast<unsigned int>(values.size()), 0, size, nullptr);
        unsigned int i = 0;
        for (unsigned int value : values) indices->setIndex(i++, value);
        return indices;
    }

    Vesk::kaSmartPointer<Vesk::Gfx::kaPrimLengthArray> makeLengths(std::initializer_list<unsigned int> values)
    {
        using namespace Vesk::Gfx;
        Vesk::kaSmartPointer<kaPrimLengthArray> lengths(
            kaPrimLengthArray::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
        lengths->configure(static_cast<unsigned int>(values.size()), 32, nullptr);
        unsigned int i = 0;
        // The lengths are stored in the order given, one per primitive.
        for (unsigned int value : values) lengths->setPrimLength(i++, value);
        return lengths;
    }

    // Re-splits the list as written so far on every call, so it reflects writes made after an
    // earlier call.
    SplitList split() const { return splitAtPrimitives(written()); }
    std::string primitiveText() const { return hexText(split().primitives); }
};

} // namespace WiiTest

#endif
