#ifndef BRANNIC_BRANNICAPI_H
#define BRANNIC_BRANNICAPI_H

// Export macro of the library brannic.
#if defined(BRANNIC_BUILD)
#define BRANNIC_API __declspec(dllexport)
#else
#define BRANNIC_API __declspec(dllimport)
#endif

#endif
