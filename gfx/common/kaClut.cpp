// kaClut: palettes of indexed images, and their ".act" files.
#include <kaGfx/kaClut.h>

#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImageConvert.h>

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>
#include <basken/kaSmartPointer.h>

#include <climits>
#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaClut, KA_CONCRETE)
{
    KA_FIELD(fmt)->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FORMATMetaEnum)->setDefault(-1);
    KA_FIELD(numEntries)->setDefault(0u);
    KA_FIELD(stride)->setDefault(-1);
    // The palette frees its entries: a shallow copy takes a copy of them too.
    KA_FIELD(pData)
        ->setMemType(kaUnsignedCharMetaField::getMetaField())
        ->setAlignmentType("ClutData")
        ->setShallowCopyMethod(KA_FIELD_METHOD_DUPLICATE);
    KA_FIELD(clutSize)->setDefault(-1);
    // The dirty flag and the alpha-scaled state are not persistent, so they are neither written to
    // nor read from files.
    KA_FIELD(clutDirty)->setDefault(true)->setPersistent(false);
    KA_FIELD(isAlphaScaled)->setDefault(false)->setPersistent(false);
    KA_USER_REGISTER(&kaClut::userRegister);
}

namespace {

// An .act file holds 256 RGB triples, which is 768 bytes.
const int kActEntries = 256;
const int kActBytes = kActEntries * 3;

bool hasActExtension(const char* fileName)
{
    const char* ext = kaImageUtils::getExt(fileName);
    // Only the exact spellings .act and .ACT match, so .Act does not; a null extension counts as
    // no match.
    return ext && (std::strcmp(ext, ".act") == 0 || std::strcmp(ext, ".ACT") == 0);
}

// The palette alpha of the PlayStation 2 range back to the full range (128, opaque, gives 255).
unsigned char unscaledAlpha(unsigned char alpha)
{
    // Values below 128 double (64 gives 128) and 128 itself gives 255.
    if (alpha < 128) return static_cast<unsigned char>(alpha << 1);
    if (alpha == 128) return 255;
    return static_cast<unsigned char>((~alpha) << 1);
}

} // namespace

kaClut::kaClut()
    : _fmt(KA_GFX_TEXTURE_FORMAT_INVALID), _numEntries(0), _stride(-1), _pData(nullptr), _clutSize(-1),
      _clutDirty(true), _isAlphaScaled(false)
{}

void kaClut::userRegister()
{
    kaResource::addAlignmentPair("ClutData", 4);
}

// Bytes per entry for the formats a palette can hold; every other format gives 0, including the
// index formats X_8 and X_4.
int kaClut::getEntryStride(KA_GFX_TEXTURE_FORMAT format)
{
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_L_8:
    case KA_GFX_TEXTURE_FORMAT_A_8:
    case KA_GFX_TEXTURE_FORMAT_LA_44_8:
    case KA_GFX_TEXTURE_FORMAT_RGB_332_8:
    case KA_GFX_TEXTURE_FORMAT_RGBA_2222_8:
        return 1;
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        return 2;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
        return 3;
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        return 4;
    default:
        return 0;
    }
}

int kaClut::estimateClutSizeAndStride(KA_GFX_TEXTURE_FORMAT format, unsigned int numEntries, int& size, int& stride)
{
    // X_8 and X_4 are reported but still get stride 1 so that a size is computed; any other
    // zero-stride format sets both size and stride to -2 and returns -2.
    stride = getEntryStride(format);
    if (stride == 0) {
        switch (format) {
        case KA_GFX_TEXTURE_FORMAT_X_8:
            kaReportError("Cluts cannot have format KA_GFX_TEXTURE_FORMAT_X_8");
            stride = 1;
            break;
        case KA_GFX_TEXTURE_FORMAT_X_4:
            kaReportError("Cluts cannot have format KA_GFX_TEXTURE_FORMAT_X_4");
            stride = 1;
            break;
        default:
            kaReportError("estimateImageSizeAndStride::unrecognized image format (%d)", static_cast<int>(format));
            size = -2;
            stride = -2;
            return size;
        }
    }
    // For example, 256 entries of RGBA_8888_32 give 256 * 4 = 1024 bytes.
    size = static_cast<int>(numEntries) * stride;
    return size;
}

unsigned char* kaClut::allocateEntries(int size, kaMemoryPool* pool, const char* file, int line) const
{
    // A negative size gives null without allocating; otherwise the block is 128-byte aligned and
    // comes from the given pool.
    if (size < 0) return nullptr;
    return static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(size), 128, pool,
                                                                                16, "Gfx", nullptr, file, line, 0));
}

void kaClut::freeMemory()
{
    // The pointer is cleared so that a second call, or a later load, does not free the same block
    // again.
    if (_pData) kaFreeTrackedInline(_pData, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    _pData = nullptr;
}

void kaClut::userRelease()
{
    freeMemory();
    kaObject::userRelease();
}

void kaClut::postRead()
{
    kaObject::postRead();
    // Asks the reader to refuse the file when the fields read from it are inconsistent, as judged
    // by entriesFitBlock.
    if (!entriesFitBlock()) kaObjectFileReader::refuseCurrentFile("a palette whose size its entry block cannot hold");
}

bool kaClut::entriesFitBlock() const
{
    // A palette never built (or whose building failed) has neither entries nor a block.
    if (!_pData && _numEntries == 0 && _clutSize <= 0) return true;
    // The stride the format implies: the table value, 1 for X_8 and X_4 (as
    // estimateClutSizeAndStride assigns), and 0 for any other format.
    const int stride = getEntryStride(_fmt)
        ? getEntryStride(_fmt)
        : (_fmt == KA_GFX_TEXTURE_FORMAT_X_8 || _fmt == KA_GFX_TEXTURE_FORMAT_X_4 ? 1 : 0);
    if (stride == 0 || _stride != stride) return false;
    const unsigned long long size = static_cast<unsigned long long>(_numEntries) * static_cast<unsigned int>(stride);
    // The product is formed in 64 bits so a large entry count cannot wrap; for example, 256 RGBA
    // entries need a _clutSize of 1024.
    if (size > INT_MAX || _clutSize != static_cast<int>(size)) return false;
    // Sizes with no block pass; a block whose size is smaller than the palette's size fails.
    return !_pData || kaMemory::getBlockSize(_pData) >= size;
}

void kaClut::userResetFields(bool release)
{
    // Only a releasing reset frees the entries; otherwise the block is kept.
    if (release) freeMemory();
    kaObject::userResetFields(release);
}

const unsigned char* kaClut::getEntry(int i) const
{
    // Entry i starts at i * stride, so entry 3 of a 4-byte palette begins at byte 12; null covers
    // a missing block, an index outside [0, numEntries) and a negative stride.
    if (!_pData || i < 0 || static_cast<unsigned int>(i) >= _numEntries || _stride < 0) return nullptr;
    return _pData + static_cast<size_t>(i) * static_cast<size_t>(_stride);
}

bool kaClut::load(KA_GFX_TEXTURE_FORMAT format, unsigned int numEntries, unsigned char* data)
{
    return loadBuffer(format, numEntries, data);
}

bool kaClut::loadBuffer(KA_GFX_TEXTURE_FORMAT format, unsigned int numEntries, unsigned char* data)
{
    // True when the caller passes this palette's own block back as the source.
    const bool ownBlock = data && data == _pData;
    // Same block and same valid format: only the entry count changes, through resize, which keeps
    // the leading entries.
    if (ownBlock && format == _fmt && format != KA_GFX_TEXTURE_FORMAT_INVALID) {
        resize(static_cast<int>(numEntries));
        return true;
    }
    if (ownBlock && format != KA_GFX_TEXTURE_FORMAT_INVALID && _fmt != KA_GFX_TEXTURE_FORMAT_INVALID) {
        kaReportError("cannot change the existing format of the clut");
    }
    // Other reuses of the own block are reported but still go on, copying out of the old block
    // below.
    if (ownBlock) kaReportError("invalid argument <%x>", static_cast<unsigned int>(reinterpret_cast<size_t>(data)));
    // The old entries stay until the new block has taken what it copies from them.
    unsigned char* old = _pData;
    // Needed so that copying from the own block never reads past its end.
    const size_t oldSize = old ? kaMemory::getBlockSize(old) : 0;
    _pData = nullptr;
    _fmt = format;
    _numEntries = numEntries;
    // Fills _clutSize and _stride from the new format; an unrecognised format gives -2 for each.
    estimateClutSizeAndStride(format, numEntries, _clutSize, _stride);
    bool result = true;
    // Covers both the -2 of an unknown format and a size of 0 from zero entries.
    if (_clutSize < 1) {
        kaReportError("Unrecognized clut format (%d)", static_cast<int>(format));
        result = false;
    } else {
        _pData = allocateEntries(_clutSize, getMemoryPool(), __FILE__, __LINE__);
        if (!_pData) {
            kaReportInternalError("common/kaClut", __LINE__, "_pData");
            result = false;
        } else if (data) {
            size_t bytes = static_cast<size_t>(_clutSize);
            // When the source is the old block and the new size is larger, only oldSize bytes are
            // copied and the rest is zeroed; for example, an old block of 512 bytes and a new size
            // of 1024 copy 512 bytes and zero bytes 512 to 1023.
            if (ownBlock && bytes > oldSize) {
                std::memset(_pData + oldSize, 0, bytes - oldSize);
                bytes = oldSize;
            }
            std::memcpy(_pData, data, bytes);
        } else {
            // With no source, the entries start zeroed.
            std::memset(_pData, 0, static_cast<size_t>(_clutSize));
        }
    }
    if (!_pData) {
        // A palette without a block has no entries.
        _numEntries = 0;
        _clutSize = 0;
    }
    // The old block is freed last, after any copy from it has finished.
    if (old) kaFreeTrackedInline(old, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    // Set on every path, failures included.
    _clutDirty = true;
    return result;
}

void kaClut::resize(int newNumEntries)
{
    if (newNumEntries < 1) {
        kaReportError("newNumEntries (%d) has to be greater than zero", newNumEntries);
        return;
    }
    // Returns without change for the same count, or when the stride is below 1 because the palette
    // was never built or its building failed.
    if (static_cast<unsigned int>(newNumEntries) == _numEntries || _stride < 1) return;
    const int size = newNumEntries * _stride;
    unsigned char* block = allocateEntries(size, getMemoryPool(), __FILE__, __LINE__);
    if (!block) {
        kaReportInternalError("common/kaClut", __LINE__, "_pData");
        return;
    }
    // Bytes carried over: the smaller of the old and new sizes when a block exists; shrinking 256
    // to 16 entries of stride 4 keeps 64 bytes, and growing 16 to 256 copies 64 and zeroes 960.
    const int kept = _pData ? (size < _clutSize ? size : _clutSize) : 0;
    if (kept > 0) std::memcpy(block, _pData, static_cast<size_t>(kept));
    if (size > kept) std::memset(block + (kept > 0 ? kept : 0), 0, static_cast<size_t>(size - (kept > 0 ? kept : 0)));
    // The old block goes only after the copy; if the allocation above failed, the palette is left
    // unchanged.
    freeMemory();
    _pData = block;
    _numEntries = static_cast<unsigned int>(newNumEntries);
    _clutSize = size;
    _clutDirty = true;
}

bool kaClut::copy(const kaClut* source, bool copyData)
{
    if (source == this) return true;
    if (!source) {
        kaReportError("src(%x) should not be NULL", 0u);
        return false;
    }
    // The destination's block is freed first, so with copyData false it takes the source's shape
    // but holds no block, and on a false return it has none either.
    freeMemory();
    _fmt = source->_fmt;
    _numEntries = source->_numEntries;
    _stride = source->_stride;
    _clutSize = source->_clutSize;
    _isAlphaScaled = source->_isAlphaScaled;
    if (!copyData) return true;
    if (_clutSize < 0) return false;
    // Allocated from the palette pool rather than this object's pool.
    _pData = allocateEntries(_clutSize, kaMemoryPoolClut_function(), __FILE__, __LINE__);
    if (!_pData) return false;
    // A source without a block gives zeroed entries.
    if (source->_pData && _clutSize > 0) {
        std::memcpy(_pData, source->_pData, static_cast<size_t>(_clutSize));
    } else if (_clutSize > 0) {
        std::memset(_pData, 0, static_cast<size_t>(_clutSize));
    }
    return true;
}

bool kaClut::scaleAlpha()
{
    // A palette that is already scaled is left as it is.
    if (_isAlphaScaled) return true;
    bool result = true;
    if (_fmt == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        for (unsigned int i = 0; _pData && i < _numEntries; ++i) {
            unsigned char& alpha = _pData[i * 4 + 3];
            // Halves alpha and rounds up: 255 gives 128, 1 gives 1 and 0 stays 0.
            alpha = static_cast<unsigned char>((alpha >> 1) + (alpha & 1));
        }
    } else if (_fmt == KA_GFX_TEXTURE_FORMAT_RGB_888_24) {
        // RGB palettes have no alpha; they return false without an error report.
        result = false;
    } else {
        kaReportError("clut format (%d) is not supported", static_cast<int>(_fmt));
        result = false;
    }
    // Marked as scaled on every path, including the formats that are not supported.
    _isAlphaScaled = true;
    return result;
}

bool kaClut::unScaleAlpha()
{
    if (!_isAlphaScaled) return true;
    bool result = true;
    if (_fmt == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        for (unsigned int i = 0; _pData && i < _numEntries; ++i) {
            unsigned char& alpha = _pData[i * 4 + 3];
            // Only the first value above 128 is reported, through the flag shared in kaImageUtils,
            // which stays cleared for every later palette.
            if (kaImageUtils::_bFirstWarning && alpha > 128) {
                kaImageUtils::_bFirstWarning = false;
                kaReportError("alpha (%x) not in range (%d)", alpha, 0);
            }
            alpha = unscaledAlpha(alpha);
        }
    } else if (_fmt == KA_GFX_TEXTURE_FORMAT_RGB_888_24) {
        result = false;
    } else {
        kaReportError("clut format (%d) is not supported", static_cast<int>(_fmt));
        result = false;
    }
    _isAlphaScaled = false;
    return result;
}

bool kaClut::hasAlpha() const
{
    if (_fmt == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        // The opaque level is 128 when scaled and 255 otherwise; any entry below it counts as
        // alpha.
        const unsigned char opaque = _isAlphaScaled ? 128 : 255;
        for (unsigned int i = 0; _pData && i < _numEntries; ++i) {
            if (_pData[i * 4 + 3] < opaque) return true;
        }
        return false;
    }
    if (_fmt == KA_GFX_TEXTURE_FORMAT_RGB_888_24) return false;
    kaReportError("clut format (%d) is not supported", static_cast<int>(_fmt));
    return false;
}

bool kaClut::load(const char* fileName)
{
    // Any name other than .act returns false, leaving the palette unchanged.
    if (!hasActExtension(fileName)) return false;
    return loadAct(fileName);
}

bool kaClut::loadAct(const char* fileName)
{
    // A wrong extension is reported, but the load still goes ahead.
    if (!hasActExtension(fileName)) kaReportError("expecting a act <%s> file", fileName ? fileName : "");
    kaSmartPointer<kaFile> file;
    file.adopt(kaFile::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaClut::loadAct",
                                                  __FILE__, __LINE__, 0));
    // The old entries are dropped before the open, so a failed open leaves the palette empty.
    freeMemory();
    // Without its block the palette has no entries until the file is read.
    _numEntries = 0;
    _clutSize = 0;
    kaReportDetail("Loading act(clut) file: %s", fileName ? fileName : "");
    if (!file || !fileName || !file->open(fileName, "rb")) {
        kaReportWarning("Could not open file <%s>.", fileName ? fileName : "");
        return false;
    }
    unsigned char colours[kActBytes];
    // Entries the file does not cover stay black (and opaque).
    std::memset(colours, 0, sizeof(colours));
    file->read(colours, 1, sizeof(colours));
    file->close();
    // Each RGB triple is widened to four bytes with alpha 255, which gives a 1024-byte
    // RGBA_8888_32 palette of 256 entries.
    unsigned char* block = allocateEntries(kActEntries * 4, getMemoryPool(), __FILE__, __LINE__);
    if (!block) {
        kaReportInternalError("common/kaClut", __LINE__, "_pData");
        return false;
    }
    for (int i = 0; i < kActEntries; ++i) {
        block[i * 4 + 0] = colours[i * 3 + 0];
        block[i * 4 + 1] = colours[i * 3 + 1];
        block[i * 4 + 2] = colours[i * 3 + 2];
        block[i * 4 + 3] = 255;
    }
    _pData = block;
    _fmt = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    _numEntries = kActEntries;
    _stride = 4;
    _clutSize = kActEntries * 4;
    _clutDirty = true;
    return true;
}

bool kaClut::saveAsACT(const char* fileName)
{
    // Every check runs, so all the problems are reported together.
    bool ready = true;
    if (!hasActExtension(fileName)) {
        kaReportError("expecting a act <%s> file", fileName ? fileName : "");
        ready = false;
    }
    if (!_pData) {
        kaReportError("pData (%x) is NULL", 0u);
        ready = false;
    }
    if (_fmt != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        kaReportError("_fmt (%d) is not RGBA_32", static_cast<int>(_fmt));
        ready = false;
    }
    // For example, 16 entries need a stride of 4 and a _clutSize of 64.
    if (_stride != 4 || _clutSize != 4 * static_cast<int>(_numEntries)) {
        kaReportError("_stride (%d) or _numEntries (%d) or _clutSize (%d) doesnt matches estimation", _stride,
                      static_cast<int>(_numEntries), _clutSize);
        ready = false;
    }
    // A palette that does not meet the needs writes nothing.
    if (!ready) return false;
    kaSmartPointer<kaFile> file;
    file.adopt(kaFile::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaClut::saveAsACT",
                                                  __FILE__, __LINE__, 0));
    kaReportDetail("saving palette(clut) file: %s", fileName);
    if (!file || !file->open(fileName, "wb")) {
        kaReportWarning("Could not open file <%s>.", fileName);
        return false;
    }
    // Only three bytes per entry are written, so alpha is dropped.
    for (unsigned int i = 0; i < _numEntries; ++i) file->write(_pData + i * 4, 1, 3);
    // A short palette is padded with zero triples up to 256 entries: 16 entries write 48 bytes and
    // then 720 zeros. A palette with more than 256 entries writes every entry.
    if (_numEntries < kActEntries) {
        const size_t padding = static_cast<size_t>(kActEntries - _numEntries) * 3;
        unsigned char* zeros = allocateEntries(static_cast<int>(padding), getMemoryPool(), __FILE__, __LINE__);
        // If the padding block cannot be allocated, the file is closed without the padding.
        if (zeros) {
            std::memset(zeros, 0, padding);
            file->write(zeros, 1, padding);
            kaFreeTrackedInline(zeros, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        }
    }
    file->close();
    return true;
}

void kaClut::describe() const
{
    // Only bytes inside _clutSize are read from the block.
    const size_t blockSize = _pData && _clutSize > 0 ? static_cast<size_t>(_clutSize) : 0;
    size_t position = 0;
    for (unsigned int i = 0; i < _numEntries; ++i) {
        if ((i & 17) == 0) kaReportNotice("\t aeiou(%d)", static_cast<int>(i));
        // Bytes past the end of the block (entries narrower than four bytes) show as 0.
        unsigned char bytes[4] = {0, 0, 0, 0};
        for (size_t b = 0; b < 4; ++b) {
            if (position + b < blockSize) bytes[b] = _pData[position + b];
        }
        kaReportNotice("[%d R(%x) G(%x) B(%x) A(%x)]", static_cast<int>(i), bytes[0], bytes[1], bytes[2], bytes[3]);
        // A stride that is not positive keeps position at 0.
        position += static_cast<size_t>(_stride > 0 ? _stride : 0);
    }
}

} // namespace Gfx
} // namespace Vesk
