// kaDxVisualContext: geometry bindings, draws and the Direct3D buffers of the registered arrays
// around a reset.
//
// This build keeps the index and prim-length bindings and draws nothing: the arrays' Direct3D
// buffers, their registration with the context and the draw calls are the next step of this group.
// No array registers yet, so the registered lists stay empty through a reset.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/index.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/vertex.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>

#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

void kaDxVisualContext::initGeometry() {}
void kaDxVisualContext::setupGeometry() {}

void kaDxVisualContext::uninitGeometry()
{
    _indexArray = nullptr;
    _stripLengthArray = nullptr;
}

void kaDxVisualContext::releaseRegisteredBuffers()
{
    if (_externalDataSemaphore) _externalDataSemaphore->take(true);
    if (_externalDataSemaphore) _externalDataSemaphore->give();
}

void kaDxVisualContext::restoreRegisteredBuffers()
{
    if (_externalDataSemaphore) _externalDataSemaphore->take(true);
    kaReportDetail("Restoring %d vertex buffers.", _registeredVertexArrays ? _registeredVertexArrays->getCount() : 0);
    kaReportDetail("Restoring %d vertex buffers 2.",
                   _registeredVertexStreams ? _registeredVertexStreams->getCount() : 0);
    kaReportDetail("Restoring %d index buffers.", _registeredIndexArrays ? _registeredIndexArrays->getCount() : 0);
    if (_externalDataSemaphore) _externalDataSemaphore->give();
}

void kaDxVisualContext::releaseDeviceObjects() {}

void kaDxVisualContext::setIndexArray(kaIndexArray* array)
{
    _indexArray = array;
}

kaIndexArray* kaDxVisualContext::getIndexArray() const
{
    return _indexArray;
}

void kaDxVisualContext::setPrimLengthArray(kaPrimLengthArray* array)
{
    _stripLengthArray = array;
}

kaPrimLengthArray* kaDxVisualContext::getPrimLengthArray() const
{
    return _stripLengthArray;
}

void kaDxVisualContext::draw(KA_GFX_DRAW, int, int) {}

void kaDxVisualContext::drawMultiple(KA_GFX_DRAW_MULTIPLE, int, int, int) {}

} // namespace Gfx
} // namespace Vesk
