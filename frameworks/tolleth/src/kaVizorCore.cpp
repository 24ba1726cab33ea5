/*
 * Implements the core with all of its state kept in the private Data record: lists of managers,
 * scheduled entries, renderers, dependencies and plug-ins, plus the visual context. Every lookup
 * compares raw pointers. update and drawFrame walk copies of their lists and look each entry up
 * again before calling it, so entries removed by those calls are skipped. userRelease tears things
 * down in a fixed order: plug-ins, then managers, then renderers, and the context last.
 */
#include <tolleth/kaVizorCore.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <fennow/kaRenderer.h>
#include <kaGfx/kaVisualContext.h>
#include <tolleth/kaTollethReflection.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Vesk {

KA_REFLECT_CLASS(kaTollethReflection, kaVizorCore, KA_CONCRETE)
{
    KA_DEPENDS_ON(kaInfoManager);
    KA_DEPENDS_ON(kaVizorPlugin);
    KA_DEPENDS_ON(kaRenderer);
}

struct kaVizorCore::Data {
    // begun lets update call begin only once, and lets unschedule call end only for a manager that
    // was begun.
    struct Scheduled {
        kaSmartPointer<kaInfoManager> manager;
        bool begun;
    };
    // initialized is set by drawFrame just before initializeDrawing; removeRenderer calls
    // terminateDrawing only when it is set.
    struct Renderer {
        kaSmartPointer<kaRenderer> renderer;
        bool initialized;
    };
    // This holds a raw pointer, not a reference. An entry for a renderer that was never appended
    // stays until its label is replaced or userRelease clears it. drawFrame looks only at whether
    // an entry exists, never at its label.
    struct Dependency {
        const kaRenderer* renderer;
        std::string label;
    };
    std::vector<kaSmartPointer<kaInfoManager>> managers;
    std::vector<Scheduled> scheduled;
    std::vector<Renderer> renderers;
    std::vector<Dependency> dependencies;
    std::vector<kaSmartPointer<kaVizorPlugin>> plugins;
    kaSmartPointer<Gfx::kaVisualContext> context;

    // Each finder is a linear search that answers end() when nothing matches.
    std::vector<Scheduled>::iterator findScheduled(const kaInfoManager* manager)
    {
        return std::find_if(scheduled.begin(), scheduled.end(),
                            [&](const Scheduled& s) { return s.manager.getRaw() == manager; });
    }
    std::vector<Renderer>::iterator findRenderer(const kaRenderer* renderer)
    {
        return std::find_if(renderers.begin(), renderers.end(),
                            [&](const Renderer& r) { return r.renderer.getRaw() == renderer; });
    }
    std::vector<Dependency>::iterator findDependency(const kaRenderer* renderer)
    {
        return std::find_if(dependencies.begin(), dependencies.end(),
                            [&](const Dependency& d) { return d.renderer == renderer; });
    }
};

kaVizorCore::kaVizorCore() : _data(new Data) {}

kaVizorCore::~kaVizorCore()
{
    delete _data;
}

void kaVizorCore::registerManager(kaInfoManager* manager)
{
    // A null manager or one already registered is ignored, so each manager is held once.
    if (!manager || isRegistered(manager)) return;
    _data->managers.push_back(manager);
    // The core is set before registerToVizor runs, so getVizorCore already answers this core
    // inside that call.
    manager->setVizorCore(this);
    manager->registerToVizor();
}

void kaVizorCore::unRegisterManager(kaInfoManager* manager)
{
    if (!isRegistered(manager)) return;
    // The qualified call bypasses any override of unschedule, and it ends the manager first if it
    // was begun.
    kaVizorCore::unschedule(manager);
    // held keeps the manager alive after the list drops its reference, for the two calls that
    // follow.
    kaSmartPointer<kaInfoManager> held(manager);
    _data->managers.erase(std::find_if(_data->managers.begin(), _data->managers.end(),
                                       [&](const kaSmartPointer<kaInfoManager>& m) { return m.getRaw() == manager; }));
    manager->unRegisterFromVizor();
    manager->setVizorCore(nullptr);
}

void kaVizorCore::schedule(kaInfoManager* manager)
{
    // Null and already scheduled managers are ignored silently; only an unregistered manager is
    // reported.
    if (!manager || isScheduled(manager)) return;
    if (!isRegistered(manager)) {
        kaReportError("kaVizorCore::schedule: the manager \"%s\" is not registered.", manager->getName());
        return;
    }
    _data->scheduled.push_back(Data::Scheduled{manager, false});
}

void kaVizorCore::unschedule(kaInfoManager* manager)
{
    auto found = _data->findScheduled(manager);
    if (found == _data->scheduled.end()) return;
    // The entry is erased before end runs, so the manager is no longer scheduled during end; held
    // keeps it alive meanwhile.
    kaSmartPointer<kaInfoManager> held(found->manager);
    const bool begun = found->begun;
    _data->scheduled.erase(found);
    if (begun) held->end();
}

kaInfoManager* kaVizorCore::getManagerByType(const kaMetaObject* type) const
{
    for (const kaSmartPointer<kaInfoManager>& manager : _data->managers)
        if (type && manager->isOfType(type)) return manager;
    return nullptr;
}

bool kaVizorCore::isRegistered(const kaInfoManager* manager) const
{
    for (const kaSmartPointer<kaInfoManager>& m : _data->managers)
        if (m.getRaw() == manager) return true;
    return false;
}

bool kaVizorCore::isScheduled(const kaInfoManager* manager) const
{
    return _data->findScheduled(manager) != _data->scheduled.end();
}

int kaVizorCore::getManagerCount() const
{
    return static_cast<int>(_data->managers.size());
}

int kaVizorCore::getScheduledCount() const
{
    return static_cast<int>(_data->scheduled.size());
}

void kaVizorCore::appendRenderer(kaRenderer* renderer)
{
    if (!renderer || _data->findRenderer(renderer) != _data->renderers.end()) return;
    // The renderer gets the current context even when that is null; setVisualContext later passes
    // a new context to every appended renderer.
    renderer->setVisualContext(_data->context);
    _data->renderers.push_back(Data::Renderer{renderer, false});
}

void kaVizorCore::removeRenderer(kaRenderer* renderer)
{
    auto found = _data->findRenderer(renderer);
    if (found == _data->renderers.end()) return;
    kaSmartPointer<kaRenderer> held(found->renderer);
    const bool initialized = found->initialized;
    _data->renderers.erase(found);
    auto dependency = _data->findDependency(renderer);
    // The dependency goes with the renderer, so appending the same renderer again starts it
    // without one.
    if (dependency != _data->dependencies.end()) _data->dependencies.erase(dependency);
    if (initialized) held->terminateDrawing();
}

void kaVizorCore::appendRendererDependency(const char* label, kaRenderer* renderer)
{
    // A null label is stored as an empty string, and that entry still makes the renderer a
    // dependent one in drawFrame.
    if (!renderer) return;
    auto found = _data->findDependency(renderer);
    if (found == _data->dependencies.end()) {
        _data->dependencies.push_back(Data::Dependency{renderer, std::string(label ? label : "")});
    } else {
        found->label = label ? label : "";
    }
}

int kaVizorCore::getRendererCount() const
{
    return static_cast<int>(_data->renderers.size());
}

kaRenderer* kaVizorCore::getRenderer(int index) const
{
    if (index < 0 || index >= getRendererCount()) return nullptr;
    // The core keeps its reference; the caller gets a plain pointer.
    return _data->renderers[static_cast<size_t>(index)].renderer;
}

const char* kaVizorCore::getRendererDependency(const kaRenderer* renderer) const
{
    auto found = _data->findDependency(renderer);
    // The text stays valid until this renderer's label is replaced or its entry is erased.
    return found == _data->dependencies.end() ? "" : found->label.c_str();
}

void kaVizorCore::setVisualContext(Gfx::kaVisualContext* context)
{
    _data->context = context;
    for (Data::Renderer& r : _data->renderers) r.renderer->setVisualContext(context);
}

Gfx::kaVisualContext* kaVizorCore::getVisualContext() const
{
    return _data->context;
}

void kaVizorCore::update()
{
    // The list may change under the calls: walk a copy and skip managers no longer scheduled.
    const std::vector<Data::Scheduled> snapshot = _data->scheduled;
    // Example: if A's begin unschedules B, a later entry of the copy, then B is skipped. The
    // copy's references keep every manager alive for the whole pass.
    for (const Data::Scheduled& entry : snapshot) {
        kaInfoManager* manager = entry.manager;
        auto found = _data->findScheduled(manager);
        if (found == _data->scheduled.end()) continue;
        if (!found->begun) {
            manager->begin();
            // This second lookup is needed because begin may have unscheduled the manager or
            // changed the list, which invalidates found. A manager unscheduled inside begin gets
            // no end, since its begun flag is still false.
            found = _data->findScheduled(manager);
            if (found == _data->scheduled.end()) continue;
            found->begun = true;
        }
        manager->update();
    }
}

void kaVizorCore::removeAllInfos()
{
    // Unlike update, there is no second check: every manager registered when the call starts gets
    // removeAllInfos, even one unregistered meanwhile.
    const std::vector<kaSmartPointer<kaInfoManager>> snapshot = _data->managers;
    for (const kaSmartPointer<kaInfoManager>& manager : snapshot) manager->removeAllInfos();
}

void kaVizorCore::drawFrame()
{
    // The loop makes two passes, independent renderers first and dependent ones second, each over
    // a fresh copy. A renderer without a dependency that is appended during the first pass waits
    // for the next frame.
    for (bool dependent : {false, true}) {
        const std::vector<Data::Renderer> snapshot = _data->renderers;
        for (const Data::Renderer& entry : snapshot) {
            if ((_data->findDependency(entry.renderer) != _data->dependencies.end()) != dependent) continue;
            auto found = _data->findRenderer(entry.renderer);
            if (found == _data->renderers.end()) continue;
            if (!found->initialized) {
                // The flag is set before the call, so a reentrant drawFrame does not initialize
                // the renderer twice.
                found->initialized = true;
                entry.renderer->initializeDrawing();
            }
            entry.renderer->traverse();
            entry.renderer->draw();
        }
    }
}

kaVizorPlugin* kaVizorCore::createPlugin(const char* className)
{
    // A null class name is looked up as an empty string.
    kaMetaObject* meta = kaMetaObject::findType(className ? className : "");
    if (!meta || !meta->isOfType(kaVizorPlugin::getClassTypeSafe())) {
        kaReportError("kaVizorCore::createPlugin: \"%s\" is no registered Vizor plug-in class.",
                      className ? className : "");
        return nullptr;
    }
    kaSmartPointer<kaVizorPlugin> plugin;
    // A failed creation or cast leaves plugin empty, so the call answers null with no report and
    // nothing kept.
    plugin.adopt(kaVizorPlugin::dynamicCast(meta->createInstance(getMemoryPool())));
    if (!plugin) return nullptr;
    // The plug-in is kept before registerPlugin runs, so it already counts while it registers.
    _data->plugins.push_back(plugin);
    plugin->registerPlugin(this);
    return plugin;
}

int kaVizorCore::getPluginCount() const
{
    return static_cast<int>(_data->plugins.size());
}

void kaVizorCore::removeAllPlugins()
{
    while (!_data->plugins.empty()) {
        // The copied reference keeps the plug-in alive after pop_back while it unregisters;
        // plug-ins created during that call are removed by the same loop.
        kaSmartPointer<kaVizorPlugin> plugin = _data->plugins.back();
        _data->plugins.pop_back();
        plugin->unregisterPlugin(this);
    }
}

void kaVizorCore::userRelease()
{
    // Plug-ins go first, while their managers are still registered; any managers left are
    // unregistered newest first, and each begun one is ended.
    removeAllPlugins();
    while (!_data->managers.empty()) unRegisterManager(_data->managers.back());
    while (!_data->renderers.empty()) removeRenderer(_data->renderers.back().renderer);
    // This drops the leftover entries of renderers that were never appended.
    _data->dependencies.clear();
    _data->context = nullptr;
    kaObject::userRelease();
}

} // namespace Vesk
