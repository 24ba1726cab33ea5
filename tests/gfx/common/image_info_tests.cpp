// Image references of object files: the image info's keys, resolution and external entries (with the
// rule on file names), object files written and read back through it, the image reference resolver
// and the deprecated external image entries.
#include "image/ImageFileTestSupport.h"

#include <kaGfx/kaImageInfo.h>

#include <basken/kaDirectory.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaObjectFile.h>
#include <basken/kaResource.h>

#include <gtest/gtest.h>

#include <string>

namespace Vesk {
namespace Gfx {
namespace {

// Fixture for the image info tests. SetUp runs the base setup first, then installs the default
// image file types and registers kaImageInfo, so each test starts with the single image info that
// the first test counts.
class ImageInfoTest : public ImageFileTest {
protected:
    void SetUp() override
    {
        ImageFileTest::SetUp();
        // The resolve tests load PNG bytes put in place by addFile, so the file types must be
        // installed before any resolve call.
        kaImage::useDefaultFileTypes();
        kaImageInfo::arkRegister();
    }

    // Walks the system directory's info list and returns the first entry that dynamicCast accepts
    // as a kaImageInfo, or nullptr if there is none; tests that dereference the result rely on
    // SetUp's registration.
    static kaImageInfo* info()
    {
        kaObjectList* infos = kaResource::getSystemDirectory()->getInfoList();
        for (int i = 0; i < infos->getCount(); ++i) {
            if (kaImageInfo* found = kaImageInfo::dynamicCast(infos->get(i))) return found;
        }
        return nullptr;
    }

    // Unlike info(), this counts every matching entry instead of stopping at the first, so a
    // second registration would show up as 2.
    static int infoCount()
    {
        int count = 0;
        kaObjectList* infos = kaResource::getSystemDirectory()->getInfoList();
        for (int i = 0; i < infos->getCount(); ++i) count += kaImageInfo::dynamicCast(infos->get(i)) ? 1 : 0;
        return count;
    }

    // Returns a kaKABFile whose base path is the folder that image keys are resolved against; the
    // writer also puts its entries into it. An empty base path means no folder.
    static kaSmartPointer<kaKABFile> kabFile(const char* basePath)
    {
        kaSmartPointer<kaKABFile> file;
        file.adopt(kaKABFile::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
        file->setBasePath(basePath);
        return file;
    }

    // Returns a one-pixel grey PNG. The pixel value marks which file an image was read from, for
    // example 42 for D:/level/wood.png in the resolve test.
    static Bytes greyPng(uint8_t value)
    {
        PngSpec s;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.rows = {{value}};
        return encodePng(s);
    }

    // generateKey allocates the key in the pool it is given, so the text is copied and then freed
    // to that same temporary pool. A null key becomes "(none)" so that the cases can be compared
    // as strings.
    static std::string key(const kaImage* image)
    {
        kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
        char* text = kaImageInfo::generateKey(image, pool);
        if (!text) return "(none)";
        const std::string copy(text);
        kaMemory::kaFreeToPoolTracked(text, pool, 16, "Gfx");
        return copy;
    }

    // This is part of the warning text emitted whenever a name would leave its folder; tests count
    // reports containing it rather than matching the whole text.
    static const char* refused() { return "is refused: image files are named relative to their folder"; }
};

TEST_F(ImageInfoTest, OneImageInfoLivesInTheSystemDirectoryWhileTheClassIsRegistered)
{
    ASSERT_EQ(1, infoCount());
    EXPECT_STREQ("image info", info()->getName());
    ASSERT_NE(nullptr, info()->getImageList());
    EXPECT_EQ(0, info()->getImageList()->getCount());
    EXPECT_STREQ("__IMAGE_", kaImageInfo::KEY);
    // Registering a second time still leaves exactly one info, and unregistering removes it.
    kaImageInfo::arkRegister();
    EXPECT_EQ(1, infoCount());
    kaImageInfo::userUnregister();
    EXPECT_EQ(0, infoCount());
}

TEST_F(ImageInfoTest, KeysAreThePrefixAndTheFileNameWithoutItsFolder)
{
    // Each expected key is KEY followed by everything after the last '/', '\\' or drive colon, so
    // "C:grass.tga" gives "__IMAGE_grass.tga". A name ending in a separator leaves no file name
    // and therefore no key.
    kaSmartPointer<kaImage> image = makeImage();
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"C:/art/wood.tga", "__IMAGE_wood.tga"},
        {"art\\stone.png", "__IMAGE_stone.png"},
        {"plain.png", "__IMAGE_plain.png"},
        {"C:grass.tga", "__IMAGE_grass.tga"},
        {"folder/", "(none)"},
    };
    for (const auto& c : cases) {
        image->setName(c.name);
        EXPECT_EQ(c.key, key(image)) << c.name;
    }
    // An empty name also yields no key.
    image->setName(kaStringRef());
    EXPECT_EQ("(none)", key(image));
    image->setName("wood.tga");
    // A null pool or a null image returns nullptr instead of a key.
    EXPECT_EQ(nullptr, kaImageInfo::generateKey(image, nullptr));
    EXPECT_EQ(nullptr, kaImageInfo::generateKey(nullptr, kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY)));
}

TEST_F(ImageInfoTest, OnlyNamesThatStayInTheirFolderArePermitted)
{
    // These are permitted: relative names, nested folders with either separator, a lone "."
    // component, and dots inside a longer component such as "a..b.tga" or "..x.tga".
    for (const char* name : {"wood.tga", "sub/wood.tga", "sub\\deeper\\wood.tga", "a..b.tga", ".hidden", "./x.tga",
                             "..x.tga", "x../y.tga"}) {
        EXPECT_TRUE(kaImageInfo::isPermittedImageName(name)) << name;
    }
    // These are refused: the empty name, any ".." component, roots, UNC shares, drive letters with
    // or without a slash, a colon after the name, "..." and components made of dots and spaces.
    for (const char* name : {"", "..", "../wood.tga", "sub/../../wood.tga", "sub\\..\\x.tga", "sub/..", "/etc/x.tga",
                             "\\\\server\\share\\x.tga", "\\x.tga", "C:/x.tga", "C:x.tga", "wood.tga:stream", "...",
                             "sub/.. /x.tga", "sub/. ./x.tga"}) {
        EXPECT_FALSE(kaImageInfo::isPermittedImageName(name)) << name;
    }
    EXPECT_FALSE(kaImageInfo::isPermittedImageName(nullptr));
}

TEST_F(ImageInfoTest, KeysResolveToFilesInTheObjectFilesFolder)
{
    addFile("D:/level/wood.png", greyPng(42));
    kaSmartPointer<kaKABFile> level = kabFile("D:/level");
    kaReportCapture reports;
    // A name without the KEY prefix is not an image key, so the result is nullptr with no report
    // at all.
    EXPECT_EQ(nullptr, info()->resolve("wood.png", level));
    EXPECT_EQ(0, reports.count());

    // The file part of the key is joined to the base path: "__IMAGE_wood.png" with "D:/level"
    // gives "D:/level/wood.png". The loaded image comes from the image object pool and is appended
    // to the info's list.
    kaImage* image = static_cast<kaImage*>(info()->resolve("__IMAGE_wood.png", level));
    ASSERT_NE(nullptr, image);
    EXPECT_STREQ("D:/level/wood.png", image->getName());
    EXPECT_EQ(42, image->getData()[0]);
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_IMAGEOBJECT), image->getMemoryPool());
    ASSERT_EQ(1, info()->getImageList()->getCount());
    EXPECT_EQ(image, info()->getImageList()->get(0));

    // A missing file gives nullptr and a notice naming the full path, and adds nothing to the
    // list.
    EXPECT_EQ(nullptr, info()->resolve("__IMAGE_missing.png", level));
    EXPECT_STREQ("kaImageInfo failed to resolve D:/level/missing.png", reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_NOTICE, reports.getLevel(reports.count() - 1));
    EXPECT_EQ(1, info()->getImageList()->getCount());

    // Releasing the cached resources empties the list.
    info()->releaseCachedResources();
    EXPECT_EQ(0, info()->getImageList()->getCount());
}

TEST_F(ImageInfoTest, AnImageOfTheListWithTheKeysNameIsAnsweredWithoutLoading)
{
    addFile("wood.png", greyPng(7));
    // With an empty base path, the key's file name is loaded as it stands, so the image is named
    // "wood.png".
    kaSmartPointer<kaKABFile> here = kabFile("");
    kaImage* image = static_cast<kaImage*>(info()->resolve("__IMAGE_wood.png", here));
    ASSERT_NE(nullptr, image);
    EXPECT_STREQ("wood.png", image->getName());
    // Removing the file shows that the later calls are answered from the list. Even a null
    // directory finds the image, and the list does not grow.
    kaMemoryFile::removeMemoryFile("wood.png");
    EXPECT_EQ(image, info()->resolve("__IMAGE_wood.png", here));
    EXPECT_EQ(image, info()->resolve("__IMAGE_wood.png", nullptr));
    EXPECT_EQ(1, info()->getImageList()->getCount());
}

TEST_F(ImageInfoTest, KeysThatClimbOutOfTheFolderAreRefusedWithoutLookingForTheFile)
{
    // Both target files exist, so a null result shows that the refusal happens before any lookup.
    addFile("D:/secret.png", greyPng(1));
    addFile("C:/x.png", greyPng(1));
    kaSmartPointer<kaKABFile> level = kabFile("D:/level");
    kaReportCapture reports;
    // Each key breaks the name rule: a ".." component, a drive letter, a root, and the bare prefix
    // whose name is empty. Each one gives exactly one warning, and nothing enters the list.
    for (const char* name : {"__IMAGE_../secret.png", "__IMAGE_C:/x.png", "__IMAGE_/x.png", "__IMAGE_"}) {
        reports.clear();
        EXPECT_EQ(nullptr, info()->resolve(name, level)) << name;
        EXPECT_EQ(1, reports.countContaining(refused())) << name;
        EXPECT_EQ(KA_REPORT_LEVEL_WARNING, reports.getLevel(0));
    }
    EXPECT_EQ(0, info()->getImageList()->getCount());
}

TEST_F(ImageInfoTest, ADirectoryThatIsNoObjectFileIsReportedAndTheNameLookedUpAsItIs)
{
    addFile("wood.png", greyPng(9));
    kaSmartPointer<kaDirectory> directory;
    // A plain kaDirectory has no base path. resolve reports this and then loads "wood.png" from
    // the top level.
    directory.adopt(kaDirectory::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    kaReportCapture reports;
    kaImage* image = static_cast<kaImage*>(info()->resolve("__IMAGE_wood.png", directory));
    EXPECT_STREQ("kaImageInfo: parentDir is not an kaKABFile", reports.getText(0));
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(9, image->getData()[0]);
}

TEST_F(ImageInfoTest, OnlyImagesOfTheListBecomeExternalEntries)
{
    // attemptResolve only turns an object into an external entry when that object is an image
    // already held in the info's list.
    kaSmartPointer<kaKABFile> file = kabFile("");
    kaSmartPointer<kaImage> image = makeImage();
    image->setName("C:/art/wood.png");
    EXPECT_FALSE(info()->attemptResolve(file, image)); // empty list
    kaSmartPointer<kaImage> other = makeImage();
    other->setName("other.png");
    info()->getImageList()->append(other);
    // An image not in the list and a non-image object (the list itself) are both declined, and no
    // entry is added.
    EXPECT_FALSE(info()->attemptResolve(file, image));
    EXPECT_FALSE(info()->attemptResolve(file, info()->getImageList()));
    EXPECT_EQ(0, file->getEntryList()->getCount());

    info()->getImageList()->append(image);
    // Once listed, the image becomes one external info entry keyed by generateKey, so the folder
    // of "C:/art/wood.png" is dropped from the key.
    EXPECT_TRUE(info()->attemptResolve(file, image));
    ASSERT_EQ(1, file->getEntryList()->getCount());
    kaExternalInfoEntry* entry = kaExternalInfoEntry::dynamicCast(file->findEntry("__IMAGE_wood.png"));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(image.getRaw(), entry->getRef());
    EXPECT_EQ(info(), entry->getInfo());
}

TEST_F(ImageInfoTest, ObjectFilesHoldKeysInPlaceOfTheImagesAndFindTheFilesBesideThemOnReading)
{
    // Listing the image before writing makes the writer store the image's key instead of its
    // pixels.
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 1, 1, {42});
    image->setName("C:/art/wood.png");
    info()->getImageList()->append(image);
    kaSmartPointer<kaImageList> root;
    root.adopt(kaImageList::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    root->append(image);

    kaSmartPointer<kaKABFile> written = kabFile("C:/art");
    Bytes file;
    {
        kaObjectFileWriter writer;
        writer.setDirectory(written);
        kaObject* roots[] = {root};
        ASSERT_TRUE(writer.writeObjects(roots, 1));
        file.assign(writer.getData(), writer.getData() + writer.getSize());
    }
    // The writer's directory receives the entry for that key.
    ASSERT_NE(nullptr, written->findEntry("__IMAGE_wood.png"));
    // The image's pixels are not in the file.
    EXPECT_EQ(std::string::npos, std::string(file.begin(), file.end()).find("kaDx9Image"));

    // Read elsewhere, with nothing cached: the image comes from the file beside the object file.
    info()->releaseCachedResources();
    // The different folder, and the pixel value 77 against the 42 that was written, show that the
    // reader took the file beside the reading object file.
    addFile("D:/level/wood.png", greyPng(77));
    kaSmartPointer<kaKABFile> read = kabFile("D:/level");
    kaObject* roots[1] = {nullptr};
    {
        kaObjectFileReader reader;
        reader.setDirectory(read);
        ASSERT_EQ(1, reader.readObjects(file.data(), file.size(), roots, 1, nullptr));
    }
    kaSmartPointer<kaImageList> copy;
    // The smart pointer adopts the reader's root. A failed cast leaves it null, which the next
    // line checks.
    copy.adopt(kaImageList::dynamicCast(roots[0]));
    ASSERT_NE(nullptr, copy.getRaw());
    ASSERT_EQ(1, copy->getCount());
    kaImage* loaded = copy->get(0);
    ASSERT_NE(nullptr, loaded);
    EXPECT_STREQ("D:/level/wood.png", loaded->getName());
    EXPECT_EQ(77, loaded->getData()[0]);
    // The reloaded image is also put into the info's list, at index 0 because the list was emptied
    // before reading.
    EXPECT_EQ(loaded, info()->getImageList()->get(0));
}

TEST_F(ImageInfoTest, TheResolverLoadsItsFileAndNamesFileClassAndFieldWhenItCannot)
{
    addFile("wood.png", greyPng(5));
    // The widget class is registered before its instance is made and its _size field is passed to
    // resolveObject.
    kaGfxTestWidget::arkRegister();
    kaSmartPointer<kaGfxTestWidget> widget;
    widget.adopt(kaGfxTestWidget::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    kaSmartPointer<kaImageRefResolver> resolver;
    resolver.adopt(kaImageRefResolver::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    ASSERT_NE(nullptr, resolver.getRaw());
    ASSERT_NE(nullptr, resolver->getMeta()->getMetaField("_filename"));

    resolver->setFilename("wood.png");
    // On success the loaded image becomes the resolver's reference.
    ASSERT_TRUE(resolver->resolveObject(widget, kaGfxTestWidget::getk_size()));
    kaImage* image = kaImage::dynamicCast(resolver->getReference());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(5, image->getData()[0]);

    kaReportCapture reports;
    resolver->setFilename("missing.png");
    // On failure, the warning names the file, the object's class and the field. A null object and
    // a null field print as "(null)".
    EXPECT_FALSE(resolver->resolveObject(widget, kaGfxTestWidget::getk_size()));
    EXPECT_STREQ("Failed to load \"missing.png\" as an kaImage for field \"kaGfxTestWidget::_size\".",
                 reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_WARNING, reports.getLevel(reports.count() - 1));
    EXPECT_FALSE(resolver->resolveObject(nullptr, nullptr));
    EXPECT_STREQ("Failed to load \"missing.png\" as an kaImage for field \"(null)::(null)\".", reports.getLastText());

    reports.clear();
    // A name that leaves its folder is refused with the common warning, and the reference from the
    // last success is kept.
    resolver->setFilename("../wood.png");
    EXPECT_FALSE(resolver->resolveObject(widget, nullptr));
    EXPECT_EQ(1, reports.countContaining(refused()));
    EXPECT_EQ(image, resolver->getReference()); // the last image resolved stays
}

TEST_F(ImageInfoTest, ExternalImageEntriesWrittenAndReadBackLoadTheirImageByNameOrFromTheirFolder)
{
    addFile("art/wood.png", greyPng(31));
    kaSmartPointer<kaExternalImageEntry> entry;
    entry.adopt(kaExternalImageEntry::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    ASSERT_NE(nullptr, entry.getRaw());
    // The entry's directory name is kaResource::imageDirectoryName, which reads back below as
    // "images".
    EXPECT_STREQ(kaResource::imageDirectoryName, entry->getDirectoryName());
    entry->setName("wood.png");
    entry->setPath("art");

    Bytes file;
    {
        kaObjectFileWriter writer;
        kaObject* roots[] = {entry};
        ASSERT_TRUE(writer.writeObjects(roots, 1));
        file.assign(writer.getData(), writer.getData() + writer.getSize());
    }
    kaObject* roots[1] = {nullptr};
    {
        kaObjectFileReader reader;
        ASSERT_EQ(1, reader.readObjects(file.data(), file.size(), roots, 1, nullptr));
    }
    kaSmartPointer<kaExternalImageEntry> copy;
    copy.adopt(kaExternalImageEntry::dynamicCast(roots[0]));
    ASSERT_NE(nullptr, copy.getRaw());
    EXPECT_STREQ("wood.png", copy->getName());
    EXPECT_STREQ("art", copy->getPath());
    EXPECT_STREQ("images", copy->getDirectoryName());

    kaReportCapture reports;
    // load(nullptr) joins the path and name into "art/wood.png" and emits the deprecation notice
    // twice. The entry then holds the image's only reference, as the count of 1 shows.
    ASSERT_TRUE(copy->load(nullptr));
    EXPECT_EQ(2, reports.countContaining("kaExternalImageEntry is being deprecated. Use kaImageInfo instead."));
    kaImage* image = kaImage::dynamicCast(copy->getRef());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(31, image->getData()[0]);
    EXPECT_EQ(1, image->getRefCount());

    // The load callback does the same.
    copy->setRef(nullptr);
    // kaLoadImageFunction loads the same way, and its image comes from the temporary pool.
    ASSERT_TRUE(kaLoadImageFunction(copy));
    ASSERT_NE(nullptr, kaImage::dynamicCast(copy->getRef()));
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY), copy->getRef()->getMemoryPool());
    kaSmartPointer<kaExternalDirEntry> plain;
    plain.adopt(kaExternalDirEntry::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    // A plain external dir entry and nullptr are both declined with false.
    EXPECT_FALSE(kaLoadImageFunction(plain));
    EXPECT_FALSE(kaLoadImageFunction(nullptr));

    // Names and folders that climb out are refused; a missing file fails.
    reports.clear();
    copy->setRef(nullptr);
    copy->setName("../wood.png");
    // "../wood.png" as the name and "/art" as the path each give one refusal. "art" with
    // "other.png" passes the rule but has no file, so load fails and the reference stays null.
    EXPECT_FALSE(copy->load(nullptr));
    copy->setName("other.png");
    copy->setPath("/art");
    EXPECT_FALSE(copy->load(nullptr));
    EXPECT_EQ(2, reports.countContaining(refused()));
    copy->setPath("art");
    EXPECT_FALSE(copy->load(nullptr));
    EXPECT_EQ(nullptr, copy->getRef());
}

} // namespace
} // namespace Gfx
} // namespace Vesk
