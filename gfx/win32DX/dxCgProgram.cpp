/*
 * Loads the optional Cg runtime into one process-wide table of function pointers and uses it to
 * describe a compiled Cg program to the Direct3D side. loadCgRuntime must succeed before any bind
 * or build call, because those call the table's pointers without checking them. The bind functions
 * work on a private copy of the caller's list, from copyWithOwnElements, and ask the runtime for
 * each element's parameter by name. buildShaderInputList_Cg walks the program's parameters itself
 * instead.
 */
#include "win32DX/dxCgProgram.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaStringRef.h>
#include <basken/kaValueMetaFields.h>

#include <cstdint>
#include <cstdio>

namespace Vesk {
namespace Gfx {

namespace {

// Zero-initialised, so every slot is null until loadCgRuntime fills it, and slots stay null if a
// library fails to load.
kaCgEntryPoints gCg = {};

// The lookup order: the library (0 "cg.dll", 1 "cgD3D9.dll"), the exported name and its slot.
struct EntryPoint {
    // Index into the libraries array of loadCgRuntime.
    int library;
    const char* name;
    // Points at the member of gCg that receives the looked-up address.
    void** slot;
};

// The member name is stringized, so each gCg member must be spelled exactly as the exported
// function it holds.
#define KA_CG_ENTRY(library, name) \
    { \
        library, #name, reinterpret_cast<void**>(&gCg.name) \
    }
const EntryPoint kEntryPoints[] = {
    KA_CG_ENTRY(0, cgGetTypeString),
    KA_CG_ENTRY(0, cgGetArrayParameter),
    KA_CG_ENTRY(0, cgGetArraySize),
    KA_CG_ENTRY(0, cgGetArrayDimension),
    KA_CG_ENTRY(0, cgGetParameterType),
    KA_CG_ENTRY(0, cgGetParameterResourceIndex),
    KA_CG_ENTRY(0, cgGetParameterVariability),
    KA_CG_ENTRY(0, cgGetNamedParameter),
    KA_CG_ENTRY(0, cgGetNextLeafParameter),
    KA_CG_ENTRY(0, cgGetResourceString),
    KA_CG_ENTRY(0, cgGetParameterName),
    KA_CG_ENTRY(0, cgGetParameterBaseResource),
    KA_CG_ENTRY(0, cgGetParameterResource),
    KA_CG_ENTRY(0, cgGetParameterDirection),
    KA_CG_ENTRY(0, cgGetFirstLeafParameter),
    KA_CG_ENTRY(0, cgGetProfileString),
    KA_CG_ENTRY(0, cgGetProfile),
    KA_CG_ENTRY(0, cgCreateContext),
    KA_CG_ENTRY(0, cgDestroyContext),
    KA_CG_ENTRY(0, cgDestroyProgram),
    KA_CG_ENTRY(0, cgGetProgramString),
    KA_CG_ENTRY(0, cgGetLastListing),
    KA_CG_ENTRY(0, cgGetErrorString),
    KA_CG_ENTRY(0, cgGetError),
    KA_CG_ENTRY(0, cgCreateProgram),
    KA_CG_ENTRY(1, cgD3D9ResourceToDeclUsage),
    KA_CG_ENTRY(1, cgD3D9GetOptimalOptions),
    KA_CG_ENTRY(1, cgD3D9GetLatestPixelProfile),
    KA_CG_ENTRY(1, cgD3D9GetLatestVertexProfile),
    KA_CG_ENTRY(1, cgD3D9SetDevice),
};
#undef KA_CG_ENTRY
// Keeps the table and kaCgEntryPoints in step: adding a member without a table row, or a row
// without a member, fails to compile. The check assumes the struct holds only pointer-sized
// members.
static_assert(sizeof(kEntryPoints) / sizeof(kEntryPoints[0]) == sizeof(kaCgEntryPoints) / sizeof(void*),
              "every entry point of the table is looked up");

// A copy of the list whose elements are copies too, so that binding never writes into the caller's
// descriptions.
template <class List>
kaSmartPointer<List> copyWithOwnElements(const List* list)
{
    kaSmartPointer<List> copy;
    kaSmartPointer<kaObject> object = list->createCopyRef(true);
    // The result is null if the copy is not of type List; callers then return that null.
    copy = List::dynamicCast(object.getRaw());
    if (!copy) return copy;
    for (int i = 0; i < copy->getCount(); ++i) {
        kaObject* element = copy->kaObjectList::get(i);
        // Only elements still shared with the source list get their own copy; null elements are
        // left alone. If an element's copy fails, the copy keeps the shared element.
        if (element && element == list->kaObjectList::get(i)) {
            kaSmartPointer<kaObject> own = element->createCopyRef(true);
            if (own) copy->kaObjectList::set(i, own.getRaw());
        }
    }
    return copy;
}

template <class T>
kaSmartPointer<T> makeNew(const char* description)
{
    kaSmartPointer<T> object;
    // adopt takes over the reference the pool returns; the result may be null, which every caller
    // checks.
    object.adopt(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", description, __FILE__, __LINE__));
    return object;
}

const char* typeText(CGtype type)
{
    const char* text = gCg.cgGetTypeString ? gCg.cgGetTypeString(type) : nullptr;
    // Never returns null, even before the runtime is loaded, so the result can go straight into a
    // "%s" report.
    return text ? text : "";
}

// The component count of a float vector type (float, float1 to float4, float1x1 to float1x4); 0 for
// any other type.
unsigned int vectorSize(CGtype type)
{
    switch (type) {
    case CG_FLOAT:
    case CG_FLOAT1:
    case CG_FLOAT1x1:
        return 1;
    case CG_FLOAT2:
    case CG_FLOAT1x2:
        return 2;
    case CG_FLOAT3:
    case CG_FLOAT1x3:
        return 3;
    case CG_FLOAT4:
    case CG_FLOAT1x4:
        return 4;
    default:
        return 0;
    }
}

// Vector width and register count of a constant: a vector takes one register, a matrix of 2 to 4 rows
// one register per row, as wide as its columns. False for any other type.
bool constantShape(CGtype type, unsigned int& width, unsigned int& registers)
{
    if (const unsigned int size = vectorSize(type)) {
        width = size;
        registers = 1;
        return true;
    }
    // Float1xN types were already answered by vectorSize, so this range covers only matrices of 2
    // to 4 rows. It relies on the float matrix types being consecutive, row by row. For example,
    // float3x2 gives matrix = 2*4+1 = 9, so registers = 9/4+1 = 3 and width = 9%4+1 = 2.
    if (type >= CG_FLOAT2x1 && type <= CG_FLOAT4x4) {
        const int matrix = type - CG_FLOAT1x1; // rows 1..4 by columns 1..4
        registers = static_cast<unsigned int>(matrix / 4 + 1);
        width = static_cast<unsigned int>(matrix % 4 + 1);
        return true;
    }
    return false;
}

// Matches only the index-0 base semantics and leaves component untouched on false.
bool inputComponent(CGresource base, kaVertexData::KA_VERTEX_COMPONENT_TYPE& component)
{
    switch (base) {
    case CG_POSITION0:
        component = kaVertexData::KA_VERTEX_COMPONENT_POSITION;
        return true;
    case CG_BLENDWEIGHT0:
        component = kaVertexData::KA_VERTEX_COMPONENT_WEIGHT;
        return true;
    case CG_BLENDINDICES0:
        component = kaVertexData::KA_VERTEX_COMPONENT_INDEX;
        return true;
    case CG_NORMAL0:
        component = kaVertexData::KA_VERTEX_COMPONENT_NORMAL;
        return true;
    case CG_PSIZE0:
        component = kaVertexData::KA_VERTEX_COMPONENT_SIZE;
        return true;
    case CG_TEXCOORD0:
        component = kaVertexData::KA_VERTEX_COMPONENT_TEXCOORD;
        return true;
    case CG_TANGENT0:
        component = kaVertexData::KA_VERTEX_COMPONENT_TANGENT;
        return true;
    case CG_BINORMAL0:
        component = kaVertexData::KA_VERTEX_COMPONENT_BINORMAL;
        return true;
    case CG_COLOR0:
        component = kaVertexData::KA_VERTEX_COMPONENT_COLOR;
        return true;
    default:
        return false;
    }
}

bool isSamplerType(CGtype type)
{
    // Relies on the sampler types being consecutive from CG_SAMPLER1D to CG_SAMPLERCUBE.
    return type >= CG_SAMPLER1D && type <= CG_SAMPLERCUBE;
}

} // namespace

const kaCgEntryPoints& getCgEntryPoints()
{
    return gCg;
}

void* lookupCgFunction(HMODULE module, const char* name)
{
    // A null module skips GetProcAddress but is still reported, so each missing name shows up
    // once.
    void* address = module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
    if (!address) kaReportError("Failed to lookup address of function: %s", name);
    return address;
}

bool loadCgRuntime()
{
    HMODULE libraries[2];
    libraries[0] = LoadLibraryA("cg.dll");
    if (!libraries[0]) {
        kaReportNotice("Failed to load cg.dll.  Cg will be unavailable.");
        // Returns early with the table still null. Neither library is freed, so cg.dll stays
        // loaded even when cgD3D9.dll is missing.
        return true;
    }
    libraries[1] = LoadLibraryA("cgD3D9.dll");
    if (!libraries[1]) {
        kaReportNotice("Failed to load cgD3D9.dll.  Cg will be unavailable.");
        return true;
    }
    bool missing = false;
    // The loop does not stop at the first miss, so every missing export is reported and every
    // found one is still stored.
    for (const EntryPoint& entry : kEntryPoints) {
        *entry.slot = lookupCgFunction(libraries[entry.library], entry.name);
        if (!*entry.slot) missing = true;
    }
    return missing;
}

kaSmartPointer<kaStringObj> buildCgDefineOptions(const kaGfxShaderDefineList* defines)
{
    // A null define list gives an empty text. For A (enabled, no value) and B (enabled, value 2),
    // the text is " -DA -DB=2". Disabled and null defines add nothing.
    kaSmartPointer<kaStringObj> options = makeNew<kaStringObj>("buildCgDefineOptions");
    if (!options) return options;
    std::string text;
    const int count = defines ? defines->getCount() : 0;
    for (int i = 0; i < count; ++i) {
        const kaGfxShaderDefine* define = defines->get(i);
        if (!define || !define->getEnabledState()) continue;
        text += " -D";
        if (define->getName()) text += define->getName();
        if (define->getValue()) {
            std::string value;
            // If the value cannot be read as text, the warning is issued and " -DNAME=" is still
            // appended with an empty value.
            if (!define->getValueText(value)) {
                kaReportWarning("Value in a kaGfxShaderDefine must have _value field");
            }
            text += "=";
            text += value;
        }
    }
    options->setText(text.c_str());
    return options;
}

kaSmartPointer<kaGfxShaderConstantList> bindShaderConstants_Cg(CGprogram program, const kaGfxShaderConstantList* list)
{
    // A null list gives a new empty list rather than null.
    if (!list) return makeNew<kaGfxShaderConstantList>("bindShaderConstants_Cg");
    kaSmartPointer<kaGfxShaderConstantList> bound = copyWithOwnElements(list);
    if (!bound) return bound;
    int i = 0;
    // i advances only when a constant is kept, because remove shifts the later entries down.
    while (i < bound->getCount()) {
        kaGfxShaderConstant* constant = bound->get(i);
        const char* name = constant && constant->getParameterName() ? constant->getParameterName() : "";
        // Needs a loaded runtime, since the pointer is called without a check.
        CGparameter parameter = gCg.cgGetNamedParameter(program, name);
        if (!parameter) {
            kaReportWarning("Parameter name '%s' in state list doesn't exist in Cg program.", name);
            bound->remove(i);
            continue;
        }
        if (gCg.cgGetParameterVariability(parameter) != CG_UNIFORM) {
            kaReportWarning("Parameter name '%s' in state list is not a uniform in Cg program.", name);
            bound->remove(i);
            continue;
        }
        CGtype type = gCg.cgGetParameterType(parameter);
        // Only one-dimensional arrays are kept. The element count comes from the array size, and
        // the register and shape come from element 0. For float4x4 bones[20], the result is count
        // 20, width 4 and 4 registers.
        if (type == CG_ARRAY) {
            if (gCg.cgGetArrayDimension(parameter) > 1) {
                kaReportWarning("Parameter name '%s' in state list has dimension > 1 in Cg program.", name);
                bound->remove(i);
                continue;
            }
            constant->setElementCount(static_cast<unsigned int>(gCg.cgGetArraySize(parameter, 0)));
            parameter = gCg.cgGetArrayParameter(parameter, 0);
            type = gCg.cgGetParameterType(parameter);
        }
        // Set before the shape check; a constant that fails the check is removed anyway.
        constant->setBaseRegister(static_cast<unsigned int>(gCg.cgGetParameterResourceIndex(parameter)));
        unsigned int width = 0, registers = 0;
        if (!constantShape(type, width, registers)) {
            kaReportWarning("Parameter name '%s' in state list has unhandled Cg type '%s'.", name, typeText(type));
            bound->remove(i);
            continue;
        }
        constant->setVectorWidth(width);
        // The register count of one element, not of the whole array.
        constant->setElementSize(registers);
        ++i;
    }
    return bound;
}

kaSmartPointer<kaTextureSamplerSourceList> bindTextureSamplers_Cg(CGprogram program,
                                                                  const kaTextureSamplerSourceList* list)
{
    // Both a null list and an empty list give a new empty list.
    if (!list || list->getCount() == 0) return makeNew<kaTextureSamplerSourceList>("bindTextureSamplers_Cg");
    kaSmartPointer<kaTextureSamplerSourceList> bound = copyWithOwnElements(list);
    if (!bound) return bound;
    for (int i = 0; i < bound->getCount(); ++i) {
        kaTextureSamplerSource* sampler = bound->get(i);
        // Unlike the constants, samplers that fail a check stay in the copy with a warning, and
        // their sampler number is left as copied.
        if (!sampler) continue;
        const char* name = sampler->getName() ? sampler->getName() : "";
        CGparameter parameter = gCg.cgGetNamedParameter(program, name);
        if (!parameter) {
            kaReportWarning("Parameter name '%s' in sampler list doesn't exist in Cg program.", name);
            continue;
        }
        if (gCg.cgGetParameterVariability(parameter) != CG_UNIFORM) {
            kaReportWarning("Parameter name '%s' in sampler list is not a uniform in Cg program.", name);
            continue;
        }
        // The runtime's handle of the sampler, kept as its tag (only the low 32 bits of a 64-bit
        // handle fit the field; nothing reads it back as a handle).
        sampler->setReserved(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(parameter)));
        const CGtype type = gCg.cgGetParameterType(parameter);
        // The sampler register is taken only for sampler1D to samplerCUBE types.
        if (isSamplerType(type)) {
            sampler->setSamplerNumber(static_cast<unsigned int>(gCg.cgGetParameterResourceIndex(parameter)));
        } else {
            kaReportWarning("Parameter name '%s' in sampler list has unhandled Cg type '%s'.", name, typeText(type));
        }
    }
    return bound;
}

kaSmartPointer<kaVertexDataList> buildShaderInputList_Cg(CGprogram program)
{
    kaSmartPointer<kaVertexDataList> inputs = makeNew<kaVertexDataList>("buildShaderInputList_Cg");
    if (!inputs) return inputs;
    // Visits the leaf parameters of the whole program, so the members of structs and arrays are
    // seen one by one.
    for (CGparameter parameter = gCg.cgGetFirstLeafParameter(program, CG_PROGRAM); parameter;
         parameter = gCg.cgGetNextLeafParameter(parameter)) {
        // Only varying inputs become vertex data; uniforms and outputs are skipped.
        if (gCg.cgGetParameterVariability(parameter) != CG_VARYING || gCg.cgGetParameterDirection(parameter) != CG_IN) {
            continue;
        }
        kaSmartPointer<kaVertexData> input = makeNew<kaVertexData>("buildShaderInputList_Cg");
        if (!input) continue;
        const char* name = gCg.cgGetParameterName(parameter);
        if (!name) name = "";
        // The resource index of the parameter's semantic.
        input->setComponentIndex(static_cast<unsigned int>(gCg.cgGetParameterResourceIndex(parameter)));
        // The Direct3D declaration usage comes from the full resource, while the component type
        // below comes from its index-0 base. For example, a TEXCOORD3 input has base TEXCOORD0.
        input->setUserID(static_cast<int>(gCg.cgD3D9ResourceToDeclUsage(gCg.cgGetParameterResource(parameter))));
        const CGtype type = gCg.cgGetParameterType(parameter);
        if (const unsigned int size = vectorSize(type)) {
            input->setComponentSize(size);
        } else {
            // Sets no component size for an unsupported type, but the input is still appended.
            kaReportWarning("Cg program input parameter '%s' has unsupported type '%s'", name, typeText(type));
        }
        const CGresource base = gCg.cgGetParameterBaseResource(parameter);
        kaVertexData::KA_VERTEX_COMPONENT_TYPE component;
        if (inputComponent(base, component)) {
            input->setComponentType(component);
        } else {
            const char* semantic = gCg.cgGetResourceString(base);
            kaReportWarning("Cg program input parameter '%s' has unsupported semantic '%s'", name,
                            semantic ? semantic : "");
        }
        // Appended even when its type or semantic was unsupported, with those fields left as
        // created.
        inputs->append(input.getRaw());
    }
    return inputs;
}

} // namespace Gfx
} // namespace Vesk
