// Export macro of the math library corvale.
#pragma once

#if defined(CORVALE_BUILD)
#define CORVALE_API __declspec(dllexport)
#else
#define CORVALE_API __declspec(dllimport)
#endif
