/*
 * Wraps the SDK's display-list calls around one shared current list, gDlCurrentList, and one
 * overflow handler. GDSetCurrent calls dlClearFailed, then checks the list's pointers and either
 * makes the list current or, if it is refused, leaves no list current. While no list is current,
 * the start and offset getters report it and answer null or 0.
 */
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include "wii/kaWiiDisplayList.h"

#include <basken/kaReport.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaWiiSDKWrapper, KA_CONCRETE) {}

void kaWiiSDKWrapper::GDSetCurrent(_GDLObj* list)
{
    dlClearFailed();
    if (list) {
        // Example: a start ending in 0x40 passes (0x40 & 31 = 0), while one ending in 0x48 gives 8
        // and is refused.
        if (!list->start || (reinterpret_cast<uintptr_t>(list->start) & 31u) != 0) {
            kaReportError("Display list refused: its start (%p) is not on a 32-byte boundary", list->start);
            list = nullptr;
        } else if (!list->cursor || !list->top || list->top < list->start || list->cursor < list->start ||
                   list->cursor > list->top) {
            kaReportError("Display list refused: its cursor does not lie between its start and its top");
            list = nullptr;
        }
    }
    gDlCurrentList = list;
}

bool kaWiiSDKWrapper::GDGetCurrFailed()
{
    return dlHasFailed();
}

unsigned char* kaWiiSDKWrapper::GDGetCurrStart()
{
    if (!gDlCurrentList) {
        dlReportNoCurrentList();
        return nullptr;
    }
    return gDlCurrentList->start;
}

unsigned int kaWiiSDKWrapper::GDGetCurrOffset()
{
    if (!gDlCurrentList) {
        dlReportNoCurrentList();
        return 0;
    }
    // GDSetCurrent accepted the list only with start <= cursor, so the difference was not negative
    // at that point.
    return static_cast<unsigned int>(gDlCurrentList->cursor - gDlCurrentList->start);
}

void kaWiiSDKWrapper::GDPadCurr32()
{
    dlPadTo32();
}

kaWiiDisplayListOverflowHandler kaWiiSDKWrapper::GDSetOverflowHandler(kaWiiDisplayListOverflowHandler handler)
{
    kaWiiDisplayListOverflowHandler previous = gDlOverflowHandler;
    gDlOverflowHandler = handler;
    return previous;
}

} // namespace Gfx
} // namespace Vesk
