#ifndef BASKEN_KAASSETMANAGER_H
#define BASKEN_KAASSETMANAGER_H

// kaAssetManager: owns the assets of one kind, loads them through loaders chosen by file
// extension, and unloads them.
//
// Use:
//   manager->configureAssetPager(pager);                 // the order requests are served in
//   manager->configureExpectedLogicalNameCount(n);       // sizing hints
//   manager->configureExpectedAssetCount(n);
//   manager->setUnloadPerUpdateCount(n);                 // unloads done per update at most
//   manager->registerLoader(loader, "tga");              // one loader per extension
//   manager->activate();
//   kaAsset* a = manager->load("wood", "art/wood.tga");  // requested; loaded by update()
//   manager->update();                                   // serves the pending requests
//   manager->lookupAsset(name, hash);                    // by logical name (hash 0: computed)
//   manager->unload(a); manager->remove(a);
//
// A request runs through its loader: openAssetRequest (kFileRead on success), then, when the
// manager has memory for it, handleMemoryAvailable (kMemoryAvailable) and postProcess
// (kFinished, kOutOfMemory to wait for the native memory it asked for, or kFailed), and at
// last closeAssetRequest with the final state. A request still waiting for memory after a
// second try, and every failed request, leaves the asset failed; the manager then gives it
// the catch-all placeholder (allocateDefaultCatchAllPlaceholderResources). Assets are made
// of the class getManagedAssetMeta() answers, in the manager's pool. Only an active manager
// serves requests.

#include <basken/kaAsset.h>
#include <basken/kaDataList.h>
#include <basken/kaObject.h>
#include <basken/kaObjectStringMap.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class kaAssetManager;
class kaMetaObject;

class BASKEN_API kaAssetLoader : public kaObject {
    KA_DECLARE_CLASS(kaAssetLoader, kaObject)

public:
    kaAssetLoader() {}

    // Registers this loader with the manager for the extension (without the dot).
    virtual bool registerToAssetManager(kaAssetManager* manager, const char* extension);
    virtual void unregisterFromAssetManager(kaAssetManager* manager);

    // The request operations; the base answers kFailed (kNone for the close).
    virtual kaAssetRequest::State openAssetRequest(kaAssetRequest* request);
    virtual kaAssetRequest::State closeAssetRequest(kaAssetRequest::State state, kaAssetRequest* request);
    virtual kaAssetRequest::State handleMemoryAvailable(kaAssetRequest* request);
    virtual kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request);
};

// The order in which pending requests are served; the base serves the oldest first.
class BASKEN_API kaAssetPager : public kaObject {
    KA_DECLARE_CLASS(kaAssetPager, kaObject)

public:
    kaAssetPager();
    virtual void addRequest(kaAssetRequest* request);
    // The next request to serve (one reference for the caller), null when none waits.
    virtual kaAssetRequest* takeNextRequest();
    virtual int getPendingCount() const;
    virtual void removeAllRequests();
    void userRelease() override;

protected:
    kaSmartPointer<kaObjectList> _pending;
};

class BASKEN_API kaAssetPagerFifo : public kaAssetPager {
    KA_DECLARE_CLASS(kaAssetPagerFifo, kaAssetPager)

public:
    kaAssetPagerFifo() {}
};

class BASKEN_API kaAssetManager : public kaObject {
    KA_DECLARE_CLASS(kaAssetManager, kaObject)

public:
    kaAssetManager();

    void configureAssetPager(kaAssetPager* pager);
    kaAssetPager* getAssetPager() const { return _pager; }
    void configureExpectedLogicalNameCount(int count) { _expectedLogicalNameCount = count; }
    void configureExpectedAssetCount(int count) { _expectedAssetCount = count; }
    void setUnloadPerUpdateCount(int count) { _unloadPerUpdateCount = count; }
    int getExpectedLogicalNameCount() const { return _expectedLogicalNameCount; }
    int getExpectedAssetCount() const { return _expectedAssetCount; }
    int getUnloadPerUpdateCount() const { return _unloadPerUpdateCount; }

    bool registerLoader(kaAssetLoader* loader, const char* extension);
    bool unregisterLoader(const char* extension);
    void unregisterLoader(kaAssetLoader* loader);
    // The loader of a file name's extension (without regard to case); null when none.
    kaAssetLoader* getLoaderForFile(const char* fileName) const;

    virtual bool activate();
    virtual bool deactivate();
    bool isActive() const { return _active; }

    // Requests the asset of a logical name from a file (an asset already known under the name
    // is answered as it is). Null when the manager cannot make the asset.
    virtual kaAsset* load(const char* logicalName, const char* fileName, const char* target = nullptr);
    // Forgets the asset (its resources are deallocated first).
    virtual void remove(kaAsset* asset);
    // Frees the asset's loaded form; the asset stays known, unloaded.
    virtual void unload(kaAsset* asset);
    // Serves the pending requests (all of them); answers how many ended.
    virtual int update();

    // The asset of a logical name; the hash is the name's kaStringRef hash (0: computed here).
    kaAsset* lookupAsset(const kaStringRef& name, unsigned int hash = 0) const;
    int getAssetCount() const;
    kaAsset* getAsset(int index) const;

    void userRelease() override;

protected:
    virtual void allocateDefaultCatchAllPlaceholderResources(kaAsset* asset);
    virtual void deallocateResources(kaAsset* asset);
    // The class of the managed assets (the base: kaAsset).
    virtual kaMetaObject* getManagedAssetMeta();
    // Called when an asset leaves the manager; the base deallocates its resources.
    virtual void assetDeallocate(kaAsset* asset);
    // Whether the native memory a request asked for can be had; the base always says yes.
    virtual bool handleWaitingForMemory(kaAssetRequest* request);
    // Whether a request may go on now; the base always says yes.
    virtual bool handleWaitingForPaging(kaAssetRequest* request);

    // Runs one request to its end; answers the final state.
    kaAssetRequest::State serveRequest(kaAssetRequest* request);

    kaSmartPointer<kaAssetPager> _pager;
    kaSmartPointer<kaObjectList> _assets;
    kaSmartPointer<kaObjectStringMap> _loaders;
    int _expectedLogicalNameCount;
    int _expectedAssetCount;
    int _unloadPerUpdateCount;
    bool _active;
};

} // namespace Vesk

#endif
