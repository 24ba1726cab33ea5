#ifndef KAOPT_OPTNATIVEDATA_QUENDLEAPI_H
#define KAOPT_OPTNATIVEDATA_QUENDLEAPI_H

// Export macro of the Xenon native geometry plug-in quendle. Code of the plug-in itself is compiled
// with QUENDLE_BUILD defined; everything that links against it imports.
#if defined(QUENDLE_BUILD)
#define QUENDLE_API __declspec(dllexport)
#else
#define QUENDLE_API __declspec(dllimport)
#endif

#endif
