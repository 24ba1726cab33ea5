// Vertex data blocks, their lists and search keys, the aligned lists and the base vertex stream.
#include "VertexData2Support.h"

#include <kaGfx/kaAlignedLists.h>
#include <kaGfx/kaVertexStream.h>

#include <kaTestMemoryCheck.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaResource.h>

#include <cstdint>
#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class VertexDataTest : public GfxTest {};

} // namespace

TEST_F(VertexDataTest, NewBlockDefaults)
{
    // A block made through tracked instantiation with no setter called, so each getter shows the
    // default: no component type, index 0, size 1, unit fraction scale and zero fraction offset,
    // not abstract, compression type -1, dirty, and no data list.
    kaSmartPointer<kaVertexData> block(kaVertexData::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, block.getRaw());
    EXPECT_EQ(VD::KA_VERTEX_COMPONENT_NONE, block->getComponentType());
    EXPECT_EQ(0u, block->getComponentIndex());
    EXPECT_EQ(1u, block->getComponentSize());
    EXPECT_EQ(0, block->getUserID());
    EXPECT_EQ(0u, block->getComponentFraction());
    EXPECT_EQ(kaVec4f(1, 1, 1, 1), block->getComponentFractionScale());
    EXPECT_EQ(kaVec4f(0, 0, 0, 0), block->getComponentFractionOffset());
    EXPECT_FALSE(block->getAbstract());
    EXPECT_EQ(-1, block->getCompressionType());
    EXPECT_TRUE(block->getDirty());
    EXPECT_EQ(nullptr, block->getData());
    // The dirty flag is not written to object files; the type names come from the enum.
    EXPECT_FALSE(kaVertexData::getk_dirty()->isPersistent());
    EXPECT_STREQ("KA_VERTEX_COMPONENT_STREAM_KDM_SPRITE",
                 kaVertexData::getKA_VERTEX_COMPONENT_TYPEMetaEnum()->getEnumName(19));
}

TEST_F(VertexDataTest, BlockHoldsAReferenceOnItsList)
{
    kaSmartPointer<kaVec3fList> list = makeList<kaVec3fList>(3);
    kaSmartPointer<kaVertexData> block = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, list);
    // Count 2 is the test's pointer plus the block's own reference, so giving a block its data
    // takes a reference on that same list.
    EXPECT_EQ(2, list->getRefCount());
    kaSmartPointer<kaObject> copy = block->createCopyRef(false);
    // The copy takes its own reference on the same list, which raises the count to 3.
    EXPECT_EQ(3, list->getRefCount());
    block->setData(nullptr);
    // Clearing the block's data releases only the block's reference, and the test and the copy
    // still hold the other two.
    EXPECT_EQ(2, list->getRefCount());
}

TEST_F(VertexDataTest, KeysCompareOnlyTheCriteriaSetOnThem)
{
    // A texture-coordinate block at index 1 with no data list and size 2, the value that size(2)
    // matches below.
    kaSmartPointer<kaVertexData> block = makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, nullptr, 2);
    block->setUserID(7);
    block->setAbstract(true);
    // A key with no criteria set matches any block, but it never matches a null one.
    EXPECT_TRUE(kaCompareVertexData()(block));
    EXPECT_FALSE(kaCompareVertexData()(nullptr));
    // Each setter adds one criterion, and every criterion set must match, so index 0 fails even
    // though the type agrees.
    EXPECT_TRUE(kaCompareVertexData().type(VD::KA_VERTEX_COMPONENT_TEXCOORD).index(1)(block));
    EXPECT_FALSE(kaCompareVertexData().type(VD::KA_VERTEX_COMPONENT_TEXCOORD).index(0)(block));
    EXPECT_TRUE(kaCompareVertexData().size(2).userID(7)(block));
    EXPECT_FALSE(kaCompareVertexData().size(1)(block));
    // Fails because the block was set abstract above.
    EXPECT_FALSE(kaCompareVertexData().abstract(false)(block));
    EXPECT_FALSE(kaCompareVertexData().userID(8)(block));
}

TEST_F(VertexDataTest, ListSearchFindsTheFirstMatchPastNullEntries)
{
    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx"));
    // set1 and set1user7 share type and index and differ only by user ID; second repeats set1user7
    // so the searches can show which match comes first.
    kaSmartPointer<kaVertexData> set0 = makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, nullptr);
    kaSmartPointer<kaVertexData> set1 = makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, nullptr);
    kaSmartPointer<kaVertexData> set1user7 = makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, nullptr);
    set1user7->setUserID(7);
    kaSmartPointer<kaVertexData> second = makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, nullptr);
    second->setUserID(7);
    // A search in an empty list gives null.
    EXPECT_EQ(nullptr, list->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0));
    // The null entry at the front is passed over by both searches.
    list->append(nullptr);
    list->append(set0.getRaw());
    list->append(set1.getRaw());
    list->append(set1user7.getRaw());
    list->append(second.getRaw());
    // The search stops at the first block with this type and index, which is set1, although two
    // later blocks also match.
    EXPECT_EQ(set1.getRaw(), list->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1));
    // The user-ID search passes over set1 and returns set1user7, not the identical block appended
    // after it.
    EXPECT_EQ(set1user7.getRaw(), list->findVertexDataByUserID(VD::KA_VERTEX_COMPONENT_TEXCOORD, 7, 1));
    // Type and user ID match, but no block with user ID 7 has index 0.
    EXPECT_EQ(nullptr, list->findVertexDataByUserID(VD::KA_VERTEX_COMPONENT_TEXCOORD, 7, 0));
    EXPECT_EQ(nullptr, list->findVertexData(VD::KA_VERTEX_COMPONENT_NORMAL, 0));
    EXPECT_EQ(kaVertexData::getClassMeta(), list->getElementType());
}

TEST_F(VertexDataTest, BaseStreamConfiguresNothingAndResetsToItsStart)
{
    kaSmartPointer<kaVertexStream> stream(new kaVertexStream);
    kaVertexStream::getClassMetaSafe();
    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx"));
    // The base stream's configure returns false and leaves the stream unconfigured, with
    // read-write access, points and compile-all mode.
    EXPECT_FALSE(stream->configure(list, nullptr, nullptr, nullptr));
    EXPECT_FALSE(stream->isConfigured());
    EXPECT_EQ(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE, stream->getAccessMode());
    EXPECT_EQ(KA_GFX_DRAW_POINTS, stream->getPrimitive());
    EXPECT_EQ(kaVertexStream::KA_VERTEX_STREAM_COMPILE_ALL, stream->getStreamMode());

    stream->setVertexDataList(list);
    // Count 2 is the test plus the stream, so the stream holds a reference on the list it is
    // given.
    EXPECT_EQ(2, list->getRefCount());
    // reset drops the configured state, the list and the raw stream, and releases the stream's
    // reference, so only the test's reference remains.
    stream->reset();
    EXPECT_FALSE(stream->isConfigured());
    EXPECT_EQ(nullptr, stream->getVertexDataList());
    EXPECT_EQ(nullptr, stream->getRawVertexStream());
    EXPECT_EQ(1, list->getRefCount());
}

TEST_F(VertexDataTest, InstantiatedStreamIsTheDirect3DStreamWrittenAsAPlainStream)
{
    // Instantiating the base class yields the class named kaDx9VertexStream, whose write proxy is
    // the base class meta, so object files record a plain kaVertexStream.
    kaSmartPointer<kaVertexStream> stream(kaVertexStream::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, stream.getRaw());
    EXPECT_STREQ("kaDx9VertexStream", stream->getMeta()->getName());
    EXPECT_EQ(kaVertexStream::getClassMeta(), stream->getMeta()->getWriteProxy());
}

TEST_F(VertexDataTest, AlignedListsRegisterTheirAlignmentAndRealign)
{
    kaSmartPointer<kaUnsignedIntAlignedList> words(kaUnsignedIntAlignedList::instantiateRefTracked(16, "Gfx"));
    // With both aligned list classes in use, the resource alignment table holds 16 bytes for
    // "VertexData" and 32 for "GCVertexData", and the aligned list's data field names
    // "VertexData".
    kaUnsignedCharAlignedList::arkRegister();
    EXPECT_EQ(16u, kaResource::getAlignment("VertexData"));
    EXPECT_EQ(32u, kaResource::getAlignment("GCVertexData"));
    EXPECT_STREQ("VertexData", kaUnsignedIntAlignedList::getk_data()->getAlignmentType());
    // The plain list keeps its storage field as it was.
    kaMemoryRefMetaField* plain =
        kaMemoryRefMetaField::dynamicCast(kaUnsignedIntList::getClassMeta()->getMetaField("_data"));
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(nullptr, plain->getAlignmentType());

    // Capacity 10 with count 3 leaves slots 3 to 9 unused.
    words->setCapacity(10);
    words->append(11);
    words->append(22);
    words->append(33);
    // Fills the seven unused slots with a byte pattern, so the check on slot 9 shows that realign
    // copies the whole capacity and not only the counted elements.
    std::memset(words->getArray() + 3, 0x5A, 7 * sizeof(unsigned int));
    ASSERT_TRUE(words->realign(32));
    // The address modulo 32 is zero, so the new storage meets the requested alignment, while
    // count, capacity and contents stay as they were.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(words->getData()) % 32);
    EXPECT_EQ(3, words->getCount());
    EXPECT_EQ(10, words->getCapacity());
    EXPECT_EQ(33u, words->getArray()[2]);
    EXPECT_EQ(0x5A5A5A5Au, words->getArray()[9]);
}

TEST_F(VertexDataTest, RealignThatCannotAllocateKeepsTheStorageAndSaysSo)
{
    kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
    kaSmartPointer<kaUnsignedCharAlignedList> bytes;
    bytes.adopt(kaUnsignedCharAlignedList::instantiateFromPoolTracked(pool, 16, "Gfx"));
    bytes->setCapacity(64);
    bytes->append(7);
    // The address is kept to show that a failed realign leaves the old storage in place.
    void* before = bytes->getData();
    const size_t limit = pool->getLimit();
    // Capping the limit at the bytes already in use makes the pool's next allocation fail, so
    // realign cannot get its new buffer.
    pool->setLimit(pool->getBytesInUse());
    kaReportCapture reports;
    const bool realigned = bytes->realign(32);
    // The limit is restored right after the call and before any assertion, so only realign runs
    // under the cap.
    pool->setLimit(limit);
    EXPECT_FALSE(realigned);
    // The failure returns false with one error-level report, and the data pointer and first
    // element are unchanged.
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_ERROR));
    EXPECT_EQ(before, bytes->getData());
    EXPECT_EQ(7, bytes->getArray()[0]);
}

// Components are lists of elements. A file that gives a block a list of objects for its data is refused
// (as a list holding the block itself it made a cycle of references that nothing released, and an edit
// window handed out the list's object pointers to write over).
TEST_F(VertexDataTest, FilesGivingABlockAListOfObjectsForItsDataAreRefused)
{
    // Two cases: a list of vertex-data objects that holds the block itself, and an empty list of
    // such objects.
    for (bool itself : {true, false}) {
        SCOPED_TRACE(itself ? "the list holds the block" : "an empty list of objects");
        // makeList<kaVertexDataList>(0) gives a list of objects rather than elements, with no
        // entries.
        kaSmartPointer<kaVertexDataList> list = makeList<kaVertexDataList>(0);
        kaSmartPointer<kaVertexData> block = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, list.getRaw());
        if (itself) list->append(block.getRaw());
        kaObjectFileWriter writer;
        kaObject* root = block.getRaw();
        // Writing succeeds in both cases; only reading refuses them.
        ASSERT_TRUE(writer.writeObjects(&root, 1));
        block->setData(nullptr); // the cycle made for the file is broken here
        // Live tracked blocks are counted before the read and again after it, to show the refused
        // read frees everything it allocated.
        const long blocks = kaTestLiveTrackedBlocks();
        kaReportCapture reports;
        kaObject* read = nullptr;
        // readBuffer returns -1, sets no root object, and gives one report that names the reason.
        EXPECT_EQ(-1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
        EXPECT_EQ(nullptr, read);
        EXPECT_EQ(1, reports.countContaining("its data is a list of objects"));
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks());
    }
    // A block over a list of elements is read.
    kaSmartPointer<kaVertexData> block = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3));
    kaObjectFileWriter writer;
    kaObject* root = block.getRaw();
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    kaObject* read = nullptr;
    // The block over a list of elements is read back as one object.
    ASSERT_EQ(1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
    kaSmartPointer<kaObject> kept;
    // kept takes the read root, so it is released when the test ends.
    kept.adopt(read);
    ASSERT_NE(nullptr, kaVertexData::dynamicCast(read));
    // The three-element list survives the round trip through the file.
    EXPECT_EQ(3, kaVertexData::dynamicCast(read)->getData()->getCount());
}
