/*
 * Converts the shader defines of a kaGfxShaderDefineList into a kaD3DXMacroList for the D3DX
 * compiler. createD3DXMacroList first counts the enabled defines so the list can be sized once. It
 * then appends one record per enabled define: the record points at the define's own name and holds
 * a copy of its value text made in the caller's pool. A record of two nulls ends the list.
 * freeD3DXMacroList later releases those copies, so each list should pass through it once its
 * definitions are no longer needed.
 */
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

// The definition of one define, a copy in the pool (null: no value).
char* copyDefinition(const kaGfxShaderDefine* define, kaMemoryPool* pool)
{
    // A define with no value gives a null definition, which D3DX treats as a bare define. A value
    // whose text cannot be read is reported and copied as an empty definition.
    if (!define->getValue()) return nullptr;
    std::string text;
    if (!define->getValueText(text)) {
        kaReportError("Value in a kaGfxShaderDefine must have _value field");
        text.clear();
    }
    // The size includes one byte for the terminator, so memcpy below copies the terminating zero
    // along with the text.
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
    // The extra slot is for the closing null record. For example, five defines with three enabled
    // give a capacity of four.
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
    // The loop also visits the closing record, whose null definition is skipped. Names are not
    // freed because they belong to the defines.
    for (int i = 0; i < macros->getCount(); ++i) {
        if (!records[i].Definition) continue;
        kaMemory::kaFreeTracked(const_cast<char*>(records[i].Definition), 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        records[i].Definition = nullptr;
    }
}

} // namespace Gfx
} // namespace Vesk
