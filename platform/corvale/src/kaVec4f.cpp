/*
 * Multiplies the vector as a row by a 4x4 matrix, either fully or through the upper 3x3 only, and
 * converts between 0..1 float components and a packed 32-bit color through kaColorPacking.
 */
#include <corvale/kaVec4f.h>

#include "kaColorPacking.h"
#include <corvale/kaMatrix44f.h>

namespace Vesk {

const kaVec4f kaVec4f::ZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
const kaVec4f kaVec4f::OneVector(1.0f, 1.0f, 1.0f, 1.0f);

void kaVec4f::transformPoint(const kaMatrix44f& m)
{
    // Each result is the dot of (x, y, z, w) with one matrix column, so w weights row 3.
    const float px = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
    const float py = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
    const float pz = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
    const float pw = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
    set(px, py, pz, pw);
}

void kaVec4f::transformVector(const kaMatrix44f& m)
{
    // Row 3 and column 3 are skipped, so w is kept and adds no translation.
    const float vx = x * m[0][0] + y * m[1][0] + z * m[2][0];
    const float vy = x * m[0][1] + y * m[1][1] + z * m[2][1];
    const float vz = x * m[0][2] + y * m[1][2] + z * m[2][2];
    set(vx, vy, vz, w);
}

unsigned int kaVec4f::packColor(KA_MATH_COLORSPACE_FORMAT format) const
{
    unsigned char rgba[4];
    for (int i = 0; i < 4; ++i) rgba[i] = kaVectorDetail::fromFloat<unsigned char>((*this)[i] * 255.0f);
    unsigned int packed = 0;
    if (!kaColorPacking::pack(rgba, format, packed)) kaColorPacking::reportUnknownFormat(format);
    return packed;
}

void kaVec4f::unpackColor(unsigned int packed, KA_MATH_COLORSPACE_FORMAT format)
{
    unsigned char rgba[4];
    if (!kaColorPacking::unpack(packed, format, rgba)) {
        // An unknown format leaves the components unchanged.
        kaColorPacking::reportUnknownFormat(format);
        return;
    }
    // Byte 255 gives 1.0 and 128 gives about 0.502.
    for (int i = 0; i < 4; ++i) (*this)[i] = static_cast<float>(rgba[i]) / 255.0f;
}

} // namespace Vesk
