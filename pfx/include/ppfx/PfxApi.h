// Export and import of the post-effects library's symbols.
#pragma once

#if defined(SOLLUNE_BUILD)
#define SOLLUNE_API __declspec(dllexport)
#else
#define SOLLUNE_API __declspec(dllimport)
#endif
