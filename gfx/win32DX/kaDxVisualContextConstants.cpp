// kaDxVisualContext: the named shader constants, thin operations over the context's store
// (kaDxShaderConstantHelper). Setters mark DIRTY_SHADER_CONSTANTS first; name setters add a name
// the store does not hold yet, name getters add nothing and answer false for it.
#include "win32DX/kaDxVisualContext.h"

namespace Vesk {
namespace Gfx {

// Non-const lookup that the name setters use. It answers -1 when the context has no constant
// store, and the index setter then only raises DIRTY_SHADER_CONSTANTS.
int kaDxVisualContext::getShaderConstantIndex(const kaStringRef& name)
{
    return _shaderConstantHelper ? _shaderConstantHelper->getShaderConstantIndex(name) : -1;
}

// Const lookup that the name getters use. It answers -1 when there is no store, and the index
// getter then returns false without touching the out value.
int kaDxVisualContext::findShaderConstantIndex(const kaStringRef& name) const
{
    return _shaderConstantHelper ? _shaderConstantHelper->findShaderConstantIndex(name) : -1;
}

// Marks a single constant in the store. Unlike the setters, it does not raise
// DIRTY_SHADER_CONSTANTS on the context.
void kaDxVisualContext::setDirtyConstant(int index)
{
    if (_shaderConstantHelper) _shaderConstantHelper->setDirtyConstant(index);
}

void kaDxVisualContext::setDirtyConstant(const kaStringRef& name)
{
    if (_shaderConstantHelper) _shaderConstantHelper->setDirtyConstant(name);
}

void kaDxVisualContext::removeConstant(const kaStringRef& name)
{
    if (_shaderConstantHelper) _shaderConstantHelper->removeConstant(name);
}

// Bool constants are removed through the same store call as every other kind, and nothing here
// tells them apart.
void kaDxVisualContext::removeBoolConstant(const kaStringRef& name)
{
    if (_shaderConstantHelper) _shaderConstantHelper->removeConstant(name);
}

// One setter pair and one getter pair per value kind.
#define KA_DX_CONSTANT_ACCESSORS(Kind, SetType) \
    void kaDxVisualContext::set##Kind##Constant(int index, SetType value) \
    { \
        setDirtyFlags(DIRTY_SHADER_CONSTANTS); \
        if (_shaderConstantHelper) _shaderConstantHelper->set##Kind##Constant(index, value); \
    } \
    void kaDxVisualContext::set##Kind##Constant(const kaStringRef& name, SetType value) \
    { \
        set##Kind##Constant(getShaderConstantIndex(name), value); \
    }

// Each line expands to an index setter and a name setter. The name setter resolves the index
// through getShaderConstantIndex and delegates, so the dirty flag is raised even when the store is
// missing or the index is -1. The array kinds pass their list pointers on to the store as given.
KA_DX_CONSTANT_ACCESSORS(Matrix, const kaMatrix44f&)
KA_DX_CONSTANT_ACCESSORS(Vector, const kaVec4f&)
KA_DX_CONSTANT_ACCESSORS(Integer, const kaVec4i&)
KA_DX_CONSTANT_ACCESSORS(Bool, int)
KA_DX_CONSTANT_ACCESSORS(VectorArray, kaVec4fList*)
KA_DX_CONSTANT_ACCESSORS(MatrixArray, kaMatrix44fList*)
KA_DX_CONSTANT_ACCESSORS(BoolArray, kaIntList*)

#define KA_DX_CONSTANT_GETTERS(Kind, GetType, Const) \
    bool kaDxVisualContext::get##Kind##Constant(int index, GetType value) Const \
    { \
        return _shaderConstantHelper && _shaderConstantHelper->get##Kind##Constant(index, value); \
    } \
    bool kaDxVisualContext::get##Kind##Constant(const kaStringRef& name, GetType value) Const \
    { \
        return get##Kind##Constant(findShaderConstantIndex(name), value); \
    }

KA_DX_CONSTANT_GETTERS(Matrix, kaMatrix44f&, const)
KA_DX_CONSTANT_GETTERS(Vector, kaVec4f&, const)
KA_DX_CONSTANT_GETTERS(Integer, kaVec4i&, const)
KA_DX_CONSTANT_GETTERS(Bool, int&, const)
KA_DX_CONSTANT_GETTERS(VectorArray, kaVec4fList*&, )
KA_DX_CONSTANT_GETTERS(MatrixArray, kaMatrix44fList*&, )
KA_DX_CONSTANT_GETTERS(BoolArray, kaIntList*&, )

} // namespace Gfx
} // namespace Vesk
