/*
 * Tests that object graphs survive a trip through object files. The fixture's buildGraph makes a
 * node graph with a shared leaf, a back pointer, a null list slot and owned blocks, and write
 * turns one root into file bytes with kaObjectFileWriter. Tests read those bytes back with
 * kaObjectFile::readBuffer, or go through disk with writeObject and readObject, then compare
 * values, object identities, reference counts and hook calls. Other tests feed truncated and
 * corrupted buffers and count pool or tracked blocks to show nothing is left behind. The rest
 * cover alignment pairs, less common field kinds, endian swaps, and a system-directory info that
 * writes leaves as external keys and resolves them on read.
 */
#include "example_classes.h"

#include <basken/kaDirectory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaObjectFile.h>
#include <kaCoreFuzz.h>
#include <kaTestMemoryCheck.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Example;

namespace {

class CoreObjectFileTest : public ::testing::Test {
protected:
    // Resetting both before and after each test keeps process-wide state set by one test from
    // reaching the next.
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override { kaTestResetProcessState(); }

    // A graph: a root node with a leaf (reference counted), a buddy (the same leaf, plain), two
    // children (another node that points back at the root, and the leaf), samples and numbers.
    kaExampleNode* buildGraph()
    {
        // The root is a plain pooled pointer with no smart pointer around it, so the caller owns
        // it and must release it, as every test that calls buildGraph does.
        kaExampleNode* root = kaExampleNode::instantiateFromPoolTracked(nullptr, 16, "Gfx");
        // This local smart pointer lets go at return; the leaf then lives on through the root's
        // _leaf field and its _children list.
        kaSmartPointer<kaExampleLeaf> leaf(kaExampleLeaf::instantiateRefTracked(16, "Gfx"));
        leaf->setName("leaf one");
        leaf->_count = -12;
        leaf->_weight = 0.25f;
        leaf->_visible = false;
        leaf->_shape = KA_EXAMPLE_SHAPE_STAR;
        leaf->_label = "a label";
        // _tint[1] is left at its default, which the round-trip test expects to read back as 255.
        leaf->_tint[0] = 1;
        leaf->_tint[3] = 4;
        // _scratch is not persistent, so the copy read back holds the constructor's value, 0,
        // instead of 1234.
        leaf->_scratch = 1234;
        root->_leaf = leaf;
        // The buddy field is a plain pointer and adds no reference, which is why the copy's leaf
        // ends with a count of 2 and not 3.
        kaExampleNode::getk_buddy()->set(root, leaf);

        kaSmartPointer<kaExampleNode> child(kaExampleNode::instantiateRefTracked(16, "Gfx"));
        // Because this back pointer holds no reference, releasing the root alone can still free
        // the whole graph.
        kaExampleNode::getk_buddy()->set(child, root); // a cycle through a plain pointer
        root->_children->append(child);
        root->_children->append(leaf);
        // The null element is kept as a slot, so the copy's list has 3 elements and the third is
        // null.
        root->_children->append(nullptr);

        // The block holds exactly 16 bytes (4 floats), and the copy's block must report the same
        // size after the read.
        float* samples = static_cast<float*>(kaMemory::kaMallocTracked(4 * sizeof(float), 0x10000, nullptr));
        for (int i = 0; i < 4; ++i) samples[i] = 0.5f * static_cast<float>(i);
        kaExampleNode::getk_samples()->set(root, samples);
        // 1 << 30 checks that a large value in the middle of the list is not cut short.
        const int numbers[] = {7, -3, 1 << 30};
        root->_numbers->append(3, numbers);
        return root;
    }

    std::vector<unsigned char> write(kaObject* root)
    {
        kaObjectFileWriter writer;
        EXPECT_TRUE(writer.writeObjects(&root, 1));
        // The bytes are copied out because the writer's buffer goes away with the writer when this
        // helper returns.
        return std::vector<unsigned char>(writer.getData(), writer.getData() + writer.getSize());
    }
};

} // namespace

TEST_F(CoreObjectFileTest, GraphWrittenAndReadBackEqual)
{
    kaReportCapture reports;
    kaExampleNode* root = buildGraph();
    const std::vector<unsigned char> file = write(root);
    ASSERT_FALSE(file.empty());

    kaObject* read = nullptr;
    // readBuffer returns the number of roots it read; the refusal tests below expect -1.
    ASSERT_EQ(1, kaObjectFile::readBuffer(file.data(), file.size(), &read, 1));
    kaExampleNode* copy = kaExampleNode::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(root, copy);
    // The reader hands back the single reference, which the test drops with copy->release().
    EXPECT_EQ(1, copy->getRefCount());
    EXPECT_TRUE(root->isAlike(copy, true));

    kaExampleLeaf* leaf = copy->_leaf.getRaw();
    ASSERT_NE(nullptr, leaf);
    EXPECT_STREQ("leaf one", leaf->getName());
    EXPECT_EQ(-12, leaf->_count);
    EXPECT_EQ(0.25f, leaf->_weight);
    EXPECT_FALSE(leaf->_visible);
    EXPECT_EQ(KA_EXAMPLE_SHAPE_STAR, leaf->_shape);
    EXPECT_STREQ("a label", leaf->_label.getText());
    EXPECT_EQ(1, leaf->_tint[0]);
    EXPECT_EQ(255, leaf->_tint[1]);
    EXPECT_EQ(4, leaf->_tint[3]);
    EXPECT_EQ(0, leaf->_scratch); // not persistent: the constructor's value
    // One object per object: the buddy and the list element are the same leaf.
    EXPECT_EQ(leaf, copy->_buddy);
    ASSERT_EQ(3, copy->_children->getCount());
    EXPECT_EQ(leaf, copy->_children->get(1));
    EXPECT_EQ(nullptr, copy->_children->get(2));
    EXPECT_EQ(2, leaf->getRefCount()); // the leaf field and the list; the buddy field holds none
    kaExampleNode* child = kaExampleNode::dynamicCast(copy->_children->get(0));
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(copy, child->_buddy);
    ASSERT_NE(nullptr, copy->_samples);
    // getBlockSize on the copy shows the read allocates a block of the written size, here 4 *
    // sizeof(float).
    EXPECT_EQ(4 * sizeof(float), kaMemory::getBlockSize(copy->_samples));
    EXPECT_EQ(1.5f, copy->_samples[3]);
    ASSERT_EQ(3, copy->_numbers->getCount());
    EXPECT_EQ(1 << 30, copy->_numbers->get(2));

    // Hooks: made abstract and concrete again around the write; read objects post-read and concrete.
    EXPECT_EQ(1, root->_abstractCalls);
    EXPECT_EQ(1, root->_preWriteCalls);
    EXPECT_EQ(1, root->_concreteCalls);
    EXPECT_FALSE(root->_abstractNow);
    EXPECT_EQ(1, copy->_postReadCalls);
    EXPECT_EQ(1, copy->_postFileReadCalls);
    EXPECT_EQ(kaExampleNode::getClassMeta(), copy->_concreteSource);
    EXPECT_FALSE(copy->_instantiatedFull);
    EXPECT_EQ(0, reports.count());

    // Each graph is released on its own; the child's back pointer to the root holds no reference,
    // so neither release is blocked.
    copy->release();
    root->release();
}

TEST_F(CoreObjectFileTest, ObjectsAreWrittenUnderTheirWriteProxyName)
{
    kaSmartPointer<kaExampleShape> shape(kaExampleShape::instantiateRefTracked(16, "Gfx"));
    // Instantiating the abstract kaExampleShape yields its platform proxy, which is what lets the
    // file be checked for the proxy's name.
    ASSERT_TRUE(shape->isOfExactType(kaExamplePlatformShape::getClassMeta()));
    shape->_sides = 6;
    static_cast<kaExamplePlatformShape*>(shape.getRaw())->_deviceHandle = 5;
    const std::vector<unsigned char> file = write(shape.getRaw());
    // The bytes are searched as text so class and field names can be looked for directly.
    const std::string bytes(file.begin(), file.end());
    EXPECT_NE(std::string::npos, bytes.find("kaExampleShape"));
    EXPECT_EQ(std::string::npos, bytes.find("kaExamplePlatformShape"));
    EXPECT_EQ(std::string::npos, bytes.find("_deviceHandle"));

    // Read back, the abstract class's proxy is made again.
    kaObject* read = nullptr;
    ASSERT_EQ(1, kaObjectFile::readBuffer(file.data(), file.size(), &read, 1));
    kaExamplePlatformShape* copy = kaExamplePlatformShape::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(6, copy->_sides);
    EXPECT_EQ(99, copy->_deviceHandle); // its default, not the written object's value
    read->release();
}

TEST_F(CoreObjectFileTest, FilesOnDisk)
{
    kaExampleNode* root = buildGraph();
    const std::string path = ::testing::TempDir() + "basken_core_objectfile.kab";
    // writeObject and readObject go through a real file under the test temp directory, which is
    // removed afterwards.
    ASSERT_TRUE(kaObjectFile::writeObject(path.c_str(), root));
    kaObject* read = kaObjectFile::readObject(path.c_str());
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(root->isAlike(read, true));
    read->release();
    root->release();
    std::remove(path.c_str());

    kaReportCapture reports;
    // A missing file gives null and exactly one report, and creates no object.
    EXPECT_EQ(nullptr, kaObjectFile::readObject((path + ".missing").c_str()));
    EXPECT_EQ(1, reports.count());
}

TEST_F(CoreObjectFileTest, TruncatedOrCorruptedFilesAreRefusedWithAReport)
{
    kaExampleNode* root = buildGraph();
    const std::vector<unsigned char> file = write(root);
    root->release();
    // The default pool's block count is the measure of leaks here: each attempt must end with the
    // count it started with.
    kaMemoryPool* pool = kaMemoryPoolDefault_function();

    kaReportCapture reports;
    // Every truncation is refused.
    for (size_t length = 0; length < file.size(); ++length) {
        reports.clear();
        kaObject* read = nullptr;
        const int blocks = pool->getBlockCount();
        // Every length from 0 up to one byte short of the whole file must be refused, and no root
        // may be left in read.
        EXPECT_EQ(-1, kaObjectFile::readBuffer(file.data(), length, &read, 1)) << length;
        EXPECT_EQ(nullptr, read);
        EXPECT_GE(reports.count(), 1) << length;
        EXPECT_EQ(blocks, pool->getBlockCount()) << length;
    }
    // Every single corrupted byte either reads (a value changed) or is refused; never a crash, and
    // nothing is left behind either way (an accepted graph may hold a reference cycle: its owner
    // breaks it before the release).
    int refused = 0;
    for (size_t at = 0; at < file.size(); ++at) {
        // Each byte is tried with its low bit, its high bit and all eight bits flipped.
        for (unsigned char flip : {0x01, 0x80, 0xff}) {
            std::vector<unsigned char> bad = file;
            bad[at] ^= flip;
            kaObject* read = nullptr;
            const int blocks = pool->getBlockCount();
            // A corrupted file may still read as a valid graph, so both outcomes are allowed; only
            // crashes and leftover blocks count as failures.
            const int roots = kaObjectFile::readBuffer(bad.data(), bad.size(), &read, 1);
            if (roots < 0) {
                ++refused;
            } else {
                std::vector<kaObject*> accepted(1, read);
                // Fuzz::releaseRoots releases what an accepted read returned, cycles included, so
                // the block count can be checked afterwards.
                Fuzz::releaseRoots(accepted);
            }
            EXPECT_EQ(blocks, pool->getBlockCount()) << at << " " << int(flip);
        }
    }
    // At least one corruption has to be caught; otherwise the loop would pass even if no checks
    // were made at all.
    EXPECT_GT(refused, 0);
    // Huge counts are refused before anything is allocated for them.
    std::vector<unsigned char> huge = file;
    // With all four count bytes at 0xff, the count is the largest those bytes can hold, so the
    // reader must refuse it before sizing any allocation by it.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xff; // object count
    const int blocks = pool->getBlockCount();
    // No root array and zero slots are passed; the refusal must come from the header alone.
    EXPECT_EQ(-1, kaObjectFile::readBuffer(huge.data(), huge.size(), nullptr, 0));
    EXPECT_EQ(blocks, pool->getBlockCount());
}

// A block read into a field its object frees itself (a field without ownership flags) is freed
// with a refused file, also when an after-read step has put a new block in its place; a refusal
// from any after-read step ends the read.
TEST_F(CoreObjectFileTest, RefusedFilesFreeTheBlocksTheirObjectsWouldHaveFreed)
{
    // Each owner gets a 24-byte tracked block filled with 1 to 24, so the last byte read back can
    // be checked against 24.
    auto owner = [](int step) {
        kaExampleOwner* made = kaExampleOwner::instantiateFromPoolTracked(nullptr, 16, "Gfx");
        made->_bytes = static_cast<unsigned char*>(kaMemory::kaMallocTracked(24, 16, "Gfx"));
        for (int i = 0; i < 24; ++i) made->_bytes[i] = static_cast<unsigned char>(i + 1);
        // The step picks the owner's after-read behaviour in kaExampleOwner; the cases below cover
        // both orders of the two owners.
        made->_step = step;
        return made;
    };
    // Steps 0 and 1 are accepted. A 2 or 3 on either owner refuses the file, and the {1, 2} and
    // {2, 1} cases show that a block that step 1 replaced is freed too.
    const struct {
        int first, second; // the owners' after-read steps (see kaExampleOwner)
        bool accepted;
    } cases[] = {
        {0, 0, true}, {1, 0, true}, {0, 3, false}, {3, 0, false}, {0, 2, false}, {1, 2, false}, {2, 1, false},
    };
    kaReportCapture reports;
    for (const auto& c : cases) {
        kaObject* written[2] = {owner(c.first), owner(c.second)};
        kaObjectFileWriter writer;
        ASSERT_TRUE(writer.writeObjects(written, 2));
        const std::vector<unsigned char> file(writer.getData(), writer.getData() + writer.getSize());
        // The written objects are released before the baseline is taken, so only blocks made by
        // the read are counted.
        written[0]->release();
        written[1]->release();

        reports.clear();
        const long blocks = kaTestLiveTrackedBlocks();
        kaObject* read[2] = {};
        const int roots = kaObjectFile::readBuffer(file.data(), file.size(), read, 2);
        EXPECT_EQ(c.accepted ? 2 : -1, roots) << c.first << " " << c.second;
        // A refused file gives exactly one error report, and an accepted one gives none.
        EXPECT_EQ(c.accepted ? 0 : 1, reports.count(KA_REPORT_LEVEL_ERROR)) << c.first << " " << c.second;
        if (c.accepted) {
            kaExampleOwner* first = kaExampleOwner::dynamicCast(read[0]);
            ASSERT_NE(nullptr, first);
            // Step 1 replaces the block read from the file with a 48-byte one; the other accepted
            // step keeps the 24 bytes read.
            EXPECT_EQ(c.first == 1 ? 48u : 24u, kaMemory::getBlockSize(first->_bytes));
            if (c.first == 0) {
                EXPECT_EQ(24, first->_bytes[23]);
            }
            read[0]->release();
            read[1]->release();
        }
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << c.first << " " << c.second;
    }

    // Files cut anywhere after the first block: refused, nothing left behind.
    kaObject* written = owner(0);
    kaObjectFileWriter writer;
    ASSERT_TRUE(writer.writeObjects(&written, 1));
    written->release();
    for (size_t length = 0; length < writer.getSize(); ++length) {
        const long blocks = kaTestLiveTrackedBlocks();
        kaObject* read = nullptr;
        EXPECT_EQ(-1, kaObjectFile::readBuffer(writer.getData(), length, &read, 1)) << length;
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << length;
    }
}

TEST_F(CoreObjectFileTest, AlignmentPairsAlignBlocksReadFromFiles)
{
    // The global pair gives 256, and an unknown type gives 0.
    kaResource::addAlignmentPair("ExampleData", 256);
    EXPECT_EQ(256u, kaResource::getAlignment("ExampleData"));
    EXPECT_EQ(0u, kaResource::getAlignment("NoSuchData"));
    // The KAB resource keeps its own pair for the same type, at 128, separate from the global one.
    kaKABResource_function()->addAlignmentPair("ExampleData", 128);
    EXPECT_EQ(128u, kaKABResource_function()->getAlignment("ExampleData"));
    kaExampleNode::arkRegister();
    // The field is registered first so its static exists; naming the type makes blocks read into
    // _samples follow the pair.
    kaExampleNode::getk_samples()->setAlignmentType("ExampleData");

    kaExampleNode* root = buildGraph();
    const std::vector<unsigned char> file = write(root);
    kaObject* read = nullptr;
    ASSERT_EQ(1, kaObjectFile::readBuffer(file.data(), file.size(), &read, 1));
    kaExampleNode* copy = kaExampleNode::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    // Only 128 is checked, which is the KAB resource's pair for this type.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(copy->_samples) % 128);
    read->release();
    root->release();
    // The alignment type is cleared again so the static field does not carry it into later uses.
    kaExampleNode::getk_samples()->setAlignmentType(nullptr);
}

TEST_F(CoreObjectFileTest, FieldsOfEveryOtherKindSurviveAFile)
{
    kaReportCapture reports;
    kaSmartPointer<kaExampleBody> body(kaExampleBody::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, body.getRaw());
    // These checks show the defaults before any change: _ports[2] at 80, _mass at 2.5, and a
    // compound of three floats taking 12 bytes.
    EXPECT_EQ(80, body->_ports[2]);
    EXPECT_EQ(2.5, body->_mass);
    EXPECT_EQ(12u, kaExampleBody::getk_position()->getSize());
    EXPECT_EQ(sizeof(kaExampleBody::Blob), kaExampleBody::getk_blob()->getSize());

    // The compound field writes all three components at once; each one is checked separately after
    // the read.
    kaExampleBody::getk_position()->set(body, kaExampleVec3{1.0f, -2.0f, 3.5f});
    body->_blob.a = 0x12345678;
    body->_blob.b = -2;
    std::strcpy(body->_blob.c, "blob");
    int cookie = 0;
    // It points at a local only to show raw pointers do not survive a file, so nothing is left
    // dangling in the copy.
    body->_cookie = &cookie;
    body->_ports[0] = 65535;
    // A very large negative double checks that the whole 8-byte value is kept.
    body->_mass = -1.0e300;
    kaExampleBody::getk_tags()->set(body, "first", 0);
    kaExampleBody::getk_tags()->set(body, "second", 1);
    std::strcpy(body->_code, "XY7");

    const std::vector<unsigned char> file = write(body.getRaw());
    kaObject* read = nullptr;
    ASSERT_EQ(1, kaObjectFile::readBuffer(file.data(), file.size(), &read, 1));
    kaSmartPointer<kaExampleBody> copy;
    // adopt takes over the reference the read returned without adding one, so the smart pointer's
    // release is the only one.
    copy.adopt(kaExampleBody::dynamicCast(read));
    ASSERT_NE(nullptr, copy.getRaw());
    const kaExampleVec3 position = kaExampleBody::getk_position()->get(copy);
    EXPECT_EQ(1.0f, position.x);
    EXPECT_EQ(-2.0f, position.y);
    EXPECT_EQ(3.5f, position.z);
    EXPECT_EQ(0x12345678, copy->_blob.a);
    EXPECT_EQ(-2, copy->_blob.b);
    EXPECT_STREQ("blob", copy->_blob.c);
    EXPECT_EQ(nullptr, copy->_cookie); // raw pointers are not written
    EXPECT_EQ(65535, copy->_ports[0]);
    EXPECT_EQ(80, copy->_ports[1]);
    EXPECT_EQ(-1.0e300, copy->_mass);
    EXPECT_STREQ("first", copy->_tags[0].getText());
    EXPECT_STREQ("second", copy->_tags[1].getText());
    EXPECT_STREQ("XY7", copy->_code);
    EXPECT_EQ(0, reports.count());
}

TEST_F(CoreObjectFileTest, TypedEndianSwaps)
{
    unsigned int words[2] = {0x11223344u, 0xa0b0c0d0u};
    // The swap happens in place, and each element is reversed on its own: 0x11223344 becomes
    // 0x44332211.
    kaUnsignedIntMetaField::getMetaField()->endianSwapMemory(words, 2);
    EXPECT_EQ(0x44332211u, words[0]);
    EXPECT_EQ(0xd0c0b0a0u, words[1]);
    unsigned short halves[1] = {0x1234};
    kaUnsignedShortMetaField::getMetaField()->endianSwapMemory(halves, 1);
    EXPECT_EQ(0x3412, halves[0]);
    unsigned char bytes[2] = {1, 2};
    // Single bytes have no order to swap, so the values stay as they were.
    kaUnsignedCharMetaField::getMetaField()->endianSwapMemory(bytes, 2);
    EXPECT_EQ(1, bytes[0]);
    // A compound swaps each component on its own.
    kaExampleBody::arkRegister();
    float vec[3] = {1.0f, 2.0f, 3.0f};
    unsigned int expected[3];
    // The float bits are saved before the swap so each component can be compared with its own
    // byte-reversed value.
    std::memcpy(expected, vec, sizeof(vec));
    kaExampleBody::getk_position()->endianSwapMemory(vec, 1);
    unsigned int swapped[3];
    std::memcpy(swapped, vec, sizeof(vec));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(((expected[i] & 0xffu) << 24) | ((expected[i] & 0xff00u) << 8) | ((expected[i] >> 8) & 0xff00u) |
                      (expected[i] >> 24),
                  swapped[i]);
    }
}

namespace CoreObjectFileTestClasses {

// An info that keeps leaves out of object files: they are written as "__LEAF_" keys and found
// again in its cache when read.
class kaLeafInfo : public kaInfo {
    KA_DECLARE_CLASS(kaLeafInfo, kaInfo)
public:
    // It only takes leaves. For each one it caches the pointer and adds an external entry keyed by
    // the leaf's name, so the writer stores the key in place of the leaf.
    bool attemptResolve(kaDirectory* directory, kaObject* object) override
    {
        kaExampleLeaf* leaf = kaExampleLeaf::dynamicCast(object);
        if (!leaf) return false;
        // Two leaves with the same name would share a key, and resolve would hand back whichever
        // was cached first.
        const std::string key = std::string("__LEAF_") + leaf->getName();
        // Every attempt is cached, so a leaf offered twice appears twice in the cache.
        _cache.push_back(leaf);
        return kaExternalInfoEntry::addToDirectory(directory, this, key.c_str(), object);
    }
    void* resolve(const char* name, kaDirectory* parentDirectory) override
    {
        kaKABFile* file = kaKABFile::dynamicCast(parentDirectory);
        _lastBasePath = file ? file->getBasePath() : "(not a KAB file)";
        ++_resolveCalls;
        const std::string key(name);
        // 7 is the length of "__LEAF_", and the substr(7) below drops the same prefix to get the
        // name.
        if (key.compare(0, 7, "__LEAF_") != 0) return nullptr;
        for (kaExampleLeaf* leaf : _cache) {
            if (key.substr(7) == leaf->getName()) return leaf;
        }
        return nullptr;
    }
    std::vector<kaExampleLeaf*> _cache; // not owned: the test keeps them alive
    std::string _lastBasePath;
    int _resolveCalls = 0;
};

// Registration is concrete so the test can instantiate the info.
KA_REFLECT_CLASS(kaCoreReflection, kaLeafInfo, KA_CONCRETE) {}

} // namespace CoreObjectFileTestClasses

TEST_F(CoreObjectFileTest, SystemDirectoryInfosWriteExternalKeysAndResolveThem)
{
    using CoreObjectFileTestClasses::kaLeafInfo;
    // The infos of the system directory are consulted while objects are written and read, so
    // appending one changes what goes into the file.
    kaDirectory* system = kaResource::getSystemDirectory();
    ASSERT_NE(nullptr, system);
    EXPECT_STREQ("system", system->getName());
    kaSmartPointer<kaLeafInfo> info(kaLeafInfo::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(system->appendInfo(info));

    kaExampleNode* root = buildGraph();
    const std::string path = ::testing::TempDir() + "basken_core_external.kab";
    ASSERT_TRUE(kaObjectFile::writeObject(path.c_str(), root));
    // The file is read back byte by byte to search it for the key and for the leaf's label.
    std::vector<unsigned char> bytes;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(file);
    }
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(std::string::npos, text.find("__LEAF_leaf one"));
    EXPECT_EQ(std::string::npos, text.find("a label")); // the leaf itself is not in the file

    kaObject* read = kaObjectFile::readObject(path.c_str());
    kaExampleNode* copy = kaExampleNode::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(root->_leaf.getRaw(), copy->_leaf.getRaw()); // the same leaf, resolved by the info
    EXPECT_EQ(root->_leaf.getRaw(), copy->_children->get(1));
    EXPECT_EQ(1, info->_resolveCalls); // one key, resolved once
    // The base path is the file's directory: the path up to its last slash or backslash.
    EXPECT_EQ(path.substr(0, path.find_last_of("/\\")), info->_lastBasePath);
    read->release();
    root->release();
    std::remove(path.c_str());
    // The info is taken out of the system directory before the test's smart pointer lets go of it.
    system->getInfoList()->removeByValue(info);
    system->getInfoList()->clean(); // the storage the info took
}
