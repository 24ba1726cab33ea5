#ifndef BASKEN_KAASSET_H
#define BASKEN_KAASSET_H

// Assets: engine objects loaded from files on request and unloaded again by their manager
// (kaAssetManager.h).
//
// kaAsset: an asset known under one or more logical names (getLogicalNameUsageList), loaded
// from a file of a file-context target. Its size (setAssetSize) is what its loaded form
// takes in memory. getAssetState tells where the asset is in its life (KA_ASSET_STATE).
//
// kaAssetRequest: one load of an asset, driven by its manager through the loader of the
// file's extension. It carries the file name and target, the open file descriptor, the read
// buffer with the pool it came from, the native memory the loader asks for, and the state.

#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringLists.h>
#include <basken/kaStringRef.h>

#include <cstddef>

namespace Vesk {

class kaAssetManager;
class kaAssetLoader;
class kaFileDescriptor;
class kaMemoryPool;

enum KA_ASSET_STATE {
    KA_ASSET_STATE_UNLOADED = 0,
    KA_ASSET_STATE_REQUESTED = 1,
    KA_ASSET_STATE_LOADED = 2,
    KA_ASSET_STATE_FAILED = 3
};

class BASKEN_API kaAsset : public kaObject {
    KA_DECLARE_CLASS(kaAsset, kaObject)
    KA_DECLARE_FIELD(kaStringMetaField, fileName)
    KA_DECLARE_FIELD(kaStringMetaField, target)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, assetSize)
    KA_DECLARE_FIELD(kaObjectRefMetaField, logicalNames)

public:
    kaAsset();

    const kaStringRef& getFileName() const { return _fileName; }
    void setFileName(const char* name) { _fileName = name; }
    const kaStringRef& getTarget() const { return _target; }
    void setTarget(const char* target) { _target = target; }
    unsigned int getAssetSize() const { return _assetSize; }
    void setAssetSize(unsigned int size) { _assetSize = size; }

    // The logical names of the asset (made on first use).
    kaStringRefList* getLogicalNameUsageList();
    bool hasLogicalName(const char* name) const;
    void addLogicalName(const char* name);

    KA_ASSET_STATE getAssetState() const { return _assetState; }
    void setAssetState(KA_ASSET_STATE state) { _assetState = state; }
    kaAssetManager* getAssetManager() const { return _manager; }
    void setAssetManager(kaAssetManager* manager) { _manager = manager; }

protected:
    kaStringRef _fileName;
    kaStringRef _target;
    unsigned int _assetSize;
    kaSmartPointer<kaStringRefList> _logicalNames;
    KA_ASSET_STATE _assetState;
    kaAssetManager* _manager;
};

class BASKEN_API kaAssetRequest : public kaObject {
    KA_DECLARE_CLASS(kaAssetRequest, kaObject)

public:
    // States of a request, as the loaders' operations answer them.
    enum State {
        kNone = 0,        // the answer of a close
        kOutOfMemory = 1, // waits until the native memory it asked for is available
        kWaitingForPaging = 2,
        kFileRead = 3,        // the file is read: go on to post-processing
        kMemoryAvailable = 4, // the native memory is there: go on
        kFinished = 5,
        kCancelled = 6,
        kFailed = 7
    };

    kaAssetRequest();

    const kaStringRef& getFileName() const { return _fileName; }
    void setFileName(const char* name) { _fileName = name; }
    const kaStringRef& getTarget() const { return _target; }
    void setTarget(const char* target) { _target = target; }
    kaAsset* getAsset() const { return _asset; }
    void setAsset(kaAsset* asset) { kaSmartPointerAssign(_asset, asset); }

    kaFileDescriptor* getFileDescriptor() const { return _fileDescriptor; }
    void setFileDescriptor(kaFileDescriptor* descriptor) { _fileDescriptor = descriptor; }
    void* getFileReadBuffer() const { return _readBuffer; }
    size_t getFileReadBufferSize() const { return _readBufferSize; }
    kaMemoryPool* getFileReadBufferPool() const { return _readBufferPool; }
    void setFileReadBuffer(void* buffer, size_t size, kaMemoryPool* pool)
    {
        _readBuffer = buffer;
        _readBufferSize = size;
        _readBufferPool = pool;
    }
    // Native memory the loader needs for the loaded form (asked for with the state kOutOfMemory).
    size_t getNativeMemorySize() const { return _nativeMemorySize; }
    void setNativeMemorySize(size_t size) { _nativeMemorySize = size; }

    State getState() const { return _state; }
    void setState(State state) { _state = state; }

    void userRelease() override;

private:
    kaStringRef _fileName;
    kaStringRef _target;
    kaAsset* _asset;
    kaFileDescriptor* _fileDescriptor;
    void* _readBuffer;
    size_t _readBufferSize;
    kaMemoryPool* _readBufferPool;
    size_t _nativeMemorySize;
    State _state;
};

} // namespace Vesk

#endif
