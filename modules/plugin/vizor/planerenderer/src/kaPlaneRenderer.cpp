/*
 * Draws the plane geometry between two fixed sets of render state. initializeDrawing builds
 * _planeState (texture and lighting off, blending on, a blend function, depth writing from
 * _writeDepth, and the model-view attribute) and _defaultState (the same state kinds reset to
 * their defaults). It also seeds _geometry with a set of axes. Each frame, traverse copies the
 * view matrix into the model-view attribute, and draw applies plane state, the geometry, then
 * default state.
 */
#include <planerenderer/headers/kaPlaneRenderer.h>

#include <planerenderer/headers/kaPelloryLibrary.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <kaGfx/kaVertexFormat.h>
#include <quenby/kaPrimitiveSg.h>

#include <initializer_list>

namespace Vesk {

KA_REFLECT_CLASS(kaPelloryReflection, kaPlaneRenderer, KA_CONCRETE)
{
    KA_FIELD(parameters);
    KA_FIELD(planeState)->setConstruct(true);
    KA_FIELD(defaultState)->setConstruct(true);
    KA_FIELD(geometry)->setConstruct(true);
    KA_FIELD(modelViewAttr)->setConstruct(true);
    KA_FIELD(writeDepth)->setDefault(true);
    KA_DEPENDS_ON(kaViewerParameters);
    KA_DEPENDS_ON(kaAttrList);
    KA_DEPENDS_ON(kaModelViewMatrixAttr);
}

namespace {

// The notice of the first draw, once for every plane renderer of the process.
bool gPlaneDrawReported = false;

// Tracked allocation from the given pool under the library tag; the result may be null.
template <class Attr>
kaSmartPointer<Attr> newAttr(kaMemoryPool* pool)
{
    return kaSmartPointer<Attr>(
        Attr::instantiateRefFromPoolTracked(pool, kaPelloryReflection::tag, nullptr, nullptr, __FILE__, __LINE__));
}

// A null list or null entries are skipped; attributes are applied in list order.
void applyAll(const kaAttrList* list, Gfx::kaVisualContext* context)
{
    for (int i = 0; list && i < list->getCount(); ++i) {
        if (kaAttr* attribute = list->get(i)) attribute->apply(context);
    }
}

} // namespace

kaPlaneRenderer::kaPlaneRenderer() : _writeDepth(true) {}

void kaPlaneRenderer::initializeDrawing()
{
    // Without all three lists nothing is built, and draw then finds no geometry.
    if (!_geometry || !_planeState || !_defaultState) return;
    _geometry->removeAll();
    _planeState->removeAll();
    kaMemoryPool* pool = getMemoryPool();

    kaSmartPointer<kaTextureStateAttr> texture = newAttr<kaTextureStateAttr>(pool);
    kaSmartPointer<kaLightingStateAttr> lighting = newAttr<kaLightingStateAttr>(pool);
    kaSmartPointer<kaBlendStateAttr> blend = newAttr<kaBlendStateAttr>(pool);
    kaSmartPointer<kaBlendFunctionAttr> function = newAttr<kaBlendFunctionAttr>(pool);
    kaSmartPointer<kaDepthWriteStateAttr> depth = newAttr<kaDepthWriteStateAttr>(pool);
    if (texture) texture->setState(false);
    if (lighting) lighting->setState(false);
    if (blend) blend->setState(true);
    // _writeDepth is read here, when the state list is built.
    if (depth) depth->setState(_writeDepth);
    // Null attributes are left out. The model-view attribute sits in this list, so the matrix
    // traverse sets is applied before any geometry.
    for (kaAttr* attribute :
         {static_cast<kaAttr*>(texture), static_cast<kaAttr*>(lighting), static_cast<kaAttr*>(blend),
          static_cast<kaAttr*>(function), static_cast<kaAttr*>(depth), static_cast<kaAttr*>(_modelViewAttr)}) {
        if (attribute) _planeState->append(attribute);
    }

    _defaultState->removeAll();
    for (kaSmartPointer<kaAttr> attribute : {kaSmartPointer<kaAttr>(newAttr<kaTextureStateAttr>(pool)),
                                             kaSmartPointer<kaAttr>(newAttr<kaLightingStateAttr>(pool)),
                                             kaSmartPointer<kaAttr>(newAttr<kaBlendStateAttr>(pool)),
                                             kaSmartPointer<kaAttr>(newAttr<kaBlendFunctionAttr>(pool)),
                                             kaSmartPointer<kaAttr>(newAttr<kaDepthWriteStateAttr>(pool))}) {
        if (!attribute) continue;
        // Each default attribute is set to the context's default value, so applying the list after
        // the geometry undoes the plane state for later drawing.
        attribute->setToDefault(getVisualContext());
        _defaultState->append(attribute);
    }

    Gfx::kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasVertexColors(true);
    // Axes of length 50 in red, green and blue, built with the same positions-and-colours format
    // the menu uses for planes.
    kaSmartPointer<kaGeometryAttr2> axes =
        Primitive::Sg::createAxis(0, format, 50.0f, false, kaVec4f(1.0f, 0.0f, 0.0f, 1.0f),
                                  kaVec4f(0.0f, 1.0f, 0.0f, 1.0f), kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    if (axes) _geometry->append(axes);
}

void kaPlaneRenderer::terminateDrawing() {}

// A renderer without parameters reports the problem and keeps its previous matrix.
void kaPlaneRenderer::traverse()
{
    if (!_parameters) {
        kaReportError("kaViewerParameters must be attached to %s!!", getMeta()->getName());
        return;
    }
    if (_modelViewAttr) _modelViewAttr->setMatrix(_parameters->getViewMatrix());
}

void kaPlaneRenderer::draw()
{
    // The flag is file-static, so the notice appears once per process, not once per renderer.
    if (!gPlaneDrawReported) {
        gPlaneDrawReported = true;
        kaReportNotice("Plane draw");
    }
    // With no geometry, no state is applied at all, so the context is left untouched.
    if (!_geometry || _geometry->getCount() == 0) return;
    Gfx::kaVisualContext* context = getVisualContext();
    applyAll(_planeState, context);
    applyAll(_geometry, context);
    applyAll(_defaultState, context);
}

} // namespace Vesk
