// The post-effect math module: value types and every function on them.
#ifndef PPFX_GPUMATH_H
#define PPFX_GPUMATH_H

#include "gpu/GPUMathColor.h"
#include "gpu/GPUMathGaussian.h"
#include "gpu/GPUMathHalf.h"
#include "gpu/GPUMathKernel.h"
#include "gpu/GPUMathLens.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathPowerOfTwo.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUMathQuaternion.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"
#include "gpu/PfxRandom.h"
#include "ppfx/PfxMathTypes.h"

#endif
