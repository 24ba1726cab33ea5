// kaVertexArray2Helper: configuration, usage flags, per-vertex component access and the derived format.
#include <kaGfx/kaVertexArray2Helper.h>

#include "common/kaNestedMetaEnum.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>
#include <initializer_list>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

// The report sites of one accessor: every accessor keeps its own.
struct Sites {
    // Set when the array pointer passed to an accessor is null.
    kaReportSiteFlag noArray;
    // Set when the array has no block of the requested component type and index.
    kaReportSiteFlag missing;
    // Set when a block exists but its list is not one of the list classes that accessor accepts.
    kaReportSiteFlag wrongType;
    // Set when a vertex, or its flattened element, lies at or past the list's element count.
    kaReportSiteFlag range;
    // Set when a weight stage or matrix index exceeds the per-vertex dimension of a vector-typed
    // list.
    kaReportSiteFlag slot;
};

// Forwards at error level to kaReportAtSite together with the caller's own site flag, so each
// failure kind of each accessor has its own flag.
template <class... Args>
void report(kaReportSiteFlag& site, const char* format, Args... args)
{
    kaReportAtSite(&site, KA_REPORT_LEVEL_ERROR, format, args...);
}

// The block of a component, with the array and missing-data reports.
kaVertexData* findBlock(const kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index,
                        Sites& sites, const char* missing)
{
    // A null array is reported before findVertexData is reached, and the missing-data report is
    // skipped in that case.
    if (!array) {
        report(sites.noArray, "Expected vertex array!");
        return nullptr;
    }
    // The index selects among blocks of the same type, such as a texture coordinate set; the
    // element accessors below always pass 0 except for texture coordinates.
    kaVertexData* data = array->findVertexData(type, index);
    if (!data) report(sites.missing, "%s", missing);
    return data;
}

// The element index is compared against the list count as unsigned, and a negative count is
// clamped to 0 so every index fails. With count 10, element 9 passes and 10 fails. The report
// prints v, not element, so a flattened weight index is reported as its vertex.
bool checkElement(unsigned int element, int count, Sites& sites, unsigned int v)
{
    if (element < static_cast<unsigned int>(count < 0 ? 0 : count)) return true;
    report(sites.range, "Vertex index %u is out of range (%d elements).", v, count);
    return false;
}

// The three-float components.
struct Vec3Kind {
    // The component type looked up with index 0, or with the caller's c for the list accessors.
    VD::KA_VERTEX_COMPONENT_TYPE type;
    // The text reported when the block is absent.
    const char* missing;
    // The text reported when the block's list is not a kaVec3fList.
    const char* wrongType;
};

// One descriptor per three-float component; the accessor macro below is expanded once for each of
// them.
const Vec3Kind kPosition = {VD::KA_VERTEX_COMPONENT_POSITION, "Current vertex array has no position vertex data.",
                            "Current vertex array position vertex data is not of type kaVec3fList."};
const Vec3Kind kNormal = {VD::KA_VERTEX_COMPONENT_NORMAL, "Current vertex array has no normal vertex data.",
                          "Current vertex array normal vertex data is not of type kaVec3fList."};
const Vec3Kind kBinormal = {VD::KA_VERTEX_COMPONENT_BINORMAL, "Current vertex array has no binormal vertex data.",
                            "Current vertex array binormal vertex data is not of type kaVec3fList."};
const Vec3Kind kTangent = {VD::KA_VERTEX_COMPONENT_TANGENT, "Current vertex array has no tangent vertex data.",
                           "Current vertex array tangent vertex data is not of type kaVec3fList."};

// The block is marked dirty before its list type is checked, so a write to a block with the wrong
// list type still marks it dirty. dynamicCast accepts a kaVec3fList or a subclass of it, unlike
// the exact-type checks used for colours, weights and indices.
kaVec3fList* vec3List(const kaVertexArray2* array, const Vec3Kind& kind, unsigned int c, bool markDirty, Sites& sites)
{
    kaVertexData* data = findBlock(array, kind.type, c, sites, kind.missing);
    if (!data) return nullptr;
    if (markDirty) data->setDirty(true);
    kaVec3fList* list = kaVec3fList::dynamicCast(data->getData());
    if (!list) report(sites.wrongType, "%s", kind.wrongType);
    return list;
}

// Element access always uses the block with index 0. A null list or an out-of-range v gives null,
// and each failure goes to its own report site.
kaVec3f* vec3Element(const kaVertexArray2* array, const Vec3Kind& kind, unsigned int v, bool markDirty, Sites& sites)
{
    kaVec3fList* list = vec3List(array, kind, 0, markDirty, sites);
    if (!list || !checkElement(v, list->getCount(), sites, v)) return nullptr;
    return &list->getArray()[v];
}

// Colours: a kaUnsignedIntList or a kaVec4ucList (exact classes), four bytes per vertex.
unsigned char* colorElement(const kaVertexArray2* array, unsigned int v, bool markDirty, Sites& sites)
{
    // Colours are looked up only at index 0 here. A write marks the block dirty before the type
    // and range checks run.
    kaVertexData* data =
        findBlock(array, VD::KA_VERTEX_COMPONENT_COLOR, 0, sites, "Current vertex array has no color vertex data.");
    if (!data) return nullptr;
    if (markDirty) data->setDirty(true);
    kaDataList* list = data->getData();
    // A null list and a list of the wrong class both give the same wrong-type report, and
    // subclasses of the two accepted classes are refused.
    if (!list ||
        !(list->isOfExactType(kaUnsignedIntList::getClassMetaSafe()) ||
          list->isOfExactType(kaVec4ucList::getClassMetaSafe()))) {
        report(sites.wrongType,
               "Current vertex array color vertex data is not of type kaUnsignedIntList or kaVec4ucList.");
        return nullptr;
    }
    // Both accepted list classes are counted in whole vertices, so v is compared directly with the
    // count.
    if (!checkElement(v, list->getCount(), sites, v)) return nullptr;
    // The offset is computed in size_t to avoid unsigned overflow; for v = 3 the four colour bytes
    // start at byte 12.
    return static_cast<unsigned char*>(list->getData()) + static_cast<size_t>(v) * 4u;
}

// Integer weight lists in these four exact classes count as compressed. The weight accessors do
// not decode them.
bool isCompressedWeightList(const kaDataList* list)
{
    return list->isOfExactType(kaShortList::getClassMetaSafe()) ||
        list->isOfExactType(kaUnsignedShortList::getClassMetaSafe()) ||
        list->isOfExactType(kaUnsignedCharList::getClassMetaSafe()) ||
        list->isOfExactType(kaCharList::getClassMetaSafe());
}

// Weight stage i of vertex v. compressed is set for an integer weight list (nothing answered then).
float* weightElement(const kaVertexArray2* array, unsigned int i, unsigned int v, bool markDirty, Sites& sites,
                     bool* compressed)
{
    // Weights come from the block at index 0, and a write marks it dirty before any type or range
    // check.
    kaVertexData* data = findBlock(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, sites,
                                   "Current vertex array has no blend weight vertex data.");
    if (!data) return nullptr;
    if (markDirty) data->setDirty(true);
    kaDataList* list = data->getData();
    // A flat kaFloatList stores getComponentSize() weights per vertex one after another. For
    // component size 4, v = 2 and i = 1, the element is 4 * 2 + 1 = 9. On this path only that
    // final element is checked, against the list count.
    if (list && list->isOfExactType(kaFloatList::getClassMetaSafe())) {
        const unsigned int element = data->getComponentSize() * v + i;
        if (!checkElement(element, list->getCount(), sites, v)) return nullptr;
        return static_cast<float*>(list->getData()) + element;
    }
    // Vector lists hold one vector per vertex, so the dimension of the vector is the number of
    // stages.
    unsigned int dimension = 0;
    if (list && list->isOfExactType(kaVec2fList::getClassMetaSafe())) dimension = 2;
    else if (list && list->isOfExactType(kaVec3fList::getClassMetaSafe())) dimension = 3;
    else if (list && list->isOfExactType(kaVec4fList::getClassMetaSafe())) dimension = 4;
    if (dimension == 0) {
        // Compressed data is reported only through the flag, and only when the caller passes a
        // pointer for it. With a null pointer, as in setWeight, an integer list falls through to
        // the wrong-type report.
        if (compressed && list && isCompressedWeightList(list)) {
            *compressed = true;
            return nullptr;
        }
        report(sites.wrongType, "Current vertex array blend weight vertex data is not of a valid type.");
        return nullptr;
    }
    // A stage past the vector's dimension is refused here, before the vertex range check. For a
    // kaVec3fList, i = 3 is refused.
    if (i >= dimension) {
        report(sites.slot, "Invalid weight stage.");
        return nullptr;
    }
    if (!checkElement(v, list->getCount(), sites, v)) return nullptr;
    // The vertex count is checked, then the float offset is found. For a kaVec3fList with v = 5
    // and i = 2, the offset is 5 * 3 + 2 = 17.
    return static_cast<float*>(list->getData()) + static_cast<size_t>(v) * dimension + i;
}

// Matrix indices follow the same layout rules as weights, with bytes in place of floats and no
// compressed case.
unsigned char* indexElement(const kaVertexArray2* array, unsigned int i, unsigned int v, bool markDirty, Sites& sites)
{
    kaVertexData* data = findBlock(array, VD::KA_VERTEX_COMPONENT_INDEX, 0, sites,
                                   "Current vertex array has no blend index vertex data.");
    if (!data) return nullptr;
    if (markDirty) data->setDirty(true);
    kaDataList* list = data->getData();
    // A flat byte list holds getComponentSize() indices per vertex. Only the flattened element
    // (size * v + i) is bounds-checked.
    if (list && list->isOfExactType(kaUnsignedCharList::getClassMetaSafe())) {
        const unsigned int element = data->getComponentSize() * v + i;
        if (!checkElement(element, list->getCount(), sites, v)) return nullptr;
        return static_cast<unsigned char*>(list->getData()) + element;
    }
    unsigned int dimension = 0;
    // In vector byte lists each vertex holds 3 or 4 indices, and that number bounds i.
    if (list && list->isOfExactType(kaVec3ucList::getClassMetaSafe())) dimension = 3;
    else if (list && list->isOfExactType(kaVec4ucList::getClassMetaSafe())) dimension = 4;
    if (dimension == 0) {
        report(sites.wrongType, "Current vertex array blend index vertex data is not of a valid type.");
        return nullptr;
    }
    if (i >= dimension) {
        report(sites.slot, "Invalid matrix index.");
        return nullptr;
    }
    if (!checkElement(v, list->getCount(), sites, v)) return nullptr;
    // The byte offset is v * dimension + i. For a kaVec4ucList with v = 2 and i = 3, the offset is
    // 11.
    return static_cast<unsigned char*>(list->getData()) + static_cast<size_t>(v) * dimension + i;
}

// s picks the texture coordinate set through the block's component index. Each set is a separate
// block.
kaVec2fList* textureCoordList(const kaVertexArray2* array, unsigned int s, bool markDirty, Sites& sites)
{
    kaVertexData* data = findBlock(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, s, sites,
                                   "Current vertex array has no texture coordinate vertex data for this index.");
    if (!data) return nullptr;
    if (markDirty) data->setDirty(true);
    kaVec2fList* list = kaVec2fList::dynamicCast(data->getData());
    // dynamicCast also accepts subclasses of kaVec2fList.
    if (!list)
        report(sites.wrongType, "Current vertex array texture coordinate vertex data is not of type kaVec2fList.");
    return list;
}

// The set's list is found first and then v is bounds-checked, with each failure reported at its
// own site.
kaVec2f* textureCoordElement(const kaVertexArray2* array, unsigned int s, unsigned int v, bool markDirty, Sites& sites)
{
    kaVec2fList* list = textureCoordList(array, s, markDirty, sites);
    if (!list || !checkElement(v, list->getCount(), sites, v)) return nullptr;
    return &list->getArray()[v];
}

// Point-sprite sizes of the helper's array.
template <class List>
typename List::ValueType* sizeElement(const kaVertexArray2* array, unsigned int v, Sites& sites, const char* wrongType)
{
    kaVertexData* data =
        findBlock(array, VD::KA_VERTEX_COMPONENT_SIZE, 0, sites, "Current vertex array has no size vertex data.");
    if (!data) return nullptr;
    // If the list class differs from the one the caller asked for, the lookup fails. A float size
    // block read through the kaVec2f accessor reports wrongType.
    List* list = List::dynamicCast(data->getData());
    if (!list) {
        report(sites.wrongType, "%s", wrongType);
        return nullptr;
    }
    if (!checkElement(v, list->getCount(), sites, v)) return nullptr;
    return &list->getArray()[v];
}

// A new element list of n elements and its block, appended to the array's attached objects.
template <class List>
bool appendBlock(kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int elements, unsigned int index,
                 unsigned int componentSize)
{
    // The list and the block are both created from the array's own memory pool. adopt takes the
    // new instances into the smart pointers.
    kaMemoryPool* pool = array->getMemoryPool();
    kaSmartPointer<List> list;
    list.adopt(List::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    kaSmartPointer<kaVertexData> data;
    data.adopt(kaVertexData::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    // Any failed creation, or an array without an object list, returns false before anything is
    // sized or appended, so the array is left unchanged.
    if (!list || !data || !array->getObjectList()) return false;
    // The element count is narrowed to int for setCount.
    list->setCount(static_cast<int>(elements));
    // The block holds the list, and it is appended through getRaw, so the object list receives the
    // block itself.
    data->setData(list);
    data->setComponentType(type);
    data->setComponentIndex(index);
    data->setComponentSize(componentSize);
    array->getObjectList()->append(data.getRaw());
    return true;
}

} // namespace

// Defines the meta enum for KA_COMPRESS_GEOMETRY_TARGET_TYPE nested in the helper class.
KA_GFX_DEFINE_NESTED_META_ENUM(kaVertexArray2Helper, KA_COMPRESS_GEOMETRY_TARGET_TYPE,
                               KA_COMPRESS_GEOMETRY_TARGET_TYPE_VALUES)

kaVertexArray2Helper::kaVertexArray2Helper() {}

// Copies _vertexArray from other, so both helpers point at the same array object.
kaVertexArray2Helper::kaVertexArray2Helper(const kaVertexArray2Helper& other)
    : kaNamedObject(other), _vertexArray(other._vertexArray)
{}

// Reflects the vertexArray field and declares the dependency on kaVertexArray2.
KA_GFX_REFLECT_CLASS(kaVertexArray2Helper, KA_CONCRETE)
{
    KA_FIELD(vertexArray);
    KA_DEPENDS_ON(kaVertexArray2);
}

// --- Configuration -------------------------------------------------------------------------------

unsigned int kaVertexArray2Helper::configure(kaVertexArray2* array, const kaVertexFormat& format, unsigned int n,
                                             unsigned int usageFlags, kaVisualContext*)
{
    // A null array gives 0 vertices and an error report.
    if (!array) {
        kaReportError("Expected vertex array!");
        return 0;
    }
    // An array that already reports a non-zero count is left untouched. Its existing count is
    // returned and the requested format and n are ignored.
    if (array->getCount(0) != 0) {
        kaReportWarning("Vertex array is already configured!");
        return array->getCount(0);
    }
    // The stream's access mode is set before any block is appended. If the stream cannot be
    // created, this only reports, and configuration goes on.
    setUsageFlags(array, usageFlags);
    // Blocks are appended in a fixed order. appendBlock's result is ignored, so n is returned even
    // if some blocks could not be created.
    if (format.hasPositions()) appendBlock<kaVec3fList>(array, VD::KA_VERTEX_COMPONENT_POSITION, n, 0, 1);
    if (format.hasNormals()) appendBlock<kaVec3fList>(array, VD::KA_VERTEX_COMPONENT_NORMAL, n, 0, 1);
    if (format.hasVertexColors()) appendBlock<kaVec4ucList>(array, VD::KA_VERTEX_COMPONENT_COLOR, n, 0, 1);
    // Each texture coordinate set gets its own kaVec2fList block. The set number is stored as the
    // component index, which the texture accessors use as s.
    for (unsigned int s = 0; s < format.getTextureCoordCount(); ++s) {
        appendBlock<kaVec2fList>(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, n, s, 1);
    }
    // Weights go in one flat float list of w * n entries with component size w. For w = 4 and n =
    // 100 the list holds 400 floats, matching the flat layout weightElement reads.
    if (const unsigned int w = format.getBlendWeightCount()) {
        appendBlock<kaFloatList>(array, VD::KA_VERTEX_COMPONENT_WEIGHT, w * n, 0, w);
    }
    // Blend indices are laid out the same way as weights, in one byte list of k * n entries with
    // component size k.
    if (const unsigned int k = format.getBlendIndexCount()) {
        appendBlock<kaUnsignedCharList>(array, VD::KA_VERTEX_COMPONENT_INDEX, k * n, 0, k);
    }
    if (format.hasBinormals()) appendBlock<kaVec3fList>(array, VD::KA_VERTEX_COMPONENT_BINORMAL, n, 0, 1);
    if (format.hasTangents()) appendBlock<kaVec3fList>(array, VD::KA_VERTEX_COMPONENT_TANGENT, n, 0, 1);
    // One sprite coordinate gives a float size per vertex and two give a kaVec2f. Any other count
    // adds no size block.
    if (format.getPointSpriteCoordCount() == 1) {
        appendBlock<kaFloatList>(array, VD::KA_VERTEX_COMPONENT_SIZE, n, 0, 1);
    } else if (format.getPointSpriteCoordCount() == 2) {
        appendBlock<kaVec2fList>(array, VD::KA_VERTEX_COMPONENT_SIZE, n, 0, 1);
    }
    // The context argument is not used by this overload.
    if (format.hasSpriteRadians()) appendBlock<kaFloatList>(array, VD::KA_VERTEX_COMPONENT_RADIAN, n, 0, 1);
    return n;
}

// The overload using the helper's own array refuses to run a second time and returns 0, rather
// than the array's count as the other overload does.
unsigned int kaVertexArray2Helper::configure(const kaVertexFormat& format, unsigned int n, unsigned int usageFlags,
                                             kaVisualContext* context)
{
    if (_vertexArray) {
        kaReportNotice("kaVertexArray2Helper::configure() vertex array has already been configured.");
        return 0;
    }
    // The array comes from the helper's memory pool and the helper holds it. The call then
    // delegates to the array overload, which fills it.
    _vertexArray.adopt(kaVertexArray2::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr,
                                                                  "kaVertexArray2Helper.kao", __LINE__, 0));
    return configure(_vertexArray, format, n, usageFlags, context);
}

// Reconfiguring does not change the array. It reports only a null array and returns 0 in every
// case.
unsigned int kaVertexArray2Helper::reconfigure(kaVertexArray2* array, const kaVertexFormat&, unsigned int, unsigned int,
                                               kaVisualContext*)
{
    if (!array) kaReportError("Expected vertexArray!");
    return 0;
}

// Passes the helper's own array, which may be null and then gives the error report.
unsigned int kaVertexArray2Helper::reconfigure(const kaVertexFormat& format, unsigned int n, unsigned int usageFlags,
                                               kaVisualContext* context)
{
    return reconfigure(_vertexArray, format, n, usageFlags, context);
}

// A null array is reported and nothing is created.
void kaVertexArray2Helper::setUsageFlags(kaVertexArray2* array, unsigned int usageFlags)
{
    if (!array) {
        kaReportError("Expected vertex array!");
        return;
    }
    // Only the write-only bit affects the result: with it the stream becomes write-only, and
    // without it the stream becomes read-write. Other bits are ignored.
    const kaVertexStream::KA_VERTEX_ACCESS_MODE mode = (usageFlags & KA_GFX_USAGE_WRITE_ONLY)
        ? kaVertexStream::KA_VERTEX_ACCESS_WRITE
        : kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE;
    // The stream is created lazily from the array's pool the first time flags are set. A stream
    // that already exists only has its access mode changed.
    if (!array->getVertexStream()) {
        kaSmartPointer<kaVertexStream> stream;
        stream.adopt(kaVertexStream::instantiateFromPoolTracked(array->getMemoryPool(), 16, "Gfx", nullptr, __FILE__,
                                                                __LINE__, 0));
        if (!stream) {
            kaReportError("Error creating vertex stream");
            return;
        }
        array->setVertexStream(stream);
    }
    array->getVertexStream()->setAccessMode(mode);
}

// The inverse of setUsageFlags can recover only the write-only bit. Flags set as write-only plus
// any other bits come back as write-only alone.
unsigned int kaVertexArray2Helper::getUsageFlags(const kaVertexArray2* array)
{
    if (!array) {
        kaReportError("Expected vertex array!");
        return 0;
    }
    const kaVertexStream* stream = array->getVertexStream();
    // An array with no stream reads as 0, the same as a read-write stream.
    return stream && stream->getAccessMode() == kaVertexStream::KA_VERTEX_ACCESS_WRITE ? KA_GFX_USAGE_WRITE_ONLY : 0;
}

// --- Positions, normals, binormals, tangents --------------------------------------------------------

#define KA_GFX_VEC3_ACCESSORS(Name, kind) \
    void kaVertexArray2Helper::set##Name(kaVertexArray2* array, unsigned int v, const kaVec3f& value) \
    { \
        static Sites sites; \
        if (kaVec3f* element = vec3Element(array, kind, v, true, sites)) *element = value; \
    } \
    void kaVertexArray2Helper::get##Name(const kaVertexArray2* array, unsigned int v, kaVec3f& value) \
    { \
        static Sites sites; \
        const kaVec3f* element = vec3Element(array, kind, v, false, sites); \
        value = element ? *element : kaVec3f(0.0f, 0.0f, 0.0f); \
    } \
    const kaVec3f* kaVertexArray2Helper::get##Name(const kaVertexArray2* array, unsigned int v) \
    { \
        static Sites sites; \
        return vec3Element(array, kind, v, false, sites); \
    } \
    kaVec3fList* kaVertexArray2Helper::get##Name##List(const kaVertexArray2* array, unsigned int c) \
    { \
        static Sites sites; \
        return vec3List(array, kind, c, false, sites); \
    }

// Each expansion defines four accessors. The setter marks the block dirty. The by-value getter
// writes a zero vector on any failure. The pointer getter returns null on failure. The list getter
// takes a block index c. Each function has its own static report sites.
KA_GFX_VEC3_ACCESSORS(Position, kPosition)
KA_GFX_VEC3_ACCESSORS(Normal, kNormal)
KA_GFX_VEC3_ACCESSORS(Binormal, kBinormal)
KA_GFX_VEC3_ACCESSORS(Tangent, kTangent)

#undef KA_GFX_VEC3_ACCESSORS

void kaVertexArray2Helper::getPositionUncompressed(const kaVertexArray2* array, unsigned int v, kaVec3f& position)
{
    // One set of sites is shared by every branch of this function.
    static Sites sites;
    // Zero is written first, so every failure path leaves the origin.
    position = kaVec3f(0.0f, 0.0f, 0.0f);
    kaVertexData* data = findBlock(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, sites, kPosition.missing);
    if (!data) return;
    const kaDataList* list = data->getData();
    // A float list is read directly. Out-of-range v keeps the zero already written.
    if (const kaVec3fList* vectors = kaVec3fList::dynamicCast(list)) {
        if (checkElement(v, vectors->getCount(), sites, v)) position = vectors->getArray()[v];
        return;
    }
    // Integer positions are read only with component size 3, as three values per vertex. The last
    // one, 3 * v + 2, must be below the count; for v = 4 that is 14. Values are converted to float
    // as they are, without scaling.
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    bool integer = true;
    if (const kaShortList* shorts = kaShortList::dynamicCast(list)) {
        if (data->getComponentSize() == 3 && checkElement(3 * v + 2, shorts->getCount(), sites, v)) {
            for (int k = 0; k < 3; ++k) xyz[k] = static_cast<float>(shorts->getArray()[3 * v + k]);
        }
    } else if (const kaUnsignedShortList* ushorts = kaUnsignedShortList::dynamicCast(list)) {
        if (data->getComponentSize() == 3 && checkElement(3 * v + 2, ushorts->getCount(), sites, v)) {
            for (int k = 0; k < 3; ++k) xyz[k] = static_cast<float>(ushorts->getArray()[3 * v + k]);
        }
    } else if (const kaCharList* chars = kaCharList::dynamicCast(list)) {
        if (data->getComponentSize() == 3 && checkElement(3 * v + 2, chars->getCount(), sites, v)) {
            // Going through signed char makes the result independent of whether plain char is
            // signed on the platform.
            for (int k = 0; k < 3; ++k)
                xyz[k] = static_cast<float>(static_cast<signed char>(chars->getArray()[3 * v + k]));
        }
    } else if (const kaUnsignedCharList* bytes = kaUnsignedCharList::dynamicCast(list)) {
        if (data->getComponentSize() == 3 && checkElement(3 * v + 2, bytes->getCount(), sites, v)) {
            for (int k = 0; k < 3; ++k) xyz[k] = static_cast<float>(bytes->getArray()[3 * v + k]);
        }
    } else {
        // Any other list class is reported and the zero position stays. A failed size or range
        // check on an integer list also leaves zero, because xyz is still zero.
        integer = false;
        report(sites.wrongType, "Invalid vertex array position format. Only kaVec3fList is supported");
    }
    if (integer) position = kaVec3f(xyz[0], xyz[1], xyz[2]);
}

// Always reports that it is not implemented, after a separate report for a null array, and writes
// a zero position.
void kaVertexArray2Helper::getPositionBlended(const kaVertexArray2* array, unsigned int, kaVec3f& position)
{
    if (!array) kaReportError("Expected vertex array!");
    kaReportError("getPositionSkinned() is not implemented for this platform.");
    position = kaVec3f(0.0f, 0.0f, 0.0f);
}

// --- Colours ---------------------------------------------------------------------------------------

void kaVertexArray2Helper::setColor(kaVertexArray2* array, unsigned int v, unsigned int color)
{
    // The four bytes of the packed value are copied in host byte order into either accepted list
    // class.
    static Sites sites;
    if (unsigned char* element = colorElement(array, v, true, sites)) std::memcpy(element, &color, 4);
}

void kaVertexArray2Helper::setColor(kaVertexArray2* array, unsigned int v, const kaVec4f& color)
{
    static Sites sites;
    // The colour is packed with the default colour space before the lookup, so it is packed even
    // when the lookup then fails.
    const unsigned int packed = color.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT);
    if (unsigned char* element = colorElement(array, v, true, sites)) std::memcpy(element, &packed, 4);
}

unsigned int kaVertexArray2Helper::getColor(const kaVertexArray2* array, unsigned int v)
{
    static Sites sites;
    unsigned int color = 0;
    // Gives 0 for every failure, which cannot be told apart from a stored zero colour.
    if (const unsigned char* element = colorElement(array, v, false, sites)) std::memcpy(&color, element, 4);
    return color;
}

void kaVertexArray2Helper::getColor(const kaVertexArray2* array, unsigned int v, kaVec4f& color)
{
    static Sites sites;
    // On failure the output colour keeps whatever value it had on entry.
    if (const unsigned char* element = colorElement(array, v, false, sites)) {
        unsigned int packed = 0;
        std::memcpy(&packed, element, 4);
        color.unpackColor(packed, KA_MATH_COLORSPACE_FORMAT_DEFAULT);
    }
}

// Unlike the element accessors, this uses dynamicCast, so subclasses of the two classes are
// accepted, and c picks the block.
kaDataList* kaVertexArray2Helper::getColorList(const kaVertexArray2* array, unsigned int c)
{
    static Sites sites;
    kaVertexData* data =
        findBlock(array, VD::KA_VERTEX_COMPONENT_COLOR, c, sites, "Current vertex array has no color vertex data.");
    if (!data) return nullptr;
    kaDataList* list = data->getData();
    if (kaVec4ucList::dynamicCast(list) || kaUnsignedIntList::dynamicCast(list)) return list;
    report(sites.wrongType, "Current vertex array color vertex data is not of type kaVec4ucList or kaUnsignedIntList.");
    return nullptr;
}

// --- Blend weights and matrix indices ------------------------------------------------------------

void kaVertexArray2Helper::setWeight(kaVertexArray2* array, unsigned int i, unsigned int v, float weight)
{
    // No compressed flag is passed, so an integer weight list is reported as the wrong type
    // instead of as compressed.
    static Sites sites;
    if (float* element = weightElement(array, i, v, true, sites, nullptr)) *element = weight;
}

float kaVertexArray2Helper::getWeight(const kaVertexArray2* array, unsigned int i, unsigned int v)
{
    static Sites sites;
    bool compressed = false;
    // Compressed weights log only a detail message and read as 0, the same value as any other
    // failure.
    const float* element = weightElement(array, i, v, false, sites, &compressed);
    if (compressed) kaReportDetail("Current vertex array blend weight vertex data is compressed.");
    return element ? *element : 0.0f;
}

// Exact-class checks match weightElement. c selects the block, while the element accessors always
// use block 0.
kaDataList* kaVertexArray2Helper::getWeightList(const kaVertexArray2* array, unsigned int c)
{
    static Sites sites;
    kaVertexData* data = findBlock(array, VD::KA_VERTEX_COMPONENT_WEIGHT, c, sites,
                                   "Current vertex array has no blend weight vertex data.");
    if (!data) return nullptr;
    kaDataList* list = data->getData();
    if (list) {
        for (kaMetaObject* meta : {kaFloatList::getClassMetaSafe(), kaVec2fList::getClassMetaSafe(),
                                   kaVec3fList::getClassMetaSafe(), kaVec4fList::getClassMetaSafe()}) {
            if (list->isOfExactType(meta)) return list;
        }
        // Compressed lists give null with only a detail message, with no error at the wrongType
        // site.
        if (isCompressedWeightList(list)) {
            kaReportDetail("Current vertex array blend weight vertex data is compressed.");
            return nullptr;
        }
    }
    // Reached both for a null list and for any class not matched above.
    report(sites.wrongType, "Current vertex array blend weight vertex data is not of a valid type.");
    return nullptr;
}

// The index is stored only if the slot and range checks pass, and the block is marked dirty first.
void kaVertexArray2Helper::setBlendMatrixIndex(kaVertexArray2* array, unsigned int i, unsigned int v,
                                               unsigned char index)
{
    static Sites sites;
    if (unsigned char* element = indexElement(array, i, v, true, sites)) *element = index;
}

// A failure reads as index 0, which is also a valid stored index.
unsigned char kaVertexArray2Helper::getBlendMatrixIndex(const kaVertexArray2* array, unsigned int i, unsigned int v)
{
    static Sites sites;
    const unsigned char* element = indexElement(array, i, v, false, sites);
    return element ? *element : 0;
}

// The accepted classes are the same three as in indexElement, matched exactly. c picks the block.
kaDataList* kaVertexArray2Helper::getBlendMatrixIndexList(const kaVertexArray2* array, unsigned int c)
{
    static Sites sites;
    kaVertexData* data = findBlock(array, VD::KA_VERTEX_COMPONENT_INDEX, c, sites,
                                   "Current vertex array has no blend index vertex data.");
    if (!data) return nullptr;
    kaDataList* list = data->getData();
    if (list) {
        for (kaMetaObject* meta : {kaUnsignedCharList::getClassMetaSafe(), kaVec3ucList::getClassMetaSafe(),
                                   kaVec4ucList::getClassMetaSafe()}) {
            if (list->isOfExactType(meta)) return list;
        }
    }
    report(sites.wrongType, "Current vertex array blend index vertex data is not of a valid type.");
    return nullptr;
}

// --- Texture coordinates -------------------------------------------------------------------------

void kaVertexArray2Helper::setTextureCoord(kaVertexArray2* array, unsigned int s, unsigned int v, const kaVec2f& coord)
{
    // Marks the set's block dirty, then stores the coordinate if v is in range.
    static Sites sites;
    if (kaVec2f* element = textureCoordElement(array, s, v, true, sites)) *element = coord;
}

void kaVertexArray2Helper::getTextureCoord(const kaVertexArray2* array, unsigned int s, unsigned int v, kaVec2f& coord)
{
    static Sites sites;
    const kaVec2f* element = textureCoordElement(array, s, v, false, sites);
    // A failure writes a zero coordinate.
    coord = element ? *element : kaVec2f(0.0f, 0.0f);
}

// The caller may write through the pointer: the block counts as changed.
const kaVec2f* kaVertexArray2Helper::getTextureCoord(const kaVertexArray2* array, unsigned int s, unsigned int v)
{
    static Sites sites;
    return textureCoordElement(array, s, v, true, sites);
}

// The list accessor also marks the set's block dirty, unlike the list getters for the other
// components.
kaVec2fList* kaVertexArray2Helper::getTextureCoordList(const kaVertexArray2* array, unsigned int s)
{
    static Sites sites;
    return textureCoordList(array, s, true, sites);
}

// --- Point-sprite sizes ----------------------------------------------------------------------------

#define KA_GFX_HELPER_ARRAY_CHECK(result) \
    do { \
        if (!_vertexArray) { \
            kaReportError("kaVertexArray2Helper has no vertex array set."); \
            return result; \
        } \
    } while (0)

// Sizes always use the helper's own array, and a missing array is reported before the lookup. The
// two-float form needs the kaVec2fList block that configure makes for two sprite coordinates.
void kaVertexArray2Helper::setPointSpriteSize(unsigned int v, const kaVec2f& size)
{
    static Sites sites;
    KA_GFX_HELPER_ARRAY_CHECK();
    if (kaVec2f* element = sizeElement<kaVec2fList>(
            _vertexArray, v, sites, "Current vertex array sprite size vertex data is not of type kaVec2fList.")) {
        *element = size;
    }
}

// The float form needs the kaFloatList block that configure makes for one sprite coordinate.
void kaVertexArray2Helper::setPointSpriteSize(unsigned int v, float size)
{
    static Sites sites;
    KA_GFX_HELPER_ARRAY_CHECK();
    if (float* element = sizeElement<kaFloatList>(
            _vertexArray, v, sites, "Current vertex array sprite size vertex data is not of type kaFloatList.")) {
        *element = size;
    }
}

// With no helper array this returns before size is assigned, so size keeps its value on entry. A
// failed lookup writes zero instead.
void kaVertexArray2Helper::getPointSpriteSize(unsigned int v, kaVec2f& size) const
{
    static Sites sites;
    KA_GFX_HELPER_ARRAY_CHECK();
    const kaVec2f* element = sizeElement<kaVec2fList>(
        _vertexArray, v, sites, "Current vertex array sprite size vertex data is not of type kaVec2fList.");
    size = element ? *element : kaVec2f(0.0f, 0.0f);
}

// Both a missing helper array and a failed lookup read as 0.
float kaVertexArray2Helper::getPointSpriteSize(unsigned int v) const
{
    static Sites sites;
    KA_GFX_HELPER_ARRAY_CHECK(0.0f);
    const float* element = sizeElement<kaFloatList>(
        _vertexArray, v, sites, "Current vertex array sprite size vertex data is not of type kaFloatList.");
    return element ? *element : 0.0f;
}

#undef KA_GFX_HELPER_ARRAY_CHECK

// --- Counts and format ---------------------------------------------------------------------------

unsigned int kaVertexArray2Helper::getWeightCount(const kaVertexArray2* array)
{
    // A null array or a missing weight block gives 0 without any report, unlike the block
    // overload, which reports a null block.
    if (!array) return 0;
    kaVertexData* data = array->findVertexData(VD::KA_VERTEX_COMPONENT_WEIGHT, 0);
    return data ? getWeightCount(data) : 0;
}

unsigned int kaVertexArray2Helper::getIndexCount(const kaVertexArray2* array)
{
    if (!array) return 0;
    const kaVertexData* data = array->findVertexData(VD::KA_VERTEX_COMPONENT_INDEX, 0);
    return data ? getIndexCount(data) : 0;
}

// Flat lists, whether float or compressed integer, store the stage count as the component size.
// Vector lists imply it by their dimension.
unsigned int kaVertexArray2Helper::getWeightCount(kaVertexData* data)
{
    if (!data) {
        kaReportError("Current vertex array has no blend weight vertex data.");
        return 0;
    }
    const kaDataList* list = data->getData();
    if (list) {
        if (list->isOfExactType(kaFloatList::getClassMetaSafe()) || isCompressedWeightList(list)) {
            return data->getComponentSize();
        }
        if (list->isOfExactType(kaVec2fList::getClassMetaSafe())) return 2;
        if (list->isOfExactType(kaVec3fList::getClassMetaSafe())) return 3;
        if (list->isOfExactType(kaVec4fList::getClassMetaSafe())) return 4;
    }
    kaReportError("Current vertex array blend weight vertex data is not of a valid type.");
    return 0;
}

// A flat byte list gives its component size, and vector byte lists give 3 or 4. A null list or
// another class reports and gives 0.
unsigned int kaVertexArray2Helper::getIndexCount(const kaVertexData* data)
{
    if (!data) {
        kaReportError("Current vertex array has no blend index vertex data.");
        return 0;
    }
    const kaDataList* list = data->getData();
    if (list) {
        if (list->isOfExactType(kaUnsignedCharList::getClassMetaSafe())) return data->getComponentSize();
        if (list->isOfExactType(kaVec3ucList::getClassMetaSafe())) return 3;
        if (list->isOfExactType(kaVec4ucList::getClassMetaSafe())) return 4;
    }
    kaReportError("Current vertex array blend index vertex data is not of a valid type.");
    return 0;
}

// The output is reset to a default format before each component is checked, so nothing from the
// caller's earlier value survives.
void kaVertexArray2Helper::getVertexFormat(const kaVertexArray2* array, kaVertexFormat* format)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    if (!format) {
        kaReportError("Cannot have a NULL vertexFormat");
        return;
    }
    *format = kaVertexFormat();
    // Presence is tested only at component index 0 for each single-block component.
    format->setHasPositions(array->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0) != nullptr);
    format->setHasNormals(array->findVertexData(VD::KA_VERTEX_COMPONENT_NORMAL, 0) != nullptr);
    format->setHasVertexColors(array->findVertexData(VD::KA_VERTEX_COMPONENT_COLOR, 0) != nullptr);
    format->setHasTangents(array->findVertexData(VD::KA_VERTEX_COMPONENT_TANGENT, 0) != nullptr);
    format->setHasBinormals(array->findVertexData(VD::KA_VERTEX_COMPONENT_BINORMAL, 0) != nullptr);
    if (array->findVertexData(VD::KA_VERTEX_COMPONENT_WEIGHT, 0)) {
        // The counts are narrowed to unsigned char. A block of the wrong type counts as 0 and logs
        // the count function's error.
        format->setBlendWeightCount(static_cast<unsigned char>(getWeightCount(array)));
    }
    if (array->findVertexData(VD::KA_VERTEX_COMPONENT_INDEX, 0)) {
        format->setBlendIndexCount(static_cast<unsigned char>(getIndexCount(array)));
    }
    // Sets are counted from 0 up to the first missing index, so sets 0, 1 and 3 count as 2. Sprite
    // sizes and radians are not derived, so they keep their default values.
    unsigned int sets = 0;
    while (array->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, sets)) ++sets;
    format->setTextureCoordCount(static_cast<unsigned char>(sets));
}

// With a null array the default-constructed format is returned as it is.
kaVertexFormat kaVertexArray2Helper::getVertexFormat(const kaVertexArray2* array)
{
    kaVertexFormat format;
    getVertexFormat(array, &format);
    return format;
}

} // namespace Gfx
} // namespace Vesk
