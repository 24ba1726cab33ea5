#ifndef GFX_COMMON_KAEDITWINDOW_H
#define GFX_COMMON_KAEDITWINDOW_H

// The edit window of the second-generation vertex and sprite arrays over one vertex data block.

#include <kaGfx/kaComponentEditInfo2.h>
#include <kaGfx/kaVertexData.h>

#include <basken/kaReport.h>

#include <cstddef>

namespace Vesk {
namespace Gfx {

// Marks the block dirty and points the window at its components from the window's start on (stride,
// data, count and elements of a component). False, with a report, when the block has no list or the
// start lies past its last component; unit and units name a component in that report ("vertex",
// "vertices").
inline bool kaOpenEditWindow(kaVertexData* data, kaComponentEditInfo2& edit, const char* unit, const char* units)
{
    data->setDirty(true);
    kaDataList* list = data->getData();
    if (!list) {
        kaReportError("Data list should not be NULL on vertexData object");
        return false;
    }
    const unsigned int componentSize = data->getComponentSize() ? data->getComponentSize() : 1;
    const unsigned int components = static_cast<unsigned int>(list->getCount()) / componentSize;
    if (edit._startIndex >= components) {
        kaReportError("The edit window starts at %s %u, past the %u %s of the component.", unit, edit._startIndex,
                      components, units);
        return false;
    }
    edit._stride = static_cast<unsigned int>(list->getElementSize()) * data->getComponentSize();
    edit._componentData =
        static_cast<unsigned char*>(list->getData()) + static_cast<size_t>(edit._startIndex) * edit._stride;
    edit._numComponents = components - edit._startIndex;
    edit._elementCount = static_cast<unsigned int>(list->getElementCount());
    return true;
}

} // namespace Gfx
} // namespace Vesk

#endif
