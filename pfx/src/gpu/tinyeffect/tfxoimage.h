// The compiled effect container embedded in the library: the shader set of the texture passes, generated at
// build time from pfx/shaders by pfx/tools/tfxgen.
#pragma once

#include <ppfx/PfxApi.h>

#include <cstdint>

namespace PPFX {

// The container's first byte (read-only data of the library).
SOLLUNE_API const void* GetTfxoImage();
// Its size in bytes.
SOLLUNE_API uint32_t GetTfxoImageSize();
// True: the container stays where it is for the library's lifetime, so effects may read it in place.
SOLLUNE_API bool IsTfxoImageStatic();

} // namespace PPFX
