#ifndef KAGFX_KACOMPONENTEDITINFO2_H
#define KAGFX_KACOMPONENTEDITINFO2_H

// kaComponentEditInfo2: the window onto one component of the vertex data of a second-generation
// vertex array, a vertex stream or a sprite array. The caller sets the component type (the component
// types of kaVertexData: 1 positions, 2 colours, 3 normals, 4 texture coordinates, 5 blend weights,
// 6 blend matrix indices, 7 binormals, 8 tangents, 9 point-sprite sizes, 13 point-sprite angles),
// the component index and the start; the filler sets the rest. Element n of the window (counted
// from _startIndex) lies at _componentData + n * _stride.
//
// Each accessor checks, in this order and with a report for each failure: that the window has data,
// that it holds the accessor's component type (not checked by getDataPtr), that n lies below
// _numComponents, and that the stride is not 0. A window without data or stride, or an element past
// the window, gives a zeroed element that belongs to no array (getDataPtr: null), never an address
// outside the window. A window of another component type gives the element all the same.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxMemory.h>

#include <corvale/kaVec2f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaComponentEditInfo2 : public kaGfxPlainObject {
public:
    kaComponentEditInfo2()
        : _componentType(1), _startIndex(0), _numComponents(0), _componentIndex(0), _componentData(nullptr), _stride(0),
          _colorSpaceFormat(0), _elementCount(0), _elementSize(0), _componentFraction(0), _useAbstractData(true)
    {}

    kaVec3f& getPosition(unsigned int n);
    const kaVec3f& getPosition(unsigned int n) const;
    kaVec3f& getNormal(unsigned int n);
    const kaVec3f& getNormal(unsigned int n) const;
    // A packed colour, in the window's _colorSpaceFormat.
    unsigned int& getColor(unsigned int n);
    unsigned int getColor(unsigned int n) const;
    kaVec2f& getTextureCoord(unsigned int n);
    const kaVec2f& getTextureCoord(unsigned int n) const;
    kaVec3f& getTangent(unsigned int n);
    const kaVec3f& getTangent(unsigned int n) const;
    kaVec3f& getBinormal(unsigned int n);
    const kaVec3f& getBinormal(unsigned int n) const;
    float& getBlendWeight(unsigned int n);
    float getBlendWeight(unsigned int n) const;
    unsigned char& getBlendIndex(unsigned int n);
    unsigned char getBlendIndex(unsigned int n) const;
    float& getRadian(unsigned int n);
    float getRadian(unsigned int n) const;
    float& getSizeFloat(unsigned int n);
    float getSizeFloat(unsigned int n) const;
    kaVec2f& getSizeVec2f(unsigned int n);
    const kaVec2f& getSizeVec2f(unsigned int n) const;
    unsigned char* getDataPtr(unsigned int n);
    const unsigned char* getDataPtr(unsigned int n) const;

    unsigned int _componentType;
    unsigned int _startIndex;
    // The bound below which the accessors accept an element number.
    unsigned int _numComponents;
    unsigned int _componentIndex;
    unsigned char* _componentData;
    unsigned int _stride;
    unsigned int _colorSpaceFormat;
    unsigned int _elementCount;
    unsigned int _elementSize;
    unsigned int _componentFraction;
    kaVec4f _componentFractionScale;
    kaVec4f _componentFractionOffset;
    bool _useAbstractData;

private:
    // The element's address after the checks; null when the window cannot give one.
    unsigned char* element(unsigned int n, unsigned int requiredType, bool checkType) const;
    template <class T>
    T& elementAs(unsigned int n, unsigned int requiredType) const;
};

} // namespace Gfx
} // namespace Vesk

#endif
