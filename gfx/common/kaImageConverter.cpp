// The image converter framework: converter base, converter list, the info that owns it and the helper.
#include <kaGfx/kaImageConverter.h>

#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>
#include <hollin/kaMultiList.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

namespace {

// Name given to the info object that userRegister places in the system directory.
const char* const kInfoName = "Image Converter Info";
// Room of the swap table: the KA_GFX_IMAGE_ORDER values without INVALID and DEFAULT.
const int kSwapTableRows = 7;

} // namespace

// The tables belong to the converter (made with it, released by its userRelease); they are not file
// data: a file cannot put other objects in their place.
KA_GFX_REFLECT_CLASS(kaImageConverter, KA_ABSTRACT)
{
    KA_FIELD(converterEnums)->setRefCounted(false)->setPersistent(false);
    KA_FIELD(functions)->setRefCounted(false)->setPersistent(false);
    KA_FIELD(swapComponentsMap)->setRefCounted(false)->setPersistent(false);
    KA_DEPENDS_ON(kaImageConverterHelper);
}

KA_GFX_REFLECT_CLASS(kaImageConverterList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaImageConverter);
}

KA_GFX_REFLECT_CLASS(kaImageConverterInfo, KA_CONCRETE)
{
    // The list is the info's own (made with it, released by its userRelease): not file data.
    KA_FIELD(converters)->setRefCounted(false)->setPersistent(false);
    // userRegister creates and publishes the info, and the class destructor hook takes it out of
    // the system directory again.
    KA_USER_REGISTER(&kaImageConverterInfo::userRegister);
    KA_CLASS_DESTRUCTOR(&kaImageConverterInfo::userUnregister);
}

KA_GFX_REFLECT_CLASS(kaImageConverterHelper, KA_CONCRETE)
{
    // The helper's userRegister looks the info up with find, so the info class must be registered
    // before it.
    KA_DEPENDS_ON(kaImageConverterInfo);
    KA_USER_REGISTER(&kaImageConverterHelper::userRegister);
    KA_CLASS_DESTRUCTOR(&kaImageConverterHelper::userUnregister);
}

// One pointer for all helpers: set when the helper class registers, cleared when it unregisters,
// and read by getConverter.
kaSmartPointer<kaImageConverterInfo> kaImageConverterHelper::_imageConverterInfo;

// --- kaImageConverter ---

kaImageConverter::kaImageConverter() : _converterEnums(nullptr), _functions(nullptr), _swapComponentsMap(nullptr) {}

// Creates the three tables from the converter's own pool. Until this runs, setFunction and the
// swap calls find null tables and do nothing.
void kaImageConverter::userAllocateFields(bool full)
{
    kaObject::userAllocateFields(full);
    kaMemoryPool* pool = getMemoryPool();
    _converterEnums =
        kaUnsignedIntList::instantiateFromPoolTracked(pool, 16, "Gfx", "kaImageConverter", __FILE__, __LINE__, 0);
    _functions = kaDataList::instantiateFromPoolTracked(pool, 16, "Gfx", "kaImageConverter", __FILE__, __LINE__, 0);
    _swapComponentsMap =
        kaMultiList::instantiateFromPoolTracked(pool, 16, "Gfx", "kaImageConverter", __FILE__, __LINE__, 0);
    resetSwapTable();
}

// The pointers are set to null after release, so later calls take their early null exits instead
// of using freed tables.
void kaImageConverter::userRelease()
{
    kaObject::release(_converterEnums);
    kaObject::release(_functions);
    kaObject::release(_swapComponentsMap);
    _converterEnums = nullptr;
    _functions = nullptr;
    _swapComponentsMap = nullptr;
    kaObject::userRelease();
}

// Emptying keeps the tables, so setFunction works again straight after a reset. The base reset
// runs only when release is true.
void kaImageConverter::userResetFields(bool release)
{
    // The tables are the converter's own: they are emptied, not dropped.
    if (_converterEnums) _converterEnums->setCount(0);
    if (_functions) _functions->removeAll();
    resetSwapTable();
    if (release) kaObject::userResetFields(release);
}

// Rebuilds the table as two columns: the order as an int, and the function as a raw pointer. The
// capacity of kSwapTableRows caps how many distinct orders setSwapComponentsFunction accepts.
void kaImageConverter::resetSwapTable()
{
    if (!_swapComponentsMap) return;
    _swapComponentsMap->clear();
    _swapComponentsMap->addColumn(kaIntMetaField::getMetaField());
    _swapComponentsMap->addColumn(kaRawRefMetaField::getMetaField());
    _swapComponentsMap->setCapacity(kSwapTableRows);
}

// _converterEnums and _functions are parallel lists: entry i of the first is a target format,
// entry i of the second its function. A target already present has its function replaced, so each
// target appears once. A null function may be stored, and canConvert then reports false.
void kaImageConverter::setFunction(KA_GFX_TEXTURE_FORMAT target, kaImageConversionFunction function)
{
    if (!_converterEnums || !_functions) return;
    void* entry = reinterpret_cast<void*>(function);
    const int index = _converterEnums->find(static_cast<unsigned int>(target));
    if (index >= 0) {
        kaReportNotice("Replacing conversion function for %d", static_cast<int>(target));
        static_cast<void**>(_functions->getData())[index] = entry;
        return;
    }
    _converterEnums->append(static_cast<unsigned int>(target));
    // Appends one element, the size of a pointer, so the function sits at the same index as its
    // format.
    _functions->append(1, &entry, static_cast<int>(sizeof(void*)));
}

bool kaImageConverter::canConvert(KA_GFX_TEXTURE_FORMAT target) const
{
    if (!_converterEnums || !_functions) return false;
    const int index = _converterEnums->find(static_cast<unsigned int>(target));
    // Needs both a stored entry and a non-null function.
    return index >= 0 && static_cast<void* const*>(_functions->getData())[index] != nullptr;
}

// Unlike canConvert, a missing target is reported as an error; a stored null function is returned
// as it is.
kaImageConversionFunction kaImageConverter::getFunction(KA_GFX_TEXTURE_FORMAT target) const
{
    const int index = _converterEnums ? _converterEnums->find(static_cast<unsigned int>(target)) : -1;
    if (index < 0) {
        kaReportError("Could not find conversion %d!", static_cast<int>(target));
        return nullptr;
    }
    return reinterpret_cast<kaImageConversionFunction>(static_cast<void* const*>(_functions->getData())[index]);
}

kaImageConversionFunction kaImageConverter::getFunction(const kaImageConverter* destination) const
{
    // The function is looked up by the destination converter's texture format, so destination must
    // not be null.
    return getFunction(destination->getTextureFormat());
}

// Rows are matched on the order column. A known order has its function replaced; a new one is
// appended only while the row count stays within the capacity set by resetSwapTable.
void kaImageConverter::setSwapComponentsFunction(KA_GFX_IMAGE_ORDER order, kaImageSwapFunction function)
{
    if (!_swapComponentsMap) return;
    void* entry = reinterpret_cast<void*>(function);
    const int row = _swapComponentsMap->find(static_cast<int>(order), 0);
    if (row >= 0) {
        kaReportNotice("Replacing swap function for %d", static_cast<int>(order));
        _swapComponentsMap->setRaw(1, row, entry);
        return;
    }
    const int count = _swapComponentsMap->getCount() + 1;
    // With all 7 rows in use, count becomes 8 and the new order is refused.
    if (count > _swapComponentsMap->getCapacity()) {
        kaReportError("Cannot exceed the maximum order!");
        return;
    }
    _swapComponentsMap->setCount(count);
    _swapComponentsMap->setInt(0, count - 1, static_cast<int>(order));
    _swapComponentsMap->setRaw(1, count - 1, entry);
}

kaImageSwapFunction kaImageConverter::getSwapComponentsFunction(KA_GFX_IMAGE_ORDER order) const
{
    if (!_swapComponentsMap) return nullptr;
    const int row = _swapComponentsMap->find(static_cast<int>(order), 0);
    // Null when no function is registered for the order.
    return row >= 0 ? reinterpret_cast<kaImageSwapFunction>(_swapComponentsMap->getRaw(1, row)) : nullptr;
}

void kaImageConverter::swapComponents(KA_GFX_IMAGE_ORDER order, kaImage* image) const
{
    if (!image) return;
    kaImageSwapFunction swap = getSwapComponentsFunction(order);
    // An image without pixels is only relabelled.
    if (swap && image->getData()) swap(image);
    // The label toggles: an image in DEFAULT order becomes order, and any other order becomes
    // DEFAULT. A second call with the same order therefore restores DEFAULT.
    image->setComponentOrder(image->getComponentOrder() != KA_GFX_IMAGE_ORDER_DEFAULT ? KA_GFX_IMAGE_ORDER_DEFAULT
                                                                                      : order);
}

// This converter handles the source's format; destinationConverter gives the format written, sizes
// the destination and estimates its bit depths. The destination's old pixel block is reused or
// freed at the end.
void kaImageConverter::convert(kaImageConverter* destinationConverter, const kaImage* source, kaImage* destination)
{
    if (source == destination) {
        // Converting an image into itself would read the pixels it replaces: refused.
        kaReportError("Source and destination cannot be the same!");
        return;
    }
    // Null arguments are ignored only after the same-image check, so two null images still report
    // that error.
    if (!destinationConverter || !source || !destination) return;
    // The old block and whether the destination owned it are read now, before setData replaces
    // them.
    unsigned char* previous = destination->getData();
    const bool ownedPrevious = destination->getLocalImage();
    kaImage::getk_pfmt()->set(destination, static_cast<int>(destinationConverter->getTextureFormat()));
    destination->setWidth(source->getWidth());
    destination->setHeight(source->getHeight());
    destination->setComponentOrder(source->getComponentOrder());
    destination->setName(source->getNameRef());
    // getFunction reports a missing conversion and returns null, and the pixel step below is then
    // skipped.
    kaImageConversionFunction function = getFunction(destinationConverter);
    // The size comes from the destination converter's estimate; estimateLinear sets -1 when the
    // size does not fit.
    destinationConverter->estimateImageSize(destination);
    destinationConverter->estimateBitDepths(destination);
    const int size = destination->getImageSize();
    // A block the destination owns that fits the new pixels exactly is written again in place of a new one
    // (repeated conversions into one image then touch no fresh memory).
    const bool reuse = previous && ownedPrevious && size >= 0 && previous != source->getData() &&
        kaMemory::getMemoryPool(previous) == static_cast<kaMemoryPool*>(kaMemoryPoolImage_function()) &&
        kaMemory::getBlockSize(previous) == static_cast<size_t>(size) &&
        reinterpret_cast<uintptr_t>(previous) % 128 == 0;
    unsigned char* pixels = nullptr;
    // A reused block must also not be the source's pixels, must come from the image pool, and must
    // be 128-byte aligned, like a fresh allocation.
    if (reuse) {
        pixels = previous;
    } else if (size >= 0) {
        pixels = static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
            static_cast<size_t>(size), 128, kaMemoryPoolImage_function(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    }
    destination->setData(pixels);
    // A source without pixels still yields a sized destination, but its new block is not filled.
    if (function && pixels && source->getData()) function(source, destination);
    // Freed only after the conversion has read the source. Unowned old data is left to its owner.
    if (previous && ownedPrevious && !reuse) kaFreeTrackedInline(previous, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    // Marks the block as the destination's own, so a later convert may reuse or free it.
    destination->setLocalImage(true);
}

// Errors are reported, but the values are still stored.
void kaImageConverter::estimateLinear(kaImage* image, unsigned int components, int bytesPerRow)
{
    const int height = image->getHeight();
    if (bytesPerRow < 0 || height < 0) {
        kaReportError("bytesPer Row (%d) and height (%d) has to be positive", bytesPerRow, height);
    }
    image->setNumComponents(static_cast<int>(components));
    image->correctBytesPerRow(bytesPerRow);
    image->setBytesPerRow(bytesPerRow);
    // Computed in 64 bits, so 1024 rows of 4096 bytes gives 4194304. A product that is negative or
    // above INT_MAX is stored as -1, which makes convert allocate nothing.
    const long long size = static_cast<long long>(height) * bytesPerRow;
    image->setImageSize(size >= 0 && size <= 0x7FFFFFFF ? static_cast<int>(size) : -1);
}

void kaImageConverter::estimateBlocks(kaImage* image, unsigned int components, int blockBytes)
{
    // Counts 4x4 blocks, never fewer than one each way. Width 64 gives 16; width 6 or 2 gives 1.
    // For 64x32 with 8-byte blocks: 128 bytes per row, 1024 bytes in all.
    const int across = (image->getWidth() >> 2) > 1 ? (image->getWidth() >> 2) : 1;
    const int down = (image->getHeight() >> 2) > 1 ? (image->getHeight() >> 2) : 1;
    image->setNumComponents(static_cast<int>(components));
    image->setBytesPerRow(blockBytes * across);
    image->setImageSize(blockBytes * across * down);
}

void kaImageConverter::setBitDepths(kaImage* image, unsigned int red, unsigned int green, unsigned int blue,
                                    unsigned int alpha, unsigned int luminance, unsigned int index)
{
    image->setBitsRed(red);
    image->setBitsGreen(green);
    image->setBitsBlue(blue);
    image->setBitsAlpha(alpha);
    image->setBitsLuminance(luminance);
    image->setBitsIndex(index);
    // The total bit depth is always cleared to 0 here.
    image->setBitsDepth(0);
}

// --- kaImageConverterInfo ---

kaImageConverterInfo::kaImageConverterInfo() : _converters(nullptr) {}

void kaImageConverterInfo::userAllocateFields(bool full)
{
    kaInfo::userAllocateFields(full);
    // The list is made from the info's own pool.
    _converters = kaImageConverterList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImageConverterInfo",
                                                                   __FILE__, __LINE__, 0);
}

void kaImageConverterInfo::userRelease()
{
    kaObject::release(_converters);
    _converters = nullptr;
    kaInfo::userRelease();
}

// Returns the first info in the system directory whose class is exactly this one, not a subclass.
// Null when there is no directory, no info list or no class meta.
kaImageConverterInfo* kaImageConverterInfo::find()
{
    kaDirectory* system = kaResource::getSystemDirectory();
    kaObjectList* infos = system ? system->getInfoList() : nullptr;
    if (!infos || !_Meta) return nullptr;
    for (int i = 0; i < infos->getCount(); ++i) {
        kaObject* info = infos->get(i);
        if (info && info->getMeta() == _Meta) return static_cast<kaImageConverterInfo*>(info);
    }
    return nullptr;
}

// Publishes one named info, then hooks registerClass so each later class registration can add a
// converter. The hook is installed even if the info could not be created.
void kaImageConverterInfo::userRegister()
{
    kaSmartPointer<kaObject> instance = kaMetaObject::createInstanceRef("kaImageConverterInfo");
    kaImageConverterInfo* info = dynamicCast(instance.getRaw());
    kaDirectory* system = kaResource::getSystemDirectory();
    if (info && system) {
        info->setName(kInfoName);
        system->appendInfo(info);
    }
    kaMetaObject::registerClassRegistrationCallback(&kaImageConverterInfo::registerClass);
}

void kaImageConverterInfo::userUnregister()
{
    // The hook is removed first, so no converter is added while the infos go.
    kaMetaObject::unregisterClassRegistrationCallback(&kaImageConverterInfo::registerClass);
    kaDirectory* system = kaResource::getSystemDirectory();
    kaObjectList* infos = system ? system->getInfoList() : nullptr;
    if (!infos || !_Meta) return;
    // The index moves on only when nothing was removed, so neighbouring matches are not skipped
    // and every info of this class is taken out.
    for (int i = 0; i < infos->getCount();) {
        kaObject* info = infos->get(i);
        if (info && info->getMeta() == _Meta) {
            infos->remove(i);
        } else {
            ++i;
        }
    }
}

// For each registered class that is a strict subclass of kaImageConverter, one instance is added
// to the info's list. A class that already has an instance there is skipped, and so is a class
// whose instance cannot be created or cast.
void kaImageConverterInfo::registerClass(kaMetaObject* meta)
{
    kaMetaObject* base = kaImageConverter::getClassMeta();
    if (!meta || !base || meta == base || !meta->isOfType(base)) return;
    kaImageConverterInfo* info = find();
    if (!info || !info->_converters) {
        kaReportError("Could not find %s in the system directory!", "kaImageConverterInfo");
        return;
    }
    kaImageConverterList* converters = info->_converters;
    for (int i = 0; i < converters->getCount(); ++i) {
        kaImageConverter* converter = converters->get(i);
        if (converter && converter->getMeta() == meta) return;
    }
    kaSmartPointer<kaObject> instance = kaMetaObject::createInstanceRef(meta->getName());
    kaImageConverter* converter = kaImageConverter::dynamicCast(instance.getRaw());
    if (converter) converters->append(converter);
}

// --- kaImageConverterHelper ---

void kaImageConverterHelper::userRegister()
{
    // Caches the info published by kaImageConverterInfo::userRegister; if it is missing, the error
    // is reported and getConverter then finds nothing.
    _imageConverterInfo = kaImageConverterInfo::find();
    if (!_imageConverterInfo) kaReportError("Could not find %s in the system directory!", "kaImageConverterHelper");
}

void kaImageConverterHelper::userUnregister()
{
    _imageConverterInfo = nullptr;
}

// Linear search returning the first converter bound to the format; when none is found a notice is
// reported and null is returned.
kaImageConverter* kaImageConverterHelper::getConverter(KA_GFX_TEXTURE_FORMAT format) const
{
    kaImageConverterList* converters = _imageConverterInfo ? _imageConverterInfo->getConverters() : nullptr;
    for (int i = 0; converters && i < converters->getCount(); ++i) {
        kaImageConverter* converter = converters->get(i);
        if (converter && converter->getTextureFormat() == format) return converter;
    }
    const char* name = getKA_GFX_TEXTURE_FORMATMetaEnum()->getEnumName(format);
    kaReportNotice("Could not find a converter bound to textureFormatEnum %s!", name ? name : "");
    return nullptr;
}

// Returns to when from converts to it directly. Otherwise, when from converts to RGBA_8888_32 and
// that format's converter converts to to, it returns that converter as the step between them. When
// neither path exists, it returns null.
kaImageConverter* kaImageConverterHelper::getNextConversion(kaImageConverter* from, kaImageConverter* to) const
{
    if (!from || !to) return nullptr;
    if (from->canConvert(to->getTextureFormat())) return to;
    kaImageConverter* hub = getConverter(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    if (hub && from->canConvert(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) && hub->canConvert(to->getTextureFormat())) {
        return hub;
    }
    return nullptr;
}

void kaImageConverterHelper::convert(kaImageConverter* from, kaImageConverter* to, const kaImage* source,
                                     kaImage* destination) const
{
    // from must be the source's converter; a null from is ignored.
    if (from) from->convert(to, source, destination);
}

void kaImageConverterHelper::swapComponents(KA_GFX_IMAGE_ORDER order, kaImage* image) const
{
    if (!image) return;
    // The converter is picked by the image's own pixel format.
    kaImageConverter* converter = getConverter(image->getPixelFormat());
    if (!converter) {
        kaReportWarning("No converter found. Skipping conversion!");
        return;
    }
    converter->swapComponents(order, image);
}

} // namespace Gfx
} // namespace Vesk
