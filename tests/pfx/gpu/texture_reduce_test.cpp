// The two-pass reduce and expand filters drawn on the device and read back against the CPU reference: merged
// bilinear rows and columns, weighted taps along a rotated axis, three-tap boxes whose spacing triples, the
// hexagon whose radius doubles; the taps and weights the passes upload; constant images; refused arguments.
#include "FilterTestFixture.h"
#include "PfxTestMath.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::kPi;

namespace {

// Adds nothing to the shared filter fixture; it only groups the reduce and expand tests under one
// name.
class PfxReduceFilter : public PfxTest::FilterTest {};

// Runs a separable reference: pass 1 over `kx` into a work image of the source's storage, pass 2 over `ky`.
PfxRef::Image TwoPasses(const PfxRef::Image& src, const PfxRef::Sampler& sampler, const PfxRef::Kernel& kx,
                        const PfxRef::Kernel& ky, PfxRef::Target work, PfxRef::Color colour = PfxRef::Color(1.0f))
{
    // Both passes draw at the source's own size, so the reference output always matches the 32 x
    // 32 destinations the tests use.
    PfxRef::Image pass1 =
        PfxRef::FilterPass(src, sampler, src.width, src.height, PfxRef::Taps(kx, src.width, src.height));
    // Stores the first pass in the work target's format, as the device does between passes; with
    // UNORM8, values snap to steps of 1/255. Without this, the reference would stay more precise
    // than the drawn image.
    PfxRef::Quantize(pass1, work);
    // Only the second pass takes `colour`, matching the device, where the colour shows up in the
    // column pass's uploaded weights and not the row pass's.
    return PfxRef::FilterPass(pass1, sampler, src.width, src.height, PfxRef::Taps(ky, src.width, src.height, colour));
}

} // namespace

TEST_F(PfxReduceFilter, FilterReduceMergesTexelPairsIntoBilinearTaps)
{
    Util();
    // positions and mergedWeights come from pairing neighbouring texels. For five taps of 0.2 from
    // -2, the pair (-2, -1) gives weight 0.4 at -1.5, the pair (0, 1) gives 0.4 at 0.5, and texel
    // 2 stays alone at 2.0. For the unnormalised 1-2-1, the pair (-1, 0) weighs 0.25 + 0.5 = 0.75
    // at (-0.25 + 0) / 0.75 = -1/3.
    struct Case {
        const char* name;
        int taps;
        std::vector<float> weights; // empty: the built-in ones
        bool normalize;
        float gain;
        VECTORT4<float> colour;
        std::vector<float> positions;     // merged taps in texels
        std::vector<float> mergedWeights; // as uploaded (per pass, times sqrt(gain))
        int first;                        // first texel of the kernel
        std::vector<float> texelWeights;  // the kernel of one pass, by definition
    };
    const VECTORT4<float> white(1.0f);
    const Case cases[] = {
        {"five ones", 5, {}, true, 1.0f, white, {-1.5f, 0.5f, 2.0f}, {0.4f, 0.4f, 0.2f}, -2, {.2f, .2f, .2f, .2f, .2f}},
        {"four ones", 4, {}, true, 1.0f, white, {-1.5f, 0.5f}, {0.5f, 0.5f}, -2, {.25f, .25f, .25f, .25f}},
        {"one tap", 1, {}, true, 1.0f, white, {0.0f}, {1.0f}, 0, {1.0f}},
        // Not normalised: the kernel keeps its sum (a merged tap weighs its pair's sum).
        {"1-2-1 as given",
         3,
         {0.25f, 0.5f, 0.25f},
         false,
         1.0f,
         white,
         {-1.0f / 3.0f, 1.0f},
         {0.75f, 0.25f},
         -1,
         {0.25f, 0.5f, 0.25f}},
        {"gain and colour",
         5,
         {},
         true,
         0.5f,
         VECTORT4<float>(1.0f, 0.5f, 0.25f, 1.0f),
         {-1.5f, 0.5f, 2.0f},
         {0.4f * std::sqrt(0.5f), 0.4f * std::sqrt(0.5f), 0.2f * std::sqrt(0.5f)},
         -2,
         {.2f, .2f, .2f, .2f, .2f}},
    };
    PfxRef::Image src = PfxRef::Image::Checkerboard(32, 32, 3, PfxRef::Color(0.9f, 0.1f, 0.4f, 1.0f),
                                                    PfxRef::Color(0.1f, 0.8f, 0.3f, 0.2f));
    // Red becomes a horizontal ramp, for example 0.5 / 32 = 0.015625 at x = 0. Every texel then
    // differs from its neighbour, so a merged tap at the wrong fraction between its pair changes
    // the red result.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) src.at(x, y).r = (x + 0.5f) / 32.0f;
    // The source is uploaded once and shared, while each case draws into a fresh work and
    // destination target.
    CRenderTexture* source = Source(src);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* work = Target(32, 32);
        CRenderTexture* dst = Target(32, 32);
        // A null weight pointer selects the built-in weights. The trailing 0, 0 leave the
        // sub-rectangle unforced, so the whole 32 x 32 is drawn.
        ASSERT_EQ(InScene([&] {
                      return m_util->FilterReduce(source, work, dst, c.taps,
                                                  c.weights.empty() ? nullptr : c.weights.data(), c.normalize, c.gain,
                                                  FXFMT_RGB_RGB, &c.colour, true, 0, 0);
                  }),
                  S_OK);
        // The column pass is the last: its offsets and weights are what the effect holds now.
        const int m = int(c.positions.size());
        const std::vector<VECTORT4<float>> offsets = Uploaded(Handles().afUV_TexCoordOffsetV16, m);
        const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, m);
        for (int i = 0; i < m; ++i) {
            // In the column pass, taps move only in v.
            EXPECT_NEAR(offsets[i].x, 0.0f, 1e-7f);
            // Offsets are uploaded in texture coordinates, so multiplying by the 32-texel height
            // turns them back into texels.
            EXPECT_NEAR(offsets[i].y * 32.0f, c.positions[i], 1e-5f) << "tap " << i;
            // The colour is folded into the last pass's weights. With gain 0.5 and colour red 1,
            // green 0.5, the first tap's red weight is 0.4 * 0.7071 and its green weight is half
            // of that.
            EXPECT_NEAR(weights[i].x, c.mergedWeights[i] * c.colour.x, 1e-5f) << "tap " << i;
            EXPECT_NEAR(weights[i].y, c.mergedWeights[i] * c.colour.y, 1e-5f) << "tap " << i;
        }
        // Each pass carries the square root of the gain, so the two passes multiply back to the
        // gain: 0.7071 * 0.7071 = 0.5.
        const PfxRef::Kernel kx = PfxRef::Scaled(PfxRef::Row(c.first, c.texelWeights), std::sqrt(c.gain));
        // Point sampling at texel centres with the unmerged texel weights gives the same sum as
        // the device's bilinear merged taps, which is what the merging must preserve.
        Expect(dst,
               TwoPasses(src, Clamp(PfxRef::FILTER_POINT), kx, PfxRef::Transposed(kx), PfxRef::TARGET_UNORM8,
                         PfxRef::Color(c.colour.x, c.colour.y, c.colour.z, c.colour.w)));
    }
}

TEST_F(PfxReduceFilter, FilterReduceWeightedAlongAnAxisAndItsPerpendicular)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* source = Source(src);
    // At angle 0 the taps lie on the texel grid. At 30 degrees the tap at distance 1 falls at
    // (0.866, 0.5) texels, between centres.
    for (float angle : {0.0f, kPi / 6.0f}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        CRenderTexture* work = Target(32, 32);
        CRenderTexture* dst = Target(32, 32);
        // fLength 0: one pixel apart, taps at -2 to 2 along the angle, then along the perpendicular.
        ASSERT_EQ(InScene([&] {
                      // The arguments after the angle are fLength 0 and gain 1; the built-in
                      // weights are used because the colour pointer is null.
                      return m_util->FilterReduceWeighted(source, work, dst, 5, angle, 0.0f, 1.0f, FXFMT_RGB_RGB,
                                                          nullptr, true, 0, 0);
                  }),
                  S_OK);
        // Five equal taps from -2 to 2, each weighing 0.2.
        const PfxRef::Kernel line = PfxRef::Normalized(PfxRef::Box(-2, 5));
        const PfxRef::Kernel along = PfxRef::Rotated(line, angle);
        // The second pass runs along the axis turned a further quarter turn, so the two passes
        // cover a rotated square.
        const PfxRef::Kernel across = PfxRef::Rotated(line, angle + kPi / 2.0f);
        // At angle 0 every tap is a texel centre; otherwise the reference filters bilinearly where the taps fall.
        const PfxRef::Sampler sampler = Clamp(angle == 0.0f ? PfxRef::FILTER_POINT : PfxRef::FILTER_LINEAR);
        Expect(dst, TwoPasses(src, sampler, along, across, PfxRef::TARGET_UNORM8));
    }
}

TEST_F(PfxReduceFilter, FilterReduceTapsTwoPassesMakeANineTexelBox)
{
    Util();
    PfxRef::Image src = PfxRef::Image::HdrRamp(32, 32, 3.0f);
    // Blocks of 5 by 7 texels are darkened to a quarter, giving hard edges that an incorrectly
    // placed tap would blur in the wrong way.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if ((x / 5 + y / 7) % 2) src.at(x, y) = src.at(x, y) * 0.25f;
    // Every texture here is float16, so HDR values up to 3 survive without clamping.
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Target(32, 32, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = Target(32, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  // Two passes at angle 0 and gain 1, each made of a row sub-pass and a column
                  // sub-pass of three taps.
                  return m_util->FilterReduceTaps(source, work, dst, 2, 0.0f, 1.0f, FXFMT_RGB_RGB, nullptr, true, 0, 0);
              }),
              S_OK);
    // The last sub-pass: taps at -3, 0, 3 texels down the column, each weighing 1/3 (gain 1).
    const std::vector<VECTORT4<float>> offsets = Uploaded(Handles().afUV_TexCoordOffsetV16, 3);
    const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, 3);
    for (int k = 0; k < 3; ++k) {
        // The second pass spaces its taps three texels apart: k = 0, 1, 2 gives -3, 0, 3.
        EXPECT_NEAR(offsets[k].y * 32.0f, 3.0f * (k - 1), 1e-5f);
        EXPECT_NEAR(weights[k].x, 1.0f / 3.0f, 1e-6f);
    }
    // The four sub-passes of three taps (float16 storage between them) ...
    PfxRef::Image image = src;
    // Pass 0 uses spacing 1 and pass 1 spacing 3. Sums of one offset from {-1, 0, 1} and one from
    // {-3, 0, 3} hit each of -4 to 4 exactly once, which is why the result is a 9-texel box.
    for (int p = 0; p < 2; ++p) {
        const PfxRef::Kernel three = PfxRef::Rotated(PfxRef::Scaled(PfxRef::Box(-1, 3), 1.0f / 3.0f), 0.0f, p ? 3 : 1);
        image = TwoPasses(image, Clamp(PfxRef::FILTER_POINT), three, PfxRef::Transposed(three), PfxRef::TARGET_FLOAT16);
        // The second pass's output is also stored as float16 before the comparison, matching the
        // device's storage.
        PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
    }
    // Four float16 roundings of values up to 3: a few units in the last place.
    Expect(dst, image, 0.006f);
    // ... are a 9 x 9 box of equal weights wherever the edges are not in reach.
    const PfxRef::Kernel box =
        PfxRef::Normalized(PfxRef::Outer(PfxRef::Box(-4, 9), PfxRef::Transposed(PfxRef::Box(-4, 9))));
    const PfxRef::Image boxed = PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32, PfxRef::Taps(box, 32, 32));
    const PfxRef::Image drawn = ReadBack(dst);
    // The interior starts four texels in, the box's reach, so clamped edge reads never enter the
    // comparison.
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(drawn.at(x, y)[c], boxed.at(x, y)[c], 0.004f * std::max(1.0f, boxed.at(x, y)[c]))
                    << x << ", " << y;
}

TEST_F(PfxReduceFilter, FilterExpandDoublesTheHexagonPerPass)
{
    Util();
    const VECTORT4<float>* hexagon = GetHexagonSampleTable();
    // A second call returns the same pointer, so the table is shared rather than rebuilt per call.
    EXPECT_EQ(hexagon, GetHexagonSampleTable());
    // The centre comes first, then six unit vertices 60 degrees apart starting at (0, 1);
    // 0.8660254 is sqrt(3) / 2.
    const float corners[7][2] = {
        {0, 0}, {0, 1}, {-0.8660254f, 0.5f}, {-0.8660254f, -0.5f}, {0, -1}, {0.8660254f, -0.5f}, {0.8660254f, 0.5f}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(hexagon[i].x, corners[i][0], 1e-6f);
        EXPECT_NEAR(hexagon[i].y, corners[i][1], 1e-6f);
        EXPECT_EQ(hexagon[i].z, 0.0f);
        EXPECT_EQ(hexagon[i].w, 0.0f);
    }

    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    // A white 4 by 8 block on the gradient gives edges that each doubling of the hexagon spreads
    // further.
    for (int y = 12; y < 20; ++y)
        for (int x = 10; x < 14; ++x) src.at(x, y) = PfxRef::Color(1.0f);
    CRenderTexture* source = Source(src);
    const float fCentreLast = 1.5f;
    for (int passes = 1; passes <= 3; ++passes) {
        SCOPED_TRACE(std::to_string(passes) + " passes");
        CRenderTexture* work0 = Target(32, 32);
        CRenderTexture* work1 = Target(32, 32);
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      // Here the destination comes before the two work textures, unlike the reduce
                      // filters. The arguments after the pass count are angle 0, 1, 1 and the last
                      // pass's centre weight.
                      return m_util->FilterExpand(source, dst, work0, work1, passes, 0.0f, 1.0f, 1.0f, fCentreLast,
                                                  FXFMT_RGB_RGB, nullptr, true, 0, 0);
                  }),
                  S_OK);
        // The last pass: the hexagon of radius 2^(passes - 1), centre fCentreLast / (fCentreLast + 6).
        const float radius = float(1 << (passes - 1));
        const std::vector<VECTORT4<float>> offsets = Uploaded(Handles().afUV_TexCoordOffsetV16, 7);
        const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, 7);
        for (int t = 0; t < 7; ++t) {
            EXPECT_NEAR(offsets[t].x * 32.0f, corners[t][0] * radius, 1e-4f);
            EXPECT_NEAR(offsets[t].y * 32.0f, corners[t][1] * radius, 1e-4f);
            // With fCentreLast 1.5, the weights sum to 1.5 + 6 = 7.5, so the centre weighs 0.2 and
            // each vertex about 0.1333.
            EXPECT_NEAR(weights[t].x, (t == 0 ? fCentreLast : 1.0f) / (fCentreLast + 6.0f), 1e-6f);
        }
        // The passes before the last weigh the centre 2/8.
        PfxRef::Image image = src;
        for (int p = 0; p < passes; ++p) {
            const bool last = p == passes - 1;
            PfxRef::Kernel k;
            for (int t = 0; t < 7; ++t)
                k.push_back({corners[t][0] * float(1 << p), corners[t][1] * float(1 << p),
                             t == 0 ? (last ? fCentreLast : 2.0f) : 1.0f});
            // Normalising divides by the tap sum: 2 + 6 = 8 before the last pass, and 1.5 + 6 in
            // it.
            image = PfxRef::FilterPass(image, Clamp(), 32, 32, PfxRef::Taps(PfxRef::Normalized(k), 32, 32));
            // Each pass is stored in 8-bit work textures before the next reads it.
            PfxRef::Quantize(image, PfxRef::TARGET_UNORM8);
        }
        Expect(dst, image);
    }
}

TEST_F(PfxReduceFilter, FilterExpandReadsTheSourceRectangleOfLargerWorkTextures)
{
    Util();
    // Source and work textures of 64 x 64, the source's viewport 32 x 32: every pass reads texture coordinates
    // up to the source's far corner (0.5) and draws the destination's 32 x 32, into the work textures too.
    PfxRef::Image src = PfxRef::Image::Gradient(64, 64);
    CRenderTexture* source = Source(src);
    // Only the top-left 32 x 32 of the 64 x 64 source counts as its image.
    ASSERT_EQ(source->SetViewport(32, 32, 0, 0), S_OK);
    CRenderTexture* work0 = Target(64, 64);
    CRenderTexture* work1 = Target(64, 64);
    CRenderTexture* dst = Target(32, 32);
    const float angle = 0.3f;
    ASSERT_EQ(InScene([&] {
                  // With fCentreLast 2, both passes weigh the centre 2 out of 8.
                  return m_util->FilterExpand(source, dst, work0, work1, 2, angle, 1.0f, 1.0f, 2.0f, FXFMT_RGB_RGB,
                                              nullptr, true, 0, 0);
              }),
              S_OK);
    const VECTORT4<float>* hexagon = GetHexagonSampleTable();
    PfxRef::Image image = src;
    for (int p = 0; p < 2; ++p) {
        PfxRef::Kernel k;
        for (int t = 0; t < 7; ++t) k.push_back({hexagon[t].x, hexagon[t].y, t == 0 ? 2.0f : 1.0f});
        // Pass p rotates the hexagon by 0.3 radians and scales it to radius 2^p.
        k = PfxRef::Normalized(PfxRef::Rotated(k, angle, float(1 << p)));
        // The trailing 0.5, 0.5 restrict the reference to the source's rectangle, half of each
        // 64-texel side, while the taps are scaled to the 64-texel texture.
        const PfxRef::Image pass = PfxRef::FilterPass(image, Clamp(), 32, 32, PfxRef::Taps(k, 64, 64), 0.5f, 0.5f);
        // The last pass goes straight into the 32 x 32 destination, so nothing is padded.
        if (p == 1) {
            image = pass;
            break;
        }
        // The work texture: the pass in its top-left quarter, the rest as cleared.
        image = PfxRef::Image(64, 64, PfxRef::Color(0.0f));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) image.at(x, y) = pass.at(x, y);
        PfxRef::Quantize(image, PfxRef::TARGET_UNORM8);
    }
    Expect(dst, image);
    // Texel (40, 40) lies outside the drawn 32 x 32, so its cleared alpha of 0 must survive.
    EXPECT_EQ(ReadBack(work0, 64, 64).at(40, 40).a, 0.0f) << "drawn beyond the destination's size";
}

TEST_F(PfxReduceFilter, ConstantImagesStayConstant)
{
    Util();
    PfxRef::Image flat(32, 32, PfxRef::Color(0.8f, 0.4f, 0.2f, 0.6f));
    const PfxRef::Image expected = flat;
    CRenderTexture* source = Source(flat);
    CRenderTexture* work0 = Target(32, 32);
    CRenderTexture* work1 = Target(32, 32);
    // The outer weights differ from the rest. After normalising, the taps still sum to 1, so a
    // flat colour stays flat.
    const float ragged[9] = {0.71f, 1, 1, 1, 1, 1, 1, 1, 0.71f};
    struct Case {
        const char* name;
        std::function<HRESULT(CRenderTexture*)> run;
    };
    const Case cases[] = {
        {"reduce, 9 ragged taps",
         [&](CRenderTexture* dst) {
             return m_util->FilterReduce(source, work0, dst, 9, ragged, true, 1.0f, 0, nullptr, true, 0, 0);
         }},
        {"reduce weighted, 7 taps at 40 degrees",
         [&](CRenderTexture* dst) {
             // 7 taps at 0.7 radians (about 40 degrees) with fLength 9, to test spacing well
             // beyond one texel.
             return m_util->FilterReduceWeighted(source, work0, dst, 7, 0.7f, 9.0f, 1.0f, 0, nullptr, true, 0, 0);
         }},
        {"reduce taps, 3 passes",
         [&](CRenderTexture* dst) {
             return m_util->FilterReduceTaps(source, work0, dst, 3, 0.2f, 1.0f, 0, nullptr, true, 0, 0);
         }},
        {"expand, 4 passes",
         [&](CRenderTexture* dst) {
             // Four passes reach radius 8, so many taps clamp at the edges; a flat image must
             // still come back unchanged.
             return m_util->FilterExpand(source, dst, work0, work1, 4, 0.26f, 1.0f, 1.0f, 3.0f, 0, nullptr, true, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] { return c.run(dst); }), S_OK);
        // Each filter is compared with the unchanged image, within 8-bit rounding.
        Expect(dst, expected);
    }
}

TEST_F(PfxReduceFilter, RefusedArgumentsDrawNothing)
{
    Util(true);
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* work = Target(32, 32);
    CRenderTexture* dst = Target(32, 32);
    // Made without device resources, so any call that draws into it must be refused.
    CRenderTexture* unmade = CRenderTexture::Create(__FILE__, __LINE__, "unmade");
    // Zero weights sized for 31 taps, so only the tap count decides whether the 31-tap and no-taps
    // cases are refused.
    const float weights[31] = {};
    struct Case {
        const char* name;
        std::function<HRESULT()> run;
        std::vector<std::wstring> asserts;
    };
    const Case cases[] = {
        {"no work texture",
         [&] { return m_util->FilterReduce(source, nullptr, dst, 5, nullptr, true, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"texture without device resources",
         [&] { return m_util->FilterReduceTaps(source, work, unmade, 1, 0, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"30 taps of the 29 built-in weights",
         [&] { return m_util->FilterReduce(source, work, dst, 30, nullptr, true, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"31 taps",
         [&] { return m_util->FilterReduce(source, work, dst, 31, weights, true, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"no taps",
         [&] { return m_util->FilterReduce(source, work, dst, 0, weights, true, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"16 weighted taps",
         [&] { return m_util->FilterReduceWeighted(source, work, dst, 16, 0, 0, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"26 expand taps",
         [&] {
             // 26 taps are given with the 7-entry hexagon table; the count alone must cause the
             // refusal.
             return m_util->FilterExpandTaps(source, dst, work, work, 26, GetHexagonSampleTable(), 1, 0, 1, 1, 2, 1, 2,
                                             0, nullptr, true, 0, 0);
         },
         {}},
        {"no passes", [&] { return m_util->FilterReduceTaps(source, work, dst, 0, 0, 1, 0, nullptr, true, 0, 0); }, {}},
        {"negative gain",
         [&] { return m_util->FilterReduce(source, work, dst, 5, nullptr, true, -1, 0, nullptr, true, 0, 0); },
         {}},
        {"work texture is the source",
         [&] { return m_util->FilterReduce(source, source, dst, 5, nullptr, true, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"destination is the work texture",
         [&] { return m_util->FilterReduceWeighted(source, work, work, 5, 0, 0, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"expand into its own work texture",
         [&] { return m_util->FilterExpand(source, work, work, dst, 2, 0, 1, 1, 1, 0, nullptr, true, 0, 0); },
         {}},
        {"work texture of another size",
         [&] {
             // The second work texture is 64 x 64 while the rest are 32 x 32.
             return m_util->FilterExpand(source, dst, work, MakeTexture(64, 64, GPUFMT_A8R8G8B8), 3, 0, 1, 1, 1, 0,
                                         nullptr, true, 0, 0);
         },
         {}},
        {"sub-rectangle wider than the source",
         [&] { return m_util->FilterReduce(source, work, dst, 5, nullptr, true, 1, 0, nullptr, true, 33, 0); },
         {L"uiForceSubWidth <= pSrcTex->GetGPUWidth()", L"uiForceSubWidth <= pWorkTex->GetGPUWidth()",
          L"uiForceSubWidth <= pDstTex->GetGPUWidth()"}},
        {"sub-rectangle taller than the expansion's destination",
         [&] { return m_util->FilterExpand(source, dst, work, work, 1, 0, 1, 1, 1, 0, nullptr, true, 0, 40); },
         {L"uiForceSubHeight <= pSrcTex->GetGPUHeight()", L"uiForceSubHeight <= pDstTex->GetGPUHeight()"}},
        {"format 21",
         [&] { return m_util->FilterReduce(source, work, dst, 5, nullptr, true, 1, 21, nullptr, true, 0, 0); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must return E_INVALIDARG and raise exactly the listed assert conditions.
        ExpectRefused(c.run, E_INVALIDARG, c.asserts);
    }
    // The texture came from Create rather than the fixture's helpers, so the test releases it
    // itself.
    unmade->Release();

    // A utility without a device.
    CTextureUtil* unbound = PFX_NEW("unbound") CTextureUtil("unbound");
    // Without a device the call reports E_FAIL rather than the argument code.
    EXPECT_EQ(unbound->FilterReduce(source, work, dst, 5, nullptr, true, 1, 0, nullptr, true, 0, 0), E_FAIL);
    EXPECT_EQ(unbound->FilterExpand(source, dst, work, work, 1, 0, 1, 1, 1, 0, nullptr, true, 0, 0), E_FAIL);
    unbound->Release();
}

TEST_F(PfxReduceFilter, ForcedSubRectangleReadsAndWritesOnlyItsSize)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* work = Target(32, 32);
    CRenderTexture* dst = Target(32, 32);
    ASSERT_EQ(InScene([&] {
                  // Three built-in taps with the sub-rectangle forced to 16 x 8.
                  return m_util->FilterReduce(source, work, dst, 3, nullptr, true, 1.0f, 0, nullptr, true, 16, 8);
              }),
              S_OK);
    // A 16 x 8 quad over the source's texture rectangle (0, 0)-(0.5, 0.25); the rest stays cleared.
    const PfxRef::Kernel k = PfxRef::Normalized(PfxRef::Box(-1, 3));
    // The quad covers 16 of 32 texels across (u up to 0.5) and 8 of 32 down (v up to 0.25); the
    // first pass moves only in u.
    PfxRef::Image pass1 = PfxRef::DrawQuad(32, 32, {0, 0, 16, 8}, {0, 0, 0.5f, 0.25f}, [&](float u, float v) {
        PfxRef::Color sum;
        for (const PfxRef::Tap& t : PfxRef::Taps(k, 32, 32))
            sum = sum + PfxRef::Sample(src, Clamp(PfxRef::FILTER_POINT), u + t.du, v) * t.weight;
        return sum;
    });
    // The row pass is stored in the 8-bit work texture before the column pass reads it.
    PfxRef::Quantize(pass1, PfxRef::TARGET_UNORM8);
    // The column pass reads the quantised row result, moving only in v, and leaves everything
    // outside the 16 x 8 as cleared.
    const PfxRef::Image expected = PfxRef::DrawQuad(32, 32, {0, 0, 16, 8}, {0, 0, 0.5f, 0.25f}, [&](float u, float v) {
        PfxRef::Color sum;
        for (const PfxRef::Tap& t : PfxRef::Taps(PfxRef::Transposed(k), 32, 32))
            sum = sum + PfxRef::Sample(pass1, Clamp(PfxRef::FILTER_POINT), u, v + t.dv) * t.weight;
        return sum;
    });
    Expect(dst, expected);
}
