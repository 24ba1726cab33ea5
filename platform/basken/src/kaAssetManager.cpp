/*
 * Maps file extensions to loaders, keeps the list of managed assets and queues load requests on a
 * pager. load makes or finds an asset and queues a request, using a FIFO pager made on first need.
 * update, which works only between activate and deactivate, drains the pager. For each request,
 * serveRequest picks a loader by the file extension and drives it to a final state that it copies
 * onto the asset. unload, remove and userRelease free resources through the overridable hooks at
 * the end.
 */
#include <basken/kaAssetManager.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaAssetLoader, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaAssetPager, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaAssetPagerFifo, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaAssetManager, KA_CONCRETE) {}

namespace {

// Returns the text after the last dot: "a.tar.gz" gives "gz", "file." gives an empty string, and a
// name with no dot or a null name gives null.
const char* extensionOf(const char* fileName)
{
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    return dot ? dot + 1 : nullptr;
}

kaObjectList* makeObjectList(kaObject* owner, const char* description)
{
    return kaObjectList::instantiateFromPoolTracked(owner->getMemoryPool(), kaCoreReflection::tag, nullptr, description,
                                                    __FILE__, __LINE__, 0);
}

} // namespace

// ---- kaAssetLoader

bool kaAssetLoader::registerToAssetManager(kaAssetManager* manager, const char* extension)
{
    return manager && manager->registerLoader(this, extension);
}

void kaAssetLoader::unregisterFromAssetManager(kaAssetManager* manager)
{
    if (manager) manager->unregisterLoader(this);
}

// The base loader does no work: opening fails, so a request it serves ends as failed unless a
// subclass overrides these steps.
kaAssetRequest::State kaAssetLoader::openAssetRequest(kaAssetRequest*)
{
    return kaAssetRequest::kFailed;
}

kaAssetRequest::State kaAssetLoader::closeAssetRequest(kaAssetRequest::State, kaAssetRequest*)
{
    return kaAssetRequest::kNone;
}

kaAssetRequest::State kaAssetLoader::handleMemoryAvailable(kaAssetRequest*)
{
    return kaAssetRequest::kMemoryAvailable;
}

kaAssetRequest::State kaAssetLoader::postProcess(kaAsset*, kaAssetRequest*)
{
    return kaAssetRequest::kFailed;
}

// ---- kaAssetPager

kaAssetPager::kaAssetPager() {}

void kaAssetPager::addRequest(kaAssetRequest* request)
{
    if (!request) return;
    if (!_pending) _pending.adopt(makeObjectList(this, "kaAssetPager"));
    if (_pending) _pending->append(request);
}

// Takes a reference before removing the request from the list, so the request outlives its
// removal; the caller owns that reference and must release it, as update does.
kaAssetRequest* kaAssetPager::takeNextRequest()
{
    if (!_pending || _pending->getCount() == 0) return nullptr;
    kaAssetRequest* request = static_cast<kaAssetRequest*>(_pending->get(0));
    kaObject::ref(request);
    _pending->remove(0);
    return request;
}

int kaAssetPager::getPendingCount() const
{
    return _pending ? _pending->getCount() : 0;
}

void kaAssetPager::removeAllRequests()
{
    if (_pending) _pending->removeAll();
}

void kaAssetPager::userRelease()
{
    removeAllRequests();
    _pending = nullptr;
    kaObject::userRelease();
}

// ---- kaAssetManager

kaAssetManager::kaAssetManager()
    : _expectedLogicalNameCount(0), _expectedAssetCount(0), _unloadPerUpdateCount(0), _active(false)
{}

void kaAssetManager::configureAssetPager(kaAssetPager* pager)
{
    _pager = pager;
}

// The map is set to ignore case when it is made, so a loader registered for "PNG" also serves
// "x.png". Null and empty extensions are refused.
bool kaAssetManager::registerLoader(kaAssetLoader* loader, const char* extension)
{
    if (!loader || !extension || !*extension) return false;
    if (!_loaders) {
        _loaders.adopt(kaObjectStringMap::instantiateFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                                     "kaAssetManager", __FILE__, __LINE__, 0));
        if (!_loaders) return false;
        _loaders->setCaseSensitive(false);
    }
    return _loaders->addObject(extension, loader);
}

bool kaAssetManager::unregisterLoader(const char* extension)
{
    return _loaders && _loaders->removeByName(extension);
}

// Walks every entry from the last index down and removes each name mapped to this loader, so a
// loader registered for several extensions loses all of them.
void kaAssetManager::unregisterLoader(kaAssetLoader* loader)
{
    if (!_loaders) return;
    for (int i = _loaders->getCount() - 1; i >= 0; --i)
        if (_loaders->getObject(i) == loader) _loaders->removeByName(_loaders->getName(i));
}

kaAssetLoader* kaAssetManager::getLoaderForFile(const char* fileName) const
{
    const char* extension = extensionOf(fileName);
    if (!_loaders || !extension) return nullptr;
    return static_cast<kaAssetLoader*>(_loaders->findObject(extension));
}

bool kaAssetManager::activate()
{
    _active = true;
    return true;
}

bool kaAssetManager::deactivate()
{
    _active = false;
    return true;
}

// A nonzero hash must equal the name's own hash or nothing is found; a hash of zero skips that
// check. The method then scans the assets in order and returns the first one that carries the
// name.
kaAsset* kaAssetManager::lookupAsset(const kaStringRef& name, unsigned int hash) const
{
    if (!_assets || name.isEmpty()) return nullptr;
    if (hash != 0 && hash != name.getHash()) return nullptr;
    for (int i = 0; i < _assets->getCount(); ++i) {
        kaAsset* asset = static_cast<kaAsset*>(_assets->get(i));
        if (asset && asset->hasLogicalName(name.getText())) return asset;
    }
    return nullptr;
}

int kaAssetManager::getAssetCount() const
{
    return _assets ? _assets->getCount() : 0;
}

kaAsset* kaAssetManager::getAsset(int index) const
{
    return (_assets && index >= 0 && index < _assets->getCount()) ? static_cast<kaAsset*>(_assets->get(index))
                                                                  : nullptr;
}

// If an asset already has this logical name, that asset is returned and no new request is made.
// Otherwise a new object of the class getManagedAssetMeta names is made, listed, given this
// manager and queued for loading.
kaAsset* kaAssetManager::load(const char* logicalName, const char* fileName, const char* target)
{
    if (!logicalName || !*logicalName) {
        kaReportError("kaAssetManager::load: an asset needs a logical name.");
        return nullptr;
    }
    if (kaAsset* known = lookupAsset(kaStringRef(logicalName))) return known;
    kaMetaObject* meta = getManagedAssetMeta();
    kaObject* made = meta ? meta->createInstance(getMemoryPool()) : nullptr;
    kaAsset* asset = kaAsset::dynamicCast(made);
    if (!asset) {
        kaReportError("kaAssetManager::load: cannot make an asset for \"%s\".", logicalName);
        kaObject::release(made);
        return nullptr;
    }
    asset->addLogicalName(logicalName);
    asset->setFileName(fileName);
    asset->setTarget(target);
    asset->setAssetManager(this);
    if (!_assets) _assets.adopt(makeObjectList(this, "kaAssetManager"));
    if (_assets) _assets->append(asset);
    kaObject::release(asset); // the list holds it now

    kaSmartPointer<kaAssetRequest> request(kaAssetRequest::instantiateRefFromPoolTracked(
        getMemoryPool(), kaCoreReflection::tag, nullptr, "kaAssetManager", __FILE__, __LINE__, 0));
    // Without a request, the asset is still listed and returned, but nothing queues its load.
    if (!request) return asset;
    request->setAsset(asset);
    request->setFileName(fileName);
    request->setTarget(target);
    // A FIFO pager is made on the first load if configureAssetPager supplied none.
    if (!_pager)
        _pager.adopt(kaAssetPagerFifo::instantiateFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                                  "kaAssetManager", __FILE__, __LINE__, 0));
    if (_pager) {
        _pager->addRequest(request);
        asset->setAssetState(KA_ASSET_STATE_REQUESTED);
    }
    return asset;
}

// Drives the loader in this order: open, then, while it reports kFileRead or kOutOfMemory, wait
// for paging and memory, call handleMemoryAvailable and then postProcess. For example, open
// returning kFileRead, both waits succeeding, kMemoryAvailable and then kFinished from postProcess
// ends in kFinished. Any end state other than kFinished or kCancelled becomes kFailed.
kaAssetRequest::State kaAssetManager::serveRequest(kaAssetRequest* request)
{
    kaAsset* asset = request->getAsset();
    kaAssetLoader* loader = getLoaderForFile(request->getFileName().getText());
    kaAssetRequest::State state = kaAssetRequest::kFailed;
    if (!loader) {
        kaReportWarning("No asset loader for \"%s\".", request->getFileName().getText());
    } else {
        state = loader->openAssetRequest(request);
        for (int attempt = 0; state == kaAssetRequest::kFileRead || state == kaAssetRequest::kOutOfMemory; ++attempt) {
            // A third round is never started: reaching attempt 2 fails the request, and so does a
            // wait that returns false.
            if (attempt == 2 || !handleWaitingForPaging(request) || !handleWaitingForMemory(request)) {
                state = kaAssetRequest::kFailed;
                break;
            }
            state = loader->handleMemoryAvailable(request);
            if (state != kaAssetRequest::kMemoryAvailable) break;
            state = loader->postProcess(asset, request);
        }
        if (state != kaAssetRequest::kFinished && state != kaAssetRequest::kCancelled) state = kaAssetRequest::kFailed;
        request->setState(state);
        loader->closeAssetRequest(state, request);
    }
    request->setState(state);
    // The asset counts as loaded only on kFinished; a cancelled or failed request marks it failed
    // and gives it placeholder resources.
    if (asset) {
        asset->setAssetState(state == kaAssetRequest::kFinished ? KA_ASSET_STATE_LOADED : KA_ASSET_STATE_FAILED);
        if (state != kaAssetRequest::kFinished) allocateDefaultCatchAllPlaceholderResources(asset);
    }
    return state;
}

// Serves requests one at a time until the pager returns none, including requests queued while
// serving. Returns how many ended, whatever their outcome.
int kaAssetManager::update()
{
    if (!_active || !_pager) return 0;
    int ended = 0;
    while (kaAssetRequest* request = _pager->takeNextRequest()) {
        serveRequest(request);
        kaObject::release(request);
        ++ended;
    }
    return ended;
}

// Only assets linked to this manager are unloaded; the asset stays listed, so lookupAsset still
// finds it.
void kaAssetManager::unload(kaAsset* asset)
{
    if (!asset || asset->getAssetManager() != this) return;
    deallocateResources(asset);
    asset->setAssetState(KA_ASSET_STATE_UNLOADED);
}

void kaAssetManager::remove(kaAsset* asset)
{
    if (!asset || !_assets || _assets->find(asset) < 0) return;
    // Keeps the asset alive past removeByValue, which may drop the list's last reference to it.
    kaSmartPointer<kaAsset> keep(asset);
    assetDeallocate(asset);
    asset->setAssetState(KA_ASSET_STATE_UNLOADED);
    asset->setAssetManager(nullptr);
    _assets->removeByValue(asset);
}

void kaAssetManager::allocateDefaultCatchAllPlaceholderResources(kaAsset*) {}

void kaAssetManager::deallocateResources(kaAsset*) {}

kaMetaObject* kaAssetManager::getManagedAssetMeta()
{
    return kaAsset::getClassMetaSafe();
}

void kaAssetManager::assetDeallocate(kaAsset* asset)
{
    deallocateResources(asset);
}

bool kaAssetManager::handleWaitingForMemory(kaAssetRequest*)
{
    return true;
}

bool kaAssetManager::handleWaitingForPaging(kaAssetRequest*)
{
    return true;
}

void kaAssetManager::userRelease()
{
    // Queued requests are dropped first. Each asset then has its resources freed and its manager
    // link cleared before the list is emptied.
    if (_pager) _pager->removeAllRequests();
    if (_assets) {
        kaSmartPointer<kaObjectList> assets(_assets);
        for (int i = 0; i < assets->getCount(); ++i)
            if (kaAsset* asset = static_cast<kaAsset*>(assets->get(i))) {
                assetDeallocate(asset);
                asset->setAssetManager(nullptr);
            }
        assets->removeAll();
    }
    _assets = nullptr;
    _loaders = nullptr;
    _pager = nullptr;
    kaObject::userRelease();
}

} // namespace Vesk
