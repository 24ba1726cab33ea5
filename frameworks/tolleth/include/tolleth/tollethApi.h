#ifndef TOLLETH_TOLLETHAPI_H
#define TOLLETH_TOLLETHAPI_H

// Export macro of the library tolleth.
#if defined(TOLLETH_BUILD)
#define TOLLETH_API __declspec(dllexport)
#else
#define TOLLETH_API __declspec(dllimport)
#endif

#endif
