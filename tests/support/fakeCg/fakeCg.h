#ifndef TESTS_SUPPORT_FAKECG_FAKECG_H
#define TESTS_SUPPORT_FAKECG_FAKECG_H

// The test controls of the stand-in Cg runtime (fakeCg.cpp, built as "cg.dll" and "cgD3D9.dll" in the
// test folder bin/fakeCg). A test reaches them through GetProcAddress on the loaded "cg.dll"
// (FakeCgControls below): it describes the parameters of the next program, the assembler text the
// compilation gives and the failures to answer, and reads back the calls the library made.

#include <cg/kaCgRuntime.h>

extern "C" {

typedef void (*fakeCgResetFunc)(void);
// A parameter of every program made from now on, in leaf order; answers its handle.
typedef CGparameter (*fakeCgAddParameterFunc)(const char* name, CGtype type, CGenum variability, CGenum direction,
                                              int resourceIndex, CGresource resource, CGresource baseResource);
// Makes a parameter an array (type CG_ARRAY) of elements of the given type, starting at the register.
typedef void (*fakeCgMakeArrayFunc)(CGparameter parameter, int size, int dimension, CGtype elementType,
                                    int elementResourceIndex);
typedef void (*fakeCgSetCompiledTextFunc)(const char* text);
// 1: cgCreateProgram answers null; 2: it answers a program with an error; 3: cgGetProgramString fails.
typedef void (*fakeCgFailFunc)(int how);
// Every call in order, "name" or "name(argument)", joined by ';'.
typedef const char* (*fakeCgCallLogFunc)(void);
typedef int (*fakeCgCallCountFunc)(const char* name);
// The arguments of the last cgCreateProgram: the options joined by '|', the entry and the profile.
typedef const char* (*fakeCgLastOptionsFunc)(void);
typedef const char* (*fakeCgLastEntryFunc)(void);
typedef CGprofile (*fakeCgLastProfileFunc)(void);
// Contexts and programs made and not yet destroyed.
typedef int (*fakeCgLiveFunc)(void);
typedef void (*fakeCgRecordCallFunc)(const char* call);

} // extern "C"

// The fake's profiles.
enum {
    FAKE_CG_PROFILE_VS_2_0 = 6154,
    FAKE_CG_PROFILE_VS_3_0 = 6156,
    FAKE_CG_PROFILE_PS_2_0 = 6160,
    FAKE_CG_PROFILE_PS_3_0 = 6162
};

#endif
