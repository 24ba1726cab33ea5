#ifndef PLANERENDERER_PELLORYAPI_H
#define PLANERENDERER_PELLORYAPI_H

// Export macro of the plane renderer plug-in pellory. Code of the plug-in itself is compiled with
// PELLORY_BUILD defined; everything that links against it imports.
#if defined(PELLORY_BUILD)
#define PELLORY_API __declspec(dllexport)
#else
#define PELLORY_API __declspec(dllimport)
#endif

#endif
