#ifndef KAGFX_DRAVIKAPI_H
#define KAGFX_DRAVIKAPI_H

// Export macro of the graphics library. Code of the library itself is compiled with
// DRAVIK_EXPORTS defined; everything that links against it imports.
#if defined(_WIN32)
#if defined(DRAVIK_EXPORTS)
#define DRAVIK_API __declspec(dllexport)
#else
#define DRAVIK_API __declspec(dllimport)
#endif
#else
#define DRAVIK_API __attribute__((visibility("default")))
#endif

#endif
