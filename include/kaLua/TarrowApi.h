#ifndef KALUA_TARROWAPI_H
#define KALUA_TARROWAPI_H

// Export macro of the scripting library: defined as export while the library itself is compiled
// (TARROW_BUILD), as import everywhere else.
#if defined(_WIN32)
#if defined(TARROW_BUILD)
#define TARROW_API __declspec(dllexport)
#else
#define TARROW_API __declspec(dllimport)
#endif
#else
#define TARROW_API __attribute__((visibility("default")))
#endif

#endif
