#ifndef WYNDLE_WYNDLEAPI_H
#define WYNDLE_WYNDLEAPI_H

// Export macro of the library wyndle.
#if defined(WYNDLE_BUILD)
#define WYNDLE_API __declspec(dllexport)
#else
#define WYNDLE_API __declspec(dllimport)
#endif

#endif
