/*
 * Calls arkRegister on each core class in one fixed sequence: the object model and the meta field
 * types, memory pools, lists and hash tables, object-file directory entries, and then services
 * such as files, archives, contexts and assets. Each class reflected in the other files here has
 * its line in this sequence, including every value list and the asset and context classes.
 */
#include <basken/kaCoreRegistration.h>

#include <basken/kaAsset.h>
#include <basken/kaAssetManager.h>
#include <basken/kaBoolList.h>
#include <basken/kaContext.h>
#include <basken/kaDataList.h>
#include <basken/kaDirectory.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaFile.h>
#include <basken/kaFileContext.h>
#include <basken/kaHandlePool.h>
#include <basken/kaIntHashTable.h>
#include <basken/kaLibrary.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaNamedObject.h>
#include <basken/kaObjectStringMap.h>
#include <basken/kaSemaphore.h>
#include <basken/kaStatisticContext.h>
#include <basken/kaStringIntHashTable.h>
#include <basken/kaStringLists.h>
#include <basken/kaStringObj.h>
#include <basken/kaTimer.h>

namespace Vesk {
namespace Core {

// A class not named here is not registered by this function, so a new reflected core class needs
// its own line to be registered by it.
void kaArkRegisterForKABFiles()
{
    // Object model, reflection and memory.
    kaObject::arkRegister();
    kaNamedObject::arkRegister();
    kaMetaObject::arkRegister();
    kaMetaField::arkRegister();
    kaCharMetaField::arkRegister();
    kaUnsignedCharMetaField::arkRegister();
    kaShortMetaField::arkRegister();
    kaUnsignedShortMetaField::arkRegister();
    kaIntMetaField::arkRegister();
    kaUnsignedIntMetaField::arkRegister();
    kaLongMetaField::arkRegister();
    kaUnsignedLongMetaField::arkRegister();
    kaFloatMetaField::arkRegister();
    kaDoubleMetaField::arkRegister();
    kaBoolMetaField::arkRegister();
    kaEnumMetaField::arkRegister();
    kaStructMetaField::arkRegister();
    kaRawRefMetaField::arkRegister();
    kaStringMetaField::arkRegister();
    kaObjectRefMetaField::arkRegister();
    kaMemoryRefMetaField::arkRegister();
    // Comes after kaMetaField, the class it derives from.
    kaCompoundMetaField::arkRegister();
    kaMemoryPool::arkRegister();
    kaArenaMemoryPool::arkRegister();
    // Lists.
    kaDataList::arkRegister();
    kaObjectList::arkRegister();
    kaNonRefCountedObjectList::arkRegister();
    kaCharList::arkRegister();
    kaUnsignedCharList::arkRegister();
    kaShortList::arkRegister();
    kaUnsignedShortList::arkRegister();
    kaIntList::arkRegister();
    kaUnsignedIntList::arkRegister();
    kaFloatList::arkRegister();
    kaDoubleList::arkRegister();
    // kaBoolList is reflected in its own file but registered with the other value lists.
    kaBoolList::arkRegister();
    kaStringRefList::arkRegister();
    kaStringObjList::arkRegister();
    kaHandlePool::arkRegister();
    kaIntHashBucket::arkRegister();
    kaIntHashTable::arkRegister();
    kaStringIntHashBucket::arkRegister();
    kaStringIntHashTable::arkRegister();
    kaObjectStringMap::arkRegister();
    // Object-file directories.
    kaInfo::arkRegister();
    kaDirEntry::arkRegister();
    kaExternalDirEntry::arkRegister();
    kaExternalInfoEntry::arkRegister();
    kaDirectory::arkRegister();
    kaKABFile::arkRegister();
    // Services.
    kaStringObj::arkRegister();
    kaTimer::arkRegister();
    kaSemaphore::arkRegister();
    kaFile::arkRegister();
    kaMemoryFile::arkRegister();
    kaArchive::arkRegister();
    kaDeviceArchive::arkRegister();
    kaMemoryArchive::arkRegister();
    kaDriverVersion::arkRegister();
    // kaContext comes before its extension and list classes.
    kaContext::arkRegister();
    kaContextExt::arkRegister();
    kaContextList::arkRegister();
    // The asset classes are registered before kaAssetManager, which makes kaAsset, kaAssetRequest
    // and kaAssetPagerFifo objects during load.
    kaAsset::arkRegister();
    kaAssetRequest::arkRegister();
    kaAssetLoader::arkRegister();
    kaAssetPager::arkRegister();
    kaAssetPagerFifo::arkRegister();
    kaAssetManager::arkRegister();
    kaLibrary::arkRegister();
    kaStatisticDataList::arkRegister();
}

} // namespace Core
} // namespace Vesk
