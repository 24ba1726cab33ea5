// Vertex records of the screen-aligned quads drawn by the texture passes: a position of four floats followed
// by one to three texture coordinates. Each record extends the previous one and initialises nothing.
#ifndef PPFX_GPUVERTEX_H
#define PPFX_GPUVERTEX_H

#include "ppfx/VectorT.h"

namespace PPFX {

struct GPUVERTEX_P {
    VECTORT4<float> m_vPosition;

    GPUVERTEX_P() {}
};

struct GPUVERTEX_PT1 : GPUVERTEX_P {
    VECTORT2<float> m_vTexCoord0;

    GPUVERTEX_PT1() : GPUVERTEX_P() {}
};

struct GPUVERTEX_PT2 : GPUVERTEX_PT1 {
    VECTORT2<float> m_vTexCoord1;

    GPUVERTEX_PT2() : GPUVERTEX_PT1() {}
};

struct GPUVERTEX_PT3 : GPUVERTEX_PT2 {
    VECTORT2<float> m_vTexCoord2;

    GPUVERTEX_PT3() : GPUVERTEX_PT2() {}
};

static_assert(sizeof(GPUVERTEX_P) == 16, "position record is four floats");
static_assert(sizeof(GPUVERTEX_PT1) == 24, "vertex stride of one texture coordinate");
static_assert(sizeof(GPUVERTEX_PT2) == 32, "vertex stride of two texture coordinates");
static_assert(sizeof(GPUVERTEX_PT3) == 40, "vertex stride of three texture coordinates");

} // namespace PPFX

#endif
