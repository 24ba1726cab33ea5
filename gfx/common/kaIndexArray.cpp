/*
 * Holds one block of 8-, 16- or 32-bit indices taken from a memory pool, with the count, the width
 * and the usage flags beside it; the reflection block describes these fields for reading, copying
 * and reset. configure allocates the block once, and reconfigure allocates a new one and converts
 * the overlapping indices into the new width. Each width-specific accessor checks the index and
 * that its width matches _dataSize, then reports and returns early on a mismatch. setIndex and
 * getIndex dispatch on _dataSize. The edit windows hand out pointers into the block itself, and
 * commitIndexEdits only checks its arguments.
 */
#include <kaGfx/kaIndexArray.h>

#include <basken/kaMetaObject.h>

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMetaField.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source name passed to KA_CHECK_IN and kaReportInternalError.
const char* const kSource = "common/kaIndexArray";

// Every access site reports on its own. A refused access returns at once.
#define KA_INDEX_ACCESS_CHECK(i, width, widthError, ...) \
    do { \
        if ((i) >= _numIndices) { \
            kaReportError("Index number %d is greater than the number of indices (%d).", static_cast<int>(i), \
                          static_cast<int>(_numIndices)); \
            return __VA_ARGS__; \
        } \
        if (_dataSize != (width)) { \
            kaReportError(widthError); \
            return __VA_ARGS__; \
        } \
    } while (0)

// Same checks as the access check, for edit windows: only start is tested against _numIndices, so
// the caller must keep start + count inside the array. A failed check returns nullptr.
#define KA_INDEX_WINDOW_CHECK(start, width, widthError) \
    do { \
        if ((start) >= _numIndices) { \
            kaReportError("Start index %d is greater than the number of indices (%d).", static_cast<int>(start), \
                          static_cast<int>(_numIndices)); \
            return nullptr; \
        } \
        if (_dataSize != (width)) { \
            kaReportError(widthError); \
            return nullptr; \
        } \
    } while (0)

// Reports each failed condition without returning, so one call can report all three and the method
// still ends normally.
#define KA_INDEX_COMMIT_CHECK(indices, start, width, widthError) \
    do { \
        if ((start) >= _numIndices) { \
            kaReportError("Start index %d is greater than the number of indices (%d).", static_cast<int>(start), \
                          static_cast<int>(_numIndices)); \
        } \
        if (_dataSize != (width)) kaReportError(widthError); \
        if (!(indices)) kaReportError("\"indices\" parameter can not be NULL."); \
    } while (0)

} // namespace

// Starts with no block and no indices; 16 bits matches the reflected default of dataSize.
kaIndexArray::kaIndexArray()
    : _memPool(nullptr), _indexData(nullptr), _numIndices(0), _dataSize(KA_GFX_INDEX_SIZE_16_BIT), _usageFlags(0)
{}

// indexData is described as unsigned char memory owned by the object. memPool is not saved, is
// left alone by reset, and is shared by both kinds of copy, so copies point at the same pool.
KA_GFX_REFLECT_CLASS(kaIndexArray, KA_ABSTRACT)
{
    KA_FIELD(indexData)
        ->setMemType(kaUnsignedCharMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true);
    KA_FIELD(numIndices);
    KA_FIELD(dataSize)
        ->setGetMetaEnumFunction(&getKA_GFX_INDEX_DATA_SIZEMetaEnum)
        ->setDefault(KA_GFX_INDEX_SIZE_16_BIT);
    KA_FIELD(usageFlags);
    KA_FIELD(memPool)
        ->setPersistent(false)
        ->setResetMethod(KA_FIELD_METHOD_IGNORE)
        ->setDeepCopyMethod(KA_FIELD_METHOD_SHARE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_SHARE);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaMemoryPool);
}

// 0 marks an unknown width; postRead refuses it and configure replaces it with 32 bits.
unsigned int kaIndexArray::bytesPerIndex(KA_GFX_INDEX_DATA_SIZE dataSize)
{
    switch (dataSize) {
    case KA_GFX_INDEX_SIZE_16_BIT:
        return 2;
    case KA_GFX_INDEX_SIZE_32_BIT:
        return 4;
    case KA_GFX_INDEX_SIZE_8_BIT:
        return 1;
    default:
        return 0;
    }
}

void kaIndexArray::postRead()
{
    kaObject::postRead();
    const unsigned int width = bytesPerIndex(_dataSize);
    // The file is refused when the width is unknown or when kaGfxBlockHolds finds the block cannot
    // take _numIndices indices of that width.
    if (width == 0 || !kaGfxBlockHolds(_indexData, _numIndices, width)) {
        kaObjectFileReader::refuseCurrentFile("an index array whose indices its block cannot hold");
    }
}

unsigned int kaIndexArray::configure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                                     kaVisualContext* context)
{
    (void)context;
    // A second configure is refused with 0 while a block exists; reconfigure clears _indexData
    // first so that it gets past this check.
    if (_indexData) {
        kaReportNotice("kaIndexArray::configure Attempted to call configure() twice.");
        return 0;
    }
    // An unknown width is handed to KA_CHECK_IN and then forced to 32 bits.
    if (bytesPerIndex(dataSize) == 0) {
        KA_CHECK_IN(kSource, dataSize == KA_GFX_INDEX_SIZE_32_BIT);
        dataSize = KA_GFX_INDEX_SIZE_32_BIT;
    }
    // The size is counted wide: a count whose bytes do not fit 32 bits is refused, it would
    // otherwise get a block smaller than its indices.
    const unsigned long long bytes = static_cast<unsigned long long>(count) * bytesPerIndex(dataSize);
    // For example, 0x80000000 indices of 32 bits need 0x200000000 bytes and are refused.
    if (bytes > 0xFFFFFFFFull) {
        kaReportError("Index count (%u) too large for an index array.", count);
        return 0;
    }
    // The vertex pool is used only when no pool was set before; blocks are 16-byte aligned.
    if (!_memPool) _memPool = kaMemoryPoolVertex_function();
    _indexData = static_cast<unsigned char*>(kaMemory::kaMallocFromPoolTracked(
        static_cast<size_t>(bytes), _memPool, 16, "Gfx", "indices", __FILE__, __LINE__, 0));
    // A failed allocation returns 0 with count, width and flags unchanged. A count of 0 also
    // returns 0, so 0 alone does not tell failure from an empty array.
    if (!_indexData && bytes > 0) return 0;
    _numIndices = count;
    _dataSize = dataSize;
    _usageFlags = usageFlags;
    return static_cast<unsigned int>(bytes);
}

unsigned int kaIndexArray::reconfigure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                                       kaVisualContext* context)
{
    // The number of indices carried over: all of the old ones when growing, the first count when
    // shrinking.
    const unsigned int n = std::min(_numIndices, count);
    reset();
    // The old block and width are set aside and the fields cleared, so configure allocates a fresh
    // block instead of refusing.
    unsigned char* oldIndexData = _indexData;
    const KA_GFX_INDEX_DATA_SIZE oldSize = _dataSize;
    _indexData = nullptr;
    _numIndices = 0;
    const unsigned int result = configure(count, usageFlags, dataSize, context);

    const unsigned int* oldIndexData32 = reinterpret_cast<const unsigned int*>(oldIndexData);
    // With no old block there is nothing to copy; this case is reported as an internal error and
    // the new block is kept.
    if (!(oldIndexData32 != NULL)) {
        kaReportInternalError(kSource, __LINE__, "oldIndexData32 != NULL");
    } else if (_indexData) {
        const unsigned short* oldIndexData16 = reinterpret_cast<const unsigned short*>(oldIndexData);
        unsigned int* new32 = reinterpret_cast<unsigned int*>(_indexData);
        unsigned short* new16 = reinterpret_cast<unsigned short*>(_indexData);
        // Each old index is read at the old width (as 8-bit for any width other than 16 or 32) and
        // written at the new one; shrinking from 16 to 8 bits turns 300 into 300 & 0xFF = 44, with
        // a report.
        for (unsigned int i = 0; i < n; ++i) {
            unsigned int value = 0;
            switch (oldSize) {
            case KA_GFX_INDEX_SIZE_16_BIT:
                value = oldIndexData16[i];
                break;
            case KA_GFX_INDEX_SIZE_32_BIT:
                value = oldIndexData32[i];
                break;
            default:
                value = oldIndexData[i];
                break;
            }
            // An index the new width cannot hold keeps its low bits, and is reported (each one).
            switch (_dataSize) {
            case KA_GFX_INDEX_SIZE_16_BIT:
                if (value > 0xFFFFu) {
                    kaReportError("Index number #%d is %d, which is out of range for a 16-bit index.",
                                  static_cast<int>(i), static_cast<int>(value));
                }
                new16[i] = static_cast<unsigned short>(value);
                break;
            case KA_GFX_INDEX_SIZE_32_BIT:
                new32[i] = value;
                break;
            default:
                if (value > 0xFFu) {
                    kaReportError("Index number #%d is %d, which is out of range for an 8-bit index.",
                                  static_cast<int>(i), static_cast<int>(value));
                }
                _indexData[i] = static_cast<unsigned char>(value);
                break;
            }
        }
    }
    // Freed only after the copy, with the same 16-byte alignment it was allocated with.
    if (oldIndexData) kaFreeTrackedInline(oldIndexData, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    cache();
    return result;
}

// ---------------------------------------------------------------------------
// Width-specific access

void kaIndexArray::setIndex8(unsigned int i, unsigned char value)
{
    // On a refused check the macro returns with no value, so the write is skipped.
    KA_INDEX_ACCESS_CHECK(i, KA_GFX_INDEX_SIZE_8_BIT, "Can not call setIndex8 on 32-bit or 16-bit index arrays.");
    _indexData[i] = value;
}

void kaIndexArray::setIndex16(unsigned int i, unsigned short value)
{
    KA_INDEX_ACCESS_CHECK(i, KA_GFX_INDEX_SIZE_16_BIT, "Can not call setIndex16 on 8-bit or 32-bit index arrays.");
    reinterpret_cast<unsigned short*>(_indexData)[i] = value;
}

void kaIndexArray::setIndex32(unsigned int i, unsigned int value)
{
    KA_INDEX_ACCESS_CHECK(i, KA_GFX_INDEX_SIZE_32_BIT, "Can not call setIndex32 on 8-bit or 16-bit index arrays.");
    reinterpret_cast<unsigned int*>(_indexData)[i] = value;
}

unsigned char kaIndexArray::getIndex8(unsigned int i)
{
    // A refused read returns 0, which cannot be told apart from a stored index of 0.
    KA_INDEX_ACCESS_CHECK(i, KA_GFX_INDEX_SIZE_8_BIT, "Can not call getIndex8 on 16-bit or 32-bit index arrays.", 0);
    return _indexData[i];
}

unsigned short kaIndexArray::getIndex16(unsigned int i)
{
    KA_INDEX_ACCESS_CHECK(i, KA_GFX_INDEX_SIZE_16_BIT, "Can not call getIndex16 on 8-bit or 32-bit index arrays.", 0);
    return reinterpret_cast<const unsigned short*>(_indexData)[i];
}

unsigned int kaIndexArray::getIndex32(unsigned int i)
{
    KA_INDEX_ACCESS_CHECK(i, KA_GFX_INDEX_SIZE_32_BIT, "Can not call getIndex32 on 8-bit or 16-bit index arrays.", 0);
    return reinterpret_cast<const unsigned int*>(_indexData)[i];
}

// ---------------------------------------------------------------------------
// Width-independent access

void kaIndexArray::setIndex(unsigned int i, unsigned int value)
{
    // A value too wide for the width is reported but its low bits are still stored: 70000 in a
    // 16-bit array stores 4464.
    switch (_dataSize) {
    case KA_GFX_INDEX_SIZE_16_BIT:
        if (value >= 65536u) {
            kaReportError("Given value (%d) must be less than 65536 when data size is KA_GFX_INDEX_SIZE_16_BIT",
                          static_cast<int>(value));
        }
        setIndex16(i, static_cast<unsigned short>(value & 0xFFFFu));
        break;
    case KA_GFX_INDEX_SIZE_32_BIT:
        setIndex32(i, value);
        break;
    case KA_GFX_INDEX_SIZE_8_BIT:
        if (value >= 256u) {
            kaReportError("Given value (%d) must be less than 256 when data size is KA_GFX_INDEX_SIZE_8_BIT",
                          static_cast<int>(value));
        }
        setIndex8(i, static_cast<unsigned char>(value & 0xFFu));
        break;
    default:
        kaReportError(
            "Index size (%d) of given kaIndexArray must be KA_GFX_INDEX_SIZE_8_BIT or KA_GFX_INDEX_SIZE_16_BIT "
            "or KA_GFX_INDEX_SIZE_32_BIT",
            static_cast<int>(_dataSize));
        break;
    }
}

unsigned int kaIndexArray::getIndex(unsigned int i)
{
    // Each branch goes through the width-specific getter, which checks i again.
    switch (_dataSize) {
    case KA_GFX_INDEX_SIZE_16_BIT:
        return getIndex16(i);
    case KA_GFX_INDEX_SIZE_32_BIT:
        return getIndex32(i);
    case KA_GFX_INDEX_SIZE_8_BIT:
        return getIndex8(i);
    default:
        kaReportError(
            "Index size (%d) of given kaIndexArray must be KA_GFX_INDEX_SIZE_8_BIT or KA_GFX_INDEX_SIZE_16_BIT "
            "or KA_GFX_INDEX_SIZE_32_BIT",
            static_cast<int>(_dataSize));
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Edit windows

unsigned char* kaIndexArray::getEditableIndices8(unsigned int editFlags, unsigned int start, unsigned int count)
{
    (void)editFlags;
    (void)count;
    // The window points straight into the block, so writes through it change the array at once;
    // editFlags and count are not used.
    KA_INDEX_WINDOW_CHECK(start, KA_GFX_INDEX_SIZE_8_BIT,
                          "Can not call getEditableIndices8 on 16-bit or 32-bit index arrays.");
    return _indexData + start;
}

unsigned short* kaIndexArray::getEditableIndices16(unsigned int editFlags, unsigned int start, unsigned int count)
{
    (void)editFlags;
    (void)count;
    KA_INDEX_WINDOW_CHECK(start, KA_GFX_INDEX_SIZE_16_BIT, "Can not call getEditableIndices16 on 32-bit index arrays.");
    return reinterpret_cast<unsigned short*>(_indexData) + start;
}

unsigned int* kaIndexArray::getEditableIndices32(unsigned int editFlags, unsigned int start, unsigned int count)
{
    (void)editFlags;
    (void)count;
    KA_INDEX_WINDOW_CHECK(start, KA_GFX_INDEX_SIZE_32_BIT, "Can not call getEditableIndices32 on 16-bit index arrays.");
    return reinterpret_cast<unsigned int*>(_indexData) + start;
}

void kaIndexArray::commitIndexEdits(unsigned int* indices, unsigned int editFlags, unsigned int start,
                                    unsigned int count)
{
    (void)editFlags;
    (void)count;
    // Only checks the arguments and reports; nothing is copied, since edits made through the
    // window are already in the block.
    KA_INDEX_COMMIT_CHECK(indices, start, KA_GFX_INDEX_SIZE_32_BIT,
                          "This version of commitIndexEdits is only for 32-bit index arrays.");
}

void kaIndexArray::commitIndexEdits(unsigned short* indices, unsigned int editFlags, unsigned int start,
                                    unsigned int count)
{
    (void)editFlags;
    (void)count;
    KA_INDEX_COMMIT_CHECK(indices, start, KA_GFX_INDEX_SIZE_16_BIT,
                          "This version of commitIndexEdits is only for 16-bit index arrays.");
}

void kaIndexArray::commitIndexEdits(unsigned char* indices, unsigned int editFlags, unsigned int start,
                                    unsigned int count)
{
    (void)editFlags;
    (void)count;
    KA_INDEX_COMMIT_CHECK(indices, start, KA_GFX_INDEX_SIZE_8_BIT,
                          "This version of commitIndexEdits is only for 8-bit index arrays.");
}

} // namespace Gfx
} // namespace Vesk
