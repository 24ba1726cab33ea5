#ifndef MARROWE_MARROWEAPI_H
#define MARROWE_MARROWEAPI_H

// Export macro of the library marrowe.
#if defined(MARROWE_BUILD)
#define MARROWE_API __declspec(dllexport)
#else
#define MARROWE_API __declspec(dllimport)
#endif

#endif
