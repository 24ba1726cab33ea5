#ifndef GFX_COMMON_KAIMAGECONVERTERROWS_H
#define GFX_COMMON_KAIMAGECONVERTERROWS_H

// Row walking shared by the conversion and swap functions of the converters: rows are each image's
// own pitch apart (padding at the end of a row is skipped, never read as pixels). Also the palette copy
// they share, and the word access of kaBytes.h in their namespace.

#include "common/kaBytes.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>

#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <climits>
#include <cstdint>

namespace Vesk {
namespace Gfx {
namespace kaImageConverterRows {

// Calls convertRow(destinationRow, sourceRow, width) for each row of the source.
template <class Row>
inline void forEachRow(const kaImage* source, kaImage* destination, Row convertRow)
{
    const int width = source->getWidth();
    if (width < 0) {
        kaReportError("width %d is < 0", width);
        return;
    }
    const unsigned char* from = source->getData();
    unsigned char* to = destination->getData();
    if (!from || !to) return;
    const ptrdiff_t fromPitch = source->getBytesPerRow();
    const ptrdiff_t toPitch = destination->getBytesPerRow();
    for (int y = 0; y < source->getHeight(); ++y) {
        convertRow(to + y * toPitch, from + y * fromPitch, width);
    }
}

// For pixel-by-pixel conversions: calls convertRun(destinationPixels, sourcePixels, count) once for the whole
// image when the rows of both images follow one another without padding (each pitch is the width times the
// pixel's bytes), else once per row as forEachRow does.
template <class Run>
inline void forEachRun(const kaImage* source, kaImage* destination, int fromBytes, int toBytes, Run convertRun)
{
    const long long width = source->getWidth();
    const long long count = width * source->getHeight();
    if (width > 0 && count > 0 && count <= INT_MAX && source->getData() && destination->getData() &&
        source->getBytesPerRow() == width * fromBytes && destination->getBytesPerRow() == width * toBytes) {
        convertRun(destination->getData(), source->getData(), static_cast<int>(count));
        return;
    }
    forEachRow(source, destination, convertRun);
}

// Calls swapRow(row, width) for each row of the image.
template <class Row>
inline void forEachRowInPlace(kaImage* image, Row swapRow)
{
    unsigned char* pixels = image->getData();
    if (!pixels || image->getBytesPerRow() < 0) return;
    const ptrdiff_t pitch = image->getBytesPerRow();
    for (int y = 0; y < image->getHeight(); ++y) swapRow(pixels + y * pitch, image->getWidth());
}

// Gives the destination a copy of the source's palette (when the source has one).
inline void giveClutCopy(const kaImage* source, kaImage* destination)
{
    if (!source->getClut()) return;
    kaSmartPointer<kaClut> clut;
    clut.adopt(kaClut::instantiateFromPoolTracked(destination->getMemoryPool(), 16, "Gfx", "palette of a conversion",
                                                  __FILE__, __LINE__, 0));
    if (!clut) return;
    clut->copy(source->getClut(), true);
    destination->setClut(clut);
}

// Number of whole units of the given size in the image's block (its image size field).
inline int unitsInImage(const kaImage* image, int unitSize)
{
    return image->getData() && image->getImageSize() > 0 ? image->getImageSize() / unitSize : 0;
}

using kaBytes::load16;
using kaBytes::load32;
using kaBytes::store16;
using kaBytes::store32;
using kaBytes::swap16;

// Applies a 16-bit word operation to every word of the image's block.
template <class Op>
inline void forEachWord16(kaImage* image, Op op)
{
    unsigned char* p = image->getData();
    const int count = unitsInImage(image, 2);
    for (int i = 0; i < count; ++i) store16(p + 2 * i, op(load16(p + 2 * i)));
}

// Applies a 32-bit word operation to every word of the image's block.
template <class Op>
inline void forEachWord32(kaImage* image, Op op)
{
    unsigned char* p = image->getData();
    const int count = unitsInImage(image, 4);
    for (int i = 0; i < count; ++i) store32(p + 4 * i, op(load32(p + 4 * i)));
}

} // namespace kaImageConverterRows
} // namespace Gfx
} // namespace Vesk

#endif
