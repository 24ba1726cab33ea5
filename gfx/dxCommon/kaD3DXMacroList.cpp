#include "dxCommon/kaD3DXMacroList.h"

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaGfxShader.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaStringObj.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaD3DXMacroList, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, nullptr);
}

namespace {

// The text of a reflected value field; false for a kind that has no plain text.
bool fieldText(const kaMetaField* field, const kaObject* object, std::string& text)
{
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
        std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const int*>(memory));
        break;
    case kaValueKind::UnsignedInt:
    case kaValueKind::UnsignedLong:
        std::snprintf(buffer, sizeof(buffer), "%u", *static_cast<const unsigned int*>(memory));
        break;
    case kaValueKind::Float:
        std::snprintf(buffer, sizeof(buffer), "%g", *static_cast<const float*>(memory));
        break;
    case kaValueKind::Double:
        std::snprintf(buffer, sizeof(buffer), "%g", *static_cast<const double*>(memory));
        break;
    case kaValueKind::String: {
        const char* value = static_cast<const kaStringRef*>(memory)->getText();
        text = value ? value : "";
        return true;
    }
    default:
        return false;
    }
    text = buffer;
    return true;
}

// The definition of one define, a copy in the pool (null: no value).
char* copyDefinition(const kaGfxShaderDefine* define, kaMemoryPool* pool)
{
    const kaObject* value = define->getValue();
    if (!value) return nullptr;
    std::string text;
    if (const kaStringObj* string = kaStringObj::dynamicCast(value)) {
        text = string->getText() ? string->getText() : "";
    } else {
        const kaMetaObject* meta = value->getMeta();
        const kaMetaField* field = meta ? meta->getMetaField("_value") : nullptr;
        if (!field || !fieldText(field, value, text)) {
            kaReportError("Value in a kaGfxShaderDefine must have _value field");
            text.clear();
        }
    }
    char* copy = static_cast<char*>(kaMemory::kaMallocFromPoolTracked(text.size() + 1, pool, 16, "Gfx",
                                                                      "D3DXMACRO definition", __FILE__, __LINE__, 0));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

kaSmartPointer<kaD3DXMacroList> createD3DXMacroList(kaGfxShaderDefineList* defines, kaMemoryPool* pool)
{
    kaSmartPointer<kaD3DXMacroList> macros;
    if (!defines) return macros;
    int enabled = 0;
    for (int i = 0; i < defines->getCount(); ++i) {
        const kaGfxShaderDefine* define = defines->get(i);
        if (define && define->getEnabledState()) ++enabled;
    }
    macros.adopt(kaD3DXMacroList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    if (!macros) return macros;
    macros->setCapacity(enabled + 1);
    for (int i = 0; i < defines->getCount(); ++i) {
        const kaGfxShaderDefine* define = defines->get(i);
        if (!define || !define->getEnabledState()) continue;
        D3DXMACRO macro;
        macro.Name = define->getName();
        macro.Definition = copyDefinition(define, pool);
        macros->append(macro);
    }
    D3DXMACRO end;
    end.Name = nullptr;
    end.Definition = nullptr;
    macros->append(end);
    return macros;
}

void freeD3DXMacroList(kaD3DXMacroList* macros)
{
    if (!macros) return;
    D3DXMACRO* records = macros->getArray();
    for (int i = 0; i < macros->getCount(); ++i) {
        if (!records[i].Definition) continue;
        kaMemory::kaFreeTracked(const_cast<char*>(records[i].Definition), 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        records[i].Definition = nullptr;
    }
}

} // namespace Gfx
} // namespace Vesk
