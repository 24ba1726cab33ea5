// kaVertexArray2Helper: bounds, scaling and translation of whole components, vertex copies, and the
// fixed-point compression of components for console targets.
#include <kaGfx/kaVertexArray2Helper.h>

#include <kaGfx/kaVertexArray.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathScalar.h>
#include <corvale/kaVectorConversion.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

const float kFloatMax = 3.4028235e38f;

// How the range and transform operations treat a component type.
enum TypeClass { THREE_COMPONENT, TWO_COMPONENT, FLEXIBLE, NO_CLASS };

// Positions, normals, binormals and tangents are handled only as Vec3f lists, and texture
// coordinates only as Vec2f lists. Weights and sizes may be float, Vec2f, Vec3f or Vec4f lists.
// Every other component type is left alone by the range and transform operations.
TypeClass typeClass(VD::KA_VERTEX_COMPONENT_TYPE type)
{
    switch (type) {
    case VD::KA_VERTEX_COMPONENT_POSITION:
    case VD::KA_VERTEX_COMPONENT_NORMAL:
    case VD::KA_VERTEX_COMPONENT_BINORMAL:
    case VD::KA_VERTEX_COMPONENT_TANGENT:
        return THREE_COMPONENT;
    case VD::KA_VERTEX_COMPONENT_TEXCOORD:
        return TWO_COMPONENT;
    case VD::KA_VERTEX_COMPONENT_WEIGHT:
    case VD::KA_VERTEX_COMPONENT_SIZE:
        return FLEXIBLE;
    default:
        return NO_CLASS;
    }
}

// The scalars of a component's list as vectors of `dimension` floats; null (dimension 0) for a list
// its type class does not handle.
float* componentScalars(kaVertexData* data, int& vectors, int& dimension)
{
    // Both outputs are reset first, so a caller that gets null also sees zero vectors and a
    // dimension of 0.
    vectors = 0;
    dimension = 0;
    kaDataList* list = data->getData();
    if (!list) return nullptr;
    // The dimension stays 0 when the list's element type does not fit the class. For example, a
    // texture-coordinate component stored as a Vec3f list returns null.
    switch (typeClass(data->getComponentType())) {
    case THREE_COMPONENT:
        if (kaVec3fList::dynamicCast(list)) dimension = 3;
        break;
    case TWO_COMPONENT:
        if (kaVec2fList::dynamicCast(list)) dimension = 2;
        break;
    case FLEXIBLE:
        if (kaFloatList::dynamicCast(list)) dimension = 1;
        else if (kaVec2fList::dynamicCast(list)) dimension = 2;
        else if (kaVec3fList::dynamicCast(list)) dimension = 3;
        else if (kaVec4fList::dynamicCast(list)) dimension = 4;
        break;
    case NO_CLASS:
        break;
    }
    if (dimension == 0) return nullptr;
    // Scalars are interleaved, so axis a of vector v sits at v * dimension + a. The static `none`
    // gives a non-null pointer for an empty list. Callers therefore treat an empty list as handled
    // and simply run zero iterations.
    vectors = list->getCount();
    // An empty list of the right class has no storage: its scalars are none.
    static float none = 0.0f;
    return vectors > 0 ? static_cast<float*>(list->getData()) : &none;
}

// Component-wise extremes of a component: the first `dimension` axes of extremes are written.
bool componentExtremes(kaVertexData* data, bool greatest, kaVec4f& extremes, int& dimension)
{
    int vectors = 0;
    const float* scalars = componentScalars(data, vectors, dimension);
    if (!scalars) return false;
    // Each used axis starts at the opposite extreme, so any real scalar replaces it. With zero
    // vectors, the axes keep ±kFloatMax. For example, the greatest of (1,5,2) and (3,0,4) is
    // (3,5,4).
    for (int axis = 0; axis < dimension; ++axis) extremes[axis] = greatest ? -kFloatMax : kFloatMax;
    for (int v = 0; v < vectors; ++v) {
        for (int axis = 0; axis < dimension; ++axis) {
            const float value = scalars[v * dimension + axis];
            if (greatest ? value > extremes[axis] : value < extremes[axis]) extremes[axis] = value;
        }
    }
    return true;
}

void floatExtreme(const kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, float& value, int c, bool greatest)
{
    kaVertexData* data = array->findVertexData(type, static_cast<unsigned int>(c));
    if (!data) return;
    // A missing component leaves `value` untouched. A component that is found but has an unhandled
    // list type reports ±1e23 instead.
    value = greatest ? -1e23f : 1e23f;
    kaVec4f extremes;
    int dimension = 0;
    if (!componentExtremes(data, greatest, extremes, dimension)) return;
    // A flexible float list holds plain scalars: its extreme is over all of them.
    value = extremes[0];
    // The axes are folded into one scalar. For example, Vec2 extremes (3,7) with greatest set give
    // 7, so the float overloads report a single value across all axes.
    for (int axis = 1; axis < dimension; ++axis) {
        if (greatest ? extremes[axis] > value : extremes[axis] < value) value = extremes[axis];
    }
}

void vectorExtreme(const kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, kaVec4f& value, int c, bool greatest)
{
    kaVertexData* data = array->findVertexData(type, static_cast<unsigned int>(c));
    if (!data) return;
    const float start = greatest ? -kFloatMax : kFloatMax;
    // All four axes are preset. Axes beyond the list's dimension keep ±kFloatMax, so the maximum
    // of a texture coordinate has z and w at -kFloatMax.
    value = kaVec4f(start, start, start, start);
    kaVec4f extremes;
    int dimension = 0;
    if (!componentExtremes(data, greatest, extremes, dimension)) return;
    for (int axis = 0; axis < dimension; ++axis) value[axis] = extremes[axis];
}

// Applies to every element of a component: element = element * factor (multiply) or + factor.
void transform(kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, const kaVec4f& factor, int c, bool multiply)
{
    kaVertexData* data = array->findVertexData(type, static_cast<unsigned int>(c));
    if (!data) return;
    // The component is marked dirty as soon as it is found, before its list type is checked.
    data->setDirty(true);
    int vectors = 0;
    int dimension = 0;
    float* scalars = componentScalars(data, vectors, dimension);
    if (!scalars) return;
    for (int v = 0; v < vectors; ++v) {
        for (int axis = 0; axis < dimension; ++axis) {
            float& scalar = scalars[v * dimension + axis];
            // Only the first `dimension` axes of the factor are read. For example, scaling a Vec2f
            // list by (2,3,…) multiplies u by 2 and v by 3.
            scalar = multiply ? scalar * factor[axis] : scalar + factor[axis];
        }
    }
}

bool isDegenerate(float value, float zeroTolerance)
{
    // A value counts as degenerate when kaAlmostEqualf finds it near kFloatMax or within
    // zeroTolerance of zero. Callers then replace that range with 1 so that no reciprocal of it is
    // taken.
    return kaAlmostEqualf(value, kFloatMax, 5e-07f) || kaAlmostEqualf(value, 0.0f, zeroTolerance);
}

// The smallest power of two above the integer part of r.
float powerOfTwoExtent(float r)
{
    // ldexp(1, n + 1) is 2^(n+1), so the extent is twice the power of two that kaLog2i gives for
    // the truncated range.
    return std::ldexp(1.0f, kaLog2i(static_cast<int>(r)) + 1);
}

// The 16-bit colour of a packed colour word in the colour format.
unsigned short packColor16(unsigned int word, int format)
{
    // c0 is the lowest byte of the word. Each format keeps the top bits of each byte and places
    // them at rising bit offsets. In 5551, c0 = 0xFF becomes 31 in bits 0–4, and c3 = 0x80 becomes
    // bit 15. In 3328, c3 keeps its whole byte in the high half. An unknown format yields 0.
    const unsigned int c0 = word & 0xFFu, c1 = (word >> 8) & 0xFFu, c2 = (word >> 16) & 0xFFu, c3 = word >> 24;
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return static_cast<unsigned short>((c0 >> 3) | ((c1 >> 3) << 5) | ((c2 >> 3) << 10) | ((c3 >> 7) << 15));
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return static_cast<unsigned short>((c0 >> 4) | ((c1 >> 4) << 4) | ((c2 >> 4) << 8) | ((c3 >> 4) << 12));
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        return static_cast<unsigned short>((c0 >> 3) | ((c1 >> 2) << 5) | ((c2 >> 3) << 11));
    case KA_GFX_TEXTURE_FORMAT_RGBA_3328_16:
        return static_cast<unsigned short>((c0 >> 5) | ((c1 >> 5) << 3) | ((c2 >> 6) << 6) | (c3 << 8));
    default:
        return 0;
    }
}

float compressColors(kaVertexArray2* array, kaVertexData* data, int format)
{
    kaDataList* source = data->getData();
    kaSmartPointer<kaUnsignedShortList> colors;
    colors.adopt(kaUnsignedShortList::instantiateFromPoolTracked(array->getMemoryPool(), 16, "Gfx", nullptr, __FILE__,
                                                                 __LINE__, 0));
    // If the pool allocation fails, the component keeps its original list and -1 is returned.
    if (!colors) return -1.0f;
    const unsigned char* bytes = static_cast<const unsigned char*>(source->getData());
    if (!bytes) {
        kaReportError("Color is invalid");
    } else {
        colors->setCapacity(source->getCount());
        for (int e = 0; e < source->getCount(); ++e) {
            unsigned int word = 0;
            // Each element is read as four bytes through memcpy, with no alignment requirement.
            // This serves both unsigned int lists and Vec4uc lists, whose elements are four bytes
            // each.
            std::memcpy(&word, bytes + static_cast<size_t>(e) * 4u, 4);
            colors->append(packColor16(word, format));
        }
    }
    // The source is replaced even when it had no storage. In that case the component ends up with
    // an empty colour list.
    data->setData(colors);
    // Colour packing has no error measure, so the reported compression error is 0.
    return 0.0f;
}

// Reads and writes one packed scalar of the given storage width.
unsigned int packedAt(const void* packed, int index, bool wide)
{
    // `wide` selects 16-bit storage, otherwise 8-bit, and the value is widened to unsigned int.
    return wide ? static_cast<const unsigned short*>(packed)[index] : static_cast<const unsigned char*>(packed)[index];
}

void addToPacked(void* packed, int index, bool wide, unsigned int amount)
{
    if (wide) {
        unsigned short& value = static_cast<unsigned short*>(packed)[index];
        // The sum wraps at the storage width, so adding an unsigned amount meant as negative still
        // works. For example, an 8-bit 10 plus 0xFFFFFFFE truncates to 8.
        value = static_cast<unsigned short>(value + amount);
    } else {
        unsigned char& value = static_cast<unsigned char*>(packed)[index];
        value = static_cast<unsigned char>(value + amount);
    }
}

} // namespace

// --- Bounds --------------------------------------------------------------------------------------

void kaVertexArray2Helper::getMinValue(const kaVertexArray2* array, ComponentType type, float& value, int c)
{
    // A null array is reported and `value` is left unchanged. Otherwise the least scalar over all
    // axes of component c is written.
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    floatExtreme(array, type, value, c, false);
}

void kaVertexArray2Helper::getMaxValue(const kaVertexArray2* array, ComponentType type, float& value, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    // This is the same as the float minimum, but it writes the greatest scalar over all axes.
    floatExtreme(array, type, value, c, true);
}

void kaVertexArray2Helper::getMinValue(const kaVertexArray2* array, ComponentType type, kaVec4f& value, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    // Per-axis minimum of component c. Axes the list lacks hold kFloatMax.
    vectorExtreme(array, type, value, c, false);
}

void kaVertexArray2Helper::getMaxValue(const kaVertexArray2* array, ComponentType type, kaVec4f& value, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    // Per-axis maximum of component c. Axes the list lacks hold -kFloatMax.
    vectorExtreme(array, type, value, c, true);
}

// --- Scale and add ---------------------------------------------------------------------------------

void kaVertexArray2Helper::scale(kaVertexArray2* array, ComponentType type, float factor, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    // The factor is repeated on all four axes, so every axis the list has is multiplied by it.
    transform(array, type, kaVec4f(factor, factor, factor, factor), c, true);
}

void kaVertexArray2Helper::scale(kaVertexArray2* array, ComponentType type, const kaVec4f& factor, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    transform(array, type, factor, c, true);
}

void kaVertexArray2Helper::add(kaVertexArray2* array, ComponentType type, float offset, int c)
{
    // Unlike the other entry points, a null array returns here without a report.
    if (!array) return;
    transform(array, type, kaVec4f(offset, offset, offset, offset), c, false);
}

void kaVertexArray2Helper::add(kaVertexArray2* array, ComponentType type, const kaVec4f& offset, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    transform(array, type, offset, c, false);
}

// --- Vertex copies ---------------------------------------------------------------------------------

void kaVertexArray2Helper::copyVertex(kaVertexArray2* array, unsigned int d, const kaVertexArray2* source,
                                      unsigned int s, const kaVertexFormat& format)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    if (!source) {
        kaReportError("Expected sourceVertexArray!");
        return;
    }
    // Both indices are checked against getCount(0) of their arrays before anything is written, so
    // an out-of-range index copies nothing.
    if (d >= array->getCount(0)) {
        kaReportError("Destination index is too big for copyVertex.");
        return;
    }
    if (s >= source->getCount(0)) {
        kaReportError("Source index is too big for copyVertex.");
        return;
    }
    // Vector attributes are copied only when the format asks for them and the source getter
    // returns non-null. Otherwise the destination keeps its value.
    if (format.hasPositions()) {
        if (const kaVec3f* p = getPosition(source, s)) setPosition(array, d, *p);
    }
    if (format.hasNormals()) {
        if (const kaVec3f* p = getNormal(source, s)) setNormal(array, d, *p);
    }
    if (format.hasBinormals()) {
        if (const kaVec3f* p = getBinormal(source, s)) setBinormal(array, d, *p);
    }
    if (format.hasTangents()) {
        if (const kaVec3f* p = getTangent(source, s)) setTangent(array, d, *p);
    }
    // Colours, weights and blend indices are copied without a null check, one per index below the
    // format's counts.
    if (format.hasVertexColors()) setColor(array, d, getColor(source, s));
    for (unsigned int i = 0; i < format.getBlendWeightCount(); ++i) setWeight(array, i, d, getWeight(source, i, s));
    for (unsigned int i = 0; i < format.getBlendIndexCount(); ++i) {
        setBlendMatrixIndex(array, i, d, getBlendMatrixIndex(source, i, s));
    }
    for (unsigned int set = 0; set < format.getTextureCoordCount(); ++set) {
        if (const kaVec2f* coord = getTextureCoord(source, set, s)) setTextureCoord(array, set, d, *coord);
    }
}

void kaVertexArray2Helper::copyVertex(unsigned int d, const kaVertexArray* source, unsigned int s,
                                      const kaVertexFormat& format)
{
    // This member form writes into the helper's own _vertexArray from a kaVertexArray source, and
    // it also copies point-sprite sizes.
    if (!_vertexArray) {
        kaReportError("kaVertexArray2Helper has no vertex array set.");
        return;
    }
    if (!source) {
        kaReportError("Expected sourceVertexArray!");
        return;
    }
    if (d >= _vertexArray->getCount(0)) {
        kaReportError("Destination index is too big for copyVertex.");
        return;
    }
    if (s >= source->getCount()) {
        kaReportError("Source index is too big for copyVertex.");
        return;
    }
    if (format.hasPositions()) {
        if (const kaVec3f* p = source->getPosition(s)) setPosition(d, *p);
    }
    if (format.hasNormals()) {
        if (const kaVec3f* p = source->getNormal(s)) setNormal(d, *p);
    }
    if (format.hasBinormals()) {
        if (const kaVec3f* p = source->getBinormal(s)) setBinormal(d, *p);
    }
    if (format.hasTangents()) {
        if (const kaVec3f* p = source->getTangent(s)) setTangent(d, *p);
    }
    if (format.hasVertexColors()) setColor(d, source->getColor(s));
    for (unsigned int i = 0; i < format.getBlendWeightCount(); ++i) setWeight(i, d, source->getWeight(i, s));
    for (unsigned int i = 0; i < format.getBlendIndexCount(); ++i) {
        setBlendMatrixIndex(i, d, source->getBlendMatrixIndex(i, s));
    }
    // A single sprite coordinate copies a scalar size, and two copy a Vec2f filled through the
    // out-parameter. Any other count copies no size.
    if (format.getPointSpriteCoordCount() == 1) {
        setPointSpriteSize(d, source->getPointSpriteSize(s));
    } else if (format.getPointSpriteCoordCount() == 2) {
        kaVec2f size;
        source->getPointSpriteSize(s, size);
        setPointSpriteSize(d, size);
    }
    for (unsigned int set = 0; set < format.getTextureCoordCount(); ++set) {
        if (const kaVec2f* coord = source->getTextureCoord(set, s)) setTextureCoord(set, d, *coord);
    }
}

// --- Scale factors ---------------------------------------------------------------------------------

void kaVertexArray2Helper::computeScaleFactor(kaVertexArray2* array, ComponentType type,
                                              KA_COMPRESS_GEOMETRY_TARGET_TYPE target, kaVec4f& factor)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return;
    }
    // Only component index 0 is examined. A missing component leaves `factor` untouched.
    kaVertexData* data = array->findVertexData(type, 0);
    if (!data) return;
    const kaVec4f one(1.0f, 1.0f, 1.0f, 1.0f);
    const kaVec4f zero(0.0f, 0.0f, 0.0f, 0.0f);

    // For GameCube the factor is one, and neither the data nor its fraction scale and offset are
    // changed.
    if (target == KA_COMPRESS_GEOMETRY_GAMECUBE) {
        factor = one;
        return;
    }

    kaVec4f minimum, maximum;
    getMinValue(array, type, minimum, 0);
    getMaxValue(array, type, maximum, 0);

    if (target == KA_COMPRESS_GEOMETRY_PSP) {
        const float z = 0.0001f;
        kaVec4f range = maximum - minimum;
        // The texture range is halved and the data shifted by -minimum, so factor maps each axis
        // onto [0,2]. For example, u in [2,6] gives a range of 4, then 2, so the factor is 0.5 and
        // shifted u in [0,4] scales to [0,2]. A flat axis uses range 1, which is halved to 0.5,
        // giving a factor of 2.
        if (type == VD::KA_VERTEX_COMPONENT_TEXCOORD) {
            for (int axis = 0; axis < 2; ++axis) {
                if (isDegenerate(range[axis], z)) range[axis] = 1.0f;
            }
            range *= 0.5f;
            factor.x = 1.0f / range.x;
            factor.y = 1.0f / range.y;
            add(array, type, -minimum, 0);
            data->setComponentFractionScale(range);
            data->setComponentFractionOffset(minimum);
        } else if (type == VD::KA_VERTEX_COMPONENT_POSITION) {
            kaVec4f offset = minimum;
            for (int axis = 0; axis < 3; ++axis) {
                if (isDegenerate(range[axis], z)) {
                    range[axis] = 1.0f;
                } else {
                    range[axis] *= 0.5f;
                    offset[axis] = minimum[axis] + range[axis];
                }
                factor[axis] = 1.0f / range[axis];
            }
            data->setComponentFractionScale(range);
            data->setComponentFractionOffset(offset);
            add(array, type, -offset, 0);
        } else if (type == VD::KA_VERTEX_COMPONENT_NORMAL) {
            // For normals, the incoming factor is used instead of the measured bounds. Scaling by
            // the smallest reciprocal m means the fraction scale times the factor reproduces the
            // original factor. For example, (2,4,1) gives r = (0.5, 0.25, 1) and m = 0.25, so the
            // factor becomes (0.5,1,0.25) and the scale (2,1,4). The data are not shifted.
            if (factor != zero) {
                const kaVec4f r(1.0f / factor.x, 1.0f / factor.y, 1.0f / factor.z, 1.0f);
                float m = r.x;
                if (r.y < m) m = r.y;
                if (r.z < m) m = r.z;
                factor *= m;
                data->setComponentFractionScale(kaVec4f(r.x / m, r.y / m, r.z / m, 1.0f));
                data->setComponentFractionOffset(zero);
            } else {
                factor = one;
                data->setComponentFractionScale(one);
                data->setComponentFractionOffset(zero);
            }
        } else {
            factor = one;
            data->setComponentFractionScale(one);
            data->setComponentFractionOffset(zero);
        }
        return;
    }

    // PSX2, Xenon, PS3, OpenGL.
    const float z = 5e-07f;
    // The factor is zeroed first, so w and any axes the branch does not set stay 0.
    factor = zero;
    // A cell of each axis is the least power of two covering its range (1 for a flat or short one); the
    // block is moved to the offset.
    auto fitCells = [&](const kaVec4f& range, const kaVec4f& offset, int axes) {
        for (int axis = 0; axis < axes; ++axis) {
            const float extent =
                isDegenerate(range[axis], z) || range[axis] < 1.0f ? 1.0f : powerOfTwoExtent(range[axis]);
            factor[axis] = 1.0f / extent;
        }
        data->setComponentFractionScale(range);
        data->setComponentFractionOffset(offset);
        add(array, type, -offset, 0);
    };
    // u and v share one minimum and maximum, so both get the same offset and cell. For example, u
    // in [0,3] and v in [-1,1] give minimum -1 and range 4 on both axes.
    if (type == VD::KA_VERTEX_COMPONENT_TEXCOORD) {
        const float low = minimum.x < minimum.y ? minimum.x : minimum.y;
        const float high = maximum.x > maximum.y ? maximum.x : maximum.y;
        minimum.x = minimum.y = low;
        maximum.x = maximum.y = high;
        fitCells(maximum - minimum, minimum, 2);
    } else if (type == VD::KA_VERTEX_COMPONENT_POSITION) {
        kaVec4f range = maximum - minimum;
        // When all three ranges are under 24, the minimum is floored to a multiple of 8. This
        // lowers it by less than 8, so every vertex still lies within the 32-wide cell. For
        // example, -13 floors to -16. The range just under 32 truncates to 31, giving every small
        // mesh the same extent.
        if (range.x < 24.0f && range.y < 24.0f && range.z < 24.0f) {
            // Small meshes share the cell size 32 and an origin on a multiple of 8.
            for (int axis = 0; axis < 3; ++axis) minimum[axis] = std::floor(minimum[axis] / 8.0f) * 8.0f;
            const float cell = 32.0f - 0.0001f;
            range = kaVec4f(cell, cell, cell, cell);
        }
        fitCells(range, minimum, 3);
    } else if (type == VD::KA_VERTEX_COMPONENT_NORMAL) {
        // One shared minimum and maximum over x, y and z is used for all three axes. A range below
        // 1 gets a factor of 2 raised to kaLog2i of the truncated reciprocal of the range, so
        // narrower normals get larger factors.
        float low = minimum.x, high = maximum.x;
        for (int axis = 1; axis < 3; ++axis) {
            if (minimum[axis] < low) low = minimum[axis];
            if (maximum[axis] > high) high = maximum[axis];
        }
        for (int axis = 0; axis < 3; ++axis) {
            minimum[axis] = low;
            maximum[axis] = high;
        }
        const kaVec4f range = maximum - minimum;
        const kaVec4f offset = minimum;
        for (int axis = 0; axis < 3; ++axis) {
            float extent = 1.0f;
            if (isDegenerate(range[axis], z)) {
                extent = 1.0f;
            } else if (range[axis] >= 1.0f) {
                extent = powerOfTwoExtent(range[axis]);
            } else {
                extent = 1.0f / std::ldexp(1.0f, kaLog2i(static_cast<int>(1.0f / range[axis])));
            }
            factor[axis] = 1.0f / extent;
        }
        data->setComponentFractionScale(range);
        data->setComponentFractionOffset(offset);
        add(array, type, -offset, 0);
    } else {
        factor = one;
        data->setComponentFractionScale(one);
        data->setComponentFractionOffset(zero);
    }
}

// --- Compression -------------------------------------------------------------------------------------

float kaVertexArray2Helper::compressVertexData(kaVertexArray2* array, ComponentType type,
                                               KA_COMPRESS_GEOMETRY_TARGET_TYPE target, int bytesOrFormat,
                                               const kaVec4f& factor, bool isSigned, unsigned int fraction, int c)
{
    if (!array) {
        kaReportError("Expected vertexArray!");
        return -1.0f;
    }
    kaVertexData* data = array->findVertexData(type, static_cast<unsigned int>(c));
    // A missing, storage-less or empty component returns -1 before anything is marked dirty.
    if (!data || !data->getData() || data->getData()->getCount() == 0) return -1.0f;
    kaDataList* list = data->getData();
    data->setDirty(true);

    // Colour lists skip fixed-point packing, and bytesOrFormat is then read as a texture format.
    if (kaUnsignedIntList::dynamicCast(list) || kaVec4ucList::dynamicCast(list)) {
        return compressColors(array, data, bytesOrFormat);
    }

    // Float data: the scalars of the list in memory order, k per element.
    int k = 0;
    if (kaFloatList::dynamicCast(list)) k = 1;
    else if (kaVec2fList::dynamicCast(list)) k = 2;
    else if (kaVec3fList::dynamicCast(list)) k = 3;
    else if (kaVec4fList::dynamicCast(list)) k = 4;
    if (k == 0) return -1.0f;
    const int d = bytesOrFormat;
    if (d != 1 && d != 2) {
        kaReportError("compressVertexData() packs 1 or 2 bytes per scalar, not %d; the data are left as they are.", d);
        return -1.0f;
    }
    // The old component size is kept as the group length for weight normalisation. Afterwards the
    // size records k scalars per element.
    const unsigned int weightsPerVertex = data->getComponentSize();
    data->setComponentSize(static_cast<unsigned int>(k));
    // n counts scalars, not elements. For example, 100 Vec3f elements give n = 300.
    const int n = list->getCount() * k;
    const float* source = static_cast<const float*>(list->getData());

    kaMemoryPool* pool = array->getMemoryPool();
    kaSmartPointer<kaDataList> packed;
    if (d == 1) {
        if (isSigned)
            packed.adopt(kaCharList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        else
            packed.adopt(
                kaUnsignedCharList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    } else {
        if (isSigned)
            packed.adopt(kaShortList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        else
            packed.adopt(
                kaUnsignedShortList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    }
    kaSmartPointer<kaFloatList> check;
    check.adopt(kaFloatList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    // If allocation or sizing fails, -1 is returned and the original float list is left in place.
    if (!packed || !check || !packed->resizeAndSetCount(n, d) || !check->setCount(n)) return -1.0f;

    // The bit budget is one sign bit if signed, f fraction bits and i = 8d - s - f integer bits.
    // For example, d = 2, signed, f = 12 gives i = 3. An oversized fraction, such as d = 1
    // unsigned with f = 10, falls back to f = 2 and i = 6.
    const int s = isSigned ? 1 : 0;
    int f = static_cast<int>(fraction);
    if (s + f > 8 * d) {
        kaReportInfo("Fraction is too big for the size of the data. Picked 2 as the fraction");
        f = 2;
    }
    const int i = 8 * d - s - f;
    void* destination = packed->getData();
    float* unpacked = check->getArray();
    const kaVec4f zero(0.0f, 0.0f, 0.0f, 0.0f);
    const bool scaled = factor != zero;
    // f + i equals 8d - s, so this is true exactly when d is 2.
    const bool wide = f + i > 8;

    // GameCube always uses the shift packers, whether or not a factor is given.
    if (target == KA_COMPRESS_GEOMETRY_GAMECUBE) {
        kaVectorConversion::packVectors_Shift(source, destination, n, f, i, k, factor);
        kaVectorConversion::unpackVectors_Shift(destination, unpacked, n, f, i, k, factor);
    } else if (scaled && target == KA_COMPRESS_GEOMETRY_PSX2) {
        // Each scalar is scaled by factor and 2^f, then rounded half away from zero. Values above
        // 2^f - 1 are clamped there, and only the low 8 or 16 bits are stored. The overflow report
        // does not stop packing. For example, with f = 8, 0.5 packs to 128 and 1.0 clamps to 255.
        const float one = std::ldexp(1.0f, f);
        const float limit = static_cast<float>(i + 1) * one;
        const int top = (1 << f) - 1;
        for (int j = 0; j < n; ++j) {
            const float v = source[j] * factor[j % k] * one;
            if (type == VD::KA_VERTEX_COMPONENT_WEIGHT ? v > limit : v >= limit) {
                kaReportError("Overflow in the fixed point packing method");
            }
            int q = v > 0.0f ? static_cast<int>(v + 0.5f) : static_cast<int>(v - 0.5f);
            if (q > top) q = top;
            if (wide) static_cast<unsigned short*>(destination)[j] = static_cast<unsigned short>(q & 0xFFFF);
            else static_cast<unsigned char*>(destination)[j] = static_cast<unsigned char>(q & 0xFF);
        }
        kaVectorConversion::unpackVectors(destination, unpacked, n, f, i, k, factor);
    } else if (scaled) {
        kaVectorConversion::packVectors(source, destination, n, f, i, k, factor);
        kaVectorConversion::unpackVectors(destination, unpacked, n, f, i, k, factor);
    } else {
        // Without a factor, every non-GameCube target uses the PSX2 packers with a unit factor.
        const kaVec4f one(1.0f, 1.0f, 1.0f, 1.0f);
        kaVectorConversion::packVectors_PSX2(source, destination, n, f, i, k, one);
        kaVectorConversion::unpackVectors_PSX2(destination, unpacked, n, f, i, k, one);
    }

    // Weights of a vertex must sum to one in fixed point.
    if (scaled && target != KA_COMPRESS_GEOMETRY_GAMECUBE && type == VD::KA_VERTEX_COMPONENT_WEIGHT &&
        weightsPerVertex > 0) {
        if (isSigned) {
            kaReportError("%s - cannot have signed weights", "Vesk::Gfx::kaVertexArray2Helper::compressVertexData");
        }
        const unsigned int full = (1u << f) - 1u;
        const int g = static_cast<int>(weightsPerVertex);
        for (int first = 0; first < n; first += g) {
            unsigned int sum = 0;
            for (int w = first; w < first + g && w < n; ++w) sum += packedAt(destination, w, wide);
            addToPacked(destination, first, wide, full - sum);
            if (target == KA_COMPRESS_GEOMETRY_PSX2 && g > 1) {
                const int which = packedAt(destination, first, wide) != full || first + 1 >= n ? first : first + 1;
                addToPacked(destination, which, wide, 1u);
            }
        }
    }

    // The error is the largest absolute difference over all n scalars between the unpacked check
    // values and the source floats. The check values were unpacked before the weight adjustment
    // above.
    float error = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float e = std::fabs(unpacked[j] - source[j]);
        if (e > error) error = e;
    }
    data->setData(packed);
    // The stored fraction is the one actually used, including the fallback of 2.
    data->setComponentFraction(static_cast<unsigned int>(f));
    return error;
}

} // namespace Gfx
} // namespace Vesk
