// The glare and star definitions and their two libraries.
#include "gpu/gpuglaredef.h"

#include "PfxMemoryAllocator.h"

#include <cmath>

namespace PPFX {

namespace {

// Pi in single precision, used only by Radians below so the preset table can state its star angles
// in degrees.
constexpr float kPi = 3.1415927f;

// Evaluated at compile time, so the constant preset table below holds radians; for example 25
// degrees becomes about 0.436 and -10 degrees about -0.175.
constexpr float Radians(float fDegrees)
{
    return fDegrees * (kPi / 180.0f);
}

} // namespace

// ---- star definitions ------------------------------------------------------------------------------------

CStarDef* CStarDef::ms_pLibrary = nullptr;
// Filled by CreateLibrary; until then they keep their default-constructed values.
VECTORT4<float> CStarDef::s_avStarChromaticColor[4];
VECTORT4<float> CStarDef::s_avStarChromaticColorReversed[4];

// Columns follow STARDEF_DESC: name, lines, sample spacing, streak length, odd-line streak length,
// rotate with camera. Row order is the star preset index that glare presets name, so 0 is
// "Disable" with no lines and 5 is "Vertical" with two.
const STARDEF_DESC CStarDef::s_aStarPreset[NUM_PRESETS] = {
    {"Disable", 0, 0.0f, 0.0f, 0.0f, false},     {"Cross", 4, 1.0f, 1.25f, 0.0f, true},
    {"CrossFilter", 4, 1.0f, 2.4f, 0.0f, false}, {"SnowCross", 6, 1.0f, 2.4f, 0.0f, false},
    {"SunnyCross", 8, 1.0f, 2.4f, 1.3f, false},  {"Vertical", 2, 1.0f, 4.0f, 0.0f, false},
};

// m_pStarLine is set to null before Clear runs, so the object starts with no line table and
// Release never sees a stray pointer.
CStarDef::CStarDef() : m_pStarLine(nullptr)
{
    Clear();
}

CStarDef::~CStarDef()
{
    Release();
}

// Resets every field without freeing anything; Release frees the line table first and then calls
// this.
void CStarDef::Clear()
{
    m_pszName = nullptr;
    m_nStarLines = 0;
    m_fSampleSpacing = 0.0f;
    m_fStreakLength = 0.0f;
    m_fStreakLengthOdd = 0.0f;
    m_bRotateWithCamera = false;
    m_pStarLine = nullptr;
}

// Leaves the object in the same empty state as a newly built one, so it can be initialised again.
void CStarDef::Release()
{
    if (m_pStarLine) PFX_DELETE_ARRAY(m_pStarLine);
    Clear();
}

// Release first drops any line table, since the description alone carries no lines and would
// otherwise keep stale overrides.
HRESULT CStarDef::Initialize(const STARDEF_DESC& desc)
{
    Release();
    // Slices the description into the base part; the name pointer is copied, not its text, so
    // preset names must outlive the definition.
    static_cast<STARDEF_DESC&>(*this) = desc;
    return S_OK;
}

// Deep copy: the description fields are copied and the line table, if any, is duplicated so each
// definition owns its own array.
HRESULT CStarDef::CopyFrom(const CStarDef& src)
{
    // Without this guard Release would free the source's own line table before it is read.
    if (&src == this) return S_OK;
    Release();
    static_cast<STARDEF_DESC&>(*this) = src;
    // A source with lines but no table, or a table with zero lines, leaves this copy without a
    // table.
    if (src.m_pStarLine && m_nStarLines > 0) {
        m_pStarLine = PFX_NEW_ARRAY(STARLINE, static_cast<uint32_t>(m_nStarLines));
        if (m_pStarLine)
            for (int i = 0; i < m_nStarLines; ++i) m_pStarLine[i] = src.m_pStarLine[i];
    }
    return S_OK;
}

void CStarDef::SetDescription(const char* pszName, int nStarLines, float fSampleSpacing, float fStreakLength,
                              float fStreakLengthOdd, bool bRotateWithCamera)
{
    m_pszName = pszName;
    m_nStarLines = nStarLines;
    m_fSampleSpacing = fSampleSpacing;
    m_fStreakLength = fStreakLength;
    m_fStreakLengthOdd = fStreakLengthOdd;
    m_bRotateWithCamera = bRotateWithCamera;
}

// Builds NUM_LIBRARY entries but initialises only the NUM_PRESETS preset rows; the last entry
// keeps its cleared state, so it has no name and no lines. A second call returns at once.
HRESULT CStarDef::CreateLibrary()
{
    if (ms_pLibrary) return S_OK;
    ms_pLibrary = PFX_NEW_ARRAY(CStarDef, NUM_LIBRARY);
    if (!ms_pLibrary) return S_OK;
    for (int i = 0; i < NUM_PRESETS; ++i) ms_pLibrary[i].Initialize(s_aStarPreset[i]);
    // The reversed table below keeps white and green in place and swaps blue and red, so it runs
    // white, red, green, blue.
    const VECTORT4<float> white(1.0f, 1.0f, 1.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f), green(0.0f, 1.0f, 0.0f, 1.0f),
        red(1.0f, 0.0f, 0.0f, 1.0f);
    s_avStarChromaticColor[0] = white;
    s_avStarChromaticColor[1] = blue;
    s_avStarChromaticColor[2] = green;
    s_avStarChromaticColor[3] = red;
    s_avStarChromaticColorReversed[0] = s_avStarChromaticColor[0];
    s_avStarChromaticColorReversed[1] = s_avStarChromaticColor[3];
    s_avStarChromaticColorReversed[2] = s_avStarChromaticColor[2];
    s_avStarChromaticColorReversed[3] = s_avStarChromaticColor[1];
    return S_OK;
}

// Frees the whole library, including every entry's line table through its destructor, and clears
// the pointer so a later CreateLibrary builds it again.
HRESULT CStarDef::DestroyLibrary()
{
    if (!ms_pLibrary) return S_OK;
    PFX_DELETE_ARRAY(ms_pLibrary);
    ms_pLibrary = nullptr;
    return S_OK;
}

// ---- glare definitions -----------------------------------------------------------------------------------

CGlareDef* CGlareDef::ms_pLibrary = nullptr;

// Columns follow GLAREDEF_PRESET; row order is the glare shape index. The star preset column
// indexes the star library: 0 gives a star with no lines, and the two streak rows both use
// "Vertical" turned by 90 or 0 degrees. The chromatic column is turned into spectral and bloom
// tint values by Initialize.
const GLAREDEF_PRESET CGlareDef::s_aGlarePreset[PFXGS_NUM] = {
    {"Disable", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {"Bloom", 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Lens Flare", 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f},
    {"Standard", 1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 1, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f},
    {"Cheap Lens Camera", 1.2f, 1.2f, 1.0f, 0.07f, 1.0f, 1, 0.0f, 0.99f, 2.0f, 1.0f, 2.0f},
    {"Afterimage", 1.0f, 1.0f, 1.0f, 0.02f, 0.5f, 1, 0.0f, 0.5f, 6.0f, 1.0f, 1.0f},
    {"Cross Screen Filter", 1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 2, Radians(25.0f), -0.99f, 1.0f, 1.0f, 3.0f},
    {"Spectral Cross Filter", 1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 2, Radians(-25.0f), -1.0f, 1.0f, 1.0f, 3.0f},
    {"Snow Cross Filter", 1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 3, Radians(10.0f), -0.99f, 1.0f, 1.0f, 3.0f},
    {"Spectral Snow Cross", 1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 3, Radians(-10.0f), -1.0f, 1.0f, 1.0f, 3.0f},
    {"Sunny Cross Filter", 1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 4, Radians(0.0f), -0.99f, 1.0f, 1.0f, 3.0f},
    {"Spectral Sunny Cross", 1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 4, Radians(45.0f), -1.0f, 1.0f, 1.0f, 3.0f},
    {"Horizontal Streak", 1.0f, 1.5f, 1.0f, 0.0f, 0.5f, 5, Radians(90.0f), 0.5f, 0.0f, 0.0f, 1.5f},
    {"Vertical Streak", 1.0f, 1.5f, 1.0f, 0.0f, 0.5f, 5, Radians(0.0f), 0.5f, 0.0f, 0.0f, 1.5f},
};

CGlareDef::CGlareDef()
{
    Clear();
}

// Only the star definition owns memory; the name points at constant text.
CGlareDef::~CGlareDef()
{
    m_starDef.Release();
}

void CGlareDef::Clear()
{
    m_pszName = nullptr;
    m_fGlareLuminance = 0.0f;
    m_fBloomLuminance = 0.0f;
    m_fBloomChromatic = 0.0f;
    m_nBloomChromaticLevel = 0;
    m_fGhostLuminance = 0.0f;
    m_fGhostLevelFactor = 0.0f;
    m_fGhostDistortion = 0.0f;
    m_bGhostFromGlareSource = false;
    m_fStarLuminance = 0.0f;
    m_fStarInclination = 0.0f;
    m_fStarChromatic = 0.0f;
    m_bStarSpectral = false;
    m_fAfterimageDuration = 0.0f;
    m_fAfterimageLuminance = 0.0f;
    m_fAfterimageReserved = 0.0f;
}

// Fills every field from preset-style values. Fields the preset has no column for are derived:
// four bloom chromatic levels, a ghost level factor of 1, ghost-from-source from the distortion,
// and the bloom tint and spectral flag from the chromatic value.
HRESULT CGlareDef::Initialize(const char* pszName, float fGlareLuminance, float fBloomLuminance, float fGhostLuminance,
                              float fGhostDistortion, float fStarLuminance, int iStarPreset, float fStarInclination,
                              float fStarChromatic, float fAfterimageDuration, float fAfterimageLuminance,
                              float fAfterimageReserved)
{
    m_starDef.Release();
    m_pszName = pszName;
    m_fGlareLuminance = fGlareLuminance;
    m_fBloomLuminance = fBloomLuminance;
    // SetUserDefined overrides this fixed level and the other derived values.
    m_nBloomChromaticLevel = 4;
    m_fGhostLuminance = fGhostLuminance;
    m_fGhostLevelFactor = 1.0f;
    m_fGhostDistortion = fGhostDistortion;
    // Among the presets only "Cheap Lens Camera" (0.07) reaches this threshold; the 0.02 rows stay
    // false.
    m_bGhostFromGlareSource = fGhostDistortion >= 0.05f;
    m_fStarLuminance = fStarLuminance;
    m_fStarInclination = fStarInclination;

    // A chromatic value of magnitude 1 or more makes a spectral star; a reversed (negative) one below that
    // tints the bloom by half.
    const float c = fStarChromatic;
    // Worked values: -0.99 is not spectral, so the star keeps -0.99 and the bloom tint 0.792 is
    // replaced by 0.4; -1.0 is spectral, giving a star value of -0.36 and a bloom tint of 0.8;
    // 0.99 gives a star value of 0.99 and a bloom tint of 0.792.
    m_bStarSpectral = std::fabs(c) >= 1.0f;
    m_fBloomChromatic = std::fabs(c) * 0.8f;
    if (m_bStarSpectral) {
        m_fStarChromatic = c * 0.36f;
    } else {
        m_fStarChromatic = c;
        if (c > -1.0f && c < 0.0f) m_fBloomChromatic = 0.4f;
    }

    m_fAfterimageDuration = fAfterimageDuration;
    m_fAfterimageLuminance = fAfterimageLuminance;
    m_fAfterimageReserved = fAfterimageReserved;
    // -1 means no star; then the definition keeps the empty star left by the Release above.
    // Without a star library, the star is also left empty.
    if (iStarPreset != -1 && CStarDef::HasLibrary()) m_starDef.CopyFrom(*CStarDef::GetLibraryEntry(iStarPreset));
    return S_OK;
}

// Runs Initialize for the shared fields with no star preset, then overwrites each derived value
// with the caller's own value, so none of Initialize's rules apply. The star gets a description
// but no line table.
HRESULT CGlareDef::SetUserDefined(const char* pszName, float fGlareLuminance, float fBloomLuminance,
                                  float fBloomChromatic, int nBloomChromaticLevel, float fGhostLuminance,
                                  float fGhostLevelFactor, float fGhostDistortion, bool bGhostFromGlareSource,
                                  float fStarLuminance, int nStarLines, float fStarSampleSpacing,
                                  float fStarStreakLength, float fStarStreakLengthOdd, float fStarInclination,
                                  bool bStarRotateWithCamera, float fStarChromatic, bool bStarSpectral,
                                  float fAfterimageDuration, float fAfterimageLuminance, float fAfterimageReserved)
{
    Initialize(pszName, fGlareLuminance, fBloomLuminance, fGhostLuminance, fGhostDistortion, fStarLuminance, -1,
               fStarInclination, fStarChromatic, fAfterimageDuration, fAfterimageLuminance, fAfterimageReserved);
    // These assignments must follow Initialize, which would otherwise recompute them from the
    // distortion and chromatic inputs.
    m_bGhostFromGlareSource = bGhostFromGlareSource;
    m_fBloomChromatic = fBloomChromatic;
    m_nBloomChromaticLevel = nBloomChromaticLevel;
    m_fGhostLevelFactor = fGhostLevelFactor;
    m_bStarSpectral = bStarSpectral;
    m_fStarChromatic = fStarChromatic;
    // The name is constant text, so the star points at it without owning it.
    m_starDef.SetDescription("UserDef", nStarLines, fStarSampleSpacing, fStarStreakLength, fStarStreakLengthOdd,
                             bStarRotateWithCamera);
    return S_OK;
}

// Bounds are checked against the glare shape count, not against the caller's expectations;
// out-of-range indices and a missing library both give null.
CGlareDef* CGlareDef::GetPreset(int i)
{
    if (!ms_pLibrary || i < 0 || i >= PFXGS_NUM) return nullptr;
    return &ms_pLibrary[i];
}

HRESULT CGlareDef::CreateLibrary()
{
    if (ms_pLibrary) return S_OK;
    // The star library must exist first, because Initialize copies a star entry into each glare
    // definition. Calling it again is harmless, since it returns early when built.
    CStarDef::CreateLibrary();
    ms_pLibrary = PFX_NEW_ARRAY(CGlareDef, PFXGS_NUM);
    if (!ms_pLibrary) return S_OK;
    // Each entry gets a deep copy of its star, so glare entries hold no pointers into the star
    // library.
    for (int i = 0; i < PFXGS_NUM; ++i) {
        const GLAREDEF_PRESET& p = s_aGlarePreset[i];
        ms_pLibrary[i].Initialize(p.m_pszName, p.m_fGlareLuminance, p.m_fBloomLuminance, p.m_fGhostLuminance,
                                  p.m_fGhostDistortion, p.m_fStarLuminance, p.m_iStarPreset, p.m_fStarInclination,
                                  p.m_fStarChromatic, p.m_fAfterimageDuration, p.m_fAfterimageLuminance,
                                  p.m_fAfterimageReserved);
    }
    return S_OK;
}

// Each entry's destructor releases its own star copy.
HRESULT CGlareDef::DestroyLibrary()
{
    if (!ms_pLibrary) return S_OK;
    PFX_DELETE_ARRAY(ms_pLibrary);
    ms_pLibrary = nullptr;
    return S_OK;
}

} // namespace PPFX
