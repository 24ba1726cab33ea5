/*
 * Holds an asset's file name, target, size, load state and logical names, along with a load
 * request that ties an asset to an open file descriptor. The logical-name list is made only when
 * the first name is added, so checking an asset that has no names reads nothing and allocates
 * nothing.
 */
#include <basken/kaAsset.h>

#include <basken/kaFileContext.h>
#include <basken/kaMetaObject.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaAsset, KA_CONCRETE)
{
    KA_FIELD(fileName);
    KA_FIELD(target);
    KA_FIELD(assetSize)->setDefault(0);
    KA_FIELD(logicalNames)->setConstruct(true);
    KA_DEPENDS_ON(kaStringRefList);
}

KA_REFLECT_CLASS(kaCoreReflection, kaAssetRequest, KA_CONCRETE) {}

kaAsset::kaAsset() : _assetSize(0), _assetState(KA_ASSET_STATE_UNLOADED), _manager(nullptr) {}

kaStringRefList* kaAsset::getLogicalNameUsageList()
{
    // Made on first use from the asset's own pool; later calls return the same list.
    if (!_logicalNames)
        _logicalNames = kaStringRefList::instantiateRefFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                                       "kaAsset", __FILE__, __LINE__, 0);
    return _logicalNames;
}

bool kaAsset::hasLogicalName(const char* name) const
{
    return _logicalNames && _logicalNames->find(name) >= 0;
}

void kaAsset::addLogicalName(const char* name)
{
    // Null names, empty names and names already present are ignored, so each name appears once.
    if (!name || !*name || hasLogicalName(name)) return;
    if (kaStringRefList* names = getLogicalNameUsageList()) names->append(kaStringRef(name));
}

kaAssetRequest::kaAssetRequest()
    : _asset(nullptr), _fileDescriptor(nullptr), _readBuffer(nullptr), _readBufferSize(0), _readBufferPool(nullptr),
      _nativeMemorySize(0), _state(kNone)
{}

void kaAssetRequest::userRelease()
{
    // Clearing the descriptor after closing it means a second release skips the close.
    if (_fileDescriptor) {
        kaFileContext::getInstance()->close(_fileDescriptor);
        _fileDescriptor = nullptr;
    }
    setAsset(nullptr);
    kaObject::userRelease();
}

} // namespace Vesk
