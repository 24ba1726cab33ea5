// A stand-in for the Cg runtime's "cg.dll", for tests only: the entry points the graphics library looks
// up, answering from parameters a test describes and recording every call. Built without
// FAKE_CG_WITHOUT_ARRAY_DIMENSION it exports all of them; with it, one is missing.
#include "fakeCg.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so `GetProcAddress` finds each export by its plain name.
#define FAKE_CG_EXPORT extern "C" __declspec(dllexport)

// A single static context and a single static program are handed out by every create call; only
// the live counters tell the calls apart.
struct kaCgContextRecord {
    int unused;
};
struct kaCgProgramRecord {
    int unused;
};
// `element` points at the element record once the parameter has been made an array, and is null
// otherwise.
struct kaCgParameterRecord {
    std::string name;
    CGtype type;
    CGenum variability;
    CGenum direction;
    int resourceIndex;
    CGresource resource;
    CGresource baseResource;
    int arraySize;
    int arrayDimension;
    kaCgParameterRecord* element;
};

namespace {

// Handles are pointers into these deques. `push_back` on a deque leaves earlier elements where
// they are, so handles already given out stay valid until `fakeCgReset` clears them.
std::deque<kaCgParameterRecord> gParameters;
std::deque<kaCgParameterRecord> gElements;
std::vector<std::string> gCalls;
// `gLog` keeps the joined log alive, so the pointer `fakeCgCallLog` returns stays valid until its
// next call.
std::string gLog;
// `gCompiled` is empty until the first `fakeCgReset` sets its default text.
std::string gCompiled;
std::string gLastOptions;
std::string gLastEntry;
CGprofile gLastProfile = 0;
// Failing calls set `gError`, and `cgGetError` reads it and clears it.
CGerror gError = CG_NO_ERROR;
int gFail = 0;
// `fakeCgReset` does not clear these counters, so they carry over from one reset to the next.
int gLiveContexts = 0;
int gLivePrograms = 0;
kaCgContextRecord gContext;
kaCgProgramRecord gProgram;

void record(const std::string& call)
{
    gCalls.push_back(call);
}

struct Profile {
    const char* name;
    CGprofile profile;
};
// The same table answers lookups both ways, from name to profile and from profile to name.
const Profile kProfiles[] = {{"vs_2_0", FAKE_CG_PROFILE_VS_2_0},
                             {"vs_3_0", FAKE_CG_PROFILE_VS_3_0},
                             {"ps_2_0", FAKE_CG_PROFILE_PS_2_0},
                             {"ps_3_0", FAKE_CG_PROFILE_PS_3_0}};

} // namespace

// --- test controls ---

FAKE_CG_EXPORT void fakeCgReset(void)
{
    gParameters.clear();
    gElements.clear();
    gCalls.clear();
    gCompiled = "vs_2_0\nmov oPos, v0\n";
    gLastOptions.clear();
    gLastEntry.clear();
    gLastProfile = 0;
    gError = CG_NO_ERROR;
    gFail = 0;
}

FAKE_CG_EXPORT CGparameter fakeCgAddParameter(const char* name, CGtype type, CGenum variability, CGenum direction,
                                              int resourceIndex, CGresource resource, CGresource baseResource)
{
    // A new parameter starts as a non-array: size 0, dimension 0 and no element.
    gParameters.push_back({name, type, variability, direction, resourceIndex, resource, baseResource, 0, 0, nullptr});
    return &gParameters.back();
}

FAKE_CG_EXPORT void fakeCgMakeArray(CGparameter parameter, int size, int dimension, CGtype elementType,
                                    int elementResourceIndex)
{
    // Only one element record is made, named after the array with "[0]" added. It takes the
    // array's variability and direction, and its resources are 0.
    gElements.push_back({parameter->name + "[0]", elementType, parameter->variability, parameter->direction,
                         elementResourceIndex, 0, 0, 0, 0, nullptr});
    // The parameter's own type is overwritten with `CG_ARRAY`; `elementType` goes to the element
    // record.
    parameter->type = CG_ARRAY;
    parameter->arraySize = size;
    parameter->arrayDimension = dimension;
    parameter->element = &gElements.back();
}

FAKE_CG_EXPORT void fakeCgSetCompiledText(const char* text)
{
    gCompiled = text;
}

FAKE_CG_EXPORT void fakeCgFail(int how)
{
    gFail = how;
}

FAKE_CG_EXPORT void fakeCgRecordCall(const char* call)
{
    record(call);
}

FAKE_CG_EXPORT const char* fakeCgCallLog(void)
{
    // For example, the calls "cgCreateContext" and then "cgGetProfile(vs_2_0)" join into
    // "cgCreateContext;cgGetProfile(vs_2_0)".
    gLog.clear();
    for (const std::string& call : gCalls) {
        if (!gLog.empty()) gLog += ';';
        gLog += call;
    }
    return gLog.c_str();
}

FAKE_CG_EXPORT int fakeCgCallCount(const char* name)
{
    int count = 0;
    const size_t length = std::strlen(name);
    for (const std::string& call : gCalls) {
        // A call counts if it is the name exactly or the name followed by '('. So "cgGetProfile"
        // counts "cgGetProfile(vs_2_0)" but not "cgGetProfileString".
        if (call.compare(0, length, name) == 0 && (call.size() == length || call[length] == '(')) ++count;
    }
    return count;
}

FAKE_CG_EXPORT const char* fakeCgLastOptions(void)
{
    return gLastOptions.c_str();
}

FAKE_CG_EXPORT const char* fakeCgLastEntry(void)
{
    return gLastEntry.c_str();
}

FAKE_CG_EXPORT CGprofile fakeCgLastProfile(void)
{
    return gLastProfile;
}

FAKE_CG_EXPORT int fakeCgLiveContexts(void)
{
    return gLiveContexts;
}

FAKE_CG_EXPORT int fakeCgLivePrograms(void)
{
    return gLivePrograms;
}

// --- the runtime's entry points ---

FAKE_CG_EXPORT const char* cgGetTypeString(CGtype type)
{
    record("cgGetTypeString");
    switch (type) {
    case CG_FLOAT4:
        return "float4";
    case CG_FLOAT4x4:
        return "float4x4";
    case CG_SAMPLER2D:
        return "sampler2D";
    case 1001:
        return "bool";
    default:
        return "other";
    }
}

FAKE_CG_EXPORT CGparameter cgGetArrayParameter(CGparameter array, int index)
{
    record("cgGetArrayParameter");
    // Only index 0 has an element; any other index gives null.
    return index == 0 ? array->element : nullptr;
}

FAKE_CG_EXPORT int cgGetArraySize(CGparameter array, int dimension)
{
    record("cgGetArraySize");
    // Only dimension 0 has a size; any other dimension answers 0.
    return dimension == 0 ? array->arraySize : 0;
}

#ifndef FAKE_CG_WITHOUT_ARRAY_DIMENSION
// When `FAKE_CG_WITHOUT_ARRAY_DIMENSION` is defined, this function is not compiled, so a lookup of
// this export by name finds nothing.
FAKE_CG_EXPORT int cgGetArrayDimension(CGparameter array)
{
    record("cgGetArrayDimension");
    return array->arrayDimension;
}
#endif

FAKE_CG_EXPORT CGtype cgGetParameterType(CGparameter parameter)
{
    record("cgGetParameterType");
    return parameter->type;
}

FAKE_CG_EXPORT unsigned long cgGetParameterResourceIndex(CGparameter parameter)
{
    record("cgGetParameterResourceIndex");
    return static_cast<unsigned long>(parameter->resourceIndex);
}

FAKE_CG_EXPORT CGenum cgGetParameterVariability(CGparameter parameter)
{
    record("cgGetParameterVariability");
    return parameter->variability;
}

FAKE_CG_EXPORT CGparameter cgGetNamedParameter(CGprogram, const char* name)
{
    record(std::string("cgGetNamedParameter(") + name + ")");
    // The first parameter with a matching name is returned.
    for (kaCgParameterRecord& parameter : gParameters) {
        if (parameter.name == name) return &parameter;
    }
    return nullptr;
}

FAKE_CG_EXPORT CGparameter cgGetFirstLeafParameter(CGprogram, CGenum nameSpace)
{
    record("cgGetFirstLeafParameter");
    // Only the program namespace has leaf parameters, and the first one is the first added.
    return nameSpace == CG_PROGRAM && !gParameters.empty() ? &gParameters.front() : nullptr;
}

FAKE_CG_EXPORT CGparameter cgGetNextLeafParameter(CGparameter parameter)
{
    record("cgGetNextLeafParameter");
    // The last parameter has no successor. A handle not found in `gParameters`, such as an array's
    // element record, also gives null.
    for (size_t i = 0; i + 1 < gParameters.size(); ++i) {
        if (&gParameters[i] == parameter) return &gParameters[i + 1];
    }
    return nullptr;
}

FAKE_CG_EXPORT const char* cgGetResourceString(CGresource resource)
{
    record("cgGetResourceString");
    return resource == 3300 ? "FOG" : "UNKNOWN";
}

FAKE_CG_EXPORT const char* cgGetParameterName(CGparameter parameter)
{
    record("cgGetParameterName");
    return parameter->name.c_str();
}

FAKE_CG_EXPORT CGresource cgGetParameterBaseResource(CGparameter parameter)
{
    record("cgGetParameterBaseResource");
    return parameter->baseResource;
}

FAKE_CG_EXPORT CGresource cgGetParameterResource(CGparameter parameter)
{
    record("cgGetParameterResource");
    return parameter->resource;
}

FAKE_CG_EXPORT CGenum cgGetParameterDirection(CGparameter parameter)
{
    record("cgGetParameterDirection");
    return parameter->direction;
}

FAKE_CG_EXPORT const char* cgGetProfileString(CGprofile profile)
{
    record("cgGetProfileString");
    for (const Profile& p : kProfiles) {
        if (p.profile == profile) return p.name;
    }
    return "unknown";
}

FAKE_CG_EXPORT CGprofile cgGetProfile(const char* name)
{
    record(std::string("cgGetProfile(") + name + ")");
    for (const Profile& p : kProfiles) {
        if (std::strcmp(p.name, name) == 0) return p.profile;
    }
    return CG_PROFILE_UNKNOWN;
}

FAKE_CG_EXPORT CGcontext cgCreateContext(void)
{
    record("cgCreateContext");
    // The same static context is returned each time, while the live count goes up.
    ++gLiveContexts;
    return &gContext;
}

FAKE_CG_EXPORT void cgDestroyContext(CGcontext)
{
    record("cgDestroyContext");
    --gLiveContexts;
}

FAKE_CG_EXPORT void cgDestroyProgram(CGprogram)
{
    record("cgDestroyProgram");
    --gLivePrograms;
}

FAKE_CG_EXPORT const char* cgGetProgramString(CGprogram, CGenum which)
{
    record("cgGetProgramString");
    // Failure mode 3, or a request for anything other than the compiled program, sets the error
    // and answers null.
    if (gFail == 3 || which != CG_COMPILED_PROGRAM) {
        gError = 1;
        return nullptr;
    }
    return gCompiled.c_str();
}

FAKE_CG_EXPORT const char* cgGetLastListing(CGcontext)
{
    record("cgGetLastListing");
    return "(3) : error C0000: syntax error";
}

FAKE_CG_EXPORT const char* cgGetErrorString(CGerror error)
{
    record("cgGetErrorString");
    return error == CG_NO_ERROR ? "CG ERROR : The operation was successful." : "CG ERROR : The compile failed.";
}

FAKE_CG_EXPORT CGerror cgGetError(void)
{
    record("cgGetError");
    // Reading the error clears it, so a second call answers `CG_NO_ERROR`.
    const CGerror error = gError;
    gError = CG_NO_ERROR;
    return error;
}

FAKE_CG_EXPORT CGprogram cgCreateProgram(CGcontext, CGenum programType, const char*, CGprofile profile,
                                         const char* entry, const char** options)
{
    record("cgCreateProgram");
    gLastOptions.clear();
    // The options are joined with '|'. For example, {"-O3", "-fastmath", null} becomes
    // "-O3|-fastmath", and a null array leaves the string empty.
    for (int i = 0; options && options[i]; ++i) {
        if (i) gLastOptions += '|';
        gLastOptions += options[i];
    }
    // The arguments are recorded before the failure checks below, so a failed call can still be
    // inspected.
    gLastEntry = entry ? entry : "(null)";
    gLastProfile = profile;
    // Failure mode 1, or a type other than source, answers null without counting a live program.
    // Mode 2 answers the program and counts it, but sets the error.
    if (programType != CG_SOURCE || gFail == 1) {
        gError = 1;
        return nullptr;
    }
    if (gFail == 2) gError = 1;
    ++gLivePrograms;
    return &gProgram;
}
