/*
 * Reflects the plane definition and its list. The reflected field defaults repeat the
 * constructor's initial values, so a definition read from settings and one built in code start
 * alike. The list reflects kaPlaneDefinition as its element class.
 */
#include <planerenderer/headers/kaPlaneDefinition.h>

#include <planerenderer/headers/kaPelloryLibrary.h>

#include <basken/kaMetaField.h>
#include <corvale/kaMathMetaFields.h>

namespace Vesk {

KA_REFLECT_CLASS(kaPelloryReflection, kaPlaneDefinition, KA_CONCRETE)
{
    KA_FIELD(plane)->setConstruct(true);
    KA_FIELD(color)->setDefault(kaVec4f(0.0f, 0.8f, 0.0f, 0.75f));
    KA_FIELD(gridColor)->setDefault(kaVec4f(0.0f, 0.0f, 0.0f, 1.0f));
    KA_FIELD(divideX)->setDefault(-1);
    KA_FIELD(divideY)->setDefault(-1);
    KA_DEPENDS_ON(kaPlane);
}

// Keep these values equal to the reflected defaults above.
kaPlaneDefinition::kaPlaneDefinition()
    : _color(0.0f, 0.8f, 0.0f, 0.75f), _gridColor(0.0f, 0.0f, 0.0f, 1.0f), _divideX(-1), _divideY(-1)
{}

KA_REFLECT_CLASS(kaPelloryReflection, kaPlaneDefinitionList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaPlaneDefinition);
}

} // namespace Vesk
