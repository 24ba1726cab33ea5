#ifndef MIRREL_KAATTR_H
#define MIRREL_KAATTR_H

// kaAttr: the base of the render attributes. An attribute is one piece of what a scene hands the
// visual context: a render state, a matrix or a piece of geometry. apply(context) gives it to the
// context (a state attribute sets its state, a geometry attribute draws); setToDefault(context)
// makes the attribute hold that context's default for its state, so that applying it afterwards
// restores the default (the defaults are those kaVisualContext::resetToDefault sets). The base does
// nothing in either.
//
// The unit id (reflected field _unitID, a signed 16-bit number, default 0) names the unit an
// attribute belongs to; the optimizer's converters use it as the stream number of the geometry.
//
// kaAttrList: a list of attributes holding one reference each (reflected parent kaObjectList).

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <kaGfx/kaTObjectList.h>
#include <mirrel/mirrelApi.h>

namespace Vesk {

namespace Gfx {
class kaVisualContext;
}

class MIRREL_API kaAttr : public kaNamedObject {
    KA_DECLARE_CLASS(kaAttr, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaShortMetaField, unitID)

public:
    kaAttr();

    virtual void apply(Gfx::kaVisualContext* context);
    virtual void setToDefault(Gfx::kaVisualContext* context);

    short getUnitID() const { return _unitID; }
    void setUnitID(short unitID) { _unitID = unitID; }

protected:
    short _unitID;
};

class MIRREL_API kaAttrList : public Gfx::kaTObjectList<kaAttr> {
    KA_DECLARE_CLASS(kaAttrList, Vesk::kaObjectList)
};

} // namespace Vesk

#endif
