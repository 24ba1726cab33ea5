#ifndef BRANNIC_KACOMPRESSGEOMETRYHELPER_H
#define BRANNIC_KACOMPRESSGEOMETRYHELPER_H

// The optimizer's geometry compression step.
//
// kaCompressGeometryAttr2: the compression settings that the optimizer hands with each geometry, an
// attribute of the scene: the target platform (_targetType, kaVertexArray2Helper's
// KA_COMPRESS_GEOMETRY_TARGET_TYPE, default KA_COMPRESS_GEOMETRY_PSX2) and one state per component
// (normals, weights, texture coordinates, tangents, binormals; KA_COMPRESS_GEOMETRY_STATE, default
// KA_COMPRESS_GEOMETRY_STATE_NONE). A state of NONE leaves the component as it is; what the other
// states ask for is the platform compressor's to say (for weights, 8BIT and 16BIT name the packed
// width).
//
// kaCompressGeometryHelper: the base a platform compressor derives from: compress(geometry,
// settings) packs one geometry (the base packs nothing and answers false); init() and done() come
// before and after a run and do nothing in the base. createHelper(class name) makes a compressor
// through the core registry (null, with an error report, for an unknown class or one that is no
// compressor); compressAll(helper, set, settings) runs init(), compress(geometry, settings) for every
// geometry attribute of the set in order, then done(), and answers how many compress calls answered
// true.

#include <basken/kaMetaEnum.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <brannic/brannicApi.h>
#include <kaGfx/kaVertexArray2Helper.h>
#include <mirrel/kaAttr.h>

namespace Vesk {

class kaAttrSet;
class kaGeometryAttr2;

// clang-format off
#define KA_COMPRESS_GEOMETRY_STATE_VALUES(X) \
    X(KA_COMPRESS_GEOMETRY_STATE_NONE, 0) X(KA_COMPRESS_GEOMETRY_STATE_8BIT, 1) X(KA_COMPRESS_GEOMETRY_STATE_16BIT, 2)
// clang-format on
KA_DECLARE_ENUM(KA_COMPRESS_GEOMETRY_STATE, KA_COMPRESS_GEOMETRY_STATE_VALUES);
KA_DECLARE_META_ENUM(BRANNIC_API, KA_COMPRESS_GEOMETRY_STATE);

class BRANNIC_API kaCompressGeometryAttr2 : public kaAttr {
    KA_DECLARE_CLASS(kaCompressGeometryAttr2, kaAttr)
    KA_DECLARE_FIELD(kaEnumMetaField, targetType)
    KA_DECLARE_FIELD(kaEnumMetaField, normalCompressionState)
    KA_DECLARE_FIELD(kaEnumMetaField, weightCompressionState)
    KA_DECLARE_FIELD(kaEnumMetaField, texcoordCompressionState)
    KA_DECLARE_FIELD(kaEnumMetaField, tangentCompressionState)
    KA_DECLARE_FIELD(kaEnumMetaField, binormalCompressionState)

public:
    typedef Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_TARGET_TYPE TargetType;

    kaCompressGeometryAttr2();

    TargetType getTargetType() const { return _targetType; }
    void setTargetType(TargetType type) { _targetType = type; }
    KA_COMPRESS_GEOMETRY_STATE getNormalCompressionState() const { return _normalCompressionState; }
    void setNormalCompressionState(KA_COMPRESS_GEOMETRY_STATE state) { _normalCompressionState = state; }
    KA_COMPRESS_GEOMETRY_STATE getWeightCompressionState() const { return _weightCompressionState; }
    void setWeightCompressionState(KA_COMPRESS_GEOMETRY_STATE state) { _weightCompressionState = state; }
    KA_COMPRESS_GEOMETRY_STATE getTexcoordCompressionState() const { return _texcoordCompressionState; }
    void setTexcoordCompressionState(KA_COMPRESS_GEOMETRY_STATE state) { _texcoordCompressionState = state; }
    KA_COMPRESS_GEOMETRY_STATE getTangentCompressionState() const { return _tangentCompressionState; }
    void setTangentCompressionState(KA_COMPRESS_GEOMETRY_STATE state) { _tangentCompressionState = state; }
    KA_COMPRESS_GEOMETRY_STATE getBinormalCompressionState() const { return _binormalCompressionState; }
    void setBinormalCompressionState(KA_COMPRESS_GEOMETRY_STATE state) { _binormalCompressionState = state; }

protected:
    TargetType _targetType;
    KA_COMPRESS_GEOMETRY_STATE _normalCompressionState;
    KA_COMPRESS_GEOMETRY_STATE _weightCompressionState;
    KA_COMPRESS_GEOMETRY_STATE _texcoordCompressionState;
    KA_COMPRESS_GEOMETRY_STATE _tangentCompressionState;
    KA_COMPRESS_GEOMETRY_STATE _binormalCompressionState;
};

class BRANNIC_API kaCompressGeometryHelper : public kaObject {
    KA_DECLARE_CLASS(kaCompressGeometryHelper, Vesk::kaObject)

public:
    virtual bool compress(kaGeometryAttr2* geometry, kaCompressGeometryAttr2* settings);
    virtual void init();
    virtual void done();

    static kaSmartPointer<kaCompressGeometryHelper> createHelper(const char* className);
    static int compressAll(kaCompressGeometryHelper* helper, kaAttrSet* attrSet, kaCompressGeometryAttr2* settings);
};

} // namespace Vesk

#endif
