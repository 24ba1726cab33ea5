#ifndef BASKEN_BASKENAPI_H
#define BASKEN_BASKENAPI_H

// Export macro of the engine core library. Code of the library itself is compiled
// with BASKEN_BUILD defined; everything that links against it imports.
#if defined(_WIN32)
#if defined(BASKEN_BUILD)
#define BASKEN_API __declspec(dllexport)
#else
#define BASKEN_API __declspec(dllimport)
#endif
#else
#define BASKEN_API __attribute__((visibility("default")))
#endif

// printf-style format checking for our report and output functions.
#if defined(__GNUC__)
#define KA_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(gnu_printf, fmtIndex, firstArg)))
#else
#define KA_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

#endif
