// Index arrays (and the Direct3D index array's edit tracking) and prim-length arrays.
#include "GfxTestClasses.h"

#include "win32DX9/kaDx9IndexArray.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class IndexArrayTest : public GfxTest {};

// Builds a tracked index array and configures it for count indices of the given width with flags
// 0; a failed instantiation returns an empty pointer unconfigured.
kaSmartPointer<kaIndexArray> makeIndexArray(unsigned int count, KA_GFX_INDEX_DATA_SIZE size)
{
    kaSmartPointer<kaIndexArray> array(kaIndexArray::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    if (array.getRaw()) array->configure(count, 0, size, nullptr);
    return array;
}

// Returns an unconfigured prim-length array.
kaSmartPointer<kaPrimLengthArray> makePrimLengths()
{
    return kaSmartPointer<kaPrimLengthArray>(kaPrimLengthArray::instantiateRefTracked(16, "Gfx"));
}

} // namespace

TEST_F(IndexArrayTest, InstancesAreDirect3D9IndexArraysWrittenAsIndexArrays)
{
    // After registration kaDx9IndexArray stands in for the abstract kaIndexArray, so instances are
    // of the Direct3D 9 class.
    kaDx9IndexArray::arkRegister();
    EXPECT_EQ(kaDx9IndexArray::getClassMeta(), kaIndexArray::getClassMeta()->getAbstractProxy());
    kaSmartPointer<kaIndexArray> array = makeIndexArray(1, KA_GFX_INDEX_SIZE_16_BIT);
    ASSERT_NE(nullptr, array.getRaw());
    EXPECT_EQ(kaDx9IndexArray::getClassMeta(), array->getMeta());
    // The write proxy is kaIndexArray, so an object file records the base class whichever class
    // was instantiated.
    EXPECT_EQ(kaIndexArray::getClassMeta(), array->getMeta()->getWriteProxy());
    EXPECT_EQ(kaIndexArray::getClassMeta(), kaDxIndexArray::getClassMeta()->getWriteProxy());
    EXPECT_TRUE(kaDxCommonIndexArray::getClassMeta()->isAbstract());
}

TEST_F(IndexArrayTest, ConfigureSizesByWidthOnce)
{
    // For each width, the bytes that 6 indices take: 6 x 1, 6 x 2 and 6 x 4.
    struct Case {
        KA_GFX_INDEX_DATA_SIZE size;
        unsigned int bytes;
    };
    const Case cases[] = {{KA_GFX_INDEX_SIZE_8_BIT, 6}, {KA_GFX_INDEX_SIZE_16_BIT, 12}, {KA_GFX_INDEX_SIZE_32_BIT, 24}};
    for (const Case& c : cases) {
        kaSmartPointer<kaIndexArray> array(kaIndexArray::instantiateRefTracked(16, "Gfx"));
        // An unconfigured array reports 16-bit indices.
        EXPECT_EQ(KA_GFX_INDEX_SIZE_16_BIT, array->getDataSize());
        EXPECT_EQ(c.bytes, array->configure(6, 0, c.size, nullptr));
        EXPECT_EQ(6u, array->getCount());
        // The index block is exactly as large as the byte count returned, and comes from the
        // vertex pool.
        EXPECT_EQ(c.bytes, kaMemory::getBlockSize(array->getRawIndexData()));
        EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_VERTEX), kaMemory::getMemoryPool(array->getRawIndexData()));
        kaReportCapture reports;
        // A second configure is refused: it returns 0 and leaves a notice.
        EXPECT_EQ(0u, array->configure(6, 0, c.size, nullptr));
        EXPECT_STREQ("kaIndexArray::configure Attempted to call configure() twice.", reports.getLastText());
        EXPECT_EQ(KA_REPORT_LEVEL_NOTICE, reports.getLevel(0));
    }
    kaReportCapture reports;
    kaSmartPointer<kaIndexArray> odd(kaIndexArray::instantiateRefTracked(16, "Gfx"));
    // An unknown width is asserted against and treated as 32-bit: 2 x 4 = 8 bytes.
    EXPECT_EQ(8u, odd->configure(2, 0, static_cast<KA_GFX_INDEX_DATA_SIZE>(7), nullptr));
    EXPECT_EQ(KA_GFX_INDEX_SIZE_32_BIT, odd->getDataSize());
    EXPECT_EQ(1, reports.countContaining("'dataSize == KA_GFX_INDEX_SIZE_32_BIT'"));
    EXPECT_EQ(1, reports.countContaining("common/kaIndexArray"));
    kaSmartPointer<kaIndexArray> huge(kaIndexArray::instantiateRefTracked(16, "Gfx"));
    // 0x40000000 indices of 4 bytes would need 2^32 bytes, more than 32 bits hold, so configure
    // refuses and the count stays 0.
    EXPECT_EQ(0u, huge->configure(0x40000000u, 0, KA_GFX_INDEX_SIZE_32_BIT, nullptr));
    EXPECT_EQ(0u, huge->getCount());
}

TEST_F(IndexArrayTest, ReconfigureConvertsTheLeadingIndices)
{
    kaReportCapture reports;
    kaSmartPointer<kaIndexArray> wide = makeIndexArray(3, KA_GFX_INDEX_SIZE_32_BIT);
    wide->setIndex32(0, 1);
    wide->setIndex32(1, 2);
    wide->setIndex32(2, 70000);
    // 3 indices at 16 bits take 6 bytes; 70000 keeps its low 16 bits, 4464, and is reported as an
    // error naming index 2.
    EXPECT_EQ(6u, wide->reconfigure(3, 0, KA_GFX_INDEX_SIZE_16_BIT, nullptr));
    EXPECT_EQ(1, wide->getIndex16(0));
    EXPECT_EQ(2, wide->getIndex16(1));
    EXPECT_EQ(4464, wide->getIndex16(2));
    EXPECT_STREQ("Index number #2 is 70000, which is out of range for a 16-bit index.", reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));

    kaSmartPointer<kaIndexArray> narrow = makeIndexArray(10, KA_GFX_INDEX_SIZE_16_BIT);
    for (unsigned int i = 0; i < 10; ++i) narrow->setIndex16(i, static_cast<unsigned short>(1000 + i));
    // Only the first four indices are kept, each widened unchanged.
    narrow->reconfigure(4, 0, KA_GFX_INDEX_SIZE_32_BIT, nullptr);
    EXPECT_EQ(4u, narrow->getCount());
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(1000 + i, narrow->getIndex32(i));

    // Every index that does not fit a narrower width is reported; each keeps its low bits.
    reports.clear();
    // The four kept indices, 1000..1003, all exceed 255 and are each reported; 1003 keeps its low
    // byte, 1003 & 0xFF = 235.
    narrow->reconfigure(6, 0, KA_GFX_INDEX_SIZE_8_BIT, nullptr);
    EXPECT_EQ(4, reports.countContaining("which is out of range for an 8-bit index."));
    EXPECT_EQ(6u, narrow->getCount());
    EXPECT_EQ((1000 + 3) & 0xFF, narrow->getIndex8(3));
    // Widening again does not bring back the lost bits: the truncated 235 stays.
    narrow->reconfigure(6, 0, KA_GFX_INDEX_SIZE_16_BIT, nullptr);
    EXPECT_EQ((1000 + 3) & 0xFF, narrow->getIndex16(3));

    reports.clear();
    kaSmartPointer<kaIndexArray> fresh(kaIndexArray::instantiateRefTracked(16, "Gfx"));
    // An unconfigured array still gives 4 x 2 = 8 bytes, with an assertion on the missing old
    // data.
    EXPECT_EQ(8u, fresh->reconfigure(4, 0, KA_GFX_INDEX_SIZE_16_BIT, nullptr));
    EXPECT_EQ(1, reports.countContaining("'oldIndexData32 != NULL'"));
}

TEST_F(IndexArrayTest, AccessByWidthAndAnyWidth)
{
    kaReportCapture reports;
    kaSmartPointer<kaIndexArray> bytes = makeIndexArray(2, KA_GFX_INDEX_SIZE_8_BIT);
    // 300 does not fit 8 bits: reported, and 300 - 256 = 44 is stored.
    bytes->setIndex(0, 300);
    EXPECT_EQ(44u, bytes->getIndex(0));
    EXPECT_STREQ("Given value (300) must be less than 256 when data size is KA_GFX_INDEX_SIZE_8_BIT",
                 reports.getLastText());
    kaSmartPointer<kaIndexArray> shorts = makeIndexArray(2, KA_GFX_INDEX_SIZE_16_BIT);
    // 0xFFFF fits 16 bits; 70000 is reported and stored as 4464.
    shorts->setIndex(1, 0xFFFF);
    EXPECT_EQ(0xFFFFu, shorts->getIndex(1));
    shorts->setIndex(1, 70000);
    EXPECT_EQ(4464u, shorts->getIndex(1));
    EXPECT_EQ(1, reports.countContaining("must be less than 65536 when data size is KA_GFX_INDEX_SIZE_16_BIT"));

    // Refused accesses touch nothing.
    reports.clear();
    // Index 2 of a two-index array is refused without a write.
    shorts->setIndex16(2, 5);
    EXPECT_STREQ("Index number 2 is greater than the number of indices (2).", reports.getLastText());
    shorts->setIndex32(0, 5);
    EXPECT_STREQ("Can not call setIndex32 on 8-bit or 16-bit index arrays.", reports.getLastText());
    // A wrong-width getter returns 0 and reports.
    EXPECT_EQ(0u, shorts->getIndex32(0));
    EXPECT_STREQ("Can not call getIndex32 on 8-bit or 16-bit index arrays.", reports.getLastText());
    EXPECT_EQ(0u, bytes->getIndex8(9));
    bytes->setIndex16(0, 1);
    EXPECT_STREQ("Can not call setIndex16 on 8-bit or 32-bit index arrays.", reports.getLastText());
    // The refused 16-bit setter left the 8-bit value at 44.
    EXPECT_EQ(44u, bytes->getIndex(0));
}

TEST_F(IndexArrayTest, EditWindowsAndCommits)
{
    kaSmartPointer<kaIndexArray> array = makeIndexArray(4, KA_GFX_INDEX_SIZE_16_BIT);
    kaReportCapture reports;
    // A window over 3 indices from index 1: window position 2 is array index 3.
    unsigned short* indices = array->getEditableIndices16(0, 1, 3);
    ASSERT_NE(nullptr, indices);
    indices[2] = 77;
    // The commit repeats the window's flags, start and count; the edit then reads back through the
    // getter.
    array->commitIndexEdits(indices, 0, 1, 3);
    EXPECT_EQ(77, array->getIndex16(3));
    EXPECT_EQ(0, reports.count());

    // A start equal to the count is refused.
    EXPECT_EQ(nullptr, array->getEditableIndices16(0, 4, 1));
    EXPECT_STREQ("Start index 4 is greater than the number of indices (4).", reports.getLastText());
    EXPECT_EQ(nullptr, array->getEditableIndices32(0, 0, 1));
    EXPECT_STREQ("Can not call getEditableIndices32 on 16-bit index arrays.", reports.getLastText());
    EXPECT_EQ(nullptr, array->getEditableIndices8(0, 0, 1));
    reports.clear();
    // Null 32-bit indices with start 5 on a 16-bit array: the range, the width and the null
    // pointer are each reported, in that order.
    array->commitIndexEdits(static_cast<unsigned int*>(nullptr), 0, 5, 1);
    EXPECT_EQ(3, reports.count());
    EXPECT_STREQ("Start index 5 is greater than the number of indices (4).", reports.getText(0));
    EXPECT_STREQ("This version of commitIndexEdits is only for 32-bit index arrays.", reports.getText(1));
    EXPECT_STREQ("\"indices\" parameter can not be NULL.", reports.getText(2));
}

TEST_F(IndexArrayTest, Direct3DArrayTracksEditsAndDirtyBits)
{
    kaSmartPointer<kaIndexArray> array = makeIndexArray(4, KA_GFX_INDEX_SIZE_16_BIT);
    kaDxIndexArray* dx = kaDxIndexArray::dynamicCast(array.getRaw());
    ASSERT_NE(nullptr, dx);
    // A fresh array has no index buffer, no context and no dirty flags.
    EXPECT_FALSE(dx->indexBufferExists_Dx());
    EXPECT_EQ(nullptr, dx->getContext_Dx());
    EXPECT_FALSE(dx->indexBufferDirty_Dx());
    // A plain setter marks the buffer DIRTY.
    array->setIndex16(0, 3);
    EXPECT_EQ(unsigned(kaDxIndexArray::DIRTY), dx->getIndexBufferDirtyFlags_Dx());

    kaSmartPointer<kaIndexArray> other = makeIndexArray(4, KA_GFX_INDEX_SIZE_16_BIT);
    kaDxIndexArray* clean = kaDxIndexArray::dynamicCast(other.getRaw());
    // Opening a window raises the edit count to 1.
    unsigned short* window = other->getEditableIndices16(KA_GFX_EDIT_DISCARD_CONTENTS, 0, 4);
    EXPECT_EQ(1, clean->getEditCount_Dx());
    kaReportCapture reports;
    // A setter while a window is open is reported, but the value is still written.
    other->setIndex16(1, 9); // still stored
    EXPECT_EQ(1,
              reports.countContaining("commitComponentEdits() must be called before calling any other get/set "
                                      "functions."));
    // Committing closes the window and adds the no-overwrite bit to the setter's DIRTY.
    other->commitIndexEdits(window, KA_GFX_COMMIT_NO_OVERWRITE, 0, 4);
    EXPECT_EQ(0, clean->getEditCount_Dx());
    EXPECT_EQ(9, other->getIndex16(1));
    EXPECT_EQ(unsigned(kaDxIndexArray::DIRTY | kaDxIndexArray::DIRTY_NO_OVERWRITE),
              clean->getIndexBufferDirtyFlags_Dx()); // the setter's bit and the window's

    kaSmartPointer<kaIndexArray> third = makeIndexArray(4, KA_GFX_INDEX_SIZE_32_BIT);
    kaDxIndexArray* fresh = kaDxIndexArray::dynamicCast(third.getRaw());
    // A discard window committed with no-overwrite sets only DIRTY_NO_OVERWRITE.
    unsigned int* wide = third->getEditableIndices32(KA_GFX_EDIT_DISCARD_CONTENTS, 0, 4);
    third->commitIndexEdits(wide, KA_GFX_COMMIT_NO_OVERWRITE, 0, 4);
    EXPECT_EQ(unsigned(kaDxIndexArray::DIRTY_NO_OVERWRITE), fresh->getIndexBufferDirtyFlags_Dx());
    wide = third->getEditableIndices32(0, 0, 4);
    // A commit marked unchanged adds no flag.
    third->commitIndexEdits(wide, KA_GFX_COMMIT_UNCHANGED, 0, 4);
    EXPECT_EQ(unsigned(kaDxIndexArray::DIRTY_NO_OVERWRITE), fresh->getIndexBufferDirtyFlags_Dx());
    EXPECT_EQ(0, fresh->getEditCount_Dx());
    // A refused window is not counted; a commit without a window does not count below zero.
    EXPECT_EQ(nullptr, third->getEditableIndices16(0, 0, 1));
    third->commitIndexEdits(wide, 0, 0, 4);
    EXPECT_EQ(0, fresh->getEditCount_Dx());
}

TEST_F(IndexArrayTest, IndicesSurviveAnObjectFile)
{
    kaSmartPointer<kaIndexArray> array = makeIndexArray(3, KA_GFX_INDEX_SIZE_32_BIT);
    // 123456 needs the 32-bit width the array was configured with.
    array->setIndex(2, 123456);
    kaObjectFileWriter writer;
    kaObject* root = array.getRaw();
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    kaObject* read = nullptr;
    ASSERT_EQ(1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
    // The smart pointer holds the array before the reader's reference is released.
    kaSmartPointer<kaIndexArray> copy(kaIndexArray::dynamicCast(read));
    read->release();
    ASSERT_NE(nullptr, copy.getRaw());
    // Although written as kaIndexArray, the array reads back as the Direct3D 9 class with its
    // width and values.
    EXPECT_EQ(kaDx9IndexArray::getClassMeta(), copy->getMeta());
    EXPECT_EQ(KA_GFX_INDEX_SIZE_32_BIT, copy->getDataSize());
    EXPECT_EQ(123456u, copy->getIndex(2));
}

TEST_F(IndexArrayTest, PrimLengthsAreResizedAtEachConfigure)
{
    kaSmartPointer<kaPrimLengthArray> lengths = makePrimLengths();
    ASSERT_NE(nullptr, lengths.getRaw());
    // Prim-length arrays are made as kaPrimLengthArray1_1, with a width of 32 before any
    // configure.
    EXPECT_EQ(kaPrimLengthArray1_1::getClassMeta(), lengths->getMeta());
    EXPECT_EQ(32u, lengths->getDataSize());
    // 3 lengths x 4 bytes = 12.
    EXPECT_EQ(12u, lengths->configure(3, 32, nullptr));
    lengths->setPrimLength(2, 9);
    lengths->setPrimLength(0, 4);
    kaReportCapture reports;
    // Asking for width 16 is asserted against but recorded; the returned size, 5 x 4 = 20, keeps 4
    // bytes a length, and the earlier lengths survive the resize.
    EXPECT_EQ(20u, lengths->configure(5, 16, nullptr));
    EXPECT_EQ(1, reports.countContaining("'dataSize == 32'"));
    EXPECT_EQ(1, reports.countContaining("common/primlength"));
    EXPECT_EQ(16u, lengths->getDataSize());
    EXPECT_EQ(9u, lengths->getPrimLength(2)); // kept
    EXPECT_EQ(4u, *lengths->getEditablePrimLength(0, 0, 1));
    // A window starting at the count is refused.
    EXPECT_EQ(nullptr, lengths->getEditablePrimLength(0, 5, 1));

    reports.clear();
    // Index 5 of five lengths is reported, and reading it asserts and returns 0.
    lengths->setPrimLength(5, 1);
    EXPECT_STREQ("Invalid index in the primlength array. The array has been configured with less strip than the input "
                 "parameter",
                 reports.getLastText());
    EXPECT_EQ(0u, lengths->getPrimLength(5));
    EXPECT_EQ(1, reports.countContaining("'stripNumber < (kaUnsignedInt)_numStrips'"));
    lengths->commitPrimLengthEdits(nullptr, 0, 0, 1);
    EXPECT_EQ(1, reports.countContaining("'lengths != NULL'"));

    // Zero lengths frees the data: size 0, null data, count 0.
    EXPECT_EQ(0u, lengths->configure(0, 32, nullptr));
    EXPECT_EQ(nullptr, lengths->getRawPrimLengthData());
    EXPECT_EQ(0u, lengths->getCount());
}

TEST_F(IndexArrayTest, ConcretePrimLengthArrayKeepsUnsigned32BitLengths)
{
    // The concrete class declares its own _lengthData field, of unsigned ints, apart from the base
    // class's field.
    kaMetaObject* meta = kaPrimLengthArray1_1::getClassMetaSafe();
    const kaMemoryRefMetaField* own = static_cast<const kaMemoryRefMetaField*>(meta->getMetaField("_lengthData"));
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(kaUnsignedIntMetaField::getMetaField(), own->getMemType());
    EXPECT_NE(own, kaPrimLengthArray::getClassMeta()->getMetaField("_lengthData"));

    kaSmartPointer<kaPrimLengthArray> lengths = makePrimLengths();
    lengths->configure(2, 32, nullptr);
    // 0xCAFE goes through a write and a read unchanged and without any report.
    lengths->setPrimLength(1, 0xCAFEu);
    kaObjectFileWriter writer;
    kaObject* root = lengths.getRaw();
    kaReportCapture reports;
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    kaObject* read = nullptr;
    ASSERT_EQ(1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
    kaSmartPointer<kaPrimLengthArray> copy(kaPrimLengthArray::dynamicCast(read));
    read->release();
    EXPECT_EQ(0xCAFEu, copy->getPrimLength(1));
    EXPECT_EQ(0, reports.count());

    // makeConcrete refuses any source class other than kaPrimLengthArray, reporting an internal
    // error.
    lengths->makeConcrete(kaIndexArray::getClassMetaSafe());
    EXPECT_STREQ("the source meta to make a concrete prim length array has to be kaPrimLengthArray",
                 reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_INTERNAL_ERROR, reports.getLevel(0));
}
