// The post-effects library's math value types.
#ifndef PPFX_PFXMATHTYPES_H
#define PPFX_PFXMATHTYPES_H

#include "ppfx/ConstNum.h"
#include "ppfx/GPUVertex.h"
#include "ppfx/MatrixT44.h"
#include "ppfx/QuaternionT.h"
#include "ppfx/VectorT.h"

#endif
