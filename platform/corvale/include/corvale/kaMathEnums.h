// Enumerations of the math library: packed colour layouts and spatial octants.
#pragma once

#include <basken/kaMetaEnum.h>

namespace Vesk {

// Layout of a colour packed into one 32-bit word; bytes are named from the most significant one.
enum KA_MATH_COLORSPACE_FORMAT {
    // R G B A: red in bits 24-31, green 16-23, blue 8-15, alpha 0-7 (the Wii's RGBA8 word).
    KA_MATH_COLORSPACE_FORMAT_WII = 0,
    // A B G R: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31 (the engine's own packed colour).
    KA_MATH_COLORSPACE_FORMAT_DEFAULT = 1,
    // A R G B: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7 (the Direct3D colour).
    KA_MATH_COLORSPACE_FORMAT_DX = 6
};

// Octant of a direction: bit 0 set for a negative x, bit 1 for a negative y, bit 2 for a negative z
// (a zero component counts as positive). P stands for positive, N for negative, in the order x, y, z.
// The description is getKA_MATH_SPATIAL_REGIONMetaEnum (kaPlane.h).
#define KA_MATH_SPATIAL_REGION_VALUES(X) \
    X(KA_MATH_SPATIAL_REGION_PPP, 0) \
    X(KA_MATH_SPATIAL_REGION_NPP, 1) \
    X(KA_MATH_SPATIAL_REGION_PNP, 2) \
    X(KA_MATH_SPATIAL_REGION_NNP, 3) \
    X(KA_MATH_SPATIAL_REGION_PPN, 4) \
    X(KA_MATH_SPATIAL_REGION_NPN, 5) \
    X(KA_MATH_SPATIAL_REGION_PNN, 6) \
    X(KA_MATH_SPATIAL_REGION_NNN, 7)
KA_DECLARE_ENUM(KA_MATH_SPATIAL_REGION, KA_MATH_SPATIAL_REGION_VALUES);

} // namespace Vesk
