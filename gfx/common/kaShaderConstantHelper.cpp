// kaShaderConstantHelper: the named shader-constant store (records, names, values, change counters).
#include <kaGfx/kaShaderConstantHelper.h>

#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaVisualContext.h>

#include "common/kaNestedMetaEnum.h"

#include <basken/kaArkCore.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaStringIntHashTable.h>
#include <hollin/kaRegistryValue.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_DEFINE_NESTED_META_ENUM(kaShaderConstantHelper, VC_CONSTANTS, VC_CONSTANTS_VALUES)

KA_GFX_REFLECT_CLASS(kaShaderConstantHelper, KA_ABSTRACT)
{
    // The lists and the name map are built with the object; the visual context is a plain pointer,
    // neither counted nor saved, set by activate and cleared by deactivate.
    KA_FIELD(constantIndexMap)->setConstruct(true);
    KA_FIELD(constantList)->setConstruct(true);
    KA_FIELD(vectorScratch)->setConstruct(true);
    KA_FIELD(matrixScratch)->setConstruct(true);
    KA_FIELD(visualContext)->setRefCounted(false)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaStringIntHashTable);
    KA_DEPENDS_ON(kaVCConstantHandlePool);
    KA_DEPENDS_ON(kaVec4fList);
    KA_DEPENDS_ON(kaMatrix44fList);
}

namespace {

// Change count given to each record getShaderConstantIndex creates; each later set, dirty mark or
// list lookup increments it.
const unsigned short kNewChangeCount = 0xFFFF;

// The three kinds whose record holds a counted reference to a list object in _list instead of
// inline values.
bool isListKind(int kind)
{
    return kind == KA_VC_CONSTANT_BOOL_ARRAY || kind == KA_VC_CONSTANT_VECTOR_ARRAY ||
        kind == KA_VC_CONSTANT_MATRIX_ARRAY;
}

} // namespace

kaShaderConstantHelper::kaShaderConstantHelper() : _visualContext(nullptr) {}

void kaShaderConstantHelper::userRelease()
{
    // A store released while still active gives its lists back.
    if (_constantList) deactivate();
    kaObject::userRelease();
}

// Sizes the stores from the registry value, 128 when unset; the bucket count is kept at least 1,
// so a value of 0 gives capacity 0 and one bucket. A store that was not built is skipped.
void kaShaderConstantHelper::activate(kaVisualContext* context)
{
    int size = 128;
    kaGetRegistryValue(ArkCore_function()->getRegistry(), KA_REGISTRY_SECTION_GFX,
                       "KA_GFX_VC_SHADERCONSTANT_ARRAY_SIZE", size, 128);
    if (_constantList) _constantList->setCapacity(size);
    if (_constantIndexMap) _constantIndexMap->setBucketCount(size < 1 ? 1 : size);
    _visualContext = context;
}

void kaShaderConstantHelper::deactivate()
{
    // Each allocated record gives up its list reference before its index is freed, so no reference
    // is left behind in a freed slot.
    if (_constantList) {
        for (int index = 0; index < _constantList->getCapacity(); ++index) {
            if (!_constantList->isIndexAllocated(index)) continue;
            releaseValue(_constantList->getElement(index));
            _constantList->freeElement(index);
        }
    }
    // The names go with their entries: a name kept for a freed index would share its record with
    // the next name that index is given to.
    if (_constantIndexMap) _constantIndexMap->removeAllElements();
    _visualContext = nullptr;
}

kaVCConstant* kaShaderConstantHelper::record(int index) const
{
    // -1 is the not-found result of the lookups; any other index goes to getElement unchecked, so
    // it must come from getShaderConstantIndex and not have been removed since.
    if (index == -1 || !_constantList) return nullptr;
    return _constantList->getElement(index);
}

const kaVCConstant* kaShaderConstantHelper::getConstant(int index) const
{
    return record(index);
}

void kaShaderConstantHelper::releaseValue(kaVCConstant* constant)
{
    // Only list kinds own a reference; plain values have nothing to release.
    if (!constant || !isListKind(constant->_kind)) return;
    if (constant->_list) kaObject::release(constant->_list);
    constant->_list = nullptr;
}

int kaShaderConstantHelper::getShaderConstantIndex(const kaStringRef& name)
{
    int index = -1;
    if (!_constantIndexMap || !_constantList) return -1;
    // A known name returns its existing index, so asking twice gives the same record with its
    // value untouched.
    if (_constantIndexMap->lookup(name.getText(), index)) return index;
    index = _constantList->getFreeElement();
    // No free slot gives -1 and the name is not added.
    if (index < 0) return -1;
    // Reported only; the index is still handed out.
    if (_constantList->getCapacity() >= MAX_NUM_SHADER_CONSTANTS) kaReportError("Too many shader constants added");
    _constantIndexMap->insert(name.getText(), index);
    kaVCConstant* constant = _constantList->getElement(index);
    // A new record is zeroed, typed NONE and given the starting change count.
    std::memset(constant, 0, sizeof(*constant));
    constant->_kind = KA_VC_CONSTANT_NONE;
    constant->_changeCount = kNewChangeCount;
    return index;
}

int kaShaderConstantHelper::findShaderConstantIndex(const kaStringRef& name) const
{
    int index = -1;
    // Looks up only; unlike getShaderConstantIndex it never creates a record.
    if (_constantIndexMap && _constantIndexMap->lookup(name.getText(), index)) return index;
    return -1;
}

void kaShaderConstantHelper::removeConstant(const kaStringRef& name)
{
    const int index = findShaderConstantIndex(name);
    if (index == -1) return;
    // Value released, index freed and name dropped, so the index can later go to another name
    // without a stale value.
    releaseValue(_constantList->getElement(index));
    _constantList->freeElement(index);
    _constantIndexMap->remove(name.getText());
}

void kaShaderConstantHelper::setDirtyConstant(int index)
{
    // Bumps the count without touching the value, so anything comparing counts treats the record
    // as changed.
    if (kaVCConstant* constant = record(index)) ++constant->_changeCount;
}

void kaShaderConstantHelper::setMatrixConstant(int index, const kaMatrix44f& value)
{
    kaVCConstant* constant = record(index);
    if (!constant) return;
    // An equal value of the same kind leaves the change count alone, so setting the same matrix
    // every frame counts as one change.
    if (constant->_kind == KA_VC_CONSTANT_MATRIX && kaMatrix44f(constant->_floats) == value) return;
    // Released first, so a list the record held loses its reference before the floats are written.
    releaseValue(constant);
    std::memcpy(constant->_floats, value.getData(), sizeof(float) * 16);
    constant->_kind = KA_VC_CONSTANT_MATRIX;
    ++constant->_changeCount;
}

void kaShaderConstantHelper::setVectorConstant(int index, const kaVec4f& value)
{
    kaVCConstant* constant = record(index);
    if (!constant) return;
    const kaVec4f stored(constant->_floats[0], constant->_floats[1], constant->_floats[2], constant->_floats[3]);
    // Setting the vector (1, 2, 3, 4) twice raises the count once; the second call returns here.
    if (constant->_kind == KA_VC_CONSTANT_VECTOR && stored == value) return;
    releaseValue(constant);
    constant->_floats[0] = value.x;
    constant->_floats[1] = value.y;
    constant->_floats[2] = value.z;
    constant->_floats[3] = value.w;
    constant->_kind = KA_VC_CONSTANT_VECTOR;
    ++constant->_changeCount;
}

void kaShaderConstantHelper::setIntegerConstant(int index, const kaVec4i& value)
{
    kaVCConstant* constant = record(index);
    if (!constant) return;
    const kaVec4i stored(constant->_ints[0], constant->_ints[1], constant->_ints[2], constant->_ints[3]);
    if (constant->_kind == KA_VC_CONSTANT_INTEGER && stored == value) return;
    releaseValue(constant);
    constant->_ints[0] = value.x;
    constant->_ints[1] = value.y;
    constant->_ints[2] = value.z;
    constant->_ints[3] = value.w;
    constant->_kind = KA_VC_CONSTANT_INTEGER;
    ++constant->_changeCount;
}

void kaShaderConstantHelper::setBoolConstant(int index, int value)
{
    kaVCConstant* constant = record(index);
    if (!constant) return;
    if (constant->_kind == KA_VC_CONSTANT_BOOL && constant->_ints[0] == value) return;
    releaseValue(constant);
    constant->_ints[0] = value;
    constant->_kind = KA_VC_CONSTANT_BOOL;
    ++constant->_changeCount;
}

bool kaShaderConstantHelper::getMatrixConstant(int index, kaMatrix44f& value) const
{
    const kaVCConstant* constant = record(index);
    if (!constant) return false;
    // A wrong kind is reported, but the stored words are still copied out and true is returned;
    // false only means there is no record.
    if (constant->_kind != KA_VC_CONSTANT_MATRIX) kaReportError("Incorrect data type for constant %d", index);
    value = kaMatrix44f(constant->_floats);
    return true;
}

bool kaShaderConstantHelper::getVectorConstant(int index, kaVec4f& value) const
{
    const kaVCConstant* constant = record(index);
    if (!constant) return false;
    if (constant->_kind != KA_VC_CONSTANT_VECTOR) kaReportError("Incorrect data type for constant %d", index);
    value.set(constant->_floats[0], constant->_floats[1], constant->_floats[2], constant->_floats[3]);
    return true;
}

bool kaShaderConstantHelper::getIntegerConstant(int index, kaVec4i& value) const
{
    const kaVCConstant* constant = record(index);
    if (!constant) return false;
    if (constant->_kind != KA_VC_CONSTANT_INTEGER) kaReportError("Incorrect data type for constant %d", index);
    value.set(constant->_ints[0], constant->_ints[1], constant->_ints[2], constant->_ints[3]);
    return true;
}

bool kaShaderConstantHelper::getBoolConstant(int index, int& value) const
{
    const kaVCConstant* constant = record(index);
    if (!constant) return false;
    if (constant->_kind != KA_VC_CONSTANT_BOOL) kaReportError("Incorrect data type for constant %d", index);
    value = constant->_ints[0];
    return true;
}

void kaShaderConstantHelper::setList(int index, kaObject* list, int kind)
{
    kaVCConstant* constant = record(index);
    if (!constant) return;
    // The new list is referenced before the old one is released, so setting the list a record
    // already holds never drops its last reference in between.
    if (list) kaObject::ref(list);
    releaseValue(constant);
    // Inline values are cleared before the pointer is stored, so a list record carries no leftover
    // vector or matrix.
    std::memset(constant->_floats, 0, sizeof(constant->_floats));
    constant->_list = list;
    constant->_kind = kind;
    ++constant->_changeCount;
}

bool kaShaderConstantHelper::getList(int index, int kind, kaObject*& list, bool& wrongKind)
{
    kaVCConstant* constant = record(index);
    if (!constant) return false;
    // Bytes of another kind are no list: nothing is handed out for them.
    wrongKind = constant->_kind != kind;
    list = wrongKind ? nullptr : constant->_list;
    // Every found record bumps its count, a wrong kind included, so anything comparing counts
    // treats the list as possibly edited through the pointer handed out.
    ++constant->_changeCount;
    return true;
}

void kaShaderConstantHelper::setBoolArrayConstant(int index, kaIntList* list)
{
    setList(index, list, KA_VC_CONSTANT_BOOL_ARRAY);
}

bool kaShaderConstantHelper::getBoolArrayConstant(int index, kaIntList*& list)
{
    kaObject* object = nullptr;
    bool wrongKind = false;
    const bool found = getList(index, KA_VC_CONSTANT_BOOL_ARRAY, object, wrongKind);
    if (wrongKind) kaReportError("Incorrect data type for constant %d", index);
    // list is left untouched when the record is missing, and set to null when the kind is wrong.
    if (found) list = static_cast<kaIntList*>(object);
    return found;
}

void kaShaderConstantHelper::setVectorArrayConstant(int index, kaVec4fList* list)
{
    setList(index, list, KA_VC_CONSTANT_VECTOR_ARRAY);
}

bool kaShaderConstantHelper::getVectorArrayConstant(int index, kaVec4fList*& list)
{
    kaObject* object = nullptr;
    bool wrongKind = false;
    const bool found = getList(index, KA_VC_CONSTANT_VECTOR_ARRAY, object, wrongKind);
    if (wrongKind) kaReportError("Incorrect data type for constant %d", index);
    if (found) list = static_cast<kaVec4fList*>(object);
    return found;
}

void kaShaderConstantHelper::setMatrixArrayConstant(int index, kaMatrix44fList* list)
{
    setList(index, list, KA_VC_CONSTANT_MATRIX_ARRAY);
}

bool kaShaderConstantHelper::getMatrixArrayConstant(int index, kaMatrix44fList*& list)
{
    kaObject* object = nullptr;
    bool wrongKind = false;
    const bool found = getList(index, KA_VC_CONSTANT_MATRIX_ARRAY, object, wrongKind);
    if (wrongKind) kaReportError("Incorrect data type for constant %d", index);
    if (found) list = static_cast<kaMatrix44fList*>(object);
    return found;
}

// --- State modifiers ---

namespace {

// The orders match the modifier rows: offset / 6 gives the base and offset % 3 the form.
enum BaseMatrix { BASE_MODEL, BASE_VIEW, BASE_MODELVIEW };
enum MatrixForm { FORM_PLAIN, FORM_TRANSPOSED, FORM_INVERTED };

// How a transform modifier (3 to 20) reads its matrix: which base, in which form, and whether it
// transforms points (the full matrix) or directions (the upper 3x3 part).
struct TransformModifier {
    BaseMatrix base;
    MatrixForm form;
    bool point;
};

TransformModifier transformOf(int modifier)
{
    // Rows of six per base (model 3..8, view 9..14, model-view 15..20): three direction forms, then
    // the same three forms for points.
    const int offset = modifier - KA_GFX_STATE_MODIFIER_XFORM33_MODEL;
    TransformModifier t;
    // Offset 10: base 10 / 6 = 1, the view; form 10 % 3 = 1, transposed; 10 % 6 = 4 is at least 3,
    // so it transforms points.
    t.base = static_cast<BaseMatrix>(offset / 6);
    t.form = static_cast<MatrixForm>(offset % 3);
    t.point = (offset % 6) >= 3;
    return t;
}

// The matrix a transform modifier applies, read from the context. The inverted view is the
// context's own inverse of its view hint; the model is the model-view times the inverse view.
kaMatrix44f transformMatrix(kaVisualContext* context, const TransformModifier& t)
{
    kaMatrix44f base;
    // Without a context the default-constructed matrix is returned and applied as it is.
    if (!context) return base;
    if (t.base == BASE_VIEW) {
        if (t.form == FORM_INVERTED) {
            // The context's own inverse is taken, so no invert runs for this case.
            context->getViewMatrixInverse(base);
            return base;
        }
        context->getViewMatrixHint(base);
    } else if (t.base == BASE_MODELVIEW) {
        context->getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, base);
    } else {
        kaMatrix44f modelView;
        context->getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
        context->getViewMatrixInverse(base);
        base.preMultiply(modelView);
    }
    if (t.form == FORM_TRANSPOSED) base.transpose();
    if (t.form == FORM_INVERTED) base.invert(); // a singular matrix stays as it is
    return base;
}

void normalize(kaVec4f& v, int components)
{
    // With components 3, w takes no part: (3, 4, 0, 7) becomes (0.6, 0.8, 0, 7).
    float lengthSquared = 0.0f;
    for (int i = 0; i < components; ++i) lengthSquared += v[i] * v[i];
    if (lengthSquared <= 0.0f) return; // a zero vector has no direction: left as it is
    const float scale = 1.0f / std::sqrt(lengthSquared);
    for (int i = 0; i < components; ++i) v[i] *= scale;
}

} // namespace

void kaShaderConstantHelper::applyModifiers(kaVec4fList* values, const kaGfxStateModifierList* modifiers)
{
    if (!values || !modifiers) return;
    // Matrices come from the global instance, not from _visualContext, so they are read whether or
    // not this store is active.
    kaVisualContext* context = kaVisualContext::getInstance();
    kaVec4f* vectors = values->getArray();
    const int count = values->getCount();
    // Modifiers run in list order, each over all vectors, so a transform followed by NORMALIZE3
    // normalizes the transformed vectors.
    for (int m = 0; m < modifiers->getCount(); ++m) {
        const int modifier = modifiers->get(m);
        if (modifier == KA_GFX_STATE_MODIFIER_NONE) continue;
        // An out-of-range modifier ends the walk; the modifiers before it stay applied to the
        // values.
        if (modifier < KA_GFX_STATE_MODIFIER_XFORM33_MODEL || modifier > KA_GFX_STATE_MODIFIER_W_ONE) {
            kaReportError("Invalid or inappropriate state modifier %d", modifier);
            return;
        }
        if (modifier <= KA_GFX_STATE_MODIFIER_XFORM44_INVERTED_MODELVIEW) {
            const TransformModifier t = transformOf(modifier);
            // The matrix is read once per modifier and reused for every vector.
            const kaMatrix44f matrix = transformMatrix(context, t);
            for (int i = 0; i < count; ++i) {
                if (t.point) vectors[i].transformPoint(matrix);
                else vectors[i].transformVector(matrix);
            }
            continue;
        }
        for (int i = 0; i < count; ++i) {
            kaVec4f& v = vectors[i];
            switch (modifier) {
            case KA_GFX_STATE_MODIFIER_NORMALIZE3:
                normalize(v, 3);
                break;
            case KA_GFX_STATE_MODIFIER_NORMALIZE4:
                normalize(v, 4);
                break;
            case KA_GFX_STATE_MODIFIER_NEGATE3:
                // Negates x, y and z and keeps w.
                v.set(-v.x, -v.y, -v.z, v.w);
                break;
            case KA_GFX_STATE_MODIFIER_NEGATE4:
                v = -v;
                break;
            case KA_GFX_STATE_MODIFIER_W_ZERO:
                v.w = 0.0f;
                break;
            // Reached by every in-range modifier past the transforms that is not one of the cases
            // above.
            default: // KA_GFX_STATE_MODIFIER_W_ONE
                v.w = 1.0f;
                break;
            }
        }
    }
}

void kaShaderConstantHelper::applyModifiers(kaMatrix44fList* values, const kaGfxStateModifierList* modifiers)
{
    if (!values || !modifiers) return;
    kaMatrix44f* matrices = values->getArray();
    const int count = values->getCount();
    for (int m = 0; m < modifiers->getCount(); ++m) {
        const int modifier = modifiers->get(m);
        if (modifier == KA_GFX_STATE_MODIFIER_NONE) continue;
        // Only transpose and invert apply to matrices; any other modifier is reported and ends the
        // walk with the earlier ones kept.
        if (modifier == KA_GFX_STATE_MODIFIER_TRANSPOSE) {
            for (int i = 0; i < count; ++i) matrices[i].transpose();
        } else if (modifier == KA_GFX_STATE_MODIFIER_INVERT) {
            for (int i = 0; i < count; ++i) matrices[i].invert(); // a singular matrix stays as it is
        } else {
            kaReportError("Invalid or inappropriate state modifier %d", modifier);
            return;
        }
    }
}

} // namespace Gfx
} // namespace Vesk
