/*
 * Keeps one unsigned int length per strip in a single tracked memory block. configure sizes that
 * block and sets the strip count, so it must run before any entry is read or written.
 * setPrimLength and getPrimLength check each index against that count, while getEditablePrimLength
 * hands out a pointer straight into the block and commitPrimLengthEdits only checks that pointer.
 * The reflection marks the block to be destructed and released on copy and reset, and postRead
 * refuses a loaded file whose block is too small for its strip count.
 */
#include <kaGfx/kaPrimLengthArray.h>

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "common/primlength";

} // namespace

// Starts with no block and zero strips, so every index is out of range until configure runs.
kaPrimLengthArray::kaPrimLengthArray() : _lengthData(nullptr), _numStrips(0), _dataSize(32) {}

KA_GFX_REFLECT_CLASS(kaPrimLengthArray, KA_ABSTRACT)
{
    KA_FIELD(lengthData)->setDestruct(true)->setReleaseOnCopy(true)->setReleaseOnReset(true);
    KA_FIELD(numStrips);
    KA_FIELD(dataSize)->setDefault(32);
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaPrimLengthArray1_1, KA_CONCRETE)
{
    // replaceInheritedField can return null; the inherited field then keeps its registration and
    // none of the settings below are applied.
    kaMemoryRefMetaField* lengthData =
        kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_lengthData", &k_lengthData);
    if (lengthData) {
        lengthData->setMemType(kaUnsignedIntMetaField::getMetaField(), 0)
            ->setDestruct(true)
            ->setReleaseOnCopy(true)
            ->setReleaseOnReset(true);
    }
}

unsigned int kaPrimLengthArray::configure(unsigned int numStrips, int dataSize, kaVisualContext* context)
{
    (void)context;
    KA_CHECK_IN(kSource, dataSize == 32);
    // Counted wide: a strip count whose bytes do not fit 32 bits would get a block too small for it.
    const unsigned long long bytes = static_cast<unsigned long long>(numStrips) * 4u;
    // With numStrips 0x40000000 the product is 0x100000000 bytes, one past the limit, so the call
    // reports and returns 0 with the array untouched.
    if (bytes > 0xFFFFFFFFull) {
        kaReportError("Strip count (%u) too large for a prim length array.", numStrips);
        return 0;
    }
    // Stored only after the size check, so a refused count leaves the old data size in place.
    _dataSize = static_cast<unsigned int>(dataSize);
    // A zero count frees any block and clears the count; 0 is returned here and on every failure,
    // so the return alone does not tell an empty array from a refused one.
    if (bytes == 0) {
        if (_lengthData) kaFreeTrackedInline(_lengthData, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        _lengthData = nullptr;
        _numStrips = 0;
        return 0;
    }
    unsigned char* data = static_cast<unsigned char*>(kaMemory::kaReallocFromPoolTracked(
        _lengthData, static_cast<size_t>(bytes), getMemoryPool(), 16, "Gfx", "prim lengths", __FILE__, __LINE__, 0));
    if (!data) return 0; // the old lengths stay as they were
    _lengthData = data;
    _numStrips = numStrips;
    // The byte size of the block, four per strip: 10 strips give 40.
    return static_cast<unsigned int>(bytes);
}

void kaPrimLengthArray::setPrimLength(unsigned int strip, unsigned int length)
{
    if (strip >= _numStrips) {
        kaReportError("Invalid index in the primlength array. The array has been configured with less strip than the "
                      "input parameter");
        return;
    }
    lengths()[strip] = length;
}

unsigned int kaPrimLengthArray::getPrimLength(unsigned int stripNumber) const
{
    typedef unsigned int kaUnsignedInt;
    // An out-of-range read reports an internal error and yields 0, which a caller cannot tell from
    // a stored length of 0.
    if (!(stripNumber < (kaUnsignedInt)_numStrips)) {
        kaReportInternalError(kSource, __LINE__, "stripNumber < (kaUnsignedInt)_numStrips");
        return 0;
    }
    return lengths()[stripNumber];
}

unsigned int* kaPrimLengthArray::getEditablePrimLength(unsigned int editFlags, unsigned int start, unsigned int count)
{
    (void)editFlags;
    (void)count;
    // Points into the live block, so writes through it take effect at once; count is not checked,
    // so the caller must stay within _numStrips minus start entries.
    return start < _numStrips ? lengths() + start : nullptr;
}

void kaPrimLengthArray::commitPrimLengthEdits(unsigned int* lengths, unsigned int editFlags, unsigned int start,
                                              unsigned int count)
{
    (void)editFlags;
    (void)start;
    (void)count;
    // Edits already went into the block through the pointer, so committing only checks that a
    // pointer was passed.
    KA_CHECK_IN(kSource, lengths != NULL);
}

void kaPrimLengthArray::postRead()
{
    kaObject::postRead();
    // Runs after the base has read the fields, so the block and the count both come from the file
    // and are checked against each other.
    if (!kaGfxBlockHolds(_lengthData, _numStrips, sizeof(unsigned int))) {
        kaObjectFileReader::refuseCurrentFile("a prim-length array whose lengths its block cannot hold");
    }
}

void kaPrimLengthArray1_1::makeConcrete(kaMetaObject* sourceType)
{
    // Only the abstract class or this class is accepted as the source meta; any other is reported
    // as an internal error.
    if (sourceType == kaPrimLengthArray::getClassMeta() || sourceType == kaPrimLengthArray1_1::getClassMeta()) return;
    KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR,
                       "the source meta to make a concrete prim length array has to be kaPrimLengthArray");
}

} // namespace Gfx
} // namespace Vesk
