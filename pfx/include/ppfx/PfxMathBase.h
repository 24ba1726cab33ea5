// Shared pieces of the post-effects library's public math types: the identity tag and the check used by
// their inline code, which reports exactly like the library's PFX_ASSERT (an error line
// "PFX_ASSERT(<condition>) failed.", then the assertion handler) and goes on after it.
#ifndef PPFX_PFXMATHBASE_H
#define PPFX_PFXMATHBASE_H

#include "ppfx/PfxApi.h"

namespace PPFX {

// Constructor tag: the identity matrix, or (1, 1, 0, 0), the identity of a (scale, offset) pair, for a vector.
enum EPFX_IDENTITY { EPFX_IDENTITY_TAG };

// Reports a failed check of an inline math operation at the given source position.
SOLLUNE_API void GPUMath_ReportAssert(const char* condition, const wchar_t* conditionWide, const char* file,
                                      const wchar_t* fileWide, int line);

} // namespace PPFX

#define PFX_MATH_WIDEN_(text) L##text
#define PFX_MATH_WIDEN(text) PFX_MATH_WIDEN_(text)

#define PFX_MATH_ASSERT(condition) \
    do { \
        if (!(condition)) { \
            ::PPFX::GPUMath_ReportAssert(#condition, L"" #condition, __FILE__, PFX_MATH_WIDEN(__FILE__), __LINE__); \
        } \
    } while (0)

#endif
