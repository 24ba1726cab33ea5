#ifndef BRANNIC_KANATIVEGEOMETRYCONVERTER_H
#define BRANNIC_KANATIVEGEOMETRYCONVERTER_H

// The optimizer's native-geometry conversion step: a platform plug-in derives its converter from
// kaNativeGeometryConverter and the optimizer drives it.
//
// kaNativeGeometryConverterParameters: the settings of one conversion (reflected field
// _removeOriginalVertexData, default false: whether the vertex data a geometry had before is removed
// once its native data is attached).
//
// kaNativeGeometryConverter, the operations a converter overrides, in the order the optimizer calls
// them (convert below):
//   configure(parameters)  keeps the parameters (one reference)
//   init(attribute set)    keeps the attribute set being converted (one reference)
//   configure(geometry)    true when the geometry can be converted: it has a vertex array
//   process(geometry)      converts one geometry; the base converts nothing and answers false
//   done()                 drops the parameters and the set
// removeOriginalVertexData(geometry) takes out of the geometry's vertex array every vertex-data
// block that is not a platform stream block (component types STREAM_PS2, STREAM_GC, STREAM_PSP,
// STREAM_XENON, STREAM_PS3, STREAM_WII, STREAM_OGL, STREAM_KDM_SPRITE): what remains is the native
// data. Other attached objects stay.
//
// The optimizer's calls: createConverter(class name) makes a converter through the core registry
// (null, with an error report, for an unknown class or one that is no converter); convert(converter,
// parameters, set) runs configure(parameters), init(set), then configure(geometry) and
// process(geometry) for every geometry attribute of the set in order, then done(); it answers the
// number of geometries processed successfully.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <brannic/brannicApi.h>
#include <wyndle/kaAttrSet.h>

namespace Vesk {

class kaGeometryAttr2;

class BRANNIC_API kaNativeGeometryConverterParameters : public kaObject {
    KA_DECLARE_CLASS(kaNativeGeometryConverterParameters, Vesk::kaObject)
    KA_DECLARE_FIELD(kaBoolMetaField, removeOriginalVertexData)

public:
    kaNativeGeometryConverterParameters() : _removeOriginalVertexData(false) {}

    void setRemoveOriginalVertexData(bool remove) { _removeOriginalVertexData = remove; }
    bool getRemoveOriginalVertexData() const { return _removeOriginalVertexData; }

protected:
    bool _removeOriginalVertexData;
};

class BRANNIC_API kaNativeGeometryConverter : public kaObject {
    KA_DECLARE_CLASS(kaNativeGeometryConverter, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, parameters)
    KA_DECLARE_FIELD(kaObjectRefMetaField, attrSet)

public:
    kaNativeGeometryConverter() {}

    virtual bool configure(kaGeometryAttr2* geometry);
    virtual void configure(kaNativeGeometryConverterParameters* parameters);
    virtual void init(kaAttrSet* attrSet);
    virtual bool process(kaGeometryAttr2* geometry);
    virtual void done();

    void removeOriginalVertexData(kaGeometryAttr2* geometry);

    kaNativeGeometryConverterParameters* getParameters() const { return _parameters; }
    kaAttrSet* getAttrSet() const { return _attrSet; }

    static kaSmartPointer<kaNativeGeometryConverter> createConverter(const char* className);
    static int convert(kaNativeGeometryConverter* converter, kaNativeGeometryConverterParameters* parameters,
                       kaAttrSet* attrSet);

protected:
    kaSmartPointer<kaNativeGeometryConverterParameters> _parameters;
    kaSmartPointer<kaAttrSet> _attrSet;
};

} // namespace Vesk

#endif
