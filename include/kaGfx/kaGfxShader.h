#ifndef KAGFX_KAGFXSHADER_H
#define KAGFX_KAGFXSHADER_H

// Shader descriptions: what a vertex or pixel shader created on the visual context is given.
//
//   kaGfxShaderConstant     which named value of the context's shader-constant store (the constant's
//                           name) feeds which constant registers, through which state modifiers;
//   kaGfxShaderDefine       a preprocessor define (its name) and the object that carries its text (a
//                           kaStringObj, or any object with a reflected "_value" field); only enabled
//                           defines reach the compiler;
//   kaTextureSamplerSource  which texture unit feeds which sampler register (its name: the sampler's
//                           name in the program);
// each with its list class, and the list of state modifiers (kaGfxStateModifierList). kaTrackedElement
// is a record of three integers described to object files by kaTrackedElementMetaField and kept in a
// kaTrackedElementList.
//
// The visual context builds the two lists it falls back on (kaVisualContext::createStandardInputList
// and createStandardSamplerList): the vertex inputs assumed for a vertex shader whose input semantics
// cannot be read from its code, and the samplers of a pixel shader created without sampler list (unit
// i to sampler i for each texture stage).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaTDataList.h>
#include <kaGfx/kaTObjectList.h>
#include <kaGfx/kaVertexData.h>

#include <basken/kaCompoundMetaField.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringRef.h>

#include <string>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaGfxStateModifierList : public kaTDataList<KA_GFX_STATE_MODIFIER> {
    KA_DECLARE_CLASS(kaGfxStateModifierList, Vesk::kaDataList)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

class DRAVIK_API kaGfxShaderConstant : public kaNamedObject {
    KA_DECLARE_CLASS(kaGfxShaderConstant, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, baseRegister)
    KA_DECLARE_FIELD(kaStringMetaField, parameterName)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, elementSize)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vectorWidth)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, elementIndex)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, elementCount)
    KA_DECLARE_FIELD(kaObjectRefMetaField, modifiers)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, reserved)
    KA_DECLARE_FIELD(kaIntMetaField, stateFieldHandle)
    KA_DECLARE_FIELD(kaIntMetaField, cachedIndex)

public:
    kaGfxShaderConstant();
    kaGfxShaderConstant(const kaGfxShaderConstant& other);

    unsigned int getBaseRegister() const { return _baseRegister; }
    void setBaseRegister(unsigned int value) { _baseRegister = value; }
    const char* getParameterName() const { return _parameterName.getText(); }
    void setParameterName(const char* name) { _parameterName = name; }
    unsigned int getElementSize() const { return _elementSize; }
    void setElementSize(unsigned int value) { _elementSize = value; }
    unsigned int getVectorWidth() const { return _vectorWidth; }
    void setVectorWidth(unsigned int value) { _vectorWidth = value; }
    unsigned int getElementIndex() const { return _elementIndex; }
    void setElementIndex(unsigned int value) { _elementIndex = value; }
    unsigned int getElementCount() const { return _elementCount; }
    void setElementCount(unsigned int value) { _elementCount = value; }
    kaGfxStateModifierList* getModifiers() const { return _modifiers; }
    void setModifiers(kaGfxStateModifierList* modifiers) { _modifiers = modifiers; }
    unsigned int getReserved() const { return _reserved; }
    void setReserved(unsigned int value) { _reserved = value; }
    int getStateFieldHandle() const { return _stateFieldHandle; }
    void setStateFieldHandle(int handle) { _stateFieldHandle = handle; }
    // The value's index in the context's shader-constant store once looked up; -1 until then.
    int getCachedIndex() const { return _cachedIndex; }
    void setCachedIndex(int index) { _cachedIndex = index; }

protected:
    unsigned int _baseRegister;
    kaStringRef _parameterName;
    unsigned int _elementSize;
    unsigned int _vectorWidth;
    unsigned int _elementIndex;
    unsigned int _elementCount;
    kaSmartPointer<kaGfxStateModifierList> _modifiers;
    unsigned int _reserved;
    int _stateFieldHandle;
    int _cachedIndex;
};

class DRAVIK_API kaGfxShaderDefine : public kaNamedObject {
    KA_DECLARE_CLASS(kaGfxShaderDefine, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, value)
    KA_DECLARE_FIELD(kaBoolMetaField, enabledState)

public:
    kaGfxShaderDefine();
    kaGfxShaderDefine(const kaGfxShaderDefine& other);

    kaObject* getValue() const { return _value; }
    void setValue(kaObject* value) { _value = value; }
    bool getEnabledState() const { return _enabledState; }
    void setEnabledState(bool enabled) { _enabledState = enabled; }
    // The value as compiler text: empty without a value, a kaStringObj's text, or the value's
    // reflected field "_value" printed; false when the value has no such field of a printable kind.
    bool getValueText(std::string& text) const;

protected:
    kaSmartPointer<kaObject> _value;
    bool _enabledState;
};

class DRAVIK_API kaTextureSamplerSource : public kaNamedObject {
    KA_DECLARE_CLASS(kaTextureSamplerSource, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, textureUnit)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, samplerNumber)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, reserved)

public:
    kaTextureSamplerSource();

    unsigned int getTextureUnit() const { return _textureUnit; }
    void setTextureUnit(unsigned int unit) { _textureUnit = unit; }
    unsigned int getSamplerNumber() const { return _samplerNumber; }
    void setSamplerNumber(unsigned int sampler) { _samplerNumber = sampler; }
    unsigned int getReserved() const { return _reserved; }
    void setReserved(unsigned int value) { _reserved = value; }

protected:
    unsigned int _textureUnit;
    unsigned int _samplerNumber;
    unsigned int _reserved;
};

class DRAVIK_API kaGfxShaderConstantList : public kaTObjectList<kaGfxShaderConstant> {
    KA_DECLARE_CLASS(kaGfxShaderConstantList, Vesk::kaObjectList)
};

class DRAVIK_API kaGfxShaderDefineList : public kaTObjectList<kaGfxShaderDefine> {
    KA_DECLARE_CLASS(kaGfxShaderDefineList, Vesk::kaObjectList)
};

class DRAVIK_API kaTextureSamplerSourceList : public kaTObjectList<kaTextureSamplerSource> {
    KA_DECLARE_CLASS(kaTextureSamplerSourceList, Vesk::kaObjectList)
};

// A record of three integers, 12 bytes (also in object files): which, place, arg0.
struct DRAVIK_API kaTrackedElement : public kaGfxPlainObject {
    int which;
    int place;
    int arg0;
};

// The description of one kaTrackedElement (three int sub-fields at 0, 4 and 8); one shared instance.
class DRAVIK_API kaTrackedElementMetaField : public kaCompoundMetaField {
    KA_DECLARE_CLASS(kaTrackedElementMetaField, Vesk::kaCompoundMetaField)

public:
    void userInstantiate(bool full) override;
    size_t computeSize() const override { return sizeof(kaTrackedElement); }
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    // The shared instance, made on first use.
    static kaTrackedElementMetaField* getMetaField();
    static void setMetaField(kaTrackedElementMetaField* field);
    kaMetaField* getGenericMetaField() const { return getMetaField(); }

private:
    static kaTrackedElementMetaField* _shared;
};

class DRAVIK_API kaTrackedElementList : public kaTDataNoOperatorList<kaTrackedElement> {
    KA_DECLARE_CLASS(kaTrackedElementList, Vesk::kaDataList)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)

public:
    static void userRegister();
};

} // namespace Gfx
} // namespace Vesk

#endif
