// Vectors, scalar helpers and colour packing of the math library.
#include <corvale/kaMathScalar.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec2f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec3uc.h>
#include <corvale/kaVec4f.h>
#include <corvale/kaVec4i.h>
#include <corvale/kaVec4uc.h>

#include <gtest/gtest.h>

#include <type_traits>

using namespace Vesk;

// kaLog2i gives floor(log2(value)); 1000 gives 9 because 512 <= 1000 < 1024. The largest int gives
// 30, and zero or negative values give -1.
TEST(MathScalar, Log2IsTheFloorOfTheBase2Logarithm)
{
    const struct {
        int value, log2;
    } cases[] = {{1, 0},    {2, 1},    {3, 1},     {4, 2},           {7, 2},  {8, 3},
                 {1000, 9}, {1023, 9}, {1024, 10}, {0x7fffffff, 30}, {0, -1}, {-8, -1}};
    for (const auto& c : cases) EXPECT_EQ(kaLog2i(c.value), c.log2) << c.value;
}

TEST(MathScalar, AlmostEqualIncludesTheTolerance)
{
    // The tolerance is inclusive: |1 - 1.5| is exactly 0.5 and passes with 0.5 but not with 0.4.
    // Equal values pass even with tolerance 0.
    EXPECT_TRUE(kaAlmostEqualf(90.0f, 90.0f, 5.0e-7f));
    EXPECT_TRUE(kaAlmostEqualf(1.0f, 1.5f, 0.5f));
    EXPECT_FALSE(kaAlmostEqualf(1.0f, 1.5f, 0.4f));
    EXPECT_FALSE(kaAlmostEqualf(180.0f, 180.001f, 5.0e-7f));
    EXPECT_TRUE(kaAlmostEqualf(-2.0f, -2.0f, 0.0f));
    EXPECT_EQ(kaAbsf(-3.5f), 3.5f);
}

TEST(MathScalar, TrigonometryAndDegrees)
{
    // EXPECT_FLOAT_EQ accepts a difference of up to four ulps.
    EXPECT_FLOAT_EQ(kaDegreesToRadiansf(180.0f), 3.14159265f);
    EXPECT_FLOAT_EQ(kaDegreesToRadiansf(90.0f), 1.57079633f);
    EXPECT_NEAR(kaSinf(kaDegreesToRadiansf(30.0f)), 0.5f, 1e-6f);
    EXPECT_NEAR(kaCosf(kaDegreesToRadiansf(60.0f)), 0.5f, 1e-6f);
    EXPECT_NEAR(kaTanf(kaDegreesToRadiansf(45.0f)), 1.0f, 1e-6f);
    EXPECT_NEAR(kaAtanf(1.0f), 0.785398163f, 1e-6f);
}

TEST(MathVector, ValueTypesArePlainDataOfTheirComponents)
{
    // Each size is exactly the sum of its components, with no padding, which the byte-sized lists
    // and the endian swap rely on.
    EXPECT_EQ(sizeof(kaVec2f), 8u);
    EXPECT_EQ(sizeof(kaVec3f), 12u);
    EXPECT_EQ(sizeof(kaVec4f), 16u);
    EXPECT_EQ(sizeof(kaVec4i), 16u);
    EXPECT_EQ(sizeof(kaVec3uc), 3u);
    EXPECT_EQ(sizeof(kaVec4uc), 4u);
    EXPECT_EQ(sizeof(kaMatrix44f), 64u);
    EXPECT_TRUE(std::is_trivially_copyable<kaVec3f>::value);
    EXPECT_TRUE(std::is_trivially_copyable<kaMatrix44f>::value);
}

TEST(MathVector, ComponentOperations)
{
    kaVec3f a(1.0f, -2.0f, 3.0f);
    // operator[] reads and writes components by index, so writing a[2] changes a.z.
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[1], -2.0f);
    a[2] = 5.0f;
    EXPECT_EQ(a.z, 5.0f);

    kaVec3f v = a;
    // add, subtract, multiply and scale work on each component in place. Worked example: (1, -2,
    // 5) + 1 = (2, -1, 6); minus 2 gives (0, -3, 4); times (2, 3, 0.5) gives (0, -9, 2).
    v.add(kaVec3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(v, kaVec3f(2.0f, -1.0f, 6.0f));
    v.subtract(kaVec3f(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(v, kaVec3f(0.0f, -3.0f, 4.0f));
    v.multiply(kaVec3f(2.0f, 3.0f, 0.5f));
    EXPECT_EQ(v, kaVec3f(0.0f, -9.0f, 2.0f));
    v.scale(2.0f);
    EXPECT_EQ(v, kaVec3f(0.0f, -18.0f, 4.0f));
    // Negating 0 gives -0.0f, which compares equal to 0.0f.
    v.negate();
    EXPECT_EQ(v, kaVec3f(-0.0f, 18.0f, -4.0f));

    kaVec3f lo(1.0f, 5.0f, -1.0f);
    // makeMin and makeMax keep, component by component, the smaller or larger value of the two
    // vectors.
    lo.makeMin(kaVec3f(2.0f, 4.0f, -3.0f));
    EXPECT_EQ(lo, kaVec3f(1.0f, 4.0f, -3.0f));
    kaVec3f hi(1.0f, 5.0f, -1.0f);
    hi.makeMax(kaVec3f(2.0f, 4.0f, -3.0f));
    EXPECT_EQ(hi, kaVec3f(2.0f, 5.0f, -1.0f));

    EXPECT_EQ(kaVec2f(1.0f, 2.0f) + kaVec2f(3.0f, 4.0f), kaVec2f(4.0f, 6.0f));
    EXPECT_EQ(kaVec4f(1, 2, 3, 4) - kaVec4f(1, 1, 1, 1), kaVec4f(0, 1, 2, 3));
    EXPECT_EQ(kaVec4f(1, 2, 3, 4) * 0.5f, kaVec4f(0.5f, 1, 1.5f, 2));
    EXPECT_EQ(-kaVec4i(1, -2, 3, 0), kaVec4i(-1, 2, -3, 0));
    EXPECT_NE(kaVec4i(1, 2, 3, 4), kaVec4i(1, 2, 3, 5));
    EXPECT_EQ(kaVec4f::ZeroVector, kaVec4f(0, 0, 0, 0));
    EXPECT_EQ(kaVec4f::OneVector, kaVec4f(1, 1, 1, 1));
    EXPECT_EQ(kaVec3f::XVector, kaVec3f(1, 0, 0));
    EXPECT_EQ(kaVec3f::YVector, kaVec3f(0, 1, 0));
    EXPECT_EQ(kaVec3f::ZVector, kaVec3f(0, 0, 1));
}

TEST(MathVector, ByteVectorsWrapOnSumsAndSaturateOnScale)
{
    kaVec4uc c(200, 10, 0, 255);
    // Byte sums wrap modulo 256: 200 + 100 = 300 becomes 44, and 255 + 1 becomes 0.
    c.add(kaVec4uc(100, 5, 0, 1));
    EXPECT_EQ(c, kaVec4uc(44, 15, 0, 0));
    kaVec3uc s(100, 200, 3);
    // Scaling saturates: 200 x 1.5 = 300 clamps to 255, and 3 x 1.5 = 4.5 becomes 5. A negative
    // factor clamps every component to 0.
    s.scale(1.5f);
    EXPECT_EQ(s, kaVec3uc(150, 255, 5));
    s.scale(-1.0f);
    EXPECT_EQ(s, kaVec3uc(0, 0, 0));
}

TEST(MathVector, NormalizeCrossDistanceAndOctant)
{
    kaVec3f v(3.0f, 0.0f, 4.0f);
    // normalize returns the length before scaling, here sqrt(9 + 16) = 5, and divides by it. A
    // zero vector returns 0 and stays zero.
    EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    kaVec3f zero;
    EXPECT_EQ(zero.normalize(), 0.0f);
    EXPECT_EQ(zero, kaVec3f(0, 0, 0));

    kaVec3f c;
    c.cross(kaVec3f::XVector, kaVec3f::YVector);
    EXPECT_EQ(c, kaVec3f::ZVector);
    // Swapping the operands of cross negates the result.
    c.cross(kaVec3f::YVector, kaVec3f::XVector);
    EXPECT_EQ(c, kaVec3f(0, 0, -1));
    EXPECT_FLOAT_EQ(kaVec3f(1, 2, 3).distance(kaVec3f(4, 6, 3)), 5.0f);

    const struct {
        kaVec3f v;
        KA_MATH_SPATIAL_REGION octant;
    } octants[] = {{kaVec3f(1, 1, 1), KA_MATH_SPATIAL_REGION_PPP},     {kaVec3f(-1, 1, 1), KA_MATH_SPATIAL_REGION_NPP},
                   {kaVec3f(1, -1, 1), KA_MATH_SPATIAL_REGION_PNP},    {kaVec3f(1, 1, -1), KA_MATH_SPATIAL_REGION_PPN},
                   {kaVec3f(-1, -1, -1), KA_MATH_SPATIAL_REGION_NNN},  {kaVec3f(0, 0, 0), KA_MATH_SPATIAL_REGION_PPP},
                   {kaVec3f(0, -0.5f, -2), KA_MATH_SPATIAL_REGION_PNN}};
    // A negative component gives N. Zero counts as P, so (0, 0, 0) gives PPP and (0, -0.5, -2)
    // gives PNN.
    for (const auto& o : octants) EXPECT_EQ(o.v.getOctant(), o.octant) << o.v.x << " " << o.v.y << " " << o.v.z;
}

TEST(MathVector, TransformsUseRowVectorsWithTranslationInRowThree)
{
    // Rotation of 90 degrees about z (x goes to y) followed by a translation.
    const kaMatrix44f m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
    kaVec3f p(1, 0, 0);
    // Row 0 of m is (0, 1, 0, 0), so x maps to y, and row three adds (10, 20, 30): the result is
    // (10, 21, 30). transformVector skips row three and gives (0, 1, 0).
    p.transformPoint(m);
    EXPECT_EQ(p, kaVec3f(10, 21, 30));
    kaVec3f d(1, 0, 0);
    d.transformVector(m);
    EXPECT_EQ(d, kaVec3f(0, 1, 0));

    kaVec4f p4(0, 1, 0, 1);
    // For kaVec4f, (0, 1, 0, 1) picks row 1 (-1, 0, 0) plus row three, giving (9, 20, 30).
    // transformVector keeps w as 7 and adds no translation.
    p4.transformPoint(m);
    EXPECT_EQ(p4, kaVec4f(9, 20, 30, 1));
    kaVec4f d4(0, 1, 0, 7);
    d4.transformVector(m);
    EXPECT_EQ(d4, kaVec4f(-1, 0, 0, 7));
    // The full 4x4 form also takes the fourth column.
    kaMatrix44f projective;
    projective[2][3] = 1.0f;
    projective[3][3] = 0.0f;
    kaVec4f h(1, 2, 3, 1);
    // w' = 1 x z + 0 x w = 3. x, y and z pass through unchanged, and nothing is divided by w.
    h.transformPoint(projective);
    EXPECT_EQ(h, kaVec4f(1, 2, 3, 3));
}

TEST(MathColor, PackingFollowsTheColourSpaceFormat)
{
    const kaVec4f orange(1.0f, 0.5f, 0.25f, 0.0f); // bytes 255, 128, 64, 0
    // 0.5 packs to 128 and 0.25 to 64. From the high byte down, DEFAULT stores w, z, y, x; DX
    // stores w, x, y, z; WII stores x, y, z, w.
    EXPECT_EQ(orange.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT), 0x004080FFu);
    EXPECT_EQ(orange.packColor(KA_MATH_COLORSPACE_FORMAT_DX), 0x00FF8040u);
    EXPECT_EQ(orange.packColor(KA_MATH_COLORSPACE_FORMAT_WII), 0xFF804000u);
    EXPECT_EQ(kaVec4f(1, 0, 0, 1).packColor(KA_MATH_COLORSPACE_FORMAT_DX), 0xFFFF0000u);
    // Components are saturated.
    EXPECT_EQ(kaVec4f(2.0f, -1.0f, 0.0f, 1.0f).packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT), 0xFF0000FFu);

    kaVec4f unpacked;
    // In DX order, 0x80FF4020 gives w 0x80, x 0xFF, y 0x40 and z 0x20, each divided by 255. In
    // DEFAULT order, x comes from the low byte.
    unpacked.unpackColor(0x80FF4020u, KA_MATH_COLORSPACE_FORMAT_DX);
    EXPECT_FLOAT_EQ(unpacked.x, 255.0f / 255.0f);
    EXPECT_FLOAT_EQ(unpacked.y, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(unpacked.z, 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(unpacked.w, 128.0f / 255.0f);
    unpacked.unpackColor(0x80FF4020u, KA_MATH_COLORSPACE_FORMAT_DEFAULT);
    EXPECT_FLOAT_EQ(unpacked.x, 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(unpacked.w, 128.0f / 255.0f);

    // Every byte value survives a round trip in every format.
    const KA_MATH_COLORSPACE_FORMAT formats[] = {KA_MATH_COLORSPACE_FORMAT_WII, KA_MATH_COLORSPACE_FORMAT_DEFAULT,
                                                 KA_MATH_COLORSPACE_FORMAT_DX};
    for (KA_MATH_COLORSPACE_FORMAT format : formats)
        for (unsigned int b = 0; b < 256; ++b) {
            // The four bytes are b, 255 - b, 7b modulo 256 and b xor 0x5a. Each expression takes
            // all 256 values as b runs, so every byte position sees every value in every format.
            const unsigned int word = b | ((255 - b) << 8) | ((b * 7 & 255) << 16) | ((b ^ 0x5a) << 24);
            kaVec4f f;
            f.unpackColor(word, format);
            EXPECT_EQ(f.packColor(format), word);
            kaVec4uc u;
            u.unpackColor(word, format);
            EXPECT_EQ(u.packColor(format), word);
        }
}

TEST(MathColor, ByteColoursPackTheirBytes)
{
    const kaVec4uc c(0x11, 0x22, 0x33, 0x44);
    // Byte vectors pack in the same orders as float vectors, without scaling.
    EXPECT_EQ(c.packColor(KA_MATH_COLORSPACE_FORMAT_DX), 0x44112233u);
    EXPECT_EQ(c.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT), 0x44332211u);
    EXPECT_EQ(c.packColor(KA_MATH_COLORSPACE_FORMAT_WII), 0x11223344u);
}
