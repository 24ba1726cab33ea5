// The post effects: their own headers.
#include "PfxCore.h"
#include <ppfx/PfxApi.h>
