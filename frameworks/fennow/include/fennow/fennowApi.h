#ifndef FENNOW_FENNOWAPI_H
#define FENNOW_FENNOWAPI_H

// Export macro of the library fennow.
#if defined(FENNOW_BUILD)
#define FENNOW_API __declspec(dllexport)
#else
#define FENNOW_API __declspec(dllimport)
#endif

#endif
