#ifndef PLANERENDERER_KAPLANERENDERER_H
#define PLANERENDERER_KAPLANERENDERER_H

// kaPlaneRenderer: the renderer the plane menu hands to the Vizor core. It draws three attribute lists
// in order with its visual context: the planes' state (_planeState: texture off, lighting off,
// blending on, the blend function as created, depth writes as _writeDepth says, then the model-view
// matrix _modelViewAttr), the geometry (_geometry: the axes, then the plane and grid geometry the menu
// adds), and the state that restores the context's defaults (_defaultState).
//
//   initializeDrawing()  empties the geometry and the plane state, fills the plane state and the
//                        default state anew and appends the axes (50 long, red, green, blue); the
//                        setting of _writeDepth is read here only
//   traverse()           takes the viewer's current view matrix for the model-view attribute; without
//                        viewer parameters it reports "kaViewerParameters must be attached to %s!!"
//                        and leaves the matrix as it was
//   draw()               applies the plane state, the geometry and the default state; nothing at all
//                        when the geometry list is empty. The first draw of the process reports the
//                        notice "Plane draw".

#include <planerenderer/headers/PelloryApi.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <fennow/kaRenderer.h>
#include <marrowe/kaViewer.h>
#include <mirrel/kaAttr.h>
#include <mirrel/kaStateAttrs.h>

namespace Vesk {

class PELLORY_API kaPlaneRenderer : public kaRenderer {
    KA_DECLARE_CLASS(kaPlaneRenderer, kaRenderer)
    KA_DECLARE_FIELD(kaObjectRefMetaField, parameters)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeState)
    KA_DECLARE_FIELD(kaObjectRefMetaField, defaultState)
    KA_DECLARE_FIELD(kaObjectRefMetaField, geometry)
    KA_DECLARE_FIELD(kaObjectRefMetaField, modelViewAttr)
    KA_DECLARE_FIELD(kaBoolMetaField, writeDepth)

public:
    kaPlaneRenderer();

    void setParameters(kaViewerParameters* parameters) { _parameters = parameters; }
    const kaViewerParameters* getParameters() const { return _parameters; }
    kaAttrList* getGeometry() const { return _geometry; }
    void setWriteDepth(bool write) { _writeDepth = write; }
    bool getWriteDepth() const { return _writeDepth; }

    void initializeDrawing() override;
    void terminateDrawing() override;
    void traverse() override;
    void draw() override;

protected:
    kaSmartPointer<kaViewerParameters> _parameters;
    kaSmartPointer<kaAttrList> _planeState;
    kaSmartPointer<kaAttrList> _defaultState;
    kaSmartPointer<kaAttrList> _geometry;
    kaSmartPointer<kaModelViewMatrixAttr> _modelViewAttr;
    bool _writeDepth;
};

} // namespace Vesk

#endif
