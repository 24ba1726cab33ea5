// The pipeline's four colour matrices: each operation multiplied onto the matrix after the ones already in
// it, checked by what the matrix does to colours against the formulas worked in double precision.
#include "ColorMatrixReference.h"
#include "PfxTestCapture.h"
#include "gpu/GPUMathMatrix.h"
#include "ppfxposteffect.h"

#include <gtest/gtest.h>

#include <memory>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::Rgb;

namespace {

// The three weights add up to exactly 1, so a grey input keeps its value; pure red gives 0.222015,
// the grey that SaturationAndContrast expects once red's own part is removed.
double Luma(const Rgb& c)
{
    return 0.222015 * c.r + 0.706655 * c.g + 0.07133 * c.b;
}

// Blends each channel between the colour's luma and the channel itself: s = 0 gives flat grey, 1
// leaves the colour unchanged, and values above 1 push channels away from the luma. For (0.8, 0.4,
// 0.1) the luma is 0.177612 + 0.282662 + 0.007133 = 0.467407, so s = 0 puts that value in all
// three channels.
Rgb Saturation(const Rgb& c, double s)
{
    const double y = Luma(c);
    return {(1 - s) * y + s * c.r, (1 - s) * y + s * c.g, (1 - s) * y + s * c.b};
}

// Scales each channel about 0.5, which stays fixed: k = 2 turns 0.25 into 2 × 0.25 − 0.5 = 0 and
// 0.75 into 1.
Rgb Contrast(const Rgb& c, double k)
{
    return {k * c.r + (1 - k) * 0.5, k * c.g + (1 - k) * 0.5, k * c.b + (1 - k) * 0.5};
}

// Each primary feeds one input channel, so it shows that channel's contribution alone; the three
// mixes catch terms that appear only when channels combine.
const Rgb s_colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.8, 0.4, 0.1}, {0.25, 0.5, 0.75}, {0.9, 0.9, 0.2}};

// Each channel is checked on its own; a tolerance of 0.0 demands an exact match.
void ExpectColour(const Rgb& out, const Rgb& expected, double tolerance)
{
    EXPECT_NEAR(out.r, expected.r, tolerance);
    EXPECT_NEAR(out.g, expected.g, tolerance);
    EXPECT_NEAR(out.b, expected.b, tolerance);
}

// No test here calls Initialize, so the matrix operations run on a freshly constructed pipeline
// with no device. m_capture is declared before m_pipeline, so it is built first and destroyed
// last, around the pipeline's whole life.
class PfxPostEffectMatrix : public ::testing::Test {
protected:
    // Dereferences without a check, so it is only called with valid types; GetTransformMatrix
    // answers nullptr for an out-of-range type.
    const MATRIXT44<float>& Matrix(int type) const { return *m_pipeline->GetTransformMatrix(type); }
    // A colour through the pipeline's matrix of the type.
    Rgb Apply(int type, const Rgb& c) const { return PfxTest::ApplyColorMatrix(Matrix(type), c); }

    Capture m_capture;
    std::unique_ptr<CPostEffect> m_pipeline{new CPostEffect()};
};

} // namespace

TEST_F(PfxPostEffectMatrix, InitializeGivesIdentityAndDisables)
{
    // Contrast 2 leaves a non-identity matrix, so every type starts this test enabled and changed.
    for (int type = 0; type < PFXMTX_NUM; ++type) {
        EXPECT_EQ(m_pipeline->MultiplyMatrixColorContrast(type, 2.0f), S_OK);
        EXPECT_TRUE(m_pipeline->GetTransformMatrixEnabled(type));
    }
    // Only the named type is reset and disabled; PFXMTX_COLOR keeps its contrast and its enabled
    // flag.
    EXPECT_EQ(m_pipeline->InitializeMatrix(PFXMTX_FEEDBACK_COLOR), S_OK);
    EXPECT_FALSE(m_pipeline->GetTransformMatrixEnabled(PFXMTX_FEEDBACK_COLOR));
    EXPECT_TRUE(m_pipeline->GetTransformMatrixEnabled(PFXMTX_COLOR));
    EXPECT_TRUE(GPUMath_MatrixIsIdentity(&Matrix(PFXMTX_FEEDBACK_COLOR)));
    EXPECT_FALSE(GPUMath_MatrixIsIdentity(&Matrix(PFXMTX_COLOR)));

    // PFXMTX_ALL is accepted here, although the Multiply functions refuse it.
    EXPECT_EQ(m_pipeline->InitializeMatrix(PFXMTX_ALL), S_OK);
    float values[16];
    EXPECT_EQ(m_pipeline->GetColorMatrix(values), S_OK);
    // In the flat 16-element copy, indices 0, 5, 10 and 15 (i % 5 == 0) are the diagonal, so
    // identity means ones there and zeros elsewhere.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    for (int type = 0; type < PFXMTX_NUM; ++type) EXPECT_FALSE(m_pipeline->GetTransformMatrixEnabled(type));

    // Brightness 1 changes no value but the matrix is applied from now on.
    EXPECT_EQ(m_pipeline->MultiplyMatrixColorBrightness(PFXMTX_COLOR, 1.0f), S_OK);
    EXPECT_TRUE(m_pipeline->GetTransformMatrixEnabled(PFXMTX_COLOR));
    EXPECT_TRUE(GPUMath_MatrixIsIdentity(&Matrix(PFXMTX_COLOR)));
    // None of the calls above may have raised an assertion.
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST_F(PfxPostEffectMatrix, SaturationAndContrast)
{
    const struct {
        double value;
    } saturations[] = {{0.0}, {0.5}, {1.0}, {1.8}};
    for (const auto& s : saturations) {
        SCOPED_TRACE(s.value);
        // Reset on every pass; otherwise each saturation would be multiplied onto the previous
        // one.
        m_pipeline->InitializeMatrix(PFXMTX_SCENECOLOR);
        EXPECT_EQ(m_pipeline->MultiplyMatrixColorSaturation(PFXMTX_SCENECOLOR, static_cast<float>(s.value)), S_OK);
        for (const Rgb& c : s_colours) ExpectColour(Apply(PFXMTX_SCENECOLOR, c), Saturation(c, s.value), 1e-6);
    }
    m_pipeline->InitializeMatrix(PFXMTX_COLOR);
    // With the red weight at 0, pure red maps to its luma share 0.222015 in every channel, the
    // same result as Saturation((1, 0, 0), 0).
    m_pipeline->MultiplyMatrixColorSaturationRGB(PFXMTX_COLOR, 0.0f, 1.0f, 1.0f); // only red's own part goes
    const Rgb red = Apply(PFXMTX_COLOR, {1, 0, 0});
    ExpectColour(red, {0.222015, 0.222015, 0.222015}, 1e-6);

    // Contrast about 0.5: 0 gives mid grey everywhere, 2 spreads 0.25 .. 0.75 to 0 .. 1.
    m_pipeline->InitializeMatrix(PFXMTX_COLOR);
    m_pipeline->MultiplyMatrixColorContrast(PFXMTX_COLOR, 0.0f);
    // Contrast 0 sends every channel to exactly 0.5, so zero tolerance is used.
    for (const Rgb& c : s_colours) ExpectColour(Apply(PFXMTX_COLOR, c), {0.5, 0.5, 0.5}, 0.0);
    m_pipeline->InitializeMatrix(PFXMTX_COLOR);
    m_pipeline->MultiplyMatrixColorContrast(PFXMTX_COLOR, 2.0f);
    // Worked: 2 × 0.25 − 0.5 = 0, 2 × 0.75 − 0.5 = 1, and 0.5 stays 0.5.
    ExpectColour(Apply(PFXMTX_COLOR, {0.25, 0.75, 0.5}), {0.0, 1.0, 0.5}, 0.0);
    m_pipeline->InitializeMatrix(PFXMTX_COLOR);
    // Each channel takes its own factor: red 2 × 0.25 − 0.5 = 0, green 1 leaves 0.25, blue 0.5 ×
    // 0.25 + 0.25 = 0.375.
    m_pipeline->MultiplyMatrixColorContrastRGB(PFXMTX_COLOR, 2.0f, 1.0f, 0.5f);
    ExpectColour(Apply(PFXMTX_COLOR, {0.25, 0.25, 0.25}), {0.0, 0.25, 0.375}, 0.0);
}

// A new operation acts after the ones already in the matrix: M = M x X.
TEST_F(PfxPostEffectMatrix, OperationsApplyInTheOrderGiven)
{
    // The pipeline is fresh, so PFXMTX_COLOR starts as identity and then holds hue followed by
    // brightness.
    const float angle = 0.7f;
    m_pipeline->MultiplyMatrixColorHue(PFXMTX_COLOR, angle, true);
    m_pipeline->MultiplyMatrixColorBrightness(PFXMTX_COLOR, 0.5f);
    for (const Rgb& c : s_colours) {
        const Rgb h = PfxTest::HueByFormula(c, angle);
        ExpectColour(Apply(PFXMTX_COLOR, c), {0.5 * h.r, 0.5 * h.g, 0.5 * h.b}, 2e-6);
    }

    // The two feedback matrices get saturation 0 and contrast 2 in opposite orders, and each
    // expectation composes the reference formulas in the same order as its calls.
    m_pipeline->MultiplyMatrixColorSaturation(PFXMTX_FEEDBACK_POSITION, 0.0f);
    m_pipeline->MultiplyMatrixColorContrast(PFXMTX_FEEDBACK_POSITION, 2.0f);
    m_pipeline->MultiplyMatrixColorContrast(PFXMTX_FEEDBACK_COLOR, 2.0f);
    m_pipeline->MultiplyMatrixColorSaturation(PFXMTX_FEEDBACK_COLOR, 0.0f);
    for (const Rgb& c : s_colours) {
        ExpectColour(Apply(PFXMTX_FEEDBACK_POSITION, c), Contrast(Saturation(c, 0.0), 2.0), 1e-6);
        ExpectColour(Apply(PFXMTX_FEEDBACK_COLOR, c), Saturation(Contrast(c, 2.0), 0.0), 1e-6);
    }

    // The general product, and the copy of the colour matrix row by row.
    MATRIXT44<float> shift(EPFX_IDENTITY_TAG);
    // Element (3, 0) adds 0.125 to the red output. Because the shift is multiplied on last, the
    // offset comes after brightness and is not halved, as the final expectation shows.
    shift(3, 0) = 0.125f;
    m_pipeline->MultiplyMatrix(PFXMTX_COLOR, &shift);
    float values[16];
    // The copy must match PFXMTX_COLOR element for element, in the same flat order.
    m_pipeline->GetColorMatrix(values);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], Matrix(PFXMTX_COLOR).RefFlatElement(i));
    const Rgb h = PfxTest::HueByFormula({0.8, 0.4, 0.1}, angle);
    ExpectColour(Apply(PFXMTX_COLOR, {0.8, 0.4, 0.1}), {0.5 * h.r + 0.125, 0.5 * h.g, 0.5 * h.b}, 2e-6);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST_F(PfxPostEffectMatrix, RefusedTypesAndPointers)
{
    // A non-identity matrix is snapshot here, so the final loop can show that the refused calls
    // changed nothing.
    m_pipeline->MultiplyMatrixColorBrightness(PFXMTX_COLOR, 2.0f);
    const MATRIXT44<float> before = Matrix(PFXMTX_COLOR);
    const std::wstring typeCheck = L"eMatrixType >= 0 && eMatrixType < PFXMTX_NUM";
    // 4 is the first type past the valid ones, and every Multiply function refuses PFXMTX_ALL.
    for (int type : {-1, 4, 100, int(PFXMTX_ALL)}) {
        SCOPED_TRACE(type);
        Capture::clear();
        EXPECT_EQ(m_pipeline->MultiplyMatrixColorHue(type, 1.0f, true), E_INVALIDARG);
        EXPECT_EQ(m_pipeline->MultiplyMatrixColorSaturation(type, 0.0f), E_INVALIDARG);
        EXPECT_EQ(m_pipeline->MultiplyMatrixColorBrightness(type, 3.0f), E_INVALIDARG);
        EXPECT_EQ(m_pipeline->MultiplyMatrixColorContrast(type, 3.0f), E_INVALIDARG);
        // Each refused call raises exactly one assertion, and the first one carries the range
        // check's condition text.
        ASSERT_EQ(Capture::asserts().size(), 4u);
        EXPECT_EQ(Capture::asserts()[0].condition, typeCheck);
        // InitializeMatrix takes PFXMTX_ALL, so only the other types are checked for refusal.
        if (type != PFXMTX_ALL) {
            EXPECT_EQ(m_pipeline->InitializeMatrix(type), E_INVALIDARG);
        }
    }
    // Out-of-range queries answer nullptr and false.
    EXPECT_EQ(m_pipeline->GetTransformMatrix(4), nullptr);
    EXPECT_FALSE(m_pipeline->GetTransformMatrixEnabled(-1));

    Capture::clear();
    // Null pointers are refused with an assertion naming the parameter, in call order.
    EXPECT_EQ(m_pipeline->MultiplyMatrix(PFXMTX_COLOR, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_pipeline->GetColorMatrix(nullptr), E_INVALIDARG);
    ASSERT_EQ(Capture::asserts().size(), 2u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"pMatrix");
    EXPECT_EQ(Capture::asserts()[1].condition, L"pOutMatrix");
    // PFXMTX_COLOR still holds exactly the brightness-2 matrix.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Matrix(PFXMTX_COLOR).RefFlatElement(i), before.RefFlatElement(i));
}
