/*
 * Keeps vertex data blocks in an object list, decides which blocks each platform accepts from a
 * fixed support table, and turns them into a classic kaVertexArray for drawing. The support table
 * feeds isVertexDataSupported, which buildVertexDataList uses to filter blocks and dumpVertexData
 * uses to print them. configure binds a kaVertexArray2Helper to this array and reads each
 * attribute through it into a new classic array. That array is then kept in _internalBuffer until
 * reset clears it. Editing goes to the vertex stream when it is configured; otherwise the matching
 * data block is opened in an edit window.
 */
#include <kaGfx/kaVertexArray2.h>

#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray2Helper.h>

#include "common/kaEditWindow.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMathReflection.h>

#include <initializer_list>

namespace Vesk {
namespace Gfx {

namespace {

// Short alias so the support table's case labels stay compact.
typedef kaVertexData VD;

// The element-list classes that a platform accepts for a component type (exact classes).
struct AcceptedLists {
    // Holds at most eight entries and make writes without a bound check, so every table row must
    // list eight classes or fewer; the longest row, console weights, lists exactly eight.
    kaGetClassMetaFunction classes[8];
    // Number of filled slots in classes; zero means the component type is accepted in no list
    // form.
    int count;
};

// Copies the classes in the given order; an empty initializer gives count 0, which
// isVertexDataSupported treats as unsupported.
AcceptedLists make(std::initializer_list<kaGetClassMetaFunction> classes)
{
    AcceptedLists lists = {{}, 0};
    for (kaGetClassMetaFunction meta : classes) lists.classes[lists.count++] = meta;
    return lists;
}

// Aliases for each element-list class's meta getter; isVertexDataSupported calls them to get the
// class meta it compares against.
const kaGetClassMetaFunction F = &kaFloatList::getClassMetaSafe;
const kaGetClassMetaFunction C = &kaCharList::getClassMetaSafe;
const kaGetClassMetaFunction UC = &kaUnsignedCharList::getClassMetaSafe;
const kaGetClassMetaFunction S = &kaShortList::getClassMetaSafe;
const kaGetClassMetaFunction US = &kaUnsignedShortList::getClassMetaSafe;
const kaGetClassMetaFunction UI = &kaUnsignedIntList::getClassMetaSafe;
const kaGetClassMetaFunction V2F = &kaVec2fList::getClassMetaSafe;
const kaGetClassMetaFunction V3F = &kaVec3fList::getClassMetaSafe;
const kaGetClassMetaFunction V4F = &kaVec4fList::getClassMetaSafe;
const kaGetClassMetaFunction V3UC = &kaVec3ucList::getClassMetaSafe;
const kaGetClassMetaFunction V4UC = &kaVec4ucList::getClassMetaSafe;

// The platforms that also accept compact char and short encodings for positions, normals, texture
// coordinates and weights.
bool isConsole(KA_GFX_PLATFORM p)
{
    return p == KA_GFX_PLATFORM_GAMECUBE || p == KA_GFX_PLATFORM_PSX2 || p == KA_GFX_PLATFORM_PSP ||
        p == KA_GFX_PLATFORM_WII;
}

// The platforms that additionally accept unsigned-char encodings for normals, texture coordinates,
// weights, binormals and tangents.
bool isNextGeneration(KA_GFX_PLATFORM p)
{
    return p == KA_GFX_PLATFORM_XENON || p == KA_GFX_PLATFORM_PS3;
}

// The support table. The platform-dependent rows exist for OGL..WII; any other platform value accepts
// nothing for them.
AcceptedLists acceptedLists(VD::KA_VERTEX_COMPONENT_TYPE type, KA_GFX_PLATFORM p)
{
    // Relies on the platform enum values lying contiguously between OGL and WII.
    const bool known = p >= KA_GFX_PLATFORM_OGL && p <= KA_GFX_PLATFORM_WII;
    // INDEX and RADIAN are answered before the known check, so they are accepted in the same forms
    // on every platform value.
    switch (type) {
    case VD::KA_VERTEX_COMPONENT_INDEX:
        return make({UC, V3UC, V4UC});
    case VD::KA_VERTEX_COMPONENT_RADIAN:
        return make({F, V2F, V3F});
    default:
        break;
    }
    if (!known) return make({});
    switch (type) {
    case VD::KA_VERTEX_COMPONENT_POSITION:
        // Example: a kaVec4fList position block is accepted for DX but rejected for OGL, which
        // falls through to the kaVec3fList-only row.
        if (p == KA_GFX_PLATFORM_DX || p == KA_GFX_PLATFORM_XBOX) return make({V3F, V4F});
        if (isConsole(p)) return make({V3F, C, UC, S, US});
        return make({V3F});
    case VD::KA_VERTEX_COMPONENT_COLOR:
        if (p == KA_GFX_PLATFORM_GAMECUBE || p == KA_GFX_PLATFORM_WII) return make({UI, V4UC, US, V3UC});
        if (p == KA_GFX_PLATFORM_PSX2) return make({UI, V4UC, S});
        if (p == KA_GFX_PLATFORM_PSP) return make({UI, V4UC, US});
        return make({UI, V4UC});
    case VD::KA_VERTEX_COMPONENT_NORMAL:
        if (isConsole(p)) return make({V3F, C, UC, S, US});
        if (isNextGeneration(p)) return make({V3F, UC});
        return make({V3F});
    case VD::KA_VERTEX_COMPONENT_TEXCOORD:
        if (p == KA_GFX_PLATFORM_DX) return make({V2F, V3F, V4F});
        if (isConsole(p)) return make({V2F, C, UC, S, US});
        if (isNextGeneration(p)) return make({V2F, UC, V3F, V4F});
        return make({V2F});
    case VD::KA_VERTEX_COMPONENT_WEIGHT:
        if (isConsole(p)) return make({F, V2F, V3F, V4F, C, UC, S, US});
        if (isNextGeneration(p)) return make({F, V2F, V3F, V4F, UC});
        return make({F, V2F, V3F, V4F});
    case VD::KA_VERTEX_COMPONENT_BINORMAL:
    case VD::KA_VERTEX_COMPONENT_TANGENT:
        // These two platforms accept binormals and tangents in no list form.
        if (p == KA_GFX_PLATFORM_PSX2 || p == KA_GFX_PLATFORM_PSP) return make({});
        if (isNextGeneration(p)) return make({V3F, UC});
        return make({V3F});
    case VD::KA_VERTEX_COMPONENT_SIZE:
        if (p == KA_GFX_PLATFORM_PSX2) return make({F, V2F, C, UC, S, US});
        return make({F, V2F});
    case VD::KA_VERTEX_COMPONENT_CUSTOM:
        // Custom components are accepted only on DX, XBOX and the next-generation platforms; all
        // others accept none.
        if (p == KA_GFX_PLATFORM_DX || p == KA_GFX_PLATFORM_XBOX || isNextGeneration(p)) {
            return make({F, V2F, V3F, V4F});
        }
        return make({});
    default:
        // NONE and the stream kinds.
        return make({});
    }
}

} // namespace

kaVertexArray2::kaVertexArray2() {}

kaVertexArray2::kaVertexArray2(const kaVertexArray2& other)
    : kaNamedObject(other), _internalBuffer(other._internalBuffer), _objList(other._objList),
      _vertexStream(other._vertexStream)
{}

KA_GFX_REFLECT_CLASS(kaVertexArray2, KA_CONCRETE)
{
    // internalBuffer is not persistent because configure rebuilds it from the other fields.
    KA_FIELD(objList)->setConstruct(true);
    KA_FIELD(vertexStream);
    KA_FIELD(internalBuffer)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaObjectList);
    KA_DEPENDS_ON(kaVertexStream);
    KA_DEPENDS_ON(kaObject);
    KA_USER_REGISTER(&kaVertexArray2::userRegister);
}

KA_GFX_REFLECT_CLASS(kaVertexArray2List, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaVertexArray2);
}

void kaVertexArray2::userRegister()
{
    // Run through KA_USER_REGISTER when the class is registered.
    Math::kaArkRegisterForKABFiles();
}

kaVertexData* kaVertexArray2::findVertexData(const kaCompareVertexData& key) const
{
    // With no object list there is nothing to search; otherwise the first entry in list order that
    // satisfies key is returned.
    if (!_objList) return nullptr;
    for (int i = 0; i < _objList->getCount(); ++i) {
        kaVertexData* data = kaVertexData::dynamicCast(_objList->getArray()[i]);
        if (key(data)) return data;
    }
    return nullptr;
}

kaVertexData* kaVertexArray2::findVertexData(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int index) const
{
    // Builds a comparator that matches both component type and index.
    return findVertexData(kaCompareVertexData().type(type).index(index));
}

bool kaVertexArray2::isVertexDataSupported(const kaVertexData* data, KA_GFX_PLATFORM platform)
{
    if (!data) {
        kaReportError("Invalid input parameter. Cant handle NULL object");
        return false;
    }
    // DEFAULT is looked up as DX in the support table.
    if (platform == KA_GFX_PLATFORM_DEFAULT) platform = KA_GFX_PLATFORM_DX;
    const int type = static_cast<int>(data->getComponentType());
    // Rejects out-of-range enum values before they reach the table lookup.
    if (type < 0 || type >= static_cast<int>(kaVertexData::KA_VERTEX_COMPONENT_TYPE_COUNT)) {
        kaReportError("Unsupported vertex stream type");
        return false;
    }
    // NONE is never supported, and neither is a block that has no element list.
    if (type == kaVertexData::KA_VERTEX_COMPONENT_NONE) return false;
    const kaDataList* list = data->getData();
    if (!list) return false;
    const AcceptedLists accepted = acceptedLists(data->getComponentType(), platform);
    for (int i = 0; i < accepted.count; ++i) {
        // The match is on the exact class, so a subclass of an accepted list class does not count.
        if (list->isOfExactType(accepted.classes[i]())) return true;
    }
    return false;
}

void kaVertexArray2::buildVertexDataList(kaSmartPointer<kaVertexDataList> list, KA_GFX_PLATFORM platform)
{
    if (!list) {
        kaReportError("Invalid vertex data object list. Need to be instantiated first.");
        return;
    }
    // Clears the list first, so it holds only this call's results; with no object list it stays
    // empty.
    list->setCount(0);
    if (!_objList) return;
    for (int i = 0; i < _objList->getCount(); ++i) {
        kaVertexData* data = kaVertexData::dynamicCast(_objList->getArray()[i]);
        // Accepted blocks are appended in object-list order.
        if (data && isVertexDataSupported(data, platform)) list->append(data);
    }
}

unsigned int kaVertexArray2::getCount(unsigned int index) const
{
    // The count comes only from the position block with the given index. It is 0 unless that block
    // holds a kaVec3fList or kaVec4fList; for example, console positions stored as kaShortList are
    // accepted by the table but still give 0 here.
    const kaVertexData* data = findVertexData(
        kaCompareVertexData().type(kaVertexData::KA_VERTEX_COMPONENT_POSITION).index(index).abstract(false));
    if (!data || !data->getData()) return 0;
    const kaDataList* list = data->getData();
    if (list->isOfExactType(kaVec3fList::getClassMetaSafe()) || list->isOfExactType(kaVec4fList::getClassMetaSafe())) {
        return static_cast<unsigned int>(list->getCount());
    }
    return 0;
}

bool kaVertexArray2::configure(KA_GFX_DRAW, kaIndexArray*, kaPrimLengthArray*, kaVisualContext* context)
{
    kaMemoryPool* pool = getMemoryPool();
    kaSmartPointer<kaVertexArray> classic;
    // If either object cannot be created, the method returns false and leaves _internalBuffer
    // unchanged.
    classic.adopt(kaVertexArray::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    if (!classic) return false;
    kaSmartPointer<kaVertexArray2Helper> helper;
    helper.adopt(kaVertexArray2Helper::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    if (!helper) return false;

    // The helper must be bound to this array before it is asked for the format and usage flags.
    helper->setVertexArray(this);
    const kaVertexFormat format = helper->getVertexFormat();
    const unsigned int usageFlags = helper->getUsageFlags();
    // n is the count of position block 0; when it is 0 the copy loops do nothing, but the empty
    // classic array is still configured and stored.
    const unsigned int n = getCount(0);
    classic->configure(format, n, usageFlags, context);

    // Scratch vector reused by every three-component attribute copy.
    kaVec3f vector;
    if (format.hasPositions()) {
        for (unsigned int i = 0; i < n; ++i) {
            helper->getPosition(i, vector);
            classic->setPosition(i, vector);
        }
    }
    if (format.hasNormals()) {
        for (unsigned int i = 0; i < n; ++i) {
            helper->getNormal(i, vector);
            classic->setNormal(i, vector);
        }
    }
    if (format.hasVertexColors()) {
        for (unsigned int i = 0; i < n; ++i) classic->setColor(i, helper->getColor(i));
    }
    // Weights and blend-matrix indices are copied slot by slot, and vertex by vertex within each
    // slot.
    for (unsigned int j = 0; j < format.getBlendWeightCount(); ++j) {
        for (unsigned int i = 0; i < n; ++i) classic->setWeight(j, i, helper->getWeight(j, i));
    }
    for (unsigned int j = 0; j < format.getBlendIndexCount(); ++j) {
        for (unsigned int i = 0; i < n; ++i) classic->setBlendMatrixIndex(j, i, helper->getBlendMatrixIndex(j, i));
    }
    if (format.hasTangents()) {
        for (unsigned int i = 0; i < n; ++i) {
            helper->getTangent(i, vector);
            classic->setTangent(i, vector);
        }
    }
    if (format.hasBinormals()) {
        for (unsigned int i = 0; i < n; ++i) {
            helper->getBinormal(i, vector);
            classic->setBinormal(i, vector);
        }
    }
    // A count of 1 copies one scalar size per vertex and a count of 2 copies a 2D size; any other
    // count copies no sprite sizes.
    if (format.getPointSpriteCoordCount() == 1) {
        for (unsigned int i = 0; i < n; ++i) classic->setPointSpriteSize(i, helper->getPointSpriteSize(i));
    } else if (format.getPointSpriteCoordCount() == 2) {
        kaVec2f size;
        for (unsigned int i = 0; i < n; ++i) {
            helper->getPointSpriteSize(i, size);
            classic->setPointSpriteSize(i, size);
        }
    }
    kaVec2f coord;
    // Each texture-coordinate set s is copied as 2D coordinates for all n vertices.
    for (unsigned int s = 0; s < format.getTextureCoordCount(); ++s) {
        for (unsigned int i = 0; i < n; ++i) {
            helper->getTextureCoord(s, i, coord);
            classic->setTextureCoord(s, i, coord);
        }
    }
    // The classic array is stored only after every attribute has been copied, and the helper is
    // reset afterwards.
    _internalBuffer = classic.getRaw();
    helper->reset();
    return true;
}

void kaVertexArray2::reset()
{
    // Clears the stored array, so the next configure builds a fresh one.
    _internalBuffer = nullptr;
}

void kaVertexArray2::getEditableComponent(kaComponentEditInfo2& edit)
{
    // A configured vertex stream takes precedence over the local data blocks for editing.
    if (_vertexStream && _vertexStream->isConfigured()) {
        _vertexStream->getEditableComponent(edit);
        return;
    }
    kaVertexData* data =
        findVertexData(static_cast<kaVertexData::KA_VERTEX_COMPONENT_TYPE>(edit._componentType), edit._componentIndex);
    // If no block matches or the window does not open, the fraction fields in edit are left as
    // they were.
    if (!data || !kaOpenEditWindow(data, edit, "vertex", "vertices")) return;
    edit._componentFraction = data->getComponentFraction();
    edit._componentFractionScale = data->getComponentFractionScale();
    edit._componentFractionOffset = data->getComponentFractionOffset();
    edit._colorSpaceFormat = KA_MATH_COLORSPACE_FORMAT_DEFAULT;
}

void kaVertexArray2::commitComponentEdits(const kaComponentEditInfo2& edit)
{
    // Commits happen only through a configured vertex stream; otherwise this call does nothing.
    if (_vertexStream && _vertexStream->isConfigured()) _vertexStream->commitComponentEdits(edit);
}

void kaVertexArray2::dumpVertexData()
{
    kaSmartPointer<kaVertexDataList> list;
    list.adopt(kaVertexDataList::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", nullptr,
                                                            __FILE__, __LINE__, 0));
    if (!list) return;
    // Uses DEFAULT, which the support check treats as DX, so only blocks DX accepts are printed.
    buildVertexDataList(list, KA_GFX_PLATFORM_DEFAULT);
    if (list->getCount() == 0) return;
    const kaDataList* first = list->get(0)->getData();
    // The vertex count is the element count of the first accepted block. For example, if that
    // block is a kaFloatList of component size 2 holding 10 floats, count is 10, so vertices 5 to
    // 9 print no numbers for that block.
    const int count = first ? first->getCount() : 0;
    kaMetaEnum* types = kaVertexData::getKA_VERTEX_COMPONENT_TYPEMetaEnum();
    for (int v = 0; v < count; ++v) {
        kaOutput("Vertex #%d:\n", v);
        for (int b = 0; b < list->getCount(); ++b) {
            const kaVertexData* data = list->get(b);
            // Falls back to an empty label when the enum has no name for the type.
            const char* typeName = types->getEnumName(data->getComponentType());
            kaOutput("%s:\t", typeName ? typeName : "");
            const kaDataList* elements = data->getData();
            const int size = static_cast<int>(data->getComponentSize());
            // A block shorter than the first one prints nothing for the vertices it lacks.
            if (elements->isOfExactType(kaFloatList::getClassMetaSafe())) {
                const kaFloatList* floats = static_cast<const kaFloatList*>(elements);
                for (int k = 0; k < size; ++k) {
                    // Scalar lists are flat: vertex v takes size entries starting at v*size, so
                    // with size 3, vertex 2 reads indices 6, 7 and 8.
                    const int at = v * size + k;
                    if (at < floats->getCount()) kaOutput("%f ", floats->getArray()[at]);
                }
            } else if (elements->isOfExactType(kaVec2fList::getClassMetaSafe())) {
                const kaVec2fList* vectors = static_cast<const kaVec2fList*>(elements);
                if (v < vectors->getCount()) {
                    const kaVec2f& e = vectors->getArray()[v];
                    kaOutput("%f %f", e.x, e.y);
                }
            } else if (elements->isOfExactType(kaVec3fList::getClassMetaSafe())) {
                const kaVec3fList* vectors = static_cast<const kaVec3fList*>(elements);
                if (v < vectors->getCount()) {
                    const kaVec3f& e = vectors->getArray()[v];
                    kaOutput("%f %f %f", e.x, e.y, e.z);
                }
            } else if (elements->isOfExactType(kaVec4fList::getClassMetaSafe())) {
                const kaVec4fList* vectors = static_cast<const kaVec4fList*>(elements);
                if (v < vectors->getCount()) {
                    const kaVec4f& e = vectors->getArray()[v];
                    kaOutput("%f %f %f %f", e.x, e.y, e.z, e.w);
                }
            } else if (elements->isOfExactType(kaUnsignedCharList::getClassMetaSafe())) {
                const kaUnsignedCharList* bytes = static_cast<const kaUnsignedCharList*>(elements);
                for (int k = 0; k < size; ++k) {
                    const int at = v * size + k;
                    // Same flat indexing as for float lists, with each byte printed as an integer.
                    if (at < bytes->getCount()) kaOutput("%d ", bytes->getArray()[at]);
                }
            }
            // Blocks of any other list class print only their label.
            kaOutput("\n");
        }
    }
}

} // namespace Gfx
} // namespace Vesk
