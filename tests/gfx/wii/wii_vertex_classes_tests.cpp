// The Wii vertex-data classes as engine classes: their reflected fields and enumerations, the index
// array's byte swap, object files written and read again (a Wii build reads the abstract classes as the
// Wii ones), and damaged object files.
#include "WiiGeometryFixture.h"
#include "common/VertexData2Support.h"

#include "wii/kaWiiIndexArray.h"
#include "wii/kaWiiLongList.h"
#include "wii/kaWiiSpriteArray2.h"
#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"

#include <kaFuzzObjectFile.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <corvale/kaMathLists.h>

#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

using WiiVertexClassesTest = WiiGeometryTest;

// While alive, reading an object file makes the Wii classes of the abstract vertex classes, as a Wii
// build of the library does.
class WiiClassesRead {
public:
    // Each of the three abstract classes gets its Wii class as its abstract proxy. The previous
    // proxy is kept so the destructor can put it back.
    WiiClassesRead()
    {
        remap(kaVertexArray1_1::getClassMetaSafe(), kaWiiVertexArray1_1::getClassMetaSafe());
        remap(kaVertexArray2::getClassMetaSafe(), kaWiiVertexArray2::getClassMetaSafe());
        remap(kaIndexArray::getClassMetaSafe(), kaWiiIndexArray::getClassMetaSafe());
    }
    ~WiiClassesRead()
    {
        // Puts back every proxy that was replaced, so later tests read the abstract classes
        // unchanged.
        for (auto& saved : _saved) saved.first->setAbstractProxy(saved.second);
    }

private:
    void remap(kaMetaObject* abstract, kaMetaObject* wii)
    {
        // The current proxy is saved before it is replaced. Without this, the destructor could not
        // restore it.
        _saved.push_back({abstract, abstract->getAbstractProxy()});
        abstract->setAbstractProxy(wii);
    }
    std::vector<std::pair<kaMetaObject*, kaMetaObject*>> _saved;
};

Bytes writeObject(kaObject* root)
{
    kaObjectFileWriter writer;
    // Writes the single root object. A failed write marks the test failed but still returns
    // whatever the writer holds.
    EXPECT_TRUE(writer.writeObjects(&root, 1));
    return Bytes(writer.getData(), writer.getData() + writer.getSize());
}

kaSmartPointer<kaObject> readObject(const Bytes& file)
{
    kaObject* read = nullptr;
    kaSmartPointer<kaObject> object;
    // Only a read that yields exactly one object is kept. adopt takes over the reference
    // readBuffer hands back, and any other result gives an empty pointer.
    if (kaObjectFile::readBuffer(file.data(), file.size(), &read, 1) == 1) object.adopt(read);
    return object;
}

// The file with one field of one object changed.
Bytes withField(const Bytes& file, const char* className, const char* fieldName, const Bytes& payload)
{
    // The file is parsed into a model. Every field of that name in every object of that class gets
    // the new payload, and the model is written out again. A class or field that does not match
    // leaves the content as parsed.
    Fuzz::ObjectFileModel model;
    EXPECT_TRUE(Fuzz::ObjectFileModel::parse(file.data(), file.size(), model));
    for (Fuzz::FileObject& object : model.objects) {
        if (model.strings[object.className] != className) continue;
        for (Fuzz::FileField& field : object.fields) {
            if (model.strings[field.name] == fieldName) field.payload = payload;
        }
    }
    const Fuzz::Bytes bytes = model.serialize();
    return Bytes(bytes.begin(), bytes.end());
}

// Concatenates the bytes of each component the array holds, skipping null components. Normals take
// 36 bytes a vertex when interleaved, else 12. Only texture set 0 is included.
Bytes componentBytes(const kaWiiVertexArray1_1* array)
{
    Bytes bytes;
    const unsigned int n = array->getCount();
    auto add = [&](const void* data, size_t size) {
        if (data)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    };
    add(array->positionData(), 12 * n);
    // With this size, an array read back with separate normals yields different bytes than one
    // with records.
    add(array->normalData(), (array->hasInterleavedNormals() ? 36 : 12) * n);
    add(array->colorData(), 4 * n);
    add(array->textureCoordData(0), 8 * n);
    add(array->getBlendWeights(), 4 * n * array->getVertexFormat().getBlendWeightCount());
    add(array->getBlendIndices(), n * array->getVertexFormat().getBlendIndexCount());
    return bytes;
}

} // namespace

TEST_F(WiiVertexClassesTest, ClassesFieldsAndEnumerations)
{
    struct Field {
        const char* name;
        bool persistent;
    };
    struct Case {
        kaMetaObject* meta;
        const char* parent;
        const char* writtenAs; // null: itself
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {kaWiiVertexArray1_1::getClassMetaSafe(),
         "kaVertexArray1_1",
         "kaVertexArray1_1",
         {{"_WiiVertexBufferDirtyFlags", false},
          {"_vertexAttr", false},
          {"_blendedVertices", true},
          {"_blendedNormals", true},
          {"_blendedNormalCount", true},
          {"_blendedVertexCount", true},
          {"_lSequence", false}}},
        {kaWiiVertexArray2::getClassMetaSafe(), "kaVertexArray2", "kaVertexArray2", {}},
        {kaWiiIndexArray::getClassMetaSafe(), "kaIndexArray", "kaIndexArray", {}},
        {kaWiiSpriteArray2::getClassMetaSafe(),
         "kaSpriteArray2",
         "kaSpriteArray2",
         {{"_vertexArrayList", false},
          {"_currentVertexIndex", false},
          {"_colorEditSequence", false},
          {"_texCoordEditSequence", false}}},
        {kaWiiCompiledStream::getClassMetaSafe(),
         "kaUnsignedCharList",
         nullptr,
         {{"_vertexCountCompiled", true},
          {"_vtxAttrIndexCached", true},
          {"_displayList", true},
          {"_vertexCachedCount", true},
          {"_vertexDataCachedList", true},
          {"_vertexAttrList", true},
          {"_vertexDescList", true},
          {"_renderListedVertexCount", true}}},
        {kaWiiVertexStream::getClassMetaSafe(),
         "kaVertexStream",
         nullptr,
         {{"_syncSequence", false},
          {"_vertexCountCompiled", true},
          {"_primCountCompiled", true},
          {"_attrIndexCompiled", true},
          {"_dmaBuffer", true},
          {"_dmaBufferSize", true},
          {"_dmaBufferOwn", true},
          {"_dirtyState", false},
          {"_vertexCachedCount", true},
          {"_vertexDataCachedList", true},
          {"_vertexDataCachedListOwn", true},
          {"_vertexAttrList", true},
          {"_vertexAttrListOwn", true},
          {"_vertexDescList", true},
          {"_vertexDescListOwn", true},
          {"_vtxAttrIndexCached", true},
          {"_weightDataCached", true},
          {"_indexDataCached", true},
          {"_weightCount", true},
          {"_blendComponentCount", true},
          {"_hasNativeData", false},
          {"_renderListedVertexCount", false}}},
        {kaWiiLongList::getClassMetaSafe(), "kaDataList", nullptr, {}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.meta);
        SCOPED_TRACE(c.meta->getName());
        EXPECT_STREQ(c.parent, c.meta->getParent()->getName());
        // Where a class has a write proxy, it is written as that proxy's class: the Wii arrays as
        // their abstract parents. Classes with no proxy, or listed with null, are written as
        // themselves.
        EXPECT_STREQ(c.writtenAs ? c.writtenAs : c.meta->getName(),
                     c.meta->getWriteProxy() ? c.meta->getWriteProxy()->getName() : c.meta->getName());
        // A class's own fields follow its parent's fields, so they are looked up from the parent's
        // field count onwards, in the listed order.
        const int base = c.meta->getParent()->getMetaFieldCount();
        ASSERT_EQ(base + static_cast<int>(c.fields.size()), c.meta->getMetaFieldCount());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const kaMetaField* field = c.meta->getIndexedMetaField(base + static_cast<int>(i));
            EXPECT_STREQ(c.fields[i].name, field->getFieldName());
            EXPECT_EQ(c.fields[i].persistent, field->isPersistent()) << c.fields[i].name;
        }
    }
    // The long list stores 8-byte elements.
    kaSmartPointer<kaWiiLongList> longs(kaWiiLongList::instantiateRefTracked(16, "Gfx", "test"));
    // -5,000,000,000 needs more than 32 bits, so reading it back unchanged shows 8-byte elements.
    // No proxy is needed because the list is written as its own class.
    longs->append(-5000000000LL);
    kaSmartPointer<kaObject> read = readObject(writeObject(longs.getRaw()));
    ASSERT_NE(nullptr, kaWiiLongList::dynamicCast(read.getRaw()));
    EXPECT_EQ(-5000000000LL, kaWiiLongList::dynamicCast(read.getRaw())->get(0));

    struct Enumeration {
        kaMetaEnum* meta;
        const char* name;
        int value;
    };
    const Enumeration enumerations[] = {
        {kaWiiVertexArray1_1::getVB_DIRTY_FLAGSMetaEnum(), "DIRTY_NO_OVERWRITE", 2},
        {kaWiiVertexArray1_1::getVTX_ATTRMetaEnum(), "VTX_TEXTURE_ALL", 0x38},
        {kaWiiVertexArray1_1::getVTX_ATTRMetaEnum(), "VTX_TANGENT_FLOAT", 0x100},
        {kaWiiVertexStream::getKA_VTX_ATTR_CACHEMetaEnum(), "KA_VTX_ATTR_CACHE_POSITION_FRAC_MASK", 0x7C0},
        {kaWiiVertexStream::getKA_VTX_ATTR_CACHEMetaEnum(), "KA_VTX_ATTR_CACHE_TEX_0_MASK", 0x3FF00000},
        {kaWiiVisualContext::getPREDRAWSTATUSMetaEnum(), "PREDRAWSTATUS_ERROR", 2},
    };
    for (const Enumeration& e : enumerations) {
        int value = -1;
        EXPECT_TRUE(e.meta->getEnumValue(e.name, value)) << e.name;
        EXPECT_EQ(e.value, value) << e.name;
    }
    // The total number of values in each of the two enumerations.
    EXPECT_EQ(8, kaWiiVertexArray1_1::getVTX_ATTRMetaEnum()->getCount());
    EXPECT_EQ(24, kaWiiVertexStream::getKA_VTX_ATTR_CACHEMetaEnum()->getCount());
}

TEST_F(WiiVertexClassesTest, IndexArraysSwapTheirIndicesAndTwiceRestoresThem)
{
    struct Case {
        KA_GFX_INDEX_DATA_SIZE size;
        const char* swapped;
    };
    // The indices 0x0102 and 0x0304 (1 and 3 in 8 bits), most significant byte first after the swap.
    const Case cases[] = {{KA_GFX_INDEX_SIZE_16_BIT, "01 02 03 04"},
                          {KA_GFX_INDEX_SIZE_32_BIT, "00 00 01 02 00 00 03 04"},
                          {KA_GFX_INDEX_SIZE_8_BIT, "01 03"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swapped);
        const bool bytes8 = c.size == KA_GFX_INDEX_SIZE_8_BIT;
        auto indices = makeIndices({bytes8 ? 1u : 0x0102u, bytes8 ? 3u : 0x0304u}, c.size);
        kaWiiIndexArray* wii = kaWiiIndexArray::dynamicCast(indices.getRaw());
        // The bytes of exactly the two indices, checked before, after the swap and after the swap
        // back.
        const size_t bytes = kaIndexArray::bytesPerIndex(c.size) * 2;
        const Bytes before(indices->getRawIndexData(), indices->getRawIndexData() + bytes);
        wii->makeAbstract(kaIndexArray::getClassMeta());
        EXPECT_EQ(c.swapped, hexText(Bytes(indices->getRawIndexData(), indices->getRawIndexData() + bytes)));
        // makeConcrete swaps the indices back, so the bytes match the ones taken before.
        wii->makeConcrete(kaIndexArray::getClassMeta());
        EXPECT_EQ(before, Bytes(indices->getRawIndexData(), indices->getRawIndexData() + bytes));
    }
    // Written as kaIndexArray, swapped in the file, and read back as they were.
    auto indices = makeIndices({0x0102, 0x0304});
    const Bytes file = writeObject(indices.getRaw());
    // After the write, the live array still reads its own value, so any swap for the file does not
    // remain on the object.
    EXPECT_EQ(0x0102, indices->getIndex16(0));
    // With the proxies in place, the file written as kaIndexArray comes back as the Wii class,
    // with the indices in the order they were set.
    WiiClassesRead wii;
    kaSmartPointer<kaObject> read = readObject(file);
    kaWiiIndexArray* copy = kaWiiIndexArray::dynamicCast(read.getRaw());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0x0102, copy->getIndex16(0));
    EXPECT_EQ(0x0304, copy->getIndex16(1));
}

TEST_F(WiiVertexClassesTest, AClassicArrayReadBackHoldsItsDataAndDrawsTheSameBytes)
{
    // Positions, colours, one texture set, binormals and tangents, plus two blend weights and two
    // blend indices over 5 vertices.
    kaVertexFormat f = format(true, true, 1, true, true);
    f.setBlendWeightCount(2);
    f.setBlendIndexCount(2);
    auto array = makeArray(f, 5);
    for (unsigned int v = 0; v < 5; ++v) {
        array->setBinormal(v, kaVec3f(0, float(v), 1));
        array->setWeight(0, v, 0.25f);
        array->setWeight(1, v, 0.75f);
        array->setBlendMatrixIndex(1, v, static_cast<unsigned char>(v));
    }
    const Bytes data = componentBytes(array.getRaw());
    const Bytes file = writeObject(array.getRaw());
    // The array is as it was after its write.
    EXPECT_EQ(data, componentBytes(array.getRaw()));

    kaSmartPointer<kaObject> read;
    {
        // The proxies are needed only while reading. The scope restores them before the copy is
        // checked.
        WiiClassesRead wii;
        read = readObject(file);
    }
    kaWiiVertexArray1_1* copy = kaWiiVertexArray1_1::dynamicCast(read.getRaw());
    ASSERT_NE(nullptr, copy);
    // The copy keeps the whole format and every component byte, including records rebuilt from the
    // saved separate vectors.
    EXPECT_EQ(f, copy->getVertexFormat());
    EXPECT_EQ(data, componentBytes(copy));

    // Both draw the same vertices (copied into the list: no address takes part).
    context()->setRenderListMode_WII(kaWiiVisualContext::KA_RENDERLIST_MODE_COPY_WII);
    Bytes drawn[2];
    for (int i = 0; i < 2; ++i) {
        context()->setVertexArray(i == 0 ? static_cast<kaVertexArray*>(array.getRaw()) : copy);
        context()->beginRenderListDraw(1);
        clearList();
        context()->draw(KA_GFX_DRAW_TRIANGLE_STRIP, 3, 0);
        context()->endRenderListDraw();
        drawn[i] = split().primitives;
    }
    // A strip of three triangles takes five vertices of 12 + 36 + 4 + 8 = 60 bytes each, which is
    // 300, plus 3 more bytes.
    EXPECT_EQ(3u + 5u * (12 + 36 + 4 + 8), drawn[0].size());
    EXPECT_EQ(drawn[0], drawn[1]);
    // Clears the context's array, so it holds no pointer to arrays released at the end of the
    // test.
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(WiiVertexClassesTest, AStreamReadBackDrawsItsRecordedList)
{
    kaSmartPointer<kaWiiVertexArray2> array(kaWiiVertexArray2::instantiateRefTracked(16, "Gfx", "test"));
    kaSmartPointer<kaWiiVertexStream> stream(kaWiiVertexStream::instantiateRefTracked(16, "Gfx", "test"));
    // In write mode, drawing the array compiles the stream's display list, which the check below
    // relies on.
    stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    array->setVertexStream(stream.getRaw());
    kaSmartPointer<kaVec3fList> positions = makeList<kaVec3fList>(6);
    for (int v = 0; v < 6; ++v) positions->getArray()[v] = kaVec3f(float(v), 1, 2);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    attach(array, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(6));
    context()->setVertexArray(array.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 2, 0);
    const Bytes drawn = split().primitives;
    ASSERT_NE(nullptr, stream->getCompiledDisplayList());
    // The array is written after the draw, so the file carries the compiled list.
    const Bytes file = writeObject(array.getRaw());

    kaSmartPointer<kaObject> read;
    {
        WiiClassesRead wii;
        read = readObject(file);
    }
    kaWiiVertexArray2* copy = kaWiiVertexArray2::dynamicCast(read.getRaw());
    ASSERT_NE(nullptr, copy);
    kaWiiVertexStream* copyStream = kaWiiVertexStream::dynamicCast(copy->getVertexStream());
    ASSERT_NE(nullptr, copyStream);
    // The copy comes back configured and owning its buffer, and it draws the same bytes without
    // being compiled again.
    EXPECT_TRUE(copyStream->isConfigured());
    EXPECT_TRUE(copyStream->getDmaBufferOwn());
    context()->setVertexArray(copy, 0);
    clearList();
    context()->draw(KA_GFX_DRAW_TRIANGLES, 2, 0);
    EXPECT_EQ(hexText(drawn), primitiveText());
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

TEST_F(WiiVertexClassesTest, DamagedFilesAreRefused)
{
    // Four indices, four classic vertices, and a stream drawn once so its file holds cached
    // records and a display list.
    auto indices = makeIndices({1, 2, 3, 4});
    auto array = makeArray(format(true, false, 1), 4);
    kaSmartPointer<kaWiiVertexArray2> streamArray(kaWiiVertexArray2::instantiateRefTracked(16, "Gfx", "test"));
    kaSmartPointer<kaWiiVertexStream> stream(kaWiiVertexStream::instantiateRefTracked(16, "Gfx", "test"));
    stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    streamArray->setVertexStream(stream.getRaw());
    attach(streamArray, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3));
    context()->setVertexArray(streamArray.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    const Bytes indexFile = writeObject(indices.getRaw());
    const Bytes arrayFile = writeObject(array.getRaw());
    const Bytes streamFile = writeObject(streamArray.getRaw());
    struct Case {
        const char* name;
        Bytes file;
        const char* report;
    };
    // Each case enlarges one count, or, for the format, adds two blend weights, beyond what the
    // file actually stores. The reader must catch the mismatch.
    const Case cases[] = {
        {"more indices than stored", withField(indexFile, "kaIndexArray", "_numIndices", Fuzz::intPayload(1000)),
         "indices shorter than the index count"},
        {"more vertices than stored", withField(arrayFile, "kaVertexArray1_1", "_numVerts", Fuzz::intPayload(400)),
         "positions shorter than the vertex count"},
        {"blend weights without storage",
         withField(arrayFile, "kaVertexArray1_1", "_vertexFormat", Fuzz::intPayload(static_cast<int32_t>([] {
                       kaVertexFormat f = format(true, false, 1);
                       f.setBlendWeightCount(2);
                       return f.getFlags();
                   }()))),
         "blend weights too short"},
        {"more cached records than stored",
         withField(streamFile, "kaWiiVertexStream", "_vertexCachedCount", Fuzz::intPayload(9)),
         "cached record lists shorter than their count"},
        {"a display list longer than stored",
         withField(streamFile, "kaWiiVertexStream", "_dmaBufferSize", Fuzz::intPayload(5000)),
         "a display list shorter than its size"},
    };
    WiiClassesRead wii;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        kaObject* read = nullptr;
        // A refused file makes readBuffer return -1 and hand out no object, with at least one
        // report naming what was short.
        EXPECT_EQ(-1, kaObjectFile::readBuffer(c.file.data(), c.file.size(), &read, 1));
        EXPECT_EQ(nullptr, read);
        EXPECT_LE(1, reports.countContaining(c.report));
    }
    // The files as written are read.
    for (const Bytes* file : {&indexFile, &arrayFile, &streamFile}) EXPECT_NE(nullptr, readObject(*file).getRaw());
}

TEST_F(WiiVertexClassesTest, AnArrayReadIntoAPoolTooSmallForItsRecordsKeepsItsSeparateNormals)
{
    kaVertexFormat f = format(true, true, 1, true, true);
    auto array = makeArray(f, 6);
    const Bytes file = writeObject(array.getRaw());
    WiiClassesRead wii;
    // What reading the file takes from a pool, then a pool of just that much: the records the normals,
    // binormals and tangents would become find no memory.
    size_t needed = 0;
    {
        kaSmartPointer<kaMemoryPool> pool;
        pool.adopt(kaMemoryPool::_instantiateFromPool(nullptr));
        pool->setLimit(1u << 20);
        kaObject* read = nullptr;
        ASSERT_EQ(1, kaObjectFile::readBuffer(file.data(), file.size(), &read, 1, pool.getRaw()));
        needed = pool->getBytesInUse();
        kaObject::release(read);
    }
    kaSmartPointer<kaMemoryPool> pool;
    pool.adopt(kaMemoryPool::_instantiateFromPool(nullptr));
    bool refusedRecords = false;
    // Limits from 512 bytes below to 512 above that amount, in 8-byte steps. Limits the read
    // cannot complete under are skipped.
    for (size_t limit = needed - 512; limit < needed + 512; limit += 8) {
        SCOPED_TRACE(limit);
        pool->setLimit(limit);
        kaReportCapture reports;
        kaObject* read = nullptr;
        if (kaObjectFile::readBuffer(file.data(), file.size(), &read, 1, pool.getRaw()) != 1) continue;
        pool->setLimit(0);
        // At least one limit must let the read succeed while the records are refused.
        refusedRecords = refusedRecords || reports.countContaining("No memory to interleave the normals") == 1;
        // Back to the saved layout and released: every block the pool gave is returned.
        if (kaWiiVertexArray1_1* copy = kaWiiVertexArray1_1::dynamicCast(read))
            copy->makeAbstract(kaVertexArray1_1::getClassMeta());
        kaObject::release(read);
        EXPECT_EQ(0, pool->getBlockCount());
    }
    EXPECT_TRUE(refusedRecords);
}

TEST_F(WiiVertexClassesTest, NormalsLeftApartByAPoolTooSmallForTheirRecordsKeepTheirValuesThroughEditsAndConversions)
{
    kaVertexFormat f = format(true, true, 1, true, true);
    const unsigned int n = 6;
    auto array = makeArray(f, n);
    // The x value tells the component apart (1 normal, 2 binormal, 3 tangent), and the y value
    // tells the vertex apart (0.25 per vertex).
    auto vector = [](unsigned int v, float part) { return kaVec3f(part, 0.25f * static_cast<float>(v), -1.0f); };
    for (unsigned int v = 0; v < n; ++v) {
        array->setNormal(v, vector(v, 1));
        array->setBinormal(v, vector(v, 2));
        array->setTangent(v, vector(v, 3));
    }
    const Bytes file = writeObject(array.getRaw());
    WiiClassesRead wii;
    auto expectVectors = [&](const kaWiiVertexArray1_1* read) {
        for (unsigned int v = 0; v < n; ++v) {
            kaVec3f normal, binormal, tangent;
            read->getNormal(v, normal);
            read->getBinormal(v, binormal);
            read->getTangent(v, tangent);
            EXPECT_EQ(vector(v, 1), normal) << v;
            EXPECT_EQ(vector(v, 2), binormal) << v;
            EXPECT_EQ(vector(v, 3), tangent) << v;
        }
    };
    kaSmartPointer<kaMemoryPool> pool;
    pool.adopt(kaMemoryPool::_instantiateFromPool(nullptr));
    int apart = 0;
    for (size_t limit = 256; limit < 4096; limit += 8) {
        SCOPED_TRACE(limit);
        pool->setLimit(limit);
        kaReportCapture reports;
        kaObject* read = nullptr;
        if (kaObjectFile::readBuffer(file.data(), file.size(), &read, 1, pool.getRaw()) != 1) continue;
        kaWiiVertexArray1_1* copy = kaWiiVertexArray1_1::dynamicCast(read);
        // Only reads that succeeded with the records refused are examined further.
        if (copy && reports.countContaining("No memory to interleave the normals") == 1) {
            ++apart;
            // Read, edited through its windows and drawn as separate normals.
            EXPECT_FALSE(copy->hasInterleavedNormals());
            expectVectors(copy);
            kaComponentEditInfo edit;
            edit._componentType.setType(KA_GFX_TANGENT, 0);
            edit._startIndex = 1;
            copy->getEditableComponent(&edit, 0);
            ASSERT_NE(nullptr, edit._componentData);
            // Separate tangents have a stride of 12, not the 36 of the records.
            EXPECT_EQ(12u, edit._stride);
            kaVec3f second;
            // The second element of a window starting at vertex 1 is vertex 2's tangent, (3, 0.5,
            // -1).
            std::memcpy(&second, edit._componentData + edit._stride, sizeof second);
            EXPECT_EQ(vector(2, 3), second);
            copy->commitComponentEdits(edit, 0);
            // To the saved layout and back with memory enough: records again, the same vectors.
            copy->makeAbstract(kaVertexArray1_1::getClassMeta());
            // The limit is raised between the two conversions, so the records can be built again
            // on the way back.
            pool->setLimit(1u << 20);
            copy->makeConcrete(kaVertexArray1_1::getClassMeta());
            EXPECT_TRUE(copy->hasInterleavedNormals());
            expectVectors(copy);
        }
        kaObject::release(read);
        // Whichever layout the copy ended in, releasing it returns every block to the pool.
        EXPECT_EQ(0, pool->getBlockCount());
    }
    EXPECT_GT(apart, 0);
}

// A file whose format lost its components (here every one) is read with the blocks its table still
// holds, which no check measured against the vertex count: an edit window onto a component the format
// lacks is refused (it was served over the file's block, 4,096 vertices over the 3 written).
TEST_F(WiiVertexClassesTest, EditWindowsOntoComponentsTheFormatLacksAreRefused)
{
    auto array = makeArray(format(true, false, 1), 3);
    const Bytes file =
        withField(withField(writeObject(array.getRaw()), "kaVertexArray1_1", "_vertexFormat", Fuzz::intPayload(0)),
                  "kaVertexArray1_1", "_numVerts", Fuzz::intPayload(4096));
    WiiClassesRead wii;
    kaSmartPointer<kaObject> object = readObject(file);
    kaWiiVertexArray1_1* read = kaWiiVertexArray1_1::dynamicCast(object.getRaw());
    ASSERT_NE(nullptr, read);
    // The edited count is taken as read.
    ASSERT_EQ(4096u, read->getCount());
    for (KA_GFX_VERTEX_COMPONENT type : {KA_GFX_POSITION, KA_GFX_TEXTURE_COORD}) {
        SCOPED_TRACE(type);
        kaComponentEditInfo edit;
        edit._componentType.setType(type, 0);
        edit._startIndex = 1;
        kaReportCapture reports;
        read->getEditableComponent(&edit, 0);
        EXPECT_EQ(nullptr, edit._componentData);
        // Each refusal comes from the compatibility check, exactly once, and hands out no data.
        EXPECT_EQ(1, reports.countContaining("componentInfo->_componentType.isCompatible(_vertexFormat)"));
        read->commitComponentEdits(edit, 0);
    }
    // The array as written serves its windows.
    kaComponentEditInfo edit;
    edit._componentType.setType(KA_GFX_POSITION, 0);
    array->getEditableComponent(&edit, 0);
    EXPECT_EQ(static_cast<const void*>(array->positionData()), edit._componentData);
    EXPECT_EQ(3u, edit._numComponents);
    array->commitComponentEdits(edit, 0);
}
