// kaImageUtils (file names, text files) and kaImageConvert (the platform conversion table's interface,
// the palette-index run functions and the unpacked-format estimate).
#include <kaGfx/kaImageConvert.h>

#include <kaGfx/kaImage.h>

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaStringLists.h>
#include <basken/kaStringObj.h>

#include <cctype>
#include <cstring>

namespace Vesk {
namespace Gfx {

// Shared by every call of pal_8_To_pal_4: the first index above 0xF clears it, so only one such
// warning is reported, and nothing here sets it back.
bool kaImageUtils::_bFirstWarning = true;

KA_GFX_REFLECT_CLASS(kaImageUtils, KA_CONCRETE) {}

KA_GFX_REFLECT_CLASS(kaImageConvert, KA_ABSTRACT)
{
    KA_GFX_PLATFORM_PROXY();
}

// --- kaImageUtils ---

const char* kaImageUtils::getExt(const char* path)
{
    // Points at the last '.' in the path, dot included ("a/b.tga" gives ".tga"), or null when
    // there is no dot or no path.
    return path ? std::strrchr(path, '.') : nullptr;
}

// Same search as getExt, one character on, so "b.tga" gives "tga"; null stays null.
const char* kaImageUtils::getExtNoDot(const char* path)
{
    const char* ext = getExt(path);
    return ext ? ext + 1 : nullptr;
}

// Returns the text after the last '/' or '\\', either kind counting, so "a\\b/c.tga" gives
// "c.tga"; a path without separators is returned whole.
const char* kaImageUtils::getFileName(const char* path)
{
    if (!path) return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// Returns how many lines were stored. Leading and trailing white space is trimmed, blank lines and
// lines whose first visible character is '#' are skipped, and an exact "END" or "end" stops the
// read.
int kaImageUtils::parseTextFile(kaFile* file, kaStringObjList* lines)
{
    if (!file) {
        kaReportError("textFile (%x) is NULL", 0u);
        return 0;
    }
    if (!file->isOpen()) {
        kaReportError("textFile is probably not open");
        return 0;
    }
    int appended = 0;
    char line[256];
    while (file->readLine(line, static_cast<int>(sizeof(line)))) {
        char* start = line;
        while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
        // The '#' test runs after the leading white space is skipped, so an indented "  # note" is
        // skipped too.
        if (*start == '\0' || *start == '#') continue;
        char* end = start + std::strlen(start);
        while (end > start && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
        *end = '\0';
        // The trailing white space is trimmed first, so "END  " stops the read, but "END here" or
        // "End" is stored as text.
        if (std::strcmp(start, "END") == 0 || std::strcmp(start, "end") == 0) break;
        // With no list the file is still read up to its end marker, and the result is 0.
        if (!lines) continue;
        kaSmartPointer<kaStringObj> text;
        // Each line gets its own string object, taken from the list's memory pool.
        text.adopt(kaStringObj::instantiateFromPoolTracked(lines->getMemoryPool(), 16, "Gfx",
                                                           "kaImageUtils::parseTextFile", __FILE__, __LINE__, 0));
        if (!text) continue;
        text->setText(start);
        // Only appends that report a non-negative index are counted, so the result can be lower
        // than the number of lines kept.
        if (lines->append(text) >= 0) ++appended;
    }
    return appended;
}

void kaImageUtils::describe(kaStringObjList* lines)
{
    // A null list reports nothing; a null entry reports an error and the loop goes on with the
    // next one.
    for (int i = 0; lines && i < lines->getCount(); ++i) {
        kaStringObj* text = lines->get(i);
        if (!text) {
            kaReportError("s (%x) at i(%d) is NULL", 0u, i);
            continue;
        }
        kaReportNotice("%s", text->getText());
    }
}

// --- kaImageConvert ---

void kaImageConvert::pal_8_To_pal_4(unsigned char* destination, const unsigned char* source, int count, void*)
{
    // A negative count is refused with nothing written; zero writes nothing.
    if (count < 0) {
        kaReportError("nSample %d is < 0", count);
        return;
    }
    // Scans only to warn. Indices above 0xF are not refused, and the packing below keeps just
    // their low four bits.
    for (int i = 0; i < count; ++i) {
        if (source[i] > 0xF && _bFirstWarning) {
            _bFirstWarning = false;
            kaReportWarning("index (%x) is greater than 0xF (%d)", source[i], 0);
        }
    }
    // First sample of each pair in the low nibble, second in the high: source {0x3, 0xA} gives
    // 0xA3.
    for (int i = 0; i + 1 < count; i += 2) {
        destination[i / 2] = static_cast<unsigned char>((source[i] & 0x0F) | ((source[i + 1] & 0x0F) << 4));
    }
    // An odd last sample goes to the high nibble of a byte of its own: {1, 2, 5} gives 0x21, 0x50.
    // pal_4_To_pal_8 reads it back from there.
    if (count % 2) destination[count / 2] = static_cast<unsigned char>((source[count - 1] & 0x0F) << 4);
}

void kaImageConvert::pal_4_To_pal_8(unsigned char* destination, const unsigned char* source, int count, void*)
{
    if (count < 0) {
        kaReportError("nSample %d is < 0", count);
        return;
    }
    // From the end, so that a run may be widened in place.
    int i = count - 1;
    // Mirrors pal_8_To_pal_4: the odd last sample is taken from the high nibble of the final byte.
    if (count % 2) {
        destination[i] = static_cast<unsigned char>(source[i / 2] >> 4);
        --i;
    }
    // Byte i/2 fills samples i-1 (low nibble) and i (high nibble). For count 4: i=3 reads byte 1,
    // then i=1 reads byte 0. Every write index is at least the read index, so no byte is
    // overwritten before it is read. With an even count, i ends at -1.
    for (; i > 0; i -= 2) {
        const unsigned char pair = source[i / 2];
        destination[i] = static_cast<unsigned char>(pair >> 4);
        destination[i - 1] = static_cast<unsigned char>(pair & 0x0F);
    }
}

void kaImageConvert::copy_8_to_8(unsigned char* destination, const unsigned char* source, int count, void*)
{
    if (count < 0) {
        kaReportError("nSample %d is < 0", count);
        return;
    }
    // memmove allows overlapping runs; a run copied onto itself is skipped.
    if (destination != source) std::memmove(destination, source, static_cast<size_t>(count));
}

void kaImageConvert::copy_4_to_4(unsigned char* destination, const unsigned char* source, int count, void*)
{
    if (count < 0) {
        kaReportError("nSample %d is < 0", count);
        return;
    }
    // An odd count ends in a half byte, which is copied with its byte.
    if (destination != source) std::memmove(destination, source, static_cast<size_t>(count + 1) / 2);
}

KA_GFX_TEXTURE_FORMAT kaImageConvert::estimateUnpackedFormat(KA_GFX_TEXTURE_FORMAT format)
{
    // Gives the wider format that a packed format expands to; for example RGB_565_16 gives
    // RGB_888_24.
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_LA_44_8:
        return KA_GFX_TEXTURE_FORMAT_LA_88_16;
    case KA_GFX_TEXTURE_FORMAT_RGB_332_8:
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    case KA_GFX_TEXTURE_FORMAT_RGBA_2222_8:
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_3328_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_5553_16:
        return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    case KA_GFX_TEXTURE_FORMAT_X_4:
    case KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP:
    case KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2:
    case KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2:
        return KA_GFX_TEXTURE_FORMAT_X_8;
    default:
        // Packed formats without an entry above give INVALID; any other format is already unpacked
        // and is returned as it is.
        return kaImage::isPacked(format) ? KA_GFX_TEXTURE_FORMAT_INVALID : format;
    }
}

} // namespace Gfx
} // namespace Vesk
