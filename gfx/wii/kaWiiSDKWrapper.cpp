#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include "wii/kaWiiDisplayList.h"

namespace Vesk {
namespace Gfx {

void kaWiiSDKWrapper::GDSetCurrent(_GDLObj* list)
{
    gDlCurrentList = list;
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
