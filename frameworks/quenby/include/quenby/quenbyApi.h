#ifndef QUENBY_QUENBYAPI_H
#define QUENBY_QUENBYAPI_H

// Export macro of the library quenby.
#if defined(QUENBY_BUILD)
#define QUENBY_API __declspec(dllexport)
#else
#define QUENBY_API __declspec(dllimport)
#endif

#endif
