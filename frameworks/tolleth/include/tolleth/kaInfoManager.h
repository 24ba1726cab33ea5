#ifndef TOLLETH_KAINFOMANAGER_H
#define TOLLETH_KAINFOMANAGER_H

// kaInfo: the base of the information objects the viewer hands its managers.
//
// kaInfoManager: the base of the Vizor framework's managers, a named object that knows the Vizor core
// it is registered with (getVizorCore; no reference held: the core holds the manager). The core
// calls, in this order: registerToVizor when the manager is registered; begin once the manager is
// scheduled, before its first update; update on every update of the core; end when it is unscheduled
// after being begun; unRegisterFromVizor when it leaves the core. appendInfo offers the manager an
// information object (true when taken), removeAllInfos tells it that the scene's information is gone.
// The base does nothing and takes nothing.
//
// kaVizorPlugin: the base of the viewer's plug-ins: registerPlugin and unregisterPlugin, each given
// the Vizor core, put the plug-in's managers into the core and take them out again.

#include <basken/kaNamedObject.h>
#include <tolleth/tollethApi.h>

namespace Vesk {

class kaVizorCore;

class TOLLETH_API kaInfo : public kaObject {
    KA_DECLARE_CLASS(kaInfo, Vesk::kaObject)
};

class TOLLETH_API kaInfoManager : public kaNamedObject {
    KA_DECLARE_CLASS(kaInfoManager, Vesk::kaNamedObject)

public:
    kaInfoManager() : _vizorCore(nullptr) {}

    virtual void registerToVizor();
    virtual void unRegisterFromVizor();
    virtual void begin();
    virtual void end();
    virtual bool appendInfo(kaInfo* info);
    virtual void removeAllInfos();
    virtual void update();

    kaVizorCore* getVizorCore() const { return _vizorCore; }
    // Set by the core when it registers (null when it lets go of) the manager.
    void setVizorCore(kaVizorCore* core) { _vizorCore = core; }

protected:
    kaVizorCore* _vizorCore;
};

class TOLLETH_API kaVizorPlugin : public kaObject {
    KA_DECLARE_CLASS(kaVizorPlugin, Vesk::kaObject)

public:
    virtual void registerPlugin(kaVizorCore* core);
    virtual void unregisterPlugin(kaVizorCore* core);
};

} // namespace Vesk

#endif
