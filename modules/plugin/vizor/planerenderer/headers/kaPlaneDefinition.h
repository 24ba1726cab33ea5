#ifndef PLANERENDERER_KAPLANEDEFINITION_H
#define PLANERENDERER_KAPLANEDEFINITION_H

// kaPlaneDefinition: one reference plane the viewer can show: the plane it lies in (_plane, a kaPlane
// created with the definition and held), the colour of its filled surface (_color, default
// (0, 0.8, 0, 0.75)), the colour of its grid lines (_gridColor, default (0, 0, 0, 1)) and its grid
// divisions along the plane's two directions (_divideX, _divideY, default -1; below 2: one division).
// Its name is the name of the settings section it was read from.
//
// kaPlaneDefinitionList: the definitions, one reference each, in menu order.
//
// Settings: the section "VIZOR" names the definition sections in its string list "planes"; each such
// section holds a definition's fields by name without the underscore (kaObjectRegistryMap), for
// example
//   [VIZOR]
//   planes = Floor, Wall
//   [Floor]
//   plane = FloorPlane           ; another section holding the kaPlane's fields
//   color = 0.5, 0.5, 0.5, 0.5
//   divideX = 10
//   [FloorPlane]
//   normal = 0, 1, 0
//   distance = 0

#include <planerenderer/headers/PelloryApi.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaPlane.h>
#include <corvale/kaVec4f.h>
#include <kaGfx/kaTObjectList.h>

namespace Vesk {

class kaVec4fMetaField;

class PELLORY_API kaPlaneDefinition : public kaNamedObject {
    KA_DECLARE_CLASS(kaPlaneDefinition, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, plane)
    KA_DECLARE_FIELD(kaVec4fMetaField, color)
    KA_DECLARE_FIELD(kaVec4fMetaField, gridColor)
    KA_DECLARE_FIELD(kaIntMetaField, divideX)
    KA_DECLARE_FIELD(kaIntMetaField, divideY)

public:
    kaPlaneDefinition();

    void setPlane(kaPlane* plane) { _plane = plane; }
    kaPlane* getPlane() const { return _plane; }
    void setColor(const kaVec4f& color) { _color = color; }
    const kaVec4f& getColor() const { return _color; }
    void setGridColor(const kaVec4f& color) { _gridColor = color; }
    const kaVec4f& getGridColor() const { return _gridColor; }
    void setDivideX(int divisions) { _divideX = divisions; }
    int getDivideX() const { return _divideX; }
    void setDivideY(int divisions) { _divideY = divisions; }
    int getDivideY() const { return _divideY; }

protected:
    kaSmartPointer<kaPlane> _plane;
    kaVec4f _color;
    kaVec4f _gridColor;
    int _divideX;
    int _divideY;
};

class PELLORY_API kaPlaneDefinitionList : public Gfx::kaTObjectList<kaPlaneDefinition> {
    KA_DECLARE_CLASS(kaPlaneDefinitionList, Vesk::kaObjectList)
};

} // namespace Vesk

#endif
