#ifndef TOLLETH_KAVIZORCORE_H
#define TOLLETH_KAVIZORCORE_H

// kaVizorCore: the core of the Vizor framework. It holds the plug-ins, the registered managers (one
// reference each), the scheduled ones among them, and the renderers (one reference each) with the
// visual context they draw with.
//
// Managers: registerManager / unRegisterManager put a manager into the core and take it out
// (unregistering also takes it out of the scheduled managers, without a call of unschedule); schedule / unschedule add
// it to the managers that the core updates and take it out of them. update() begins every scheduled manager not yet
// begun, then updates it, in the order they were scheduled; a manager unscheduled meanwhile (even from inside its own
// begin) gets no further call. Unscheduling a manager that was begun calls its end first.
// removeAllInfos() passes removeAllInfos to every registered manager. getManagerByType(class) answers
// the first registered manager of that class or a class derived from it.
//
// Renderers: appendRenderer gives the renderer the core's visual context and adds it; removeRenderer
// calls terminateDrawing (when the renderer was initialized) and takes it out. A renderer can be made to depend on a
// named point of the frame (appendRendererDependency, before or after the renderer is appended; the scene renderers are
// done at the point "Scenes done"): drawFrame() runs first the renderers without a dependency, then the others, each in
// the order appended, calling initializeDrawing once before a renderer's first frame, then traverse and draw. The
// caller has begun the visual context's frame.
//
// Plug-ins: createPlugin(class name) makes a plug-in through the core registry (null, reported, for an
// unknown class or one that is no kaVizorPlugin), keeps it and calls its registerPlugin;
// removeAllPlugins() calls unregisterPlugin on each, newest first, and lets them go. Releasing the core
// removes its plug-ins, ends its begun managers and terminates its renderers.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <tolleth/kaInfoManager.h>
#include <tolleth/tollethApi.h>

namespace Vesk {

namespace Gfx {
class kaVisualContext;
}
class kaRenderer;
class kaMetaObject;
class kaObjectList;
class kaStringRefList;
class kaBoolList;

class TOLLETH_API kaVizorCore : public kaObject {
    KA_DECLARE_CLASS(kaVizorCore, Vesk::kaObject)

public:
    kaVizorCore();
    ~kaVizorCore() override;

    virtual void registerManager(kaInfoManager* manager);
    virtual void unRegisterManager(kaInfoManager* manager);
    virtual void schedule(kaInfoManager* manager);
    virtual void unschedule(kaInfoManager* manager);
    kaInfoManager* getManagerByType(const kaMetaObject* type) const;
    bool isRegistered(const kaInfoManager* manager) const;
    bool isScheduled(const kaInfoManager* manager) const;
    int getManagerCount() const;
    int getScheduledCount() const;

    void appendRenderer(kaRenderer* renderer);
    void removeRenderer(kaRenderer* renderer);
    void appendRendererDependency(const char* label, kaRenderer* renderer);
    int getRendererCount() const;
    kaRenderer* getRenderer(int index) const;
    // The point a renderer depends on ("" when none).
    const char* getRendererDependency(const kaRenderer* renderer) const;

    void setVisualContext(Gfx::kaVisualContext* context);
    Gfx::kaVisualContext* getVisualContext() const;

    void update();
    void removeAllInfos();
    void drawFrame();

    kaVizorPlugin* createPlugin(const char* className);
    int getPluginCount() const;
    void removeAllPlugins();

    void userRelease() override;

private:
    struct Data;
    Data* _data;
};

} // namespace Vesk

#endif
