// kaFile, kaMemoryFile and the file context with its disk and memory targets.
#include <basken/kaFile.h>
#include <basken/kaFileContext.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Vesk;

TEST(File, WriteSeekAndReadBack)
{
    const char* path = "basken_file_test.bin";
    {
        kaSmartPointer<kaFile> file(kaFile::instantiateRefTracked(0x10000, nullptr));
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->isOpen());
        // A file that is not open reports position -1.
        EXPECT_EQ(file->getPosition(), -1);
        ASSERT_TRUE(file->open(path, "wb"));
        const char text[] = "first line\nsecond\n";
        // write returns the number of elements written; sizeof(text) - 1 leaves out the
        // terminator, so 18 bytes go out.
        EXPECT_EQ(file->write(text, 1, sizeof(text) - 1), sizeof(text) - 1);
        const unsigned int words[2] = {0x11223344u, 0xAABBCCDDu};
        EXPECT_EQ(file->write(words, sizeof(words[0]), 2), 2u);
        file->close();
        EXPECT_FALSE(file->isOpen());
    }
    kaSmartPointer<kaFile> file(kaFile::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(file->open(path, "rb"));
    ASSERT_NE(file->getFileHandle(), nullptr);
    // 18 text bytes plus two 4-byte words make 26.
    EXPECT_EQ(file->getFileSize(), 18 + 8);
    // Origins 0 and 2 are used as start and end here: seeking 0 from the end puts the position at
    // 26.
    EXPECT_TRUE(file->seek(0, 2));
    EXPECT_EQ(file->getPosition(), 26);
    EXPECT_TRUE(file->seek(0, 0));
    char line[64];
    EXPECT_TRUE(file->readLine(line, sizeof(line)));
    EXPECT_STREQ(line, "first line\n");
    // Offset 18 is where the two words start.
    EXPECT_TRUE(file->seek(18, 0));
    unsigned int words[3] = {0, 0, 0};
    EXPECT_EQ(file->read(words, sizeof(words[0]), 3), 2u); // only two are there
    EXPECT_EQ(words[1], 0xAABBCCDDu);
    // The short read of 2 of the 3 words leaves the file at its end.
    EXPECT_TRUE(file->isEndOfFile());
    // Releasing the pointer drops the file before it is deleted from disk.
    file = nullptr;
    std::remove(path);

    kaSmartPointer<kaFile> missing(kaFile::instantiateRefTracked(0x10000, nullptr));
    EXPECT_FALSE(missing->open("no such file.bin", "rb"));
    // A file that failed to open reads 0 elements.
    EXPECT_EQ(missing->read(words, 4, 1), 0u);
}

TEST(File, MemoryFileServesRegisteredBlocksAsAProxy)
{
    static const char block[] = "line one\nline two";
    // The 17 registered bytes leave out the terminator, so the second line has no newline.
    kaMemoryFile::setMemoryFile("staged/texture.tga", block, sizeof(block) - 1);

    kaMetaObject* fileMeta = kaFile::getClassMetaSafe();
    kaMetaObject* previous = fileMeta->getAbstractProxy();
    // The proxy is set only around this one instantiation and restored at once, so later kaFile
    // instances are disk files again, as the end of the test checks.
    fileMeta->setAbstractProxy(kaMemoryFile::getClassMetaSafe());
    kaSmartPointer<kaFile> file(kaFile::instantiateRefTracked(0x10000, nullptr));
    fileMeta->setAbstractProxy(previous);
    ASSERT_TRUE(file);
    ASSERT_NE(kaMemoryFile::dynamicCast(file.getRaw()), nullptr);

    // Only a registered name opens, and only for reading.
    EXPECT_FALSE(file->open("staged/other.tga", "rb"));
    EXPECT_FALSE(file->open("staged/texture.tga", "wb"));
    ASSERT_TRUE(file->open("staged/texture.tga", "rb"));
    // A memory file has no FILE handle.
    EXPECT_EQ(file->getFileHandle(), nullptr);
    EXPECT_EQ(file->getFileSize(), 17);
    char line[32];
    EXPECT_TRUE(file->readLine(line, sizeof(line)));
    EXPECT_STREQ(line, "line one\n");
    EXPECT_TRUE(file->readLine(line, sizeof(line)));
    EXPECT_STREQ(line, "line two");
    // Past the last line readLine returns false.
    EXPECT_FALSE(file->readLine(line, sizeof(line)));
    // 3 bytes before the end of 17 is offset 14, so a read of 8 gets only "two".
    EXPECT_TRUE(file->seek(-3, 2));
    char tail[8] = {};
    EXPECT_EQ(file->read(tail, 1, 8), 3u);
    EXPECT_STREQ(tail, "two");
    // A negative absolute position is refused, and the memory file takes no writes.
    EXPECT_FALSE(file->seek(-1, 0));
    EXPECT_EQ(file->write(block, 1, 1), 0u);

    kaMemoryFile::removeMemoryFile("staged/texture.tga");
    // Once the name is removed it no longer opens, even on this same object.
    EXPECT_FALSE(file->open("staged/texture.tga", "rb"));
    // Without the proxy, kaFile is a disk file again.
    kaSmartPointer<kaFile> plain(kaFile::instantiateRefTracked(0x10000, nullptr));
    EXPECT_EQ(kaMemoryFile::dynamicCast(plain.getRaw()), nullptr);
}

TEST(FileContext, WriteAndReadThroughDiskAndMemoryTargets)
{
    kaFileContext* context = kaFileContext::getInstance();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context, kaFileContext::getInstance());
    ASSERT_NE(context->getScheduler("disk"), nullptr);
    // An empty target name selects the disk target, whose archive has no path prefix.
    EXPECT_EQ(context->getScheduler(""), context->getScheduler("disk"));
    EXPECT_NE(kaDeviceArchive::dynamicCast(context->getScheduler("disk")->getArchive()), nullptr);
    EXPECT_STREQ(kaDeviceArchive::dynamicCast(context->getScheduler("disk")->getArchive())->getPreName(), "");
    EXPECT_NE(kaMemoryArchive::dynamicCast(context->getScheduler("memory")->getArchive()), nullptr);
    EXPECT_EQ(context->getScheduler("nowhere"), nullptr);

    for (const char* target : {"disk", "memory"}) {
        SCOPED_TRACE(target);
        char data[] = "0123456789";
        // Mode 1 opens for writing and mode 0 for reading.
        kaFileDescriptor* out = context->open(target, "basken_context_test.bin", 1);
        ASSERT_NE(out, nullptr);
        // Writes take their bytes from the start of the set buffer and put them at the given
        // offset: 10 bytes at 0, then 4 at 10, giving 14.
        context->setBuffer(out, data, 10);
        EXPECT_TRUE(context->write(out, 10, 0));
        EXPECT_TRUE(context->write(out, 4, 10));  // appended: "0123"
        EXPECT_FALSE(context->write(out, 11, 0)); // more than the buffer
        EXPECT_FALSE(context->read(out, 4, 0));   // a writing descriptor does not read
        context->close(out);

        kaFileDescriptor* in = context->open(target, "basken_context_test.bin", 0);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->getFileSize(), 14);
        char back[14] = {};
        context->setBuffer(in, back, sizeof(back));
        EXPECT_TRUE(context->read(in, 14, 0));
        EXPECT_EQ(std::string(back, 14), "01234567890123");
        // The file holds "01234567890123", so 3 bytes at offset 11 are "123", placed at the start
        // of the buffer.
        EXPECT_TRUE(context->read(in, 3, 11));
        EXPECT_EQ(std::string(back, 3), "123");
        // Offset 12 plus 4 bytes is 16, past the 14-byte end.
        EXPECT_FALSE(context->read(in, 4, 12)); // past the end
        context->close(in);
    }
    // Only the disk copy is deleted; the memory target still holds its 14 bytes, as checked next.
    std::remove("basken_context_test.bin");

    const void* kept = nullptr;
    size_t size = 0;
    kaMemoryArchive* memory = kaMemoryArchive::dynamicCast(context->getScheduler("memory")->getArchive());
    ASSERT_TRUE(memory->getFile("basken_context_test.bin", kept, size));
    EXPECT_EQ(size, 14u);
    EXPECT_TRUE(memory->removeFile("basken_context_test.bin"));

    EXPECT_EQ(context->open("memory", "basken_context_test.bin", 0), nullptr);
    EXPECT_EQ(context->open("nowhere", "a.bin", 1), nullptr);
    // An empty file name does not open.
    EXPECT_EQ(context->open("disk", "", 0), nullptr);
}

TEST(FileContext, TargetsWithAPathPrefix)
{
    kaFileContext* context = kaFileContext::getInstance();
    kaSmartPointer<kaDeviceArchive> archive(kaDeviceArchive::instantiateRefTracked(0x10000, nullptr));
    archive->setPreName("basken_prefix_");
    context->addTarget("prefixed", archive);
    // The context holds its own reference to the archive, 2 in all, and drops it when the target
    // is removed.
    EXPECT_EQ(archive->getRefCount(), 2);
    char data[] = "abc";
    kaFileDescriptor* out = context->open("prefixed", "file.txt", 1);
    ASSERT_NE(out, nullptr);
    context->setBuffer(out, data, 3);
    EXPECT_TRUE(context->write(out, 3, 0));
    context->close(out);
    // The written file lands under the prefixed name "basken_prefix_file.txt".
    std::FILE* check = std::fopen("basken_prefix_file.txt", "rb");
    ASSERT_NE(check, nullptr);
    std::fclose(check);
    std::remove("basken_prefix_file.txt");
    EXPECT_TRUE(context->removeTarget("prefixed"));
    EXPECT_EQ(archive->getRefCount(), 1);
    EXPECT_EQ(context->getScheduler("prefixed"), nullptr);
}
