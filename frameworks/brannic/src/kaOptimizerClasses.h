// Creation of an optimizer plug-in class by name, shared by the converter and the compressor bases.
#pragma once

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

// A new object of the named class when it is Base or derives from it; null (reported) otherwise.
template <class Base>
kaSmartPointer<Base> kaCreateOptimizerObject(const char* className)
{
    kaMetaObject* meta = kaMetaObject::findType(className ? className : "");
    if (!meta) {
        kaReportError("The optimizer class \"%s\" is not registered.", className ? className : "");
        return kaSmartPointer<Base>();
    }
    if (!meta->isOfType(Base::getClassTypeSafe())) {
        kaReportError("The class \"%s\" is no %s.", className, Base::getClassTypeSafe()->getName());
        return kaSmartPointer<Base>();
    }
    kaSmartPointer<Base> object;
    object.adopt(Base::dynamicCast(meta->createInstance()));
    return object;
}

} // namespace Vesk
