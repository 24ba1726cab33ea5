// Glare and star definitions: the 6 star and 14 glare presets as the libraries hold them, the fields the
// glare definition derives from its arguments, copies of star definitions with line tables, user-defined
// glares and the libraries' life cycle.
#include "PfxMemoryAllocator.h"
#include "gpu/gpuglaredef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace PPFX;

namespace {

// The fixture notes the tracked allocation count before each test. After destroying both libraries
// it requires the count to be back where it was, so any block a test leaves behind makes that test
// fail.
class PfxGlareDef : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = gCurrentMemAllocCount; }
    void TearDown() override
    {
        // The glare library is torn down before the star library, because creating the glare
        // library also builds the star library that its presets copy from.
        CGlareDef::DestroyLibrary();
        CStarDef::DestroyLibrary();
        EXPECT_EQ(gCurrentMemAllocCount, m_blocks) << "tracked blocks left";
    }
    int32_t m_blocks = 0;
};

// Degrees-to-radians factor: the preset inclinations are listed in degrees and compared after
// conversion.
constexpr float kDeg = 3.1415927f / 180.0f;

} // namespace

TEST_F(PfxGlareDef, StarLibraryHoldsTheSixPresetsAndAnEmptyEntry)
{
    ASSERT_EQ(CGlareDef::CreateLibrary(), S_OK); // builds the star library first
    ASSERT_TRUE(CStarDef::HasLibrary());
    struct Row {
        const char* name;
        int lines;
        float spacing, length, odd;
        bool rotate;
    };
    const Row rows[6] = {{"Disable", 0, 0.0f, 0.0f, 0.0f, false},     {"Cross", 4, 1.0f, 1.25f, 0.0f, true},
                         {"CrossFilter", 4, 1.0f, 2.4f, 0.0f, false}, {"SnowCross", 6, 1.0f, 2.4f, 0.0f, false},
                         {"SunnyCross", 8, 1.0f, 2.4f, 1.3f, false},  {"Vertical", 2, 1.0f, 4.0f, 0.0f, false}};
    // None of the six presets carries a line table, so m_pStarLine stays null for each of them.
    for (int i = 0; i < 6; ++i) {
        const CStarDef& s = *CStarDef::GetLibraryEntry(i);
        EXPECT_STREQ(s.m_pszName, rows[i].name);
        EXPECT_EQ(s.m_nStarLines, rows[i].lines) << i;
        EXPECT_EQ(s.m_fSampleSpacing, rows[i].spacing) << i;
        EXPECT_EQ(s.m_fStreakLength, rows[i].length) << i;
        EXPECT_EQ(s.m_fStreakLengthOdd, rows[i].odd) << i;
        EXPECT_EQ(s.m_bRotateWithCamera, rows[i].rotate) << i;
        EXPECT_EQ(s.m_pStarLine, nullptr);
    }
    // Index 6, one past the presets, is an empty entry with no name and no lines.
    const CStarDef& empty = *CStarDef::GetLibraryEntry(6);
    EXPECT_EQ(empty.m_pszName, nullptr);
    EXPECT_EQ(empty.m_nStarLines, 0);

    // The chromatic colours: white, blue, green, red, and the reversed order white, red, green, blue.
    const VECTORT4<float>* c = CStarDef::GetChromaticColors();
    const VECTORT4<float>* r = CStarDef::GetChromaticColorsReversed();
    const float expected[4][3] = {{1, 1, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // The reversed table keeps white first and reverses the other three, so reversed[i] picks the
    // row of expected that belongs at position i.
    const int reversed[4] = {0, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i], VECTORT4<float>(expected[i][0], expected[i][1], expected[i][2], 1.0f)) << i;
        const float* e = expected[reversed[i]];
        EXPECT_EQ(r[i], VECTORT4<float>(e[0], e[1], e[2], 1.0f)) << i;
    }
}

TEST_F(PfxGlareDef, GlareLibraryHoldsTheFourteenPresetsWithTheirDerivedFields)
{
    ASSERT_EQ(CGlareDef::CreateLibrary(), S_OK);
    struct Row {
        const char* name;
        float glare, bloom, ghost, distortion, star;
        int starPreset;
        float inclinationDeg, chromatic, duration, afterimage, reserved;
        // derived
        float bloomChromatic, starChromatic;
        bool spectral, ghostFromSource;
    };
    // Rows follow the Initialize argument order, with inclinations in degrees, then list the four
    // fields the definition computes from the chromatic value and the distortion.
    const Row rows[PFXGS_NUM] = {
        {"Disable", 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.4f, 0.5f, false, false},
        {"Bloom", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, false, false},
        {"Lens Flare", 1, 1, 1, 0, 0, 0, 0, 0, 0.5f, 0.5f, 1, 0.0f, 0.0f, false, false},
        {"Standard", 1, 1, 1, 0, 0.5f, 1, 0, 0.5f, 1, 1, 1, 0.4f, 0.5f, false, false},
        {"Cheap Lens Camera", 1.2f, 1.2f, 1, 0.07f, 1, 1, 0, 0.99f, 2, 1, 2, 0.792f, 0.99f, false, true},
        {"Afterimage", 1, 1, 1, 0.02f, 0.5f, 1, 0, 0.5f, 6, 1, 1, 0.4f, 0.5f, false, false},
        {"Cross Screen Filter", 1, 1.5f, 1, 0.02f, 1, 2, 25, -0.99f, 1, 1, 3, 0.4f, -0.99f, false, false},
        {"Spectral Cross Filter", 1, 1.5f, 1, 0.02f, 1, 2, -25, -1.0f, 1, 1, 3, 0.8f, -0.36f, true, false},
        {"Snow Cross Filter", 1, 1.5f, 1, 0.02f, 1, 3, 10, -0.99f, 1, 1, 3, 0.4f, -0.99f, false, false},
        {"Spectral Snow Cross", 1, 1.5f, 1, 0.02f, 1, 3, -10, -1.0f, 1, 1, 3, 0.8f, -0.36f, true, false},
        {"Sunny Cross Filter", 1, 1.5f, 1, 0.02f, 1, 4, 0, -0.99f, 1, 1, 3, 0.4f, -0.99f, false, false},
        {"Spectral Sunny Cross", 1, 1.5f, 1, 0.02f, 1, 4, 45, -1.0f, 1, 1, 3, 0.8f, -0.36f, true, false},
        {"Horizontal Streak", 1, 1.5f, 1, 0, 0.5f, 5, 90, 0.5f, 0, 0, 1.5f, 0.4f, 0.5f, false, false},
        {"Vertical Streak", 1, 1.5f, 1, 0, 0.5f, 5, 0, 0.5f, 0, 0, 1.5f, 0.4f, 0.5f, false, false},
    };
    const char* const starNames[6] = {"Disable", "Cross", "CrossFilter", "SnowCross", "SunnyCross", "Vertical"};
    // The preset index is the row index, so the table must stay in library order.
    for (int i = 0; i < PFXGS_NUM; ++i) {
        const Row& r = rows[i];
        const CGlareDef* g = CGlareDef::GetPreset(i);
        ASSERT_NE(g, nullptr);
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(g->m_pszName, r.name);
        EXPECT_EQ(g->m_fGlareLuminance, r.glare);
        EXPECT_EQ(g->m_fBloomLuminance, r.bloom);
        EXPECT_EQ(g->m_fGhostLuminance, r.ghost);
        EXPECT_EQ(g->m_fGhostDistortion, r.distortion);
        EXPECT_EQ(g->m_fStarLuminance, r.star);
        EXPECT_FLOAT_EQ(g->m_fStarInclination, r.inclinationDeg * kDeg);
        EXPECT_EQ(g->m_fAfterimageDuration, r.duration);
        EXPECT_EQ(g->m_fAfterimageLuminance, r.afterimage);
        EXPECT_EQ(g->m_fAfterimageReserved, r.reserved);
        // Every preset gets a bloom chromatic level of 4 and a ghost level factor of 1, whatever
        // its row holds.
        EXPECT_EQ(g->m_nBloomChromaticLevel, 4);
        EXPECT_EQ(g->m_fGhostLevelFactor, 1.0f);
        EXPECT_FLOAT_EQ(g->m_fBloomChromatic, r.bloomChromatic);
        EXPECT_FLOAT_EQ(g->m_fStarChromatic, r.starChromatic);
        EXPECT_EQ(g->m_bStarSpectral, r.spectral);
        EXPECT_EQ(g->m_bGhostFromGlareSource, r.ghostFromSource);
        // The embedded star is a copy of its preset, not the library entry itself.
        EXPECT_STREQ(g->m_starDef.m_pszName, starNames[r.starPreset]);
        EXPECT_EQ(g->m_starDef.m_nStarLines, CStarDef::GetLibraryEntry(r.starPreset)->m_nStarLines);
        EXPECT_NE(&g->m_starDef, CStarDef::GetLibraryEntry(r.starPreset));
    }
    // Shapes outside the library have no entry.
    EXPECT_EQ(CGlareDef::GetPreset(-1), nullptr);
    // PFXGS_NUM is one past the last preset, so it returns null just as -1 does.
    EXPECT_EQ(CGlareDef::GetPreset(PFXGS_NUM), nullptr);
}

TEST_F(PfxGlareDef, DerivedFieldsFollowTheChromaticValueAndTheDistortion)
{
    struct Case {
        float chromatic, distortion;
        float bloomChromatic, starChromatic;
        bool spectral, ghostFromSource;
    };
    // Traced cases: 0.99 gives a bloom value of 0.792 and a star value of 0.99; 1.5 is spectral
    // and gives 1.2 and 0.54; -1.0 is spectral and gives 0.8 and -0.36; -0.99 and -0.5 give a
    // bloom value of 0.4 and keep their own value for the star. The ghost comes from the glare
    // source at a distortion of 0.05 or 0.07, but not at 0.0499.
    const Case cases[] = {
        {-0.99f, 0.0f, 0.4f, -0.99f, false, false}, {-1.0f, 0.0f, 0.8f, -0.36f, true, false},
        {0.99f, 0.0f, 0.792f, 0.99f, false, false}, {1.5f, 0.0f, 1.2f, 0.54f, true, false},
        {0.0f, 0.05f, 0.0f, 0.0f, false, true},     {0.0f, 0.0499f, 0.0f, 0.0f, false, false},
        {-0.5f, 0.07f, 0.4f, -0.5f, false, true},
    };
    // One definition is reinitialized for every case, so each Initialize must overwrite all
    // derived fields rather than keep those of the previous case.
    CGlareDef g;
    for (const Case& c : cases) {
        // The arguments follow the preset table order: name, glare, bloom, ghost, distortion,
        // star, star preset, inclination, chromatic value, afterimage duration, afterimage
        // luminance and reserved value.
        EXPECT_EQ(g.Initialize("x", 1, 1, 1, c.distortion, 1, -1, 0, c.chromatic, 1, 1, 0), S_OK);
        EXPECT_FLOAT_EQ(g.m_fBloomChromatic, c.bloomChromatic) << c.chromatic;
        EXPECT_FLOAT_EQ(g.m_fStarChromatic, c.starChromatic) << c.chromatic;
        EXPECT_EQ(g.m_bStarSpectral, c.spectral) << c.chromatic;
        EXPECT_EQ(g.m_bGhostFromGlareSource, c.ghostFromSource) << c.distortion;
        EXPECT_EQ(g.m_starDef.m_nStarLines, 0); // star preset -1: no star
    }
}

TEST_F(PfxGlareDef, StarCopiesDuplicateTheLineTable)
{
    CStarDef a;
    a.SetDescription("Lines", 3, 1.0f, 2.0f, 0.0f, false);
    // The line table is attached by hand after SetDescription, with three entries to match the
    // three star lines.
    a.m_pStarLine = PFX_NEW_ARRAY(STARLINE, 3);
    for (int i = 0; i < 3; ++i) a.m_pStarLine[i] = STARLINE{1.0f + i, 2.0f + i, 0.1f * i};

    CStarDef b;
    // CopyFrom gives b a table of its own rather than the source pointer, so the two definitions
    // never share one block.
    EXPECT_EQ(b.CopyFrom(a), S_OK);
    ASSERT_NE(b.m_pStarLine, nullptr);
    EXPECT_NE(b.m_pStarLine, a.m_pStarLine);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.m_pStarLine[i].m_fSampleSpacing, 1.0f + i);
        EXPECT_EQ(b.m_pStarLine[i].m_fStreakLength, 2.0f + i);
        EXPECT_EQ(b.m_pStarLine[i].m_fInclination, 0.1f * i);
    }
    // Onto itself: nothing changes (the table is not freed and copied from freed memory).
    STARLINE* table = b.m_pStarLine;
    EXPECT_EQ(b.CopyFrom(b), S_OK);
    EXPECT_EQ(b.m_pStarLine, table);
    EXPECT_EQ(b.m_pStarLine[2].m_fStreakLength, 4.0f);

    // Initialize from a description drops the table.
    const STARDEF_DESC desc = {"Plain", 2, 1.0f, 1.0f, 0.0f, true};
    EXPECT_EQ(b.Initialize(desc), S_OK);
    EXPECT_EQ(b.m_pStarLine, nullptr);
    EXPECT_STREQ(b.m_pszName, "Plain");
}

TEST_F(PfxGlareDef, UserDefinedGlareTakesItsDerivedFieldsAsGiven)
{
    CGlareDef g;
    // Every value is stored as passed, including the ones Initialize would otherwise derive. The
    // star part is named UserDef and gets no line table.
    EXPECT_EQ(g.SetUserDefined("mine", 1.0f, 2.0f, 0.3f, 2, 0.7f, 1.5f, 0.01f, true, 0.9f, 5, 1.1f, 2.2f, 3.3f, 0.25f,
                               true, -0.2f, true, 4.0f, 0.6f, 7.0f),
              S_OK);
    EXPECT_STREQ(g.m_pszName, "mine");
    EXPECT_EQ(g.m_fBloomChromatic, 0.3f);
    EXPECT_EQ(g.m_nBloomChromaticLevel, 2);
    EXPECT_EQ(g.m_fGhostLevelFactor, 1.5f);
    EXPECT_TRUE(g.m_bGhostFromGlareSource); // given, though the distortion is below 0.05
    EXPECT_TRUE(g.m_bStarSpectral);         // given, though |chromatic| < 1
    EXPECT_EQ(g.m_fStarChromatic, -0.2f);
    EXPECT_EQ(g.m_fStarInclination, 0.25f);
    EXPECT_EQ(g.m_fAfterimageDuration, 4.0f);
    EXPECT_EQ(g.m_fAfterimageLuminance, 0.6f);
    EXPECT_EQ(g.m_fAfterimageReserved, 7.0f);
    EXPECT_STREQ(g.m_starDef.m_pszName, "UserDef");
    EXPECT_EQ(g.m_starDef.m_nStarLines, 5);
    EXPECT_EQ(g.m_starDef.m_fSampleSpacing, 1.1f);
    EXPECT_EQ(g.m_starDef.m_fStreakLength, 2.2f);
    EXPECT_EQ(g.m_starDef.m_fStreakLengthOdd, 3.3f);
    EXPECT_TRUE(g.m_starDef.m_bRotateWithCamera);
    EXPECT_EQ(g.m_starDef.m_pStarLine, nullptr);
}

TEST_F(PfxGlareDef, LibrariesAreBuiltOnceAndDestroyedOnce)
{
    // Destroying a library that was never built does nothing and still returns S_OK.
    EXPECT_EQ(CGlareDef::DestroyLibrary(), S_OK); // absent: nothing to do
    EXPECT_EQ(CStarDef::DestroyLibrary(), S_OK);
    ASSERT_EQ(CGlareDef::CreateLibrary(), S_OK);
    CGlareDef* first = CGlareDef::GetPreset(3);
    // A second CreateLibrary returns the same preset pointer and allocates no tracked block, so
    // the library is built only once.
    const int32_t blocks = gCurrentMemAllocCount;
    ASSERT_EQ(CGlareDef::CreateLibrary(), S_OK);
    EXPECT_EQ(CGlareDef::GetPreset(3), first);
    EXPECT_EQ(gCurrentMemAllocCount, blocks);
    // Once the glare library is destroyed its presets are gone; the star library is destroyed by
    // its own call and then reports itself absent.
    EXPECT_EQ(CGlareDef::DestroyLibrary(), S_OK);
    EXPECT_EQ(CGlareDef::GetPreset(3), nullptr);
    EXPECT_EQ(CStarDef::DestroyLibrary(), S_OK);
    EXPECT_FALSE(CStarDef::HasLibrary());
}
