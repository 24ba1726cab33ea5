#ifndef MIRREL_MIRRELAPI_H
#define MIRREL_MIRRELAPI_H

// Export macro of the attribute library mirrel.
#if defined(MIRREL_BUILD)
#define MIRREL_API __declspec(dllexport)
#else
#define MIRREL_API __declspec(dllimport)
#endif

#endif
