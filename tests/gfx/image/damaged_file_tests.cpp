// Damaged image files: each is refused with a report and leaves the image as it was; a short
// fixed-seed round of the mutation fuzzer, BMP, JPEG and TIFF files through FreeImage included (tools/dev
// fuzz images runs the long one).
#include "ImageFileTestSupport.h"

#include <kaGfx/kaDdsLoader.h>
#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTgaLoader.h>

#include <kaImageFuzz.h>

#include <gtest/gtest.h>

#include <zlib.h>

namespace Vesk {
namespace Gfx {
namespace {

// No members of its own: the memory-file serving of ImageFileTest is all these tests need.
class DamagedFileTest : public ImageFileTest {};

// A 3 x 2, 24-bit uncompressed TGA: 18 header bytes plus 18 pixel bytes, 36 bytes in all.
Bytes goodTga()
{
    TgaHeader h;
    h.width = 3;
    h.height = 2;
    return tgaFile(h, Bytes(), Bytes(), Bytes(18, 7));
}

// A 3 x 2 RGB PNG whose two rows hold 9 bytes each.
Bytes goodPng()
{
    PngSpec s;
    s.width = 3;
    s.height = 2;
    s.rows = {Bytes(9, 1), Bytes(9, 2)};
    return encodePng(s);
}

// A 3 x 2, 24-bit RGB DDS: 4 magic bytes, 124 header bytes and 18 pixel bytes, 146 bytes in all.
Bytes goodDds()
{
    return ddsFile(ddsHeader(3, 2, 0x40, nullptr, 24, 0xFF0000, 0xFF00, 0xFF), Bytes(18, 5));
}

// Takes the file by value and cuts the copy. Callers pass lengths no longer than the file, since a
// longer length would pad with zeros.
Bytes truncated(Bytes file, size_t length)
{
    file.resize(length);
    return file;
}

struct Damage {
    const char* name;
    const char* extension;
    Bytes file;
};

// Writes value little-endian at offset at; there is no bounds check, so at + 4 must not pass the
// end of the file.
void put32(Bytes& file, size_t at, unsigned int value)
{
    for (int i = 0; i < 4; ++i) file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<Damage> damagedFiles()
{
    std::vector<Damage> table;
    const Bytes tga = goodTga();
    const Bytes png = goodPng();
    const Bytes dds = goodDds();
    // Cut points: an empty file, inside the 18-byte header, exactly the header with no pixels,
    // partway through the pixels, and one byte short.
    for (size_t cut : {size_t(0), size_t(10), size_t(17), size_t(18), size_t(25), tga.size() - 1}) {
        table.push_back({"tga truncated", "tga", truncated(tga, cut)});
    }
    // 8 is exactly the signature and 33 is the signature plus the whole IHDR chunk (8 + 25). size
    // - 13 removes the 12-byte IEND chunk and one more byte.
    for (size_t cut : {size_t(3), size_t(8), size_t(20), size_t(33), png.size() / 2, png.size() - 13}) {
        table.push_back({"png truncated", "png", truncated(png, cut)});
    }
    // 127 is one byte short of magic plus header (128); 128 has no pixel data; 140 holds 12 of the
    // 18 pixel bytes.
    for (size_t cut : {size_t(3), size_t(60), size_t(127), size_t(128), size_t(140), dds.size() - 1}) {
        table.push_back({"dds truncated", "dds", truncated(dds, cut)});
    }
    // Sizes that do not fit the file or overflow 32 bits, zero sizes.
    Bytes file = tga;
    // Bytes 12 to 15 hold the width and the height; 0xFF in all four claims 65535 x 65535.
    file[12] = file[13] = file[14] = file[15] = 0xFF;
    table.push_back({"tga 65535 x 65535 in 36 bytes", "tga", file});
    file = tga;
    file[12] = file[13] = 0;
    table.push_back({"tga zero width", "tga", file});
    file = tga;
    // idLength 200 claims an id field far beyond the 36 bytes of the file.
    file[0] = 200;
    table.push_back({"tga id past the end", "tga", file});
    {
        // A small file whose header claims 60000 x 60000 pixels.
        Bytes header = goodPng();
        // The IHDR data starts after the 8-byte signature and the chunk's 4-byte length and 4-byte
        // type.
        const size_t ihdr = 8 + 8;
        const unsigned char big[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
        for (size_t i = 0; i < 8; ++i) header[ihdr + i] = big[i];
        // Mend the header chunk's checksum so that only the sizes are wrong.
        const uLong crc = crc32(0, header.data() + 12, 17);
        for (int i = 0; i < 4; ++i) header[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        table.push_back({"png 60000 x 60000 in a small file", "png", header});
    }
    file = png;
    file[1] = 'Q';
    table.push_back({"png bad magic", "png", file});
    file = png;
    // Offset 30 lies within the stored checksum (bytes 29 to 32), so the stored value no longer
    // matches the chunk.
    file[30] ^= 0x40; // inside the header chunk: its checksum no longer fits
    table.push_back({"png header checksum", "png", file});
    file = dds;
    // Offsets 12 and 16 of the file are words[2] (height) and words[3] (width) of the header.
    put32(file, 4 + 8, 0xFFFFFFFFu);
    put32(file, 4 + 12, 0xFFFFFFFFu);
    table.push_back({"dds sizes overflowing 32 bits", "dds", file});
    file = dds;
    put32(file, 4 + 8, 0);
    table.push_back({"dds zero height", "dds", file});
    file = dds;
    // A width of 4000 needs 4000 * 3 * 2 pixel bytes, against the 18 in the file.
    put32(file, 4 + 12, 4000);
    table.push_back({"dds width past the data", "dds", file});
    // 64 x 64 DXT5 needs 16 x 16 blocks of 16 bytes, 4096 bytes, but only 64 follow the header.
    file = ddsFile(ddsHeader(64, 64, 0x4, "DXT5"), Bytes(64, 0));
    table.push_back({"dxt blocks past the end", "dds", file});
    // Palette indices out of range.
    {
        // Colour-mapped (type 1), 8-bit indices and a 2-entry map of 24-bit colours (6 bytes).
        // Pixel index 2 lies past entries 0 and 1.
        TgaHeader h;
        h.imageType = 1;
        h.depth = 8;
        h.width = 2;
        h.height = 1;
        h.mapType = 1;
        h.mapLength = 2;
        h.mapBits = 24;
        table.push_back({"tga index past the map", "tga", tgaFile(h, Bytes(), Bytes(6, 1), {1, 2})});
        h.imageType = 9;
        // Type 9 is run-length colour-mapped: 0x81 is a run of 2 pixels with index 5.
        table.push_back({"tga run-length index past the map", "tga", tgaFile(h, Bytes(), Bytes(6, 1), {0x81, 5})});
        h.imageType = 1;
        h.mapType = 0;
        h.mapLength = 0;
        // The colour-mapped type is kept, but the header says there is no map.
        table.push_back({"tga colour-mapped without a map", "tga", tgaFile(h, Bytes(), Bytes(), {0, 0})});
        h.imageType = 1;
        h.depth = 16;
        h.mapType = 1;
        h.mapLength = 2;
        // 16-bit little-endian indices: 1 0 gives 1 and 0 1 gives 256, past the 2-entry map.
        table.push_back({"tga 16-bit index past 255", "tga", tgaFile(h, Bytes(), Bytes(6, 1), {1, 0, 0, 1})});

        PngSpec s;
        s.width = 2;
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{1, 2, 3}, {4, 5, 6}};
        // The second index, 9, lies past the 2-entry palette.
        s.rows = {{0, 9}};
        table.push_back({"png index past the palette", "png", encodePng(s)});
    }
    // Run-length data running past the end of the image or of the file.
    {
        TgaHeader h;
        h.imageType = 11;
        h.depth = 8;
        h.width = 2;
        h.height = 2;
        // Type 11 is run-length greyscale; 2 x 2 is 4 pixels, but a run of 3 (0x82) and a run of 2
        // (0x81) make 5.
        table.push_back({"tga run past the image", "tga", tgaFile(h, Bytes(), Bytes(), {0x82, 1, 0x81, 2})});
        // The raw packet 0x04 promises 5 literal pixels for a 4-pixel image.
        table.push_back({"tga raw packet past the image", "tga", tgaFile(h, Bytes(), Bytes(), {0x04, 1, 2, 3, 4, 5})});
        // A run of 2 is followed by a raw packet header that promises 1 pixel, with no byte after
        // it.
        table.push_back({"tga run-length data ends early", "tga", tgaFile(h, Bytes(), Bytes(), {0x81, 1, 0x00})});
    }
    return table;
}

TEST_F(DamagedFileTest, EachDamagedFileIsRefusedWithAReportAndLeavesTheImageAsItWas)
{
    kaSmartPointer<kaTgaLoader> tga;
    // The loaders are made directly, so each file reaches the chosen loader whatever the file-type
    // map holds.
    tga.adopt(kaTgaLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaPngLoader> png;
    png.adopt(kaPngLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaDdsLoader> dds;
    dds.adopt(kaDdsLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    // 8 bytes: one 2 x 1 RGBA 8888 row, the state every refusal must leave unchanged.
    const Bytes before = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Damage& damage : damagedFiles()) {
        SCOPED_TRACE(damage.name);
        const std::string name = std::string("damaged.") + damage.extension;
        addFile(name, damage.file);
        kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, before);
        // Keeps the pixel pointer, so the check below can show the buffer was not replaced.
        const unsigned char* pixels = image->getData();
        // The loader is picked by the first letter of the extension: t for TGA, p for PNG,
        // anything else for DDS.
        kaImageLoader* loader = damage.extension[0] == 't' ? static_cast<kaImageLoader*>(tga.getRaw())
            : damage.extension[0] == 'p'                   ? static_cast<kaImageLoader*>(png.getRaw())
                                                           : static_cast<kaImageLoader*>(dds.getRaw());
        kaReportCapture reports;
        EXPECT_FALSE(loader->load(name.c_str(), image));
        EXPECT_GE(reports.count(), 1);
        EXPECT_EQ(pixels, image->getData());
        EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
        EXPECT_EQ(2, image->getWidth());
        EXPECT_EQ(before, rowsOf(image, 8));
    }
}

TEST_F(DamagedFileTest, ShortFuzzRoundNeitherCrashesNorLeaks)
{
    ImageFuzz::Options options;
    // A fixed seed makes the round repeat exactly from run to run.
    options.seed = 12;
    options.inputsPerFormat = 1500;
    options.everyTruncation = true;
    options.freeImageInputsPerFormat = 400;
    options.freeImageTruncationStep = 23;
    const ImageFuzz::Results results = ImageFuzz::run(options);
    for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(0, results.failures());
    EXPECT_GT(results.tga.accepted, 0);
    EXPECT_GT(results.png.accepted, 0);
    EXPECT_GT(results.dds.accepted, 0);
    EXPECT_GT(results.png.refused, 0);
    // Both counts must be nonzero for each FreeImage format, so the mutants reached both
    // acceptance and refusal.
    for (const ImageFuzz::Counts* counts : {&results.bmp, &results.jpeg, &results.tiff}) {
        EXPECT_GT(counts->accepted, 0);
        EXPECT_GT(counts->refused, 0);
    }
}

} // namespace
} // namespace Gfx
} // namespace Vesk
