#ifndef CG_KACGRUNTIME_H
#define CG_KACGRUNTIME_H

// The optional Cg runtime ("cg.dll" and "cgD3D9.dll") as the graphics library sees it: opaque handles,
// the enumeration values it uses, and the function types of the entry points it looks up by name.
// Nothing links against the runtime; the entry points are found at run time.

struct IDirect3DDevice9;

extern "C" {

typedef struct kaCgContextRecord* CGcontext;
typedef struct kaCgProgramRecord* CGprogram;
typedef struct kaCgParameterRecord* CGparameter;

typedef int CGenum;
typedef int CGtype;
typedef int CGprofile;
typedef int CGresource;
typedef int CGerror;

enum {
    CG_NO_ERROR = 0,
    CG_ARRAY = 2,
    CG_IN = 4097,
    CG_VARYING = 4101,
    CG_UNIFORM = 4102,
    CG_COMPILED_PROGRAM = 4106,
    CG_PROGRAM = 4109,
    CG_SOURCE = 4112,
    CG_PROFILE_UNKNOWN = 6145
};

// The data types: the four float vectors, then the float matrices by rows and columns.
enum {
    CG_FLOAT = 1045,
    CG_FLOAT2 = 1046,
    CG_FLOAT3 = 1047,
    CG_FLOAT4 = 1048,
    CG_FLOAT1x1 = 1049,
    CG_FLOAT1x2 = 1050,
    CG_FLOAT1x3 = 1051,
    CG_FLOAT1x4 = 1052,
    CG_FLOAT2x1 = 1053,
    CG_FLOAT2x2 = 1054,
    CG_FLOAT2x3 = 1055,
    CG_FLOAT2x4 = 1056,
    CG_FLOAT3x1 = 1057,
    CG_FLOAT3x2 = 1058,
    CG_FLOAT3x3 = 1059,
    CG_FLOAT3x4 = 1060,
    CG_FLOAT4x1 = 1061,
    CG_FLOAT4x2 = 1062,
    CG_FLOAT4x3 = 1063,
    CG_FLOAT4x4 = 1064,
    CG_SAMPLER1D = 1065,
    CG_SAMPLER2D = 1066,
    CG_SAMPLER3D = 1067,
    CG_SAMPLERRECT = 1068,
    CG_SAMPLERCUBE = 1069,
    CG_FLOAT1 = 1091
};

// The base resources (semantics) of vertex inputs.
enum {
    CG_POSITION0 = 2437,
    CG_TANGENT0 = 2565,
    CG_BLENDINDICES0 = 2693,
    CG_COLOR0 = 2757,
    CG_PSIZE0 = 2821,
    CG_BINORMAL0 = 2885,
    CG_BLENDWEIGHT0 = 3028,
    CG_NORMAL0 = 3092,
    CG_TEXCOORD0 = 3220
};

// cg.dll
typedef const char* (*kaCgGetTypeStringFunc)(CGtype type);
typedef CGparameter (*kaCgGetArrayParameterFunc)(CGparameter array, int index);
typedef int (*kaCgGetArraySizeFunc)(CGparameter array, int dimension);
typedef int (*kaCgGetArrayDimensionFunc)(CGparameter array);
typedef CGtype (*kaCgGetParameterTypeFunc)(CGparameter parameter);
typedef unsigned long (*kaCgGetParameterResourceIndexFunc)(CGparameter parameter);
typedef CGenum (*kaCgGetParameterVariabilityFunc)(CGparameter parameter);
typedef CGparameter (*kaCgGetNamedParameterFunc)(CGprogram program, const char* name);
typedef CGparameter (*kaCgGetNextLeafParameterFunc)(CGparameter parameter);
typedef const char* (*kaCgGetResourceStringFunc)(CGresource resource);
typedef const char* (*kaCgGetParameterNameFunc)(CGparameter parameter);
typedef CGresource (*kaCgGetParameterBaseResourceFunc)(CGparameter parameter);
typedef CGresource (*kaCgGetParameterResourceFunc)(CGparameter parameter);
typedef CGenum (*kaCgGetParameterDirectionFunc)(CGparameter parameter);
typedef CGparameter (*kaCgGetFirstLeafParameterFunc)(CGprogram program, CGenum nameSpace);
typedef const char* (*kaCgGetProfileStringFunc)(CGprofile profile);
typedef CGprofile (*kaCgGetProfileFunc)(const char* name);
typedef CGcontext (*kaCgCreateContextFunc)(void);
typedef void (*kaCgDestroyContextFunc)(CGcontext context);
typedef void (*kaCgDestroyProgramFunc)(CGprogram program);
typedef const char* (*kaCgGetProgramStringFunc)(CGprogram program, CGenum which);
typedef const char* (*kaCgGetLastListingFunc)(CGcontext context);
typedef const char* (*kaCgGetErrorStringFunc)(CGerror error);
typedef CGerror (*kaCgGetErrorFunc)(void);
typedef CGprogram (*kaCgCreateProgramFunc)(CGcontext context, CGenum programType, const char* program,
                                           CGprofile profile, const char* entry, const char** options);

// cgD3D9.dll
typedef unsigned char (*kaCgD3D9ResourceToDeclUsageFunc)(CGresource resource);
// The compiler options that suit the bound device for a profile, as one text.
typedef const char* (*kaCgD3D9GetOptimalOptionsFunc)(CGprofile profile);
typedef CGprofile (*kaCgD3D9GetLatestPixelProfileFunc)(void);
typedef CGprofile (*kaCgD3D9GetLatestVertexProfileFunc)(void);
typedef long (*kaCgD3D9SetDeviceFunc)(IDirect3DDevice9* device);

} // extern "C"

#endif
