/*
 * Registers reflection for the shader description objects and builds the standard vertex input and
 * sampler lists a visual context offers. The objects covered are state modifier lists, shader
 * constants, defines, texture sampler sources and tracked elements. The modifier lists and
 * tracked-element lists replace their inherited _data field so their elements are described by one
 * shared element field that is made once. A shader define turns its value object into text: either
 * a string object's text, or the reflected _value field of any other object.
 */
#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaStringObj.h>

#include <cstdio>

namespace Vesk {
namespace Gfx {

// --- State modifiers -------------------------------------------------------------------------------

namespace {

// The element kind of the modifier lists, made once and kept for the run: the list field refers to it
// without a reference.
kaEnumMetaField* modifierElementField()
{
    // The static is initialised once, on first use. If the pool allocation fails it stays null for
    // the rest of the run and is not retried.
    static kaEnumMetaField* shared = [] {
        kaEnumMetaField* field = kaEnumMetaField::_instantiateFromPool(kaMemoryPoolMetaData_function());
        if (field) field->setGetMetaEnumFunction(&getKA_GFX_STATE_MODIFIERMetaEnum);
        return field;
    }();
    return shared;
}

} // namespace

KA_GFX_REFLECT_CLASS(kaGfxStateModifierList, KA_CONCRETE)
{
    // The elements are KA_GFX_STATE_MODIFIER values (written under their names).
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", &k_data);
    kaEnumMetaField* modifier = modifierElementField();
    // The element size is the enum's own size. If either field is missing the list keeps the
    // inherited memory type.
    if (data && modifier) data->setMemType(modifier, sizeof(KA_GFX_STATE_MODIFIER));
}

// --- Shader constants --------------------------------------------------------------------------------

kaGfxShaderConstant::kaGfxShaderConstant()
    : _baseRegister(0), _elementSize(1), _vectorWidth(4), _elementIndex(0), _elementCount(1), _reserved(0),
      _stateFieldHandle(-1), _cachedIndex(-1)
{}

// Copies every field, including _cachedIndex, so a copy starts with the original's cached lookup.
kaGfxShaderConstant::kaGfxShaderConstant(const kaGfxShaderConstant& other)
    : kaNamedObject(other), _baseRegister(other._baseRegister), _parameterName(other._parameterName),
      _elementSize(other._elementSize), _vectorWidth(other._vectorWidth), _elementIndex(other._elementIndex),
      _elementCount(other._elementCount), _modifiers(other._modifiers), _reserved(other._reserved),
      _stateFieldHandle(other._stateFieldHandle), _cachedIndex(other._cachedIndex)
{}

KA_GFX_REFLECT_CLASS(kaGfxShaderConstant, KA_CONCRETE)
{
    KA_FIELD(baseRegister)->setDefault(0);
    KA_FIELD(parameterName);
    KA_FIELD(elementSize)->setDefault(1);
    KA_FIELD(vectorWidth)->setDefault(4);
    KA_FIELD(elementIndex)->setDefault(0);
    KA_FIELD(elementCount)->setDefault(1);
    KA_FIELD(modifiers)->setConstruct(true);
    KA_FIELD(reserved)->setDefault(0);
    KA_FIELD(stateFieldHandle)->setDefault(-1);
    // _cachedIndex is not persistent and starts at -1, so every object read from a file begins
    // with it unset.
    KA_FIELD(cachedIndex)->setDefault(-1)->setPersistent(false);
    KA_DEPENDS_ON(kaGfxStateModifierList);
}

KA_GFX_REFLECT_CLASS(kaGfxShaderConstantList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaGfxShaderConstant);
}

// --- Defines and samplers ------------------------------------------------------------------------

kaGfxShaderDefine::kaGfxShaderDefine() : _enabledState(true) {}

kaGfxShaderDefine::kaGfxShaderDefine(const kaGfxShaderDefine& other)
    : kaNamedObject(other), _value(other._value), _enabledState(other._enabledState)
{}

KA_GFX_REFLECT_CLASS(kaGfxShaderDefine, KA_CONCRETE)
{
    KA_FIELD(value);
    KA_FIELD(enabledState)->setDefault(true);
    KA_DEPENDS_ON(kaObject);
}

KA_GFX_REFLECT_CLASS(kaGfxShaderDefineList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaGfxShaderDefine);
}

kaTextureSamplerSource::kaTextureSamplerSource() : _textureUnit(0), _samplerNumber(0), _reserved(0) {}

KA_GFX_REFLECT_CLASS(kaTextureSamplerSource, KA_CONCRETE)
{
    KA_FIELD(textureUnit)->setDefault(0);
    KA_FIELD(samplerNumber)->setDefault(0);
    KA_FIELD(reserved)->setDefault(0);
}

KA_GFX_REFLECT_CLASS(kaTextureSamplerSourceList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaTextureSamplerSource);
}

// --- Tracked elements --------------------------------------------------------------------------------

kaTrackedElementMetaField* kaTrackedElementMetaField::_shared = nullptr;

KA_GFX_REFLECT_CLASS(kaTrackedElementMetaField, KA_CONCRETE) {}

// Sub-fields are added only on a full instantiation that has none yet. The count check keeps a
// second call from adding duplicates.
void kaTrackedElementMetaField::userInstantiate(bool full)
{
    kaCompoundMetaField::userInstantiate(full);
    if (!full || getSubFieldCount() > 0) return;
    // Three int sub-fields at byte offsets 0, 4 and 8, so each element spans at least 12 bytes. An
    // allocation that fails skips that part and leaves the element with fewer sub-fields.
    const struct {
        const char* name;
        ptrdiff_t offset;
    } parts[] = {{"which", 0}, {"place", 4}, {"arg0", 8}};
    for (const auto& part : parts) {
        kaIntMetaField* field = kaIntMetaField::instantiateFromPoolTracked(kaMemoryPoolMetaData_function(), 16, "Gfx",
                                                                           nullptr, __FILE__, __LINE__, 0);
        if (!field) continue;
        addSubField(field, part.name, part.offset);
        kaObject::release(field);
    }
}

kaTrackedElementMetaField* kaTrackedElementMetaField::getMetaField()
{
    // The field is registered and made on first use. If instantiation fails _shared stays null and
    // the next call tries again.
    if (!_shared) {
        arkRegister();
        _shared =
            instantiateFromPoolTracked(kaMemoryPoolMetaData_function(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    }
    return _shared;
}

// Setting the current field again returns early, so the release below cannot drop the only
// reference. The new field is referenced before the old one is released.
void kaTrackedElementMetaField::setMetaField(kaTrackedElementMetaField* field)
{
    if (field == _shared) return;
    kaObject::ref(field);
    kaObject::release(_shared);
    _shared = field;
}

KA_GFX_REFLECT_CLASS(kaTrackedElementList, KA_CONCRETE)
{
    // Only the field is replaced here; its element type is set later in userRegister.
    kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", &k_data);
    KA_USER_REGISTER(&kaTrackedElementList::userRegister);
}

// The elements are described by the shared tracked-element field (registered once the list is).
void kaTrackedElementList::userRegister()
{
    // k_data is null when the replacement failed, and then the list keeps the inherited memory
    // type.
    if (k_data) k_data->setMemType(kaTrackedElementMetaField::getMetaField(), 0);
}

// --- Standard lists ----------------------------------------------------------------------------------

kaSmartPointer<kaVertexDataList> kaVisualContext::createStandardInputList() const
{
    kaMemoryPool* pool = getMemoryPool();
    typedef kaVertexData VD;
    struct Input {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        unsigned int index;
        unsigned int size;
    };
    // The entry number becomes each input's user id and its slot in the list. For example, texture
    // coordinate set 2 is entry 8 with user id 8. The count 14 must match setCount and the loop
    // bound below.
    const Input inputs[14] = {
        {VD::KA_VERTEX_COMPONENT_POSITION, 0, 3}, {VD::KA_VERTEX_COMPONENT_WEIGHT, 0, 4},
        {VD::KA_VERTEX_COMPONENT_INDEX, 0, 4},    {VD::KA_VERTEX_COMPONENT_NORMAL, 0, 3},
        {VD::KA_VERTEX_COMPONENT_COLOR, 0, 4},    {VD::KA_VERTEX_COMPONENT_SIZE, 0, 4},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, 2}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, 2},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, 2}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 3, 2},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, 4, 2}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 5, 2},
        {VD::KA_VERTEX_COMPONENT_BINORMAL, 0, 4}, {VD::KA_VERTEX_COMPONENT_TANGENT, 0, 4},
    };
    kaSmartPointer<kaVertexDataList> list;
    list.adopt(
        kaVertexDataList::instantiateFromPoolTracked(pool, 16, "Gfx", "common/kaGfxShader", __FILE__, __LINE__, 0));
    // When the list cannot be made the caller gets an empty pointer and must test it.
    if (!list) return list;
    list->setCount(14);
    for (int entry = 0; entry < 14; ++entry) {
        kaSmartPointer<kaVertexData> data;
        data.adopt(
            kaVertexData::instantiateFromPoolTracked(pool, 16, "Gfx", "common/kaGfxShader", __FILE__, __LINE__, 0));
        // A vertex data object that cannot be made leaves its slot unset by this loop. The list
        // still holds 14 slots and the other entries keep their numbers.
        if (!data) continue;
        data->setComponentType(inputs[entry].type);
        data->setComponentIndex(inputs[entry].index);
        data->setComponentSize(inputs[entry].size);
        data->setUserID(entry);
        list->set(entry, data.getRaw());
    }
    return list;
}

kaSmartPointer<kaTextureSamplerSourceList> kaVisualContext::createStandardSamplerList() const
{
    kaMemoryPool* pool = getMemoryPool();
    // A capability of zero or below gives an empty list.
    const int textureStages = getCapability(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES);
    kaSmartPointer<kaTextureSamplerSourceList> list;
    list.adopt(kaTextureSamplerSourceList::instantiateFromPoolTracked(pool, 16, "Gfx", "common/kaGfxShader", __FILE__,
                                                                      __LINE__, 0));
    if (!list) return list;
    for (int stage = 0; stage < textureStages; ++stage) {
        kaSmartPointer<kaTextureSamplerSource> sampler;
        sampler.adopt(kaTextureSamplerSource::instantiateFromPoolTracked(pool, 16, "Gfx", "common/kaGfxShader",
                                                                         __FILE__, __LINE__, 0));
        // A sampler that cannot be made is skipped, so later samplers move down one position.
        // Their unit and sampler number still follow the stage, not their position in the list.
        if (!sampler) continue;
        sampler->setTextureUnit(static_cast<unsigned int>(stage));
        sampler->setSamplerNumber(static_cast<unsigned int>(stage));
        list->append(sampler.getRaw());
    }
    return list;
}

namespace {

// The text of a reflected value field; false for a kind that has no plain text.
bool fieldText(const kaMetaField* field, const kaObject* object, std::string& text)
{
    // Reads the field's raw memory according to its value kind. The 64-byte buffer holds any
    // number these formats print.
    const void* memory = field->getReadableMemory(object);
    char buffer[64];
    buffer[0] = '\0';
    switch (field->getValueKind()) {
    case kaValueKind::Bool:
        std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const bool*>(memory) ? 1 : 0);
        break;
    case kaValueKind::Char:
        std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const signed char*>(memory));
        break;
    case kaValueKind::UnsignedChar:
        std::snprintf(buffer, sizeof(buffer), "%u", *static_cast<const unsigned char*>(memory));
        break;
    case kaValueKind::Short:
        std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const short*>(memory));
        break;
    case kaValueKind::UnsignedShort:
        std::snprintf(buffer, sizeof(buffer), "%u", *static_cast<const unsigned short*>(memory));
        break;
    case kaValueKind::Int:
    case kaValueKind::Long:
    case kaValueKind::Enum:
        // Long and Enum values are read as int, and UnsignedLong values below as unsigned int.
        std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const int*>(memory));
        break;
    case kaValueKind::UnsignedInt:
    case kaValueKind::UnsignedLong:
        std::snprintf(buffer, sizeof(buffer), "%u", *static_cast<const unsigned int*>(memory));
        break;
    case kaValueKind::Float:
        // %g prints the shortest form, so 0.5 gives "0.5" and 100000.0 gives "100000".
        std::snprintf(buffer, sizeof(buffer), "%g", *static_cast<const float*>(memory));
        break;
    case kaValueKind::Double:
        std::snprintf(buffer, sizeof(buffer), "%g", *static_cast<const double*>(memory));
        break;
    case kaValueKind::String: {
        const char* value = static_cast<const kaStringRef*>(memory)->getText();
        // A string with no text gives an empty string rather than null.
        text = value ? value : "";
        return true;
    }
    // Kinds without a case give false and leave text untouched.
    default:
        return false;
    }
    text = buffer;
    return true;
}

} // namespace

// text is cleared first, so it is empty on every path that writes nothing, including a false
// result.
bool kaGfxShaderDefine::getValueText(std::string& text) const
{
    text.clear();
    const kaObject* value = _value.getRaw();
    // An absent value is an empty text and counts as success.
    if (!value) return true;
    if (const kaStringObj* string = kaStringObj::dynamicCast(value)) {
        if (string->getText()) text = string->getText();
        return true;
    }
    const kaMetaObject* meta = value->getMeta();
    const kaMetaField* field = meta ? meta->getMetaField("_value") : nullptr;
    // False when the object has no meta object, no _value field, or a field kind without plain
    // text.
    return field && fieldText(field, value, text);
}

} // namespace Gfx
} // namespace Vesk
