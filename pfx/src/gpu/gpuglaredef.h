// Glare and star definitions: how strongly each glare component (bloom, lens ghosts, star streaks,
// afterimage) contributes, and the star's lines. Two static libraries are built from preset tables: 7 star
// definitions (the 6 presets and an empty one) and 14 glare definitions indexed by EPFX_GLARESHAPE. The
// glare stage builds them through its reference-counted holder (gpurenderglare.h) and reads the active
// definition through a pointer.
#pragma once

#include "gpu/GPUTypes.h"

#include <ppfx/PfxPostEffectTypes.h>
#include <ppfx/VectorT.h>

namespace PPFX {

// The head of every star definition and the row of the star preset table.
struct STARDEF_DESC {
    const char* m_pszName; // preset name (constant text, never owned)
    int m_nStarLines;      // lines spread evenly over 360 degrees
    float m_fSampleSpacing;
    float m_fStreakLength;
    float m_fStreakLengthOdd; // decay length of odd lines; 0: as m_fStreakLength
    bool m_bRotateWithCamera; // the star follows the camera roll
};

// One line of a star's optional line table.
struct STARLINE {
    float m_fSampleSpacing;
    float m_fStreakLength;
    float m_fInclination; // radians
};

class SOLLUNE_API CStarDef : public STARDEF_DESC {
public:
    static constexpr int NUM_PRESETS = 6;
    static constexpr int NUM_LIBRARY = 7;

    CStarDef();
    ~CStarDef();
    CStarDef(const CStarDef&) = delete;
    CStarDef& operator=(const CStarDef&) = delete;

    void Release();
    void Clear();
    HRESULT Initialize(const STARDEF_DESC& desc);
    HRESULT CopyFrom(const CStarDef& src);
    void SetDescription(const char* pszName, int nStarLines, float fSampleSpacing, float fStreakLength,
                        float fStreakLengthOdd, bool bRotateWithCamera);

    static CStarDef* GetLibraryEntry(int i) { return &ms_pLibrary[i]; }
    static bool HasLibrary() { return ms_pLibrary != nullptr; }
    static HRESULT CreateLibrary();
    static HRESULT DestroyLibrary();
    static const STARDEF_DESC* GetPresetTable() { return s_aStarPreset; }
    // Colours of the chromatic star passes and bloom tints: white, blue, green, red; and white, red, green, blue.
    static const VECTORT4<float>* GetChromaticColors() { return s_avStarChromaticColor; }
    static const VECTORT4<float>* GetChromaticColorsReversed() { return s_avStarChromaticColorReversed; }

    STARLINE* m_pStarLine; // m_nStarLines overrides, or null

private:
    static CStarDef* ms_pLibrary;
    static const STARDEF_DESC s_aStarPreset[NUM_PRESETS];
    static VECTORT4<float> s_avStarChromaticColor[4];
    static VECTORT4<float> s_avStarChromaticColorReversed[4];
};

// A glare preset row: name; glare, bloom, ghost luminance, ghost distortion, star luminance; star preset
// (-1 none); star inclination (radians); star chromatic, afterimage duration, afterimage luminance, reserved.
struct GLAREDEF_PRESET {
    const char* m_pszName;
    float m_fGlareLuminance;
    float m_fBloomLuminance;
    float m_fGhostLuminance;
    float m_fGhostDistortion;
    float m_fStarLuminance;
    int m_iStarPreset;
    float m_fStarInclination;
    float m_fStarChromatic;
    float m_fAfterimageDuration;
    float m_fAfterimageLuminance;
    float m_fAfterimageReserved;
};

class SOLLUNE_API CGlareDef {
public:
    CGlareDef();
    ~CGlareDef();
    CGlareDef(const CGlareDef&) = delete;
    CGlareDef& operator=(const CGlareDef&) = delete;

    void Clear();
    HRESULT Initialize(const char* pszName, float fGlareLuminance, float fBloomLuminance, float fGhostLuminance,
                       float fGhostDistortion, float fStarLuminance, int iStarPreset, float fStarInclination,
                       float fStarChromatic, float fAfterimageDuration, float fAfterimageLuminance,
                       float fAfterimageReserved);
    HRESULT SetUserDefined(const char* pszName, float fGlareLuminance, float fBloomLuminance, float fBloomChromatic,
                           int nBloomChromaticLevel, float fGhostLuminance, float fGhostLevelFactor,
                           float fGhostDistortion, bool bGhostFromGlareSource, float fStarLuminance, int nStarLines,
                           float fStarSampleSpacing, float fStarStreakLength, float fStarStreakLengthOdd,
                           float fStarInclination, bool bStarRotateWithCamera, float fStarChromatic, bool bStarSpectral,
                           float fAfterimageDuration, float fAfterimageLuminance, float fAfterimageReserved);

    // Library entry of a glare shape; null for a shape outside the library or without a library.
    static CGlareDef* GetPreset(int i);
    static bool HasLibrary() { return ms_pLibrary != nullptr; }
    static HRESULT CreateLibrary();
    static HRESULT DestroyLibrary();
    static const GLAREDEF_PRESET* GetPresetTable() { return s_aGlarePreset; }

    const char* m_pszName;
    float m_fGlareLuminance;
    float m_fBloomLuminance;
    float m_fBloomChromatic;
    int m_nBloomChromaticLevel;
    float m_fGhostLuminance;
    float m_fGhostLevelFactor;
    float m_fGhostDistortion;
    bool m_bGhostFromGlareSource;
    float m_fStarLuminance;
    float m_fStarInclination;
    float m_fStarChromatic;
    bool m_bStarSpectral;
    float m_fAfterimageDuration;
    float m_fAfterimageLuminance;
    float m_fAfterimageReserved;
    CStarDef m_starDef;

private:
    static CGlareDef* ms_pLibrary;
    static const GLAREDEF_PRESET s_aGlarePreset[PFXGS_NUM];
};

} // namespace PPFX
