// Loading and saving by file name: the file-type map, its case rules, overrides, the platform loader
// fallback and the savers' extensions.
#include "ImageFileTestSupport.h"

#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTgaLoader.h>

#include <basken/kaObjectStringMap.h>

#include <gtest/gtest.h>

namespace Vesk {
namespace Gfx {
namespace {

// The fixture leaves the file-type map as it finds it; tests that need loaders call
// useDefaultFileTypes themselves.
class ImageFileDispatchTest : public ImageFileTest {
protected:
    // A 1 x 1 grey PNG of value 42. The TGA below holds 43, so the first pixel shows which loader
    // read the file.
    Bytes png() const
    {
        PngSpec s;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.rows = {{42}};
        return encodePng(s);
    }
    // Type 3 is uncompressed greyscale, 8 bits, one pixel.
    Bytes tga() const
    {
        TgaHeader h;
        h.imageType = 3;
        h.depth = 8;
        h.width = 1;
        h.height = 1;
        return tgaFile(h, Bytes(), Bytes(), {43});
    }
    // Part of the report given when no loader is registered for the name.
    static const char* fallback()
    {
        return "you may need to call kaImage::addFileType() or kaImage::useDefaultFileTypes()";
    }
};

TEST_F(ImageFileDispatchTest, EmptyMapSendsEveryFileToThePlatformLoader)
{
    addFile("a.png", png());
    kaSmartPointer<kaImage> image = makeImage();
    kaReportCapture reports;
    EXPECT_FALSE(image->load("a.png"));
    EXPECT_EQ(1, reports.countContaining(fallback()));
    // The failed load leaves no pixels, but the image still takes the name.
    EXPECT_EQ(nullptr, image->getData());
    EXPECT_STREQ("a.png", image->getName());
    ASSERT_NE(nullptr, kaImage::getFileTypeMap());
    EXPECT_EQ(0, kaImage::getFileTypeMap()->getCount());
}

TEST_F(ImageFileDispatchTest, ExtensionsMatchInAnyCaseAfterTheLastDot)
{
    kaImage::useDefaultFileTypes();
    // The default map holds exactly these three entries, in this order.
    ASSERT_EQ(3, kaImage::getFileTypeMap()->getCount());
    EXPECT_STREQ("png", kaImage::getFileTypeMap()->getName(0));
    EXPECT_STREQ("tga", kaImage::getFileTypeMap()->getName(1));
    EXPECT_STREQ("dds", kaImage::getFileTypeMap()->getName(2));
    addFile("photo.PNG", png());
    // The only dot is in the folder name, so the file has no extension.
    addFile("maps.old/stone", png());
    // An empty extension after the last dot.
    addFile("dot.", png());
    addFile("plain", png());
    kaSmartPointer<kaImage> image = makeImage();
    EXPECT_TRUE(image->load("photo.PNG"));
    EXPECT_EQ(42, image->getData()[0]);
    kaReportCapture reports;
    EXPECT_FALSE(image->load("maps.old/stone"));
    EXPECT_FALSE(image->load("dot."));
    EXPECT_FALSE(image->load("plain"));
    EXPECT_EQ(3, reports.countContaining(fallback()));
    // The savers' choice is case-sensitive.
    image->load("photo.PNG");
    // Savers are chosen by the exact extension: "PNG" and "bmp" are refused, lowercase "tga" is
    // written.
    EXPECT_FALSE(image->save("memory", "photo.PNG"));
    EXPECT_FALSE(image->save("memory", "photo.bmp"));
    EXPECT_TRUE(image->save("memory", "photo.tga"));
    EXPECT_FALSE(writtenFile("photo.tga").empty());
}

TEST_F(ImageFileDispatchTest, SavingToADdsNameIsRefusedWithTheReason)
{
    kaImage::useDefaultFileTypes();
    addFile("photo.png", png());
    kaSmartPointer<kaImage> image = makeImage();
    ASSERT_TRUE(image->load("photo.png"));
    const struct {
        const char* name;
        int reports; // of the refusal, naming the file
    } cases[] = {
        {"photo.dds", 1}, {"photo.DDS", 1}, {"maps.dds/photo", 0}, {"photo.bmp", 0}, {"photo", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        EXPECT_FALSE(image->save("memory", c.name));
        EXPECT_EQ(c.reports, reports.countContaining("DDS files can be read but not written"));
        EXPECT_EQ(c.reports, reports.countContaining(c.name));
        EXPECT_EQ(c.reports, reports.count());
        // writtenFile also removes anything written, so the cases cannot see each other's files.
        EXPECT_TRUE(writtenFile(c.name).empty());
    }
}

TEST_F(ImageFileDispatchTest, LaterEntriesWinAndNonLoadersAreReported)
{
    kaImage::useDefaultFileTypes();
    // "TGA" replaces the existing tga entry instead of adding one; the count stays 3. From then on
    // the PNG loader reads .tga names.
    kaImage::addFileType("TGA", kaPngLoader::getClassMeta());
    EXPECT_EQ(3, kaImage::getFileTypeMap()->getCount());
    addFile("p.tga", png());
    addFile("t.tga", tga());
    kaSmartPointer<kaImage> image = makeImage();
    EXPECT_TRUE(image->load("p.tga"));
    EXPECT_EQ(42, image->getData()[0]);
    kaReportCapture reports;
    EXPECT_FALSE(image->load("t.tga"));
    EXPECT_EQ(1, reports.countContaining("missing png header"));

    // A class that is not a loader replaces the entry; loading reports it and then falls back to
    // the platform loader.
    kaImage::addFileType("tga", kaImage::getClassMeta());
    reports.clear();
    EXPECT_FALSE(image->load("t.tga"));
    EXPECT_EQ(1, reports.countContaining("kaImage::addFileType expects an kaImageLoader subclass"));
    EXPECT_EQ(1, reports.countContaining(fallback()));
}

TEST_F(ImageFileDispatchTest, LoadingReleasesOwnedPixelsEvenWhenItFails)
{
    kaImage::useDefaultFileTypes();
    // A 2 x 2 RGBA image holding 16 bytes of its own pixels.
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2, Bytes(16, 1));
    ASSERT_NE(nullptr, image->getData());
    kaReportCapture reports;
    // The file is missing, yet the owned pixels and the bit counts are cleared anyway.
    EXPECT_FALSE(image->load("missing.tga"));
    EXPECT_EQ(nullptr, image->getData());
    EXPECT_EQ(1, reports.countContaining("kaTgaLoader::load: Could not open file <missing.tga>."));
    EXPECT_EQ(0u, image->getBitsRed() + image->getBitsAlpha());
}

} // namespace
} // namespace Gfx
} // namespace Vesk
