// The HDR tone-map operators and the tone-map pass: the id tables, the CPU inverses and the LOG curvature;
// the curve parameters as the shaders read them; the technique table of the pass; every operator and every
// flag drawn on the real device over an HDR ramp and read back against the CPU reference, with the drawn
// display values inverted back to the scene luminance; the technique fallbacks; refused arguments.
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

using namespace PPFX;
using PfxTest::Capture;

namespace {

const char* const kFlagSuffix[7] = {"_PreMatrix", "_Dither", "_Vignette", "_VignetteSim",
                                    "_Exposure",  "_Matrix", "_Gamma"};
const char* const kOperatorSuffix[16] = {"_LINEAR",
                                         "_LINEARSAT",
                                         "_REINHARD",
                                         "_REINHARD_PREMAP",
                                         "_REINHARDLUM",
                                         "_REINHARDLUM_PREMAP",
                                         "_LOG",
                                         "_LOG_PREMAP",
                                         "_LOGLUM",
                                         "_LOGLUM_PREMAP",
                                         "",
                                         "_SENSITOMETRIC_PREMAP",
                                         "_REINHARD_LINEARSAT_PREMAP",
                                         "_REINHARD_SENSITOMETRIC_PREMAP",
                                         "_LINEARSAT",
                                         "_ALPHALUM_PREMAP"};

// The dither texture's bytes (row by row), the same in every channel.
const int kDitherBytes[16] = {129, 0, 161, 31, 63, 193, 95, 225, 177, 47, 145, 15, 111, 241, 79, 209};

bool IsIdentity(const MATRIXT44<float>& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m(i, j) != (i == j ? 1.0f : 0.0f)) return false;
    return true;
}

bool IsPremapped(int op)
{
    return op == 3 || op == 5 || op == 7 || op == 9 || op == 11 || op == 12 || op == 13 || op == 15;
}

// The flag sets and operators the container provides (before the copy rule of the vignette bits).
bool Provided(int f, int e)
{
    static const std::set<int> full = {3,  5,  7,  11, 16, 18,  20,  22,  26,  33,  35,  37,  39,  42,
                                       43, 48, 50, 52, 54, 58,  65,  67,  68,  69,  71,  75,  80,  82,
                                       84, 86, 90, 97, 99, 101, 103, 106, 107, 112, 114, 116, 118, 122};
    static const std::set<int> premappedOnly = {0, 2, 4, 6, 32, 34, 36, 38, 64, 66, 70, 96, 98, 100, 102};
    if (e == 11) return false;
    if (full.count(f)) return true;
    if (f == 1) return e != 4;
    return premappedOnly.count(f) && IsPremapped(e);
}

class PfxToneMap : public PfxTest::TextureTest {
protected:
    static constexpr int W = 32, H = 8;

    // Everything a draw of the pass takes, with the defaults of a plain REINHARD draw.
    struct Draw {
        int op = HDRTMAP_REINHARD;
        float M = 64.0f, U = 1.0f;
        float exposure = 1.0f, glareScale = 0.0f, gamma = 1.0f, dither = 0.0f;
        const MATRIXT44<float>* matrix = nullptr;
        const MATRIXT44<float>* preMatrix = nullptr;
        float sim[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        VECTORT4<float> vignetteRect = VECTORT4<float>(0.0f);
        VECTORT4<float> alphaWeights = VECTORT4<float>(0.0f, 0.0f, 0.0f, 1.0f);
        int format = 0;
    };

    // The utility on the real device, or on one limited to shader model 2 through the seam; the target.
    void Start(bool shaderModel2 = false)
    {
        if (shaderModel2) {
            m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
            m_seam->editCaps = [](D3DCAPS9& caps) {
                caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
                caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
            };
            m_gpu = CreateDevice(m_seam->device());
        }
        Util();
        m_target = MakeTexture(W, H, GPUFMT_A8R8G8B8);
    }

    // A grey ramp from 0 to 1.5 M (r = g = b) in the lower half and a coloured HDR ramp in the upper half.
    PfxRef::Image Ramp(float peak)
    {
        PfxRef::Image image(W, H);
        const PfxRef::Image colour = PfxRef::Image::HdrRamp(W, H, peak);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float L = peak * float(x) / float(W - 1);
                image.at(x, y) = y < H / 2 ? PfxRef::Color(L, L, L, 0.25f + 0.5f * y / H) : colour.at(x, y);
            }
        return image;
    }

    HRESULT Run(const Draw& d, CRenderTexture* scene, CRenderTexture* glare = nullptr)
    {
        const VECTORT4<float> rects[3] = {
            VECTORT4<float>(0.0f, 0.0f, scene->GetTexCoordU(W), scene->GetTexCoordV(H)),
            glare ? VECTORT4<float>(0.0f, 0.0f, glare->GetTexCoordU(W), glare->GetTexCoordV(H)) : VECTORT4<float>(0.0f),
            d.vignetteRect};
        return InScene([&] {
            Bind(m_target, 3);
            return m_util->DrawRectGPU_TonemapHDR(0, 0, W, H, rects, d.exposure, d.glareScale, scene->GetGPUTexture(),
                                                  glare ? glare->GetGPUTexture() : m_util->GetZeroTexture(), d.gamma,
                                                  d.op, d.M, d.U, d.dither, d.matrix, d.preMatrix, d.sim[0], d.sim[1],
                                                  d.sim[2], d.sim[3], d.format, &d.alphaWeights, true, glare != nullptr,
                                                  0);
        });
    }

    // What the pass should draw: the pass's own normalisation of M, U and the exposure, then the maths of
    // the shader.
    PfxRef::Image Expected(const Draw& d, const PfxRef::Image& scene, const PfxRef::Image* glare = nullptr)
    {
        PfxRef::ToneMap t;
        t.op = d.op;
        const bool premapped = IsPremapped(d.op);
        t.curve = premapped ? PfxRef::Curve{d.M / d.U, 1.0f} : PfxRef::Curve{d.M, d.U};
        const int post = PfxRef::PostOperator(d.op);
        const bool appliesU = post == 2 || post == 4 || post == 6 || post == 8;
        t.exposure = d.exposure / (appliesU ? 1.0f : t.curve.U);
        if (post == 6 || post == 8) {
            // The LOG curves keep W inside [1.01, 4096] by changing U.
            const float Wc = std::min(std::max(t.curve.M / t.curve.U, 1.01f), 4096.0f);
            t.curve.U = t.curve.M / Wc;
        }
        t.glareScale = d.glareScale;
        t.preMatrix = d.preMatrix && !IsIdentity(*d.preMatrix) ? &(*d.preMatrix)(0, 0) : nullptr;
        t.matrix = d.matrix && !IsIdentity(*d.matrix) ? &(*d.matrix)(0, 0) : nullptr;
        t.vignette = d.vignetteRect != VECTORT4<float>(0.0f);
        t.vignetteSim = t.vignette && d.sim[0] > 0.0f;
        t.simTangent = d.sim[0];
        t.simPower = d.sim[1];
        t.simStart = d.sim[2];
        t.simRange = d.sim[3];
        t.gamma = d.gamma == 0.0f ? 1.0f : d.gamma;
        t.ditherAmount = d.dither;
        t.alphaWeights = PfxRef::Color(d.alphaWeights.x, d.alphaWeights.y, d.alphaWeights.z, d.alphaWeights.w);
        const VECTORT4<float>& v = d.vignetteRect;
        PfxRef::Image out(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float du = v.x + (x + 0.5f) / W * (v.z - v.x), dv = v.y + (y + 0.5f) / H * (v.w - v.y);
                const float dither = kDitherBytes[(y % 4) * 4 + x % 4] / 255.0f;
                out.at(x, y) =
                    PfxRef::ToneMapPixel(t, scene.at(x, y), glare ? glare->at(x, y) : PfxRef::Color(), du, dv, dither);
            }
        return out;
    }

    CRenderTexture* Scene(PfxRef::Image& image) { return Source(image, GPUFMT_A16B16G16R16F); }

    VECTORT4<float> Value(FXHANDLE handle)
    {
        VECTORT4<float> v(-7.0f);
        m_util->GetEffect()->GetValue(handle, &v);
        return v;
    }

    const TEXSHADERHANDLES& Hfx() { return m_util->RefShaderSet().hfx; }

    CRenderTexture* m_target = nullptr;
};

void ExpectVector(const VECTORT4<float>& a, const VECTORT4<float>& e, float tolerance = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], e[i], tolerance * std::max(1.0f, std::fabs(e[i]))) << "component " << i;
}

} // namespace

// ---- operators on the CPU --------------------------------------------------------------------------------

TEST(PfxToneMapOperators, IdTables)
{
    struct Row {
        int id;
        bool premap;
        int post;
        bool remapHdr;
        int premapOperator;
        int remap;     // HDRTMAP_GetRemapType without bFast
        int remapFast; // with bFast
    };
    const Row rows[] = {
        {0, false, 0, false, 0, 0, 0},    {1, false, 1, false, 1, 0, 0},    {2, false, 2, true, 2, 1, 2},
        {3, true, 2, true, 2, 1, 2},      {4, false, 4, true, 4, 4, 5},     {5, true, 4, true, 4, 4, 5},
        {6, false, 6, true, 6, 7, 8},     {7, true, 6, true, 6, 7, 8},      {8, false, 8, true, 8, 10, 11},
        {9, true, 8, true, 8, 10, 11},    {10, false, 10, false, 10, 0, 0}, {11, true, 10, true, 10, 0, 0},
        {12, true, 1, true, 2, 1, 2},     {13, true, 10, true, 2, 1, 2},    {14, false, 14, true, 14, 13, 14},
        {15, true, 14, true, 14, 13, 14},
    };
    Capture capture;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(HDRTMAP_IsPremap(r.id), r.premap);
        EXPECT_EQ(HDRTMAP_GetPostTonemap(r.id), r.post);
        EXPECT_EQ(HDRTMAP_IsRemapHdrAvailable(r.id), r.remapHdr);
        EXPECT_EQ(HDRTMAP_GetPremapTonemap(r.id), r.premapOperator);
        EXPECT_EQ(HDRTMAP_IsPremapDifferentType(r.id), r.id == 12 || r.id == 13);
        Capture::clear();
        EXPECT_EQ(HDRTMAP_GetRemapType(r.id, false), r.remap);
        EXPECT_EQ(HDRTMAP_GetRemapType(r.id, true), r.remapFast);
        // The operators without an encoding raise the debug assertion (no log line).
        const bool none = r.id == 0 || r.id == 1 || r.id == 10 || r.id == 11;
        EXPECT_EQ(Capture::asserts().size(), none ? 2u : 0u);
        EXPECT_TRUE(Capture::lines().empty());
        // An operator's encoding format, as the stages write pre-mapped results.
        if (r.remap) {
            EXPECT_EQ(PFXTM_GetHdrTonemapType(HDRTMAP_GetRemapType(r.id, true)), r.remap + 2);
        }
    }
    EXPECT_FALSE(HDRTMAP_IsRemapHdrAvailable(-1));
    EXPECT_FALSE(HDRTMAP_IsPremap(16));
    const int nonRemap[21] = {0, 1, 1, 3, 4, 4, 6, 7, 7, 9, 10, 10, 12, 13, 13, 15, 16, 17, 18, 19, 20};
    for (int f = 0; f < 21; ++f) EXPECT_EQ(PFXTM_GetNonRemapType(f), nonRemap[f]) << f;
    Capture::clear();
    EXPECT_EQ(PFXTM_GetHdrTonemapType(3), 3); // an encoding format has no match: returned unchanged
    EXPECT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(PFXTM_GetHdrTonemapType(0), 0);
}

TEST(PfxToneMapOperators, InversesAndLogCurvature)
{
    Capture capture;
    EXPECT_NEAR(HDRTMAP_EvaluateTonemap(HDRTMAP_REINHARD, 0.5f, 64.0f, 1.0f), 0.9995f, 1e-4f);
    EXPECT_FLOAT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_REINHARD, 1.0f, 64.0f, 1.0f), 64.0f);
    EXPECT_NEAR(HDRTMAP_EvaluateTonemap(HDRTMAP_LOG, 0.5f, 64.0f, 1.0f), 3.12f, 0.01f);
    EXPECT_NEAR(HDRTMAP_EvaluateTonemap(HDRTMAP_LOG, 0.25f, 64.0f, 1.0f), 0.576f, 0.001f);
    EXPECT_FLOAT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_LOG, 1.0f, 64.0f, 1.0f), 64.0f);
    // The LUM operators share their base curve; the pre-mapped ones that of their post tone-map.
    EXPECT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_LOGLUM_PREMAP, 0.3f, 64.0f, 1.0f),
              HDRTMAP_EvaluateTonemap(HDRTMAP_LOG, 0.3f, 64.0f, 1.0f));
    EXPECT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_REINHARD_LINEARSAT_PREMAP, 0.3f, 64.0f, 1.0f), 0.3f);
    // x is clamped for the clamped curves, not for ALPHALUM; negative x gives 0.
    EXPECT_FLOAT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_REINHARD, 1.7f, 64.0f, 1.0f), 64.0f);
    EXPECT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_LOG, -0.5f, 64.0f, 1.0f), 0.0f);
    EXPECT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_SENSITOMETRIC, -0.5f, 64.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(HDRTMAP_EvaluateTonemap(HDRTMAP_ALPHALUM, 2.0f, 64.0f, 0.5f), 1.0f);
    EXPECT_TRUE(std::isinf(HDRTMAP_EvaluateTonemap(HDRTMAP_SENSITOMETRIC, 1.0f, 64.0f, 1.0f)));
    EXPECT_NEAR(HDRTMAP_EvaluateTonemap(HDRTMAP_SENSITOMETRIC, 0.5f, 64.0f, 2.0f), 2.0f * std::log(2.0f), 1e-6f);
    // LOG with M = U is evaluated with W = 1.01 and U = M / 1.01 (k is about 0.0019: e^(k x) - 1 through expm1,
    // as e^(k x) less 1 in single precision is off by some 4e-5 of the value there).
    const float k101 = HDRTMAP_SolveLogCurvature(1.01f, 0);
    EXPECT_NEAR(HDRTMAP_EvaluateTonemap(HDRTMAP_LOG, 0.5f, 8.0f, 8.0f),
                std::expm1(k101 * 0.5f) * 8.0f / std::expm1(k101), 1e-5f);
    // Called directly with W = 1 the LOG inverse is the straight line it tends to, not 0 / 0.
    EXPECT_FLOAT_EQ(HDRTMAP_InverseLog(0.5f, 8.0f, 8.0f), 4.0f);
    EXPECT_TRUE(Capture::asserts().empty());
    // An id outside the table: the failed check is logged and x comes back.
    EXPECT_EQ(HDRTMAP_EvaluateTonemap(16, 0.4f, 64.0f, 1.0f), 0.4f);
    EXPECT_NE(Capture::text().find("PFX_ASSERT(false) failed.\n"), std::string::npos);

    EXPECT_EQ(HDRTMAP_SolveLogCurvature(1.0f, 0), 0.0f);
    EXPECT_EQ(HDRTMAP_SolveLogCurvature(0.5f, 0), 0.0f);
    EXPECT_NEAR(HDRTMAP_SolveLogCurvature(1.05f, 0), 0.0094f, 0.0001f);
    EXPECT_NEAR(HDRTMAP_SolveLogCurvature(1.1f, 0), 0.188f, 0.001f);
    EXPECT_NEAR(HDRTMAP_SolveLogCurvature(64.0f, 0), 5.942f, 0.001f);
    // The iteration count chosen by W (and the k of e^k - 1 = W k it approaches).
    const struct {
        float W;
        int n;
    } counts[] = {{10.0f, 5}, {64.0f, 5}, {9.9f, 10}, {1.7f, 10}, {1.69f, 20}, {1.5f, 20}, {1.49f, 100}, {1.1f, 100}};
    for (const auto& c : counts) {
        EXPECT_EQ(HDRTMAP_SolveLogCurvature(c.W, 0), HDRTMAP_SolveLogCurvature(c.W, c.n)) << c.W;
        if (c.n <= 10) {
            EXPECT_NE(HDRTMAP_SolveLogCurvature(c.W, 0), HDRTMAP_SolveLogCurvature(c.W, c.n + 1)) << c.W;
        }
    }
    const float k = HDRTMAP_SolveLogCurvature(64.0f, 0);
    EXPECT_NEAR(std::exp(k) - 1.0f, 64.0f * k, 0.05f * 64.0f * k);
}

// Display values over (0, 1): every thousandth, decades down to 1e-6 and up to within 1e-6 of 1.
std::vector<float> OpenUnitSamples()
{
    std::vector<float> xs;
    for (int i = 1; i < 1000; ++i) xs.push_back(float(i) / 1000.0f);
    for (int e = 1; e <= 6; ++e)
        for (float m : {1.0f, 2.5f, 5.0f}) {
            xs.push_back(m * std::pow(10.0f, float(-e)));
            xs.push_back(1.0f - m * std::pow(10.0f, float(-e)) / 10.0f);
        }
    return xs;
}

// The x87 unit at extended precision while alive. A Direct3D 9 device made without D3DCREATE_FPU_PRESERVE
// leaves it at single precision, and long double arithmetic and the runtime's exp and log run on it.
class ExtendedPrecision {
public:
    ExtendedPrecision()
    {
        __asm__ volatile("fnstcw %0" : "=m"(m_saved));
        const unsigned short extended = m_saved | 0x300;
        __asm__ volatile("fldcw %0" : : "m"(extended));
    }
    ~ExtendedPrecision() { __asm__ volatile("fldcw %0" : : "m"(m_saved)); }
    ExtendedPrecision(const ExtendedPrecision&) = delete;
    ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

private:
    unsigned short m_saved = 0;
};

TEST(PfxToneMapOperators, InversesKeepSinglePrecisionOverTheOpenUnitInterval)
{
    // Each inverse against the curve's inverse worked out in long double and checked by running the forward
    // curve back (relative error at most 1e-6): a form that subtracts nearly equal numbers loses most of its
    // digits near black (REINHARD at 0.3 with M 64 gave 0.4284668 for 0.4285074; LOG and SENSITOMETRIC lose
    // percents below 1e-3). The inverses run in the process's own floating-point state.
    using LD = long double;
    struct Row {
        const char* name;
        int op;
        LD (*inverse)(LD x, LD M, LD U, LD k);
        LD (*forward)(LD L, LD M, LD U, LD k);
    };
    const Row rows[] = {
        {"REINHARD", HDRTMAP_REINHARD,
         [](LD x, LD M, LD U, LD) {
             const LD W = M / U, t = (4 / (W * W) + x - 2) * x + 1;
             return (std::sqrt(t) + x - 1) * U * W * W / 2;
         },
         [](LD L, LD M, LD U, LD) {
             const LD W = M / U;
             return (L / U) * (1 + L / (U * W * W)) / (1 + L / U);
         }},
        {"LOG", HDRTMAP_LOG, [](LD x, LD M, LD, LD k) { return (std::exp(k * x) - 1) * M / (std::exp(k) - 1); },
         [](LD L, LD M, LD, LD k) { return std::log(1 + L * (std::exp(k) - 1) / M) / k; }},
        {"SENSITOMETRIC", HDRTMAP_SENSITOMETRIC, [](LD x, LD, LD U, LD) { return -std::log(1 - x) * U; },
         [](LD L, LD, LD U, LD) { return 1 - std::exp(-L / U); }},
        {"ALPHALUM", HDRTMAP_ALPHALUM, [](LD x, LD, LD U, LD) { return x * U; },
         [](LD L, LD, LD U, LD) { return L / U; }},
    };
    const struct {
        float M, U;
    } curves[] = {{64.0f, 1.0f}, {16.0f, 0.5f}, {1000.0f, 2.0f}, {4.0f, 1.0f}};
    const std::vector<float> xs = OpenUnitSamples();
    for (const Row& row : rows)
        for (const auto& c : curves) {
            SCOPED_TRACE(testing::Message() << row.name << " M " << c.M << " U " << c.U);
            // The LOG curvature is the single-precision one the shaders use (W lies inside [1.01, 4096] here).
            const LD k = PfxRef::Curve{c.M, c.U}.LogCurvature();
            std::vector<LD> expected;
            double worstReference = 0.0;
            {
                const ExtendedPrecision extended;
                for (float x : xs) {
                    expected.push_back(row.inverse(x, c.M, c.U, k));
                    const LD back = row.forward(expected.back(), c.M, c.U, k);
                    worstReference = std::max(worstReference, double(std::fabs(back - x) / x));
                }
            }
            EXPECT_LT(worstReference, 1e-8);
            double worst = 0.0;
            size_t worstAt = 0;
            float worstValue = 0.0f;
            for (size_t i = 0; i < xs.size(); ++i) {
                const float value = HDRTMAP_EvaluateTonemap(row.op, xs[i], c.M, c.U);
                const double error = double(std::fabs((LD(value) - expected[i]) / expected[i]));
                if (!(error <= worst)) {
                    worst = error;
                    worstAt = i;
                    worstValue = value;
                }
            }
            EXPECT_LE(worst, 1e-6) << "worst at x = " << xs[worstAt] << ": " << worstValue << " against "
                                   << double(expected[worstAt]);
        }
}

// ---- curve parameters ------------------------------------------------------------------------------------

TEST_F(PfxToneMap, FactorVectorsAndCurveParametersAsTheShadersReadThem)
{
    Start();
    // The defaults of the device initialisation: M 64, U 1.
    const float k = PfxRef::Curve{64.0f, 1.0f}.LogCurvature();
    const float e = std::exp(k) - 1.0f;
    ExpectVector(Value(Hfx().fParam_HDRFormatFactor_LOGRGB), VECTORT4<float>(k, 1.0f / k, e / 64.0f, 64.0f / e));
    ExpectVector(Value(Hfx().fParam_HDRFormatFactor_RGBALUM), VECTORT4<float>(1.0f, 1.0f, 63.0f, 1.0f / 63.0f));
    ExpectVector(Value(Hfx().fParam_HDRFormatFactor_REINHARDRGB),
                 VECTORT4<float>(4.0f / 4096.0f - 2.0f, 1.0f, 1.0f / 4096.0f, 2048.0f));

    // REINHARD kinds (also 12 and 13, pre-mapped with REINHARD) and LOG kinds; W = 32.
    const VECTORT4<float> reinhard(4.0f / 1024.0f - 2.0f, 0.5f, 1.0f / 1024.0f, 64.0f * 64.0f / 4.0f);
    for (int op : {2, 3, 4, 5, 12, 13}) {
        ASSERT_EQ(m_util->UpdateTonemapParameters(op, 64.0f, 2.0f), S_OK);
        ExpectVector(Value(Hfx().fParam_TonemapMaxMappingLuminance), reinhard);
        ExpectVector(Value(Hfx().fParam_HDRFormatFactor_RGBALUM), VECTORT4<float>(2.0f, 0.5f, 31.0f, 1.0f / 31.0f));
    }
    const float k32 = PfxRef::Curve{64.0f, 2.0f}.LogCurvature();
    for (int op : {6, 7, 8, 9}) {
        ASSERT_EQ(m_util->UpdateTonemapParameters(op, 64.0f, 2.0f), S_OK);
        ExpectVector(Value(Hfx().fParam_TonemapMaxMappingLuminance),
                     VECTORT4<float>(k32, 1.0f / k32, (std::exp(k32) - 1.0f) / 64.0f, 64.0f / (std::exp(k32) - 1.0f)));
    }
    // A LOG scale outside [1.01, 4096] changes U: W = 1 is read as 1.01.
    ASSERT_EQ(m_util->UpdateTonemapParameters(HDRTMAP_LOG, 4.0f, 4.0f), S_OK);
    EXPECT_NEAR(Value(Hfx().fParam_TonemapMaxMappingLuminance).x, HDRTMAP_SolveLogCurvature(1.01f, 0), 1e-6f);
    // The kinds that read no parameter get zeros; the operators without remap leave the format factors.
    ASSERT_EQ(m_util->UpdateLogTonemapParameters(64.0f, 1.0f), S_OK);
    for (int op : {0, 1, 10, 14, 15}) {
        ASSERT_EQ(m_util->UpdateTonemapParameters(op, 16.0f, 4.0f), S_OK);
        ExpectVector(Value(Hfx().fParam_TonemapMaxMappingLuminance), VECTORT4<float>(0.0f));
    }
    ExpectVector(Value(Hfx().fParam_HDRFormatFactor_RGBALUM), VECTORT4<float>(4.0f, 0.25f, 3.0f, 1.0f / 3.0f));

    // Refused before anything is uploaded: ids outside the table, M or U not above 0.
    ASSERT_EQ(m_util->UpdateTonemapParameters(HDRTMAP_REINHARD, 64.0f, 1.0f), S_OK);
    const VECTORT4<float> before = Value(Hfx().fParam_TonemapMaxMappingLuminance);
    const VECTORT4<float> formatBefore = Value(Hfx().fParam_HDRFormatFactor_LOGRGB);
    const struct {
        int op;
        float M, U;
    } refused[] = {{16, 64, 1}, {-1, 64, 1}, {2, 0, 1},   {2, -64, 1},
                   {2, 64, 0},  {6, 64, -1}, {2, NAN, 1}, {2, 64, INFINITY}};
    for (const auto& r : refused) {
        EXPECT_EQ(m_util->UpdateTonemapParameters(r.op, r.M, r.U), E_INVALIDARG) << r.op << " " << r.M << " " << r.U;
        if (r.op >= 0 && r.op < 16) {
            EXPECT_EQ(m_util->UpdateLogTonemapParameters(r.M, r.U), E_INVALIDARG);
        }
    }
    ExpectVector(Value(Hfx().fParam_TonemapMaxMappingLuminance), before, 0.0f);
    ExpectVector(Value(Hfx().fParam_HDRFormatFactor_LOGRGB), formatBefore, 0.0f);
}

// ---- the technique table ---------------------------------------------------------------------------------

TEST_F(PfxToneMap, TechniqueTableHoldsTheProvidedSetsAndTheVignetteCopies)
{
    Start();
    IGPUEffect* effect = m_util->GetEffect();
    for (int f = 0; f < 128; ++f) {
        std::string base = "tech_TonemapHDR";
        for (int bit = 0; bit < 7; ++bit)
            if (f >> bit & 1) base += kFlagSuffix[bit];
        // Both vignette bits: the simulated-vignette row.
        const int source = (f & 12) == 12 ? f & ~4 : f;
        for (int e = 0; e < 16; ++e) {
            const FXHANDLE h = Hfx().tech_TonemapHDR[f][e];
            SCOPED_TRACE(base + kOperatorSuffix[e]);
            EXPECT_EQ(h != 0, Provided(source, e));
            if (source == f && h) {
                EXPECT_EQ(h, effect->GetTechniqueByName((base + kOperatorSuffix[e]).c_str()));
            }
            if (source != f) {
                EXPECT_EQ(h, Hfx().tech_TonemapHDR[source][e]);
            }
        }
        EXPECT_EQ(Hfx().tech_TonemapHDR[f][1], Hfx().tech_TonemapHDR[f][14]) << f;
        EXPECT_EQ(Hfx().tech_TonemapHDR[f][11], 0u) << f;
    }
    EXPECT_EQ(m_util->GetHandle_tech_TonemapHDR(16, 2, 0), Hfx().tech_TonemapHDR[16][2]);
    EXPECT_EQ(m_util->GetHandle_tech_TonemapHDR(128, 2, 0), 0u);
    EXPECT_EQ(m_util->GetHandle_tech_TonemapHDR(16, 16, 0), 0u);
    Capture::clear();
    EXPECT_EQ(m_util->GetHandle_tech_TonemapHDR(16, 2, 7), Hfx().tech_TonemapHDR[16][2]);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"eFormat == FXFMT_RGB_RGB"});
}

// ---- the pass on the device ------------------------------------------------------------------------------

TEST_F(PfxToneMap, EveryOperatorDrawsItsCurveAndInvertsBackToTheSceneLuminance)
{
    Start();
    const float M = 16.0f;
    for (int op = 0; op < 16; ++op) {
        if (op == 11) continue;
        SCOPED_TRACE("operator " + std::to_string(op));
        Draw d;
        d.op = op;
        d.M = M;
        PfxRef::Image linear = Ramp(1.5f * M);
        PfxRef::Image image = linear;
        // A pre-mapped scene is stored in its operator's encoding.
        const PfxRef::Curve premapCurve{M, 1.0f};
        const PfxRef::Encoding encodings[16] = {
            PfxRef::ENC_RGB,         PfxRef::ENC_RGB,         PfxRef::ENC_RGB,
            PfxRef::ENC_REINHARDRGB, PfxRef::ENC_RGB,         PfxRef::ENC_REINHARDRGBLUM,
            PfxRef::ENC_RGB,         PfxRef::ENC_LOGRGB,      PfxRef::ENC_RGB,
            PfxRef::ENC_LOGRGBLUM,   PfxRef::ENC_RGB,         PfxRef::ENC_RGB,
            PfxRef::ENC_REINHARDRGB, PfxRef::ENC_REINHARDRGB, PfxRef::ENC_RGB,
            PfxRef::ENC_RGBALUM};
        if (encodings[op] != PfxRef::ENC_RGB)
            for (PfxRef::Color& c : image.pixels) c = PfxRef::Encode(encodings[op], c, premapCurve);
        CRenderTexture* scene = Scene(image);
        ASSERT_EQ(Run(d, scene), S_OK);
        // Exposure 1: the non-pre-mapped operators draw with the exposure technique.
        EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[IsPremapped(op) ? 0u : uint32_t(TMAP_FLAG_EXPOSURE)][op]);
        ExpectMatches(m_target, Expected(d, image));

        // The drawn display value of the grey ramp inverts back to its luminance: inverse(y - 1/2 LSB) <= L <=
        // inverse(y + 1/2 LSB), wherever y has not reached 1.
        const PfxRef::Image drawn = ReadBack(m_target);
        int checked = 0;
        for (int x = 1; x < W; ++x) {
            const float y = drawn.at(x, 0).r, L = linear.at(x, 0).r;
            if (y > 253.5f / 255.0f) continue;
            const float lo = HDRTMAP_EvaluateTonemap(op, y - 0.6f / 255.0f, M, 1.0f);
            const float hi = HDRTMAP_EvaluateTonemap(op, y + 0.6f / 255.0f, M, 1.0f);
            EXPECT_LE(lo, L * 1.002f + 1e-3f) << "x " << x << " y " << y;
            EXPECT_GE(hi, L * 0.998f - 1e-3f) << "x " << x << " y " << y;
            ++checked;
        }
        EXPECT_GE(checked, op == 0 || op == 1 || op == 12 || op == 14 || op == 15 ? 1 : 5);
    }
}

TEST_F(PfxToneMap, EachFlagAloneAgainstTheReference)
{
    Start();
    PfxRef::Image image = Ramp(24.0f);
    CRenderTexture* scene = Scene(image);
    PfxRef::Image glareImage = PfxRef::Image::Gradient(W, H);
    for (PfxRef::Color& c : glareImage.pixels) c = c * 0.6f;
    CRenderTexture* glare = Source(glareImage, GPUFMT_A8R8G8B8);
    MATRIXT44<float> matrix, preMatrix;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            matrix(i, j) = i == j ? 0.8f : (j < 3 ? 0.1f * (i + 1) : 0.0f);
            preMatrix(i, j) = i == j ? 1.2f : (j < 3 && i < 3 ? 0.05f * j : 0.0f);
        }
    matrix(3, 0) = 0.05f;
    matrix(3, 3) = preMatrix(3, 3) = 1.0f;

    struct Case {
        const char* name;
        std::function<void(Draw&)> set;
        uint32_t flags; // the technique row drawn with
    };
    const Case cases[] = {
        {"exposure", [](Draw& d) { d.exposure = 2.5f; }, TMAP_FLAG_EXPOSURE},
        {"glare", [](Draw& d) { d.glareScale = 0.75f; }, TMAP_FLAG_EXPOSURE},
        {"matrix", [&](Draw& d) { d.matrix = &matrix; }, TMAP_FLAG_EXPOSURE | TMAP_FLAG_MATRIX},
        {"gamma", [](Draw& d) { d.gamma = 2.2f; }, TMAP_FLAG_EXPOSURE | TMAP_FLAG_GAMMA},
        {"dither", [](Draw& d) { d.dither = 8.0f / 255.0f; }, TMAP_FLAG_EXPOSURE | TMAP_FLAG_DITHER},
        {"vignette", [](Draw& d) { d.vignetteRect = VECTORT4<float>(-1.2f, -1.0f, 1.2f, 1.0f); },
         TMAP_FLAG_EXPOSURE | TMAP_FLAG_VIGNETTE},
        {"simulated vignette",
         [](Draw& d) {
             d.vignetteRect = VECTORT4<float>(-1.0f, -1.0f, 1.0f, 1.0f);
             d.sim[0] = 0.9f; // tangent of the half field of view
             d.sim[1] = 4.0f; // cos^4
             d.sim[2] = 0.6f; // mechanical falloff from 0.6 - 0.3 to 0.6 + 0.3
             d.sim[3] = 0.3f;
             d.exposure = 1.5f;
             d.dither = 2.0f / 255.0f;
         },
         TMAP_FLAG_EXPOSURE | TMAP_FLAG_DITHER | TMAP_FLAG_VIGNETTESIM},
        {"pre-matrix with exposure and glare",
         [&](Draw& d) {
             d.preMatrix = &preMatrix;
             d.exposure = 2.0f;
             d.glareScale = 0.5f;
         },
         TMAP_FLAG_PREMATRIX},
        {"alpha weights", [](Draw& d) { d.alphaWeights = VECTORT4<float>(0.01f, 0.02f, 0.0f, 0.5f); },
         TMAP_FLAG_EXPOSURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Draw d;
        c.set(d);
        const bool withGlare = d.glareScale > 0.0f;
        ASSERT_EQ(Run(d, scene, withGlare ? glare : nullptr), S_OK);
        const uint32_t drawnRow = (c.flags & TMAP_FLAG_VIGNETTESIM) ? c.flags | TMAP_FLAG_VIGNETTE : c.flags;
        EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[drawnRow][HDRTMAP_REINHARD]);
        ExpectMatches(m_target, Expected(d, image, withGlare ? &glareImage : nullptr));
    }
}

TEST_F(PfxToneMap, TechniqueFallbacksAndUploads)
{
    Start();
    PfxRef::Image image = Ramp(8.0f);
    CRenderTexture* scene = Scene(image);
    // Exposure exactly 1 with a non-pre-mapped operator: found with TMAP_FLAG_EXPOSURE and an exposure of 1.
    Draw d;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE][2]);
    VECTORT4<float> modulate[2];
    m_util->GetEffect()->GetVectorArray(Hfx().afRGBA_Modulate, modulate, 2);
    ExpectVector(modulate[0], VECTORT4<float>(1.0f, 0.0f, 1.0f, 1.0f), 0.0f);
    ExpectVector(modulate[1], d.alphaWeights, 0.0f);

    // Pre-mapped with M 64 and U 2: drawn with M 32 and U 1 (no exposure technique needed).
    d.op = HDRTMAP_REINHARD_PREMAP;
    d.U = 2.0f;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[0][3]);
    ExpectVector(Value(Hfx().fParam_TonemapMaxMappingLuminance),
                 VECTORT4<float>(4.0f / 1024.0f - 2.0f, 1.0f, 1.0f / 1024.0f, 512.0f));

    // LINEAR with U 2 and exposure 1: exposure 0.5.
    d.op = HDRTMAP_LINEAR;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE][0]);
    m_util->GetEffect()->GetVectorArray(Hfx().afRGBA_Modulate, modulate, 2);
    EXPECT_EQ(modulate[0].x, 0.5f);
    ExpectMatches(m_target, Expected(d, image));

    // Gamma 1 and 0 select no gamma technique; 2.2 uploads 1 / 2.2.
    d = Draw();
    for (float gamma : {0.0f, 1.0f}) {
        d.gamma = gamma;
        ASSERT_EQ(Run(d, scene), S_OK);
        EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE][2]);
    }
    d.gamma = 2.2f;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE | TMAP_FLAG_GAMMA][2]);
    EXPECT_NEAR(Value(Hfx().fParam_GammaCorrection).x, 0.4545f, 1e-4f);

    // An identity pre-matrix is none; another one drops the exposure flag and folds the exposure in.
    d = Draw();
    MATRIXT44<float> identity;
    identity.SetIdentity();
    d.preMatrix = &identity;
    d.exposure = 2.0f;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE][2]);
    MATRIXT44<float> pre = identity;
    pre(0, 1) = 0.25f;
    d.preMatrix = &pre;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_PREMATRIX][2]);
    MATRIXT44<float> folded;
    m_util->GetEffect()->GetValue(Hfx().m44_PreTonemapColorTransformMatrix, &folded);
    EXPECT_FLOAT_EQ(folded(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(folded(0, 1), 0.5f);

    // A simulated vignette whose power and range are both 0 sets neither vignette flag.
    d = Draw();
    d.exposure = 2.0f;
    d.vignetteRect = VECTORT4<float>(-1.0f, -1.0f, 1.0f, 1.0f);
    d.sim[0] = 0.5f;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE][2]);
    // Dither 0 with a simulated vignette: the fourth lookup turns the dither on, with a zero offset and scale.
    d.sim[1] = 4.0f;
    d.sim[3] = 0.5f;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(),
              Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE | TMAP_FLAG_DITHER | TMAP_FLAG_VIGNETTESIM][2]);
    ExpectVector(Value(Hfx().fParam_DitherOffsetScale), VECTORT4<float>(0.0f), 0.0f);

    // +FLT_MAX dither is none: no dither technique, the offset is not written.
    d = Draw();
    const VECTORT4<float> sentinel(0.125f, 0.25f, 0.5f, 1.0f);
    m_util->GetEffect()->SetVectorArray(Hfx().fParam_DitherOffsetScale, &sentinel, 1);
    d.dither = FLT_MAX;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[TMAP_FLAG_EXPOSURE][2]);
    ExpectVector(Value(Hfx().fParam_DitherOffsetScale), sentinel, 0.0f);

    // SENSITOMETRIC_PREMAP has no technique: the error, E_NOTIMPL, nothing drawn.
    ASSERT_EQ(m_target->Clear(&sentinel), S_OK);
    const PfxRef::Image before = ReadBack(m_target);
    d = Draw();
    d.op = HDRTMAP_SENSITOMETRIC_PREMAP;
    Capture::clear();
    EXPECT_EQ(Run(d, scene), E_NOTIMPL);
    EXPECT_NE(Capture::text().find("CTextureUtil::DrawRectGPU_TonemapHDR(): 0x0000, HDRTMAP_IsPremap(eTonemap: 11): "
                                   "true,\n\tbFullColorDither: false, bVignette: false, bVignetteSim: false, "
                                   "bExposure: false,\n\tbPreColorMatrix: false, bColorMatrix: false, "
                                   "bGammaCorrect: false\n"),
              std::string::npos);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"hTech"});
    std::string report;
    EXPECT_TRUE(PfxRef::Compare(ReadBack(m_target), before, PfxRef::TARGET_UNORM8, &report)) << report;
}

TEST_F(PfxToneMap, ShaderModel2FallsBackFromReinhardLumToReinhardPremapped)
{
    // The longest member (pre-matrix, dither, simulated vignette, matrix and gamma with REINHARDLUM_PREMAP)
    // needs shader model 3; on a shader model 2 device its neighbour REINHARD_PREMAP draws.
    Start(true);
    ASSERT_FALSE(m_gpu->IsSupported_ShaderModel3());
    const uint32_t all =
        TMAP_FLAG_PREMATRIX | TMAP_FLAG_DITHER | TMAP_FLAG_VIGNETTESIM | TMAP_FLAG_MATRIX | TMAP_FLAG_GAMMA;
    EXPECT_EQ(Hfx().tech_TonemapHDR[all][HDRTMAP_REINHARDLUM_PREMAP], 0u);
    ASSERT_NE(Hfx().tech_TonemapHDR[all][HDRTMAP_REINHARD_PREMAP], 0u);
    PfxRef::Image image = Ramp(1.0f);
    CRenderTexture* scene = Scene(image);
    MATRIXT44<float> matrix;
    matrix.SetIdentity();
    matrix(1, 0) = 0.1f;
    Draw d;
    d.op = HDRTMAP_REINHARDLUM_PREMAP;
    d.preMatrix = d.matrix = &matrix;
    d.dither = 1.0f / 255.0f;
    d.gamma = 2.0f;
    d.vignetteRect = VECTORT4<float>(-1.0f, -1.0f, 1.0f, 1.0f);
    d.sim[0] = 0.5f;
    d.sim[1] = 4.0f;
    d.sim[3] = 1.0f;
    ASSERT_EQ(Run(d, scene), S_OK);
    EXPECT_EQ(CurrentTechnique(), Hfx().tech_TonemapHDR[all][HDRTMAP_REINHARD_PREMAP]);
}

TEST_F(PfxToneMap, RefusedArgumentsSetAndDrawNothing)
{
    Start();
    PfxRef::Image image = Ramp(8.0f);
    CRenderTexture* scene = Scene(image);
    const VECTORT4<float> sentinel(0.5f);
    ASSERT_EQ(m_target->Clear(&sentinel), S_OK);
    const PfxRef::Image before = ReadBack(m_target);
    const VECTORT4<float> marks[2] = {VECTORT4<float>(3.0f), VECTORT4<float>(4.0f)};
    m_util->GetEffect()->SetVectorArray(Hfx().afRGBA_Modulate, marks, 2);
    const struct {
        const char* name;
        std::function<void(Draw&)> set;
    } cases[] = {
        {"operator 16", [](Draw& d) { d.op = 16; }},
        {"operator -1", [](Draw& d) { d.op = -1; }},
        {"format 21", [](Draw& d) { d.format = 21; }},
        {"format -1", [](Draw& d) { d.format = -1; }},
        {"M 0", [](Draw& d) { d.M = 0.0f; }},
        {"M negative", [](Draw& d) { d.M = -64.0f; }},
        {"U 0", [](Draw& d) { d.U = 0.0f; }},
        {"U negative", [](Draw& d) { d.U = -1.0f; }},
        {"NaN exposure", [](Draw& d) { d.exposure = NAN; }},
        {"infinite exposure", [](Draw& d) { d.exposure = INFINITY; }},
        {"NaN gamma", [](Draw& d) { d.gamma = NAN; }},
        {"NaN dither", [](Draw& d) { d.dither = NAN; }},
        {"simulated vignette with range 0",
         [](Draw& d) {
             d.vignetteRect = VECTORT4<float>(-1.0f, -1.0f, 1.0f, 1.0f);
             d.sim[0] = 0.5f;
             d.sim[1] = 4.0f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Draw d;
        c.set(d);
        EXPECT_EQ(Run(d, scene), E_INVALIDARG);
    }
    VECTORT4<float> modulate[2];
    m_util->GetEffect()->GetVectorArray(Hfx().afRGBA_Modulate, modulate, 2);
    ExpectVector(modulate[0], marks[0], 0.0f);
    ExpectVector(modulate[1], marks[1], 0.0f);
    std::string report;
    EXPECT_TRUE(PfxRef::Compare(ReadBack(m_target), before, PfxRef::TARGET_UNORM8, &report)) << report;
    // A null rectangle array or alpha weights.
    EXPECT_EQ(m_util->DrawRectGPU_TonemapHDR(0, 0, W, H, nullptr, 1, 0, scene->GetGPUTexture(), nullptr, 1, 2, 64, 1, 0,
                                             nullptr, nullptr, 0, 0, 0, 0, 0, &marks[0], false, false, 0),
              E_INVALIDARG);
    // A format inside the table but not RGB_RGB: the debug assertion, drawn as RGB_RGB.
    Draw d;
    d.format = FXFMT_LOGRGB_RGB;
    Capture::clear();
    EXPECT_EQ(Run(d, scene), S_OK);
    EXPECT_FALSE(AssertConditions().empty());
    for (const std::wstring& c : AssertConditions()) EXPECT_EQ(c, L"eFormat == FXFMT_RGB_RGB");
    ExpectMatches(m_target, Expected(Draw(), image));
}
