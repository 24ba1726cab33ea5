/*
 * Helpers for reflection registration. One replaces an inherited _data field with a memory field
 * of plain structures. The other keeps a process-wide table that maps an abstract class's meta
 * slot to a function giving its platform proxy, searched row by row.
 */
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

// Returns null when the replacement fails, and the memory type is set only when it succeeds.
kaMemoryRefMetaField* kaGfxDeclarePlainStorage(kaClassRegistration& registration, kaMemoryRefMetaField** slot)
{
    kaMemoryRefMetaField* data = registration.replaceInheritedField<kaMemoryRefMetaField>("_data", slot);
    if (data) data->setMemType(kaStructMetaField::getMetaField(), 0);
    return data;
}

namespace {

const kaGfxProxyRow* gProxyRows = nullptr;
int gProxyRowCount = 0;

} // namespace

void kaGfxSetProxyTable(const kaGfxProxyRow* rows, int count)
{
    gProxyRows = rows;
    // A null table clears the count whatever is passed, so lookups find nothing. Only the pointer
    // is stored, so the rows must outlive every lookup.
    gProxyRowCount = rows ? count : 0;
}

namespace kaGfxReflectionDetail {

kaMetaObject* findPlatformProxy(kaMetaObject* const* abstractMeta)
{
    for (int i = 0; i < gProxyRowCount; ++i) {
        // Rows match on the slot's address and the first match wins. The proxy function is called
        // at lookup time, not when the table is set.
        if (gProxyRows[i].abstractMeta == abstractMeta) return gProxyRows[i].proxyMeta();
    }
    return nullptr;
}

} // namespace kaGfxReflectionDetail

} // namespace Gfx
} // namespace Vesk
