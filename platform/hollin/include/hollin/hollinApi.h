#ifndef HOLLIN_HOLLINAPI_H
#define HOLLIN_HOLLINAPI_H

// Export macro of the utilities library hollin.
#if defined(HOLLIN_BUILD)
#define HOLLIN_API __declspec(dllexport)
#else
#define HOLLIN_API __declspec(dllimport)
#endif

#endif
