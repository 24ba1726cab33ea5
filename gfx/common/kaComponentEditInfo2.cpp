/*
 * Gives typed, checked access to the elements of one vertex component through an edit window.
 * element turns an index into an address from the window's data pointer and stride. It reports a
 * missing pointer, an index past the window or a zero stride. elementAs reinterprets that address
 * as the accessor's value type, or hands back a zeroed scratch element when element fails. Each
 * get accessor pairs a value type with the component type it requires, and its const overload
 * takes the same path. The window's fields must be set before any accessor runs; kaOpenEditWindow
 * fills all of them except the component type.
 */
#include <kaGfx/kaComponentEditInfo2.h>

#include "common/kaEditScratch.h"

#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

// The component types of kaVertexData that the accessors require.
enum : unsigned int {
    POSITION_TYPE = 1,
    COLOR_TYPE = 2,
    NORMAL_TYPE = 3,
    TEXCOORD_TYPE = 4,
    WEIGHT_TYPE = 5,
    INDEX_TYPE = 6,
    BINORMAL_TYPE = 7,
    TANGENT_TYPE = 8,
    SIZE_TYPE = 9,
    RADIAN_TYPE = 13
};

} // namespace

// Every failing check is reported, so one bad call can give several reports. A type mismatch is
// only reported: the address is still returned when the other checks pass. n counts from the
// window's start, because the data pointer already points there.
unsigned char* kaComponentEditInfo2::element(unsigned int n, unsigned int requiredType, bool checkType) const
{
    bool usable = true;
    if (!_componentData) {
        kaReportError("No valid pointer in kaComponentEditInfo2");
        usable = false;
    }
    if (checkType && _componentType != requiredType) kaReportError("Wrong component type in kaComponentEditInfo2");
    if (n >= _numComponents) {
        kaReportError("offset exceed the maximum valid pointer in kaComponentEditInfo2");
        usable = false;
    }
    if (_stride == 0) {
        kaReportError("No valid stride in kaComponentEditInfo2");
        usable = false;
    }
    // The size_t cast keeps the product from wrapping in unsigned int. Example: stride 12 and n 2
    // give _componentData + 24.
    return usable ? _componentData + static_cast<size_t>(n) * _stride : nullptr;
}

template <class T>
T& kaComponentEditInfo2::elementAs(unsigned int n, unsigned int requiredType) const
{
    unsigned char* address = element(n, requiredType, true);
    // On failure the caller gets the scratch element. It is reset to zeros on each call and shared
    // by every failing accessor of that type, so a write lands in no array and the next failure
    // reads zeros again.
    return address ? *reinterpret_cast<T*>(address) : kaEditScratch<T>();
}

kaVec3f& kaComponentEditInfo2::getPosition(unsigned int n)
{
    return elementAs<kaVec3f>(n, POSITION_TYPE);
}

const kaVec3f& kaComponentEditInfo2::getPosition(unsigned int n) const
{
    return elementAs<kaVec3f>(n, POSITION_TYPE);
}

kaVec3f& kaComponentEditInfo2::getNormal(unsigned int n)
{
    return elementAs<kaVec3f>(n, NORMAL_TYPE);
}

const kaVec3f& kaComponentEditInfo2::getNormal(unsigned int n) const
{
    return elementAs<kaVec3f>(n, NORMAL_TYPE);
}

unsigned int& kaComponentEditInfo2::getColor(unsigned int n)
{
    return elementAs<unsigned int>(n, COLOR_TYPE);
}

unsigned int kaComponentEditInfo2::getColor(unsigned int n) const
{
    return elementAs<unsigned int>(n, COLOR_TYPE);
}

kaVec2f& kaComponentEditInfo2::getTextureCoord(unsigned int n)
{
    return elementAs<kaVec2f>(n, TEXCOORD_TYPE);
}

const kaVec2f& kaComponentEditInfo2::getTextureCoord(unsigned int n) const
{
    return elementAs<kaVec2f>(n, TEXCOORD_TYPE);
}

kaVec3f& kaComponentEditInfo2::getTangent(unsigned int n)
{
    return elementAs<kaVec3f>(n, TANGENT_TYPE);
}

const kaVec3f& kaComponentEditInfo2::getTangent(unsigned int n) const
{
    return elementAs<kaVec3f>(n, TANGENT_TYPE);
}

kaVec3f& kaComponentEditInfo2::getBinormal(unsigned int n)
{
    return elementAs<kaVec3f>(n, BINORMAL_TYPE);
}

const kaVec3f& kaComponentEditInfo2::getBinormal(unsigned int n) const
{
    return elementAs<kaVec3f>(n, BINORMAL_TYPE);
}

float& kaComponentEditInfo2::getBlendWeight(unsigned int n)
{
    return elementAs<float>(n, WEIGHT_TYPE);
}

float kaComponentEditInfo2::getBlendWeight(unsigned int n) const
{
    return elementAs<float>(n, WEIGHT_TYPE);
}

unsigned char& kaComponentEditInfo2::getBlendIndex(unsigned int n)
{
    return elementAs<unsigned char>(n, INDEX_TYPE);
}

unsigned char kaComponentEditInfo2::getBlendIndex(unsigned int n) const
{
    return elementAs<unsigned char>(n, INDEX_TYPE);
}

float& kaComponentEditInfo2::getRadian(unsigned int n)
{
    return elementAs<float>(n, RADIAN_TYPE);
}

float kaComponentEditInfo2::getRadian(unsigned int n) const
{
    return elementAs<float>(n, RADIAN_TYPE);
}

float& kaComponentEditInfo2::getSizeFloat(unsigned int n)
{
    return elementAs<float>(n, SIZE_TYPE);
}

float kaComponentEditInfo2::getSizeFloat(unsigned int n) const
{
    return elementAs<float>(n, SIZE_TYPE);
}

// Uses the same component type as getSizeFloat; only the width of the value read differs, so the
// caller must know which layout the component holds.
kaVec2f& kaComponentEditInfo2::getSizeVec2f(unsigned int n)
{
    return elementAs<kaVec2f>(n, SIZE_TYPE);
}

const kaVec2f& kaComponentEditInfo2::getSizeVec2f(unsigned int n) const
{
    return elementAs<kaVec2f>(n, SIZE_TYPE);
}

// There is no type check here, and a failure gives null rather than the scratch element, so
// callers must test the pointer.
unsigned char* kaComponentEditInfo2::getDataPtr(unsigned int n)
{
    return element(n, 0, false);
}

const unsigned char* kaComponentEditInfo2::getDataPtr(unsigned int n) const
{
    return element(n, 0, false);
}

} // namespace Gfx
} // namespace Vesk
