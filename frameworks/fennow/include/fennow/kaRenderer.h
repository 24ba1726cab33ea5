#ifndef FENNOW_KARENDERER_H
#define FENNOW_KARENDERER_H

// kaRenderer: the base of the viewer's renderers. A renderer draws with one visual context (reflected
// field _visualContext, one reference held), which the renderer machinery (the Vizor core) gives it.
// The machinery calls initializeDrawing once before the renderer's first frame, then traverse and
// draw for every frame, and terminateDrawing when the renderer leaves it. The base does nothing.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <fennow/fennowApi.h>
#include <kaGfx/kaVisualContext.h>

namespace Vesk {

class FENNOW_API kaRenderer : public kaObject {
    KA_DECLARE_CLASS(kaRenderer, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, visualContext)

public:
    kaRenderer() {}

    virtual void initializeDrawing();
    virtual void terminateDrawing();
    virtual void traverse();
    virtual void draw();

    Gfx::kaVisualContext* getVisualContext() const { return _visualContext; }
    void setVisualContext(Gfx::kaVisualContext* context);

protected:
    kaSmartPointer<Gfx::kaVisualContext> _visualContext;
};

} // namespace Vesk

#endif
