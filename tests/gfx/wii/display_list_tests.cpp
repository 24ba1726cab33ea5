// The display-list writer's primitive writes, the overflow rule and padding.
#include "WiiDisplayListFixture.h"

#include "wii/kaWiiDisplayList.h"

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

// Counts the calls made to countOverflow; SetUp zeroes it, so each test reads only its own calls.
int gOverflowCalls = 0;

// An overflow handler that makes no room: after it returns the list is still full, so the writer
// has to drop the pending write.
void countOverflow()
{
    ++gOverflowCalls;
}

// The base SetUp leaves the list over _buffer current, as StartAndOffsetDescribeTheCurrentList
// checks; the counter is zeroed after that set-up.
class WiiDisplayListWriterTest : public WiiDisplayListTest {
protected:
    void SetUp() override
    {
        WiiDisplayListTest::SetUp();
        gOverflowCalls = 0;
    }
};

} // namespace

// Each case runs one write on a fresh list and compares the written bytes with the hex text.
// Multi-byte values come out high byte first, so 0x1234 is "12 34". A primitive header is one
// byte, the primitive code ORed with the vertex format slot, followed by a 16-bit count: the strip
// code 0x98 with slot 2 gives 0x9A and then 00 04, and the points code 0xB8 with slot 7 gives 0xBF
// and then 01 02.
TEST_F(WiiDisplayListWriterTest, PrimitiveWritesAppendMostSignificantByteFirst)
{
    const PacketCase cases[] = {
        {"U8", [] { dlWriteU8(0xAB); }, "AB"},
        {"raw U8", [] { dlWriteRawU8(0x7F); }, "7F"},
        {"U16", [] { dlWriteU16(0x1234); }, "12 34"},
        {"U32", [] { dlWriteU32(0x89ABCDEFu); }, "89 AB CD EF"},
        {"put U32", [] { dlPutU32(0x61000001u); }, "61 00 00 01"},
        {"F32 1", [] { dlWriteF32(1.0f); }, "3F 80 00 00"},
        {"F32 -2.5", [] { dlWriteF32(-2.5f); }, "C0 20 00 00"},
        {"vec3", [] { dlWriteVec3F32(1.0f, 2.0f, 0.5f); }, "3F800000 40000000 3F000000"},
        {"vec2", [] { dlWriteVec2F32(0.25f, -1.0f); }, "3E800000 BF800000"},
        {"colour", [] { dlWriteColorU32(0x11223344u); }, "11 22 33 44"},
        {"strip header", [] { dlBeginPrimitive(KA_WII_PRIMITIVE_TRIANGLE_STRIP, 2, 4); }, "9A 00 04"},
        {"points header", [] { dlBeginPrimitive(KA_WII_PRIMITIVE_POINTS, 7, 0x0102); }, "BF 01 02"},
    };
    checkPackets(cases);
    // No write in the table reaches the top of its list, so no overflow is counted.
    EXPECT_EQ(0, gOverflowCalls);
}

TEST_F(WiiDisplayListWriterTest, OnlyAReservationPastTopCallsTheOverflowHandler)
{
    kaWiiSDKWrapper::GDSetOverflowHandler(&countOverflow);
    // The top is 8 bytes in, and after the first 4-byte write the cursor sits at offset 4.
    resetList(8);
    dlWriteU32(0x01020304u);

    // The rule is that a reservation overflows only when cursor plus size is greater than top: 4 +
    // 4 = 8 is not.
    dlReserve(4); // ends exactly at top
    EXPECT_EQ(0, gOverflowCalls);
    // 4 + 5 = 9 is greater than 8, so the handler runs once. The reservation writes nothing: the
    // next write still lands at offset 4.
    dlReserve(5);
    EXPECT_EQ(1, gOverflowCalls);

    dlWriteU32(0x05060708u); // fills the list exactly
    EXPECT_EQ(1, gOverflowCalls);
    EXPECT_EQ("01 02 03 04 05 06 07 08", writtenText());

    kaReportCapture reports;
    // Cursor 8 + 1 is greater than top 8, so the handler runs again. It makes no room, so the byte
    // is dropped, the offset stays 8 and exactly one report is made.
    dlWriteU8(0x09); // one byte beyond: the handler made no room, the byte is dropped
    EXPECT_EQ(2, gOverflowCalls);
    EXPECT_EQ(8u, kaWiiSDKWrapper::GDGetCurrOffset());
    EXPECT_TRUE(guardIntact());
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("Display list write of 1 bytes dropped: it does not fit below the top of the list",
                 reports.getText(0));
}

namespace {

// This buffer is aligned to 32 bytes because GDSetCurrent refuses a list whose start is off that
// boundary (see ListsThatCannotBeWrittenSafelyAreRefused).
alignas(32) uint8_t gSecondBuffer[64];
_GDLObj gSecondList;

// An overflow handler that zeroes the second buffer, resets the second list to empty and makes it
// current, so the write that overflowed goes to the start of that list.
// StartAndOffsetDescribeTheCurrentList also calls it directly.
void switchToSecondList()
{
    std::memset(gSecondBuffer, 0, sizeof gSecondBuffer);
    // The fields are start, size, cursor (here at start) and top (here one past the last byte), in
    // the same order used in ListsThatCannotBeWrittenSafelyAreRefused.
    gSecondList = {gSecondBuffer, sizeof gSecondBuffer, gSecondBuffer, gSecondBuffer + sizeof gSecondBuffer};
    kaWiiSDKWrapper::GDSetCurrent(&gSecondList);
}

// This must point at the list being flushed before flushCurrentList runs, because the handler
// reads it without checking.
_GDLObj* gFlushedList = nullptr;
Bytes gFlushed;

// An overflow handler that moves the written bytes into gFlushed and rewinds the cursor. This
// frees the whole list, so the pending write goes on in the same list.
void flushCurrentList()
{
    gFlushed.insert(gFlushed.end(), gFlushedList->start, gFlushedList->cursor);
    gFlushedList->cursor = gFlushedList->start;
}

} // namespace

TEST_F(WiiDisplayListWriterTest, TheWriteGoesWhereTheHandlerMadeRoom)
{
    kaReportCapture reports;

    // Another list made current: the whole value goes there, nothing past the first list's top.
    kaWiiSDKWrapper::GDSetOverflowHandler(&switchToSecondList);
    // The top is 6. The first 4 bytes fit, but the second value would end at 8, past 6, so the
    // handler switches lists and all four bytes go to the second buffer.
    resetList(6);
    dlWriteU32(0xAABBCCDDu);
    dlWriteU32(0x11223344u);
    EXPECT_EQ("AA BB CC DD", writtenText());
    // Offset 4 still holds the fill byte: the two bytes that would have fitted below top were not
    // written.
    EXPECT_EQ(kFill, _buffer[4]); // not cut in half either
    EXPECT_TRUE(guardIntact());
    EXPECT_EQ(Bytes({0x11, 0x22, 0x33, 0x44}), Bytes(gSecondBuffer, gSecondList.cursor));

    // The cursor moved back after the bytes were taken away: writing goes on in the same list.
    kaWiiSDKWrapper::GDSetOverflowHandler(&flushCurrentList);
    // Trace with top 4: 01 02 03 04 fill the list. The write of 05 06 overflows, so the flush
    // takes 01 02 03 04 and 05 06 lands at offset 0. The 3-byte header would end at 5, past 4, so
    // 05 06 are flushed and the header goes at offset 0.
    resetList(4);
    gFlushedList = &_list;
    gFlushed.clear();
    dlWriteU16(0x0102);
    dlWriteU16(0x0304);
    dlWriteU16(0x0506);
    dlBeginPrimitive(KA_WII_PRIMITIVE_TRIANGLES, 0, 3);
    // A last flush collects the header, which no overflow moved out.
    flushCurrentList();
    EXPECT_EQ("01 02 03 04 05 06 90 00 03", hexText(gFlushed));
    EXPECT_TRUE(guardIntact());
    // Every write found room, so nothing was dropped or reported.
    EXPECT_EQ(0, reports.count());
}

TEST_F(WiiDisplayListWriterTest, WithoutRoomOrListEveryWriteIsDroppedAndReported)
{
    kaReportCapture reports;

    // No handler: nothing is stored at or past top.
    resetList(6);
    // Trace with top 6: the U32 fills offsets 0 to 3. The F32 would end at 8, so it is dropped and
    // reported as 4 bytes. The U16 ends exactly at 6. The raw byte at 6 is dropped and reported as
    // 1 byte.
    dlWriteU32(0xAABBCCDDu);
    dlWriteF32(1.0f);
    dlWriteU16(0x1122); // fits exactly
    dlWriteRawU8(0x33); // the unchecked write stops at top too
    EXPECT_EQ("AA BB CC DD 11 22", writtenText());
    EXPECT_TRUE(guardIntact());
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("Display list write of 4 bytes dropped: it does not fit below the top of the list",
                 reports.getText(0));
    EXPECT_STREQ("Display list write of 1 bytes dropped: it does not fit below the top of the list",
                 reports.getText(1));

    // No current list: writes, padding and the getters refuse.
    reports.clear();
    // From here no list is current, so every write and the padding fail without touching any
    // buffer.
    kaWiiSDKWrapper::GDSetCurrent(nullptr);
    dlWriteU32(1);
    dlWriteRawU8(2);
    kaWiiSDKWrapper::GDPadCurr32();
    EXPECT_EQ(nullptr, kaWiiSDKWrapper::GDGetCurrStart());
    EXPECT_EQ(0u, kaWiiSDKWrapper::GDGetCurrOffset());
    EXPECT_EQ(1, reports.countContaining("Display list write of 4 bytes dropped: no display list is current"));
    EXPECT_EQ(1, reports.countContaining("Display list write of 1 bytes dropped: no display list is current"));
    EXPECT_EQ(3, reports.countContaining("No display list is current"));
    // The handler is never called when no list is current: there is no top to overflow.
    EXPECT_EQ(0, gOverflowCalls);
}

TEST_F(WiiDisplayListWriterTest, PaddingFillsZerosUpToTheNext32ByteBoundary)
{
    struct PadCase {
        unsigned int offset;
        unsigned int zeros;
    };
    // The zeros needed are the distance to the next multiple of 32. For example, offset 5 needs
    // 27, offset 33 needs 31, and offsets 0, 32 and 64 are already aligned and need none.
    const PadCase cases[] = {{0, 0}, {5, 27}, {31, 1}, {32, 0}, {33, 31}, {64, 0}};
    kaReportCapture reports;
    kaWiiSDKWrapper::GDSetOverflowHandler(&countOverflow);
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.offset);
        // The buffer is refilled each round so the fill byte just past the padding can be checked.
        std::memset(_buffer, kFill, sizeof _buffer);
        resetList(kListSize);
        // Moving the cursor by hand stands for earlier writes of c.offset bytes.
        _list.cursor += c.offset;
        kaWiiSDKWrapper::GDPadCurr32();
        EXPECT_EQ(c.offset + c.zeros, kaWiiSDKWrapper::GDGetCurrOffset());
        EXPECT_EQ(Bytes(c.zeros, 0), Bytes(_buffer + c.offset, _list.cursor));
        // The byte at the new cursor is still the fill byte, so padding stops exactly at the
        // boundary and writes no further.
        EXPECT_EQ(kFill, *_list.cursor);
    }
    // Every case has room up to its boundary, so the handler is never called and nothing is
    // reported.
    EXPECT_EQ(0, gOverflowCalls);
    EXPECT_EQ(0, reports.count());
}

// With top 40 and cursor 37, the next boundary is 64. Only the 3 bytes up to 40 are zeroed, and
// the report gives the 64 - 40 = 24 bytes that could not be padded.
TEST_F(WiiDisplayListWriterTest, PaddingStopsAtATopOffTheBoundary)
{
    kaReportCapture reports;
    resetList(40);
    _list.cursor += 37;
    dlPadTo32();
    EXPECT_EQ(40u, kaWiiSDKWrapper::GDGetCurrOffset());
    EXPECT_EQ(Bytes(3, 0), Bytes(_buffer + 37, _buffer + 40));
    EXPECT_TRUE(guardIntact());
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("Display list padding stopped at the top of the list, 24 bytes short of the 32-byte boundary",
                 reports.getText(0));
}

TEST_F(WiiDisplayListWriterTest, StartAndOffsetDescribeTheCurrentList)
{
    // The offset is the cursor's distance from start.
    EXPECT_EQ(_buffer, kaWiiSDKWrapper::GDGetCurrStart());
    EXPECT_EQ(0u, kaWiiSDKWrapper::GDGetCurrOffset());
    dlBeginPrimitive(KA_WII_PRIMITIVE_LINES, 1, 2);
    dlWriteU32(0);
    // 3 header bytes plus 4 bytes of the U32 give 7.
    EXPECT_EQ(7u, kaWiiSDKWrapper::GDGetCurrOffset());

    // Switching lists makes the start and offset those of the second, empty list.
    switchToSecondList();
    EXPECT_EQ(gSecondBuffer, kaWiiSDKWrapper::GDGetCurrStart());
    EXPECT_EQ(0u, kaWiiSDKWrapper::GDGetCurrOffset());
}

// GDSetCurrent checks a list before taking it. When it refuses one, it reports why and leaves no
// list current.
TEST_F(WiiDisplayListWriterTest, ListsThatCannotBeWrittenSafelyAreRefused)
{
    struct RefusedCase {
        const char* name;
        std::function<void(_GDLObj&)> damage;
        const char* report;
    };
    const RefusedCase cases[] = {
        {"no buffer", [](_GDLObj& list) { list.start = nullptr; }, "is not on a 32-byte boundary"},
        {"misaligned start", [](_GDLObj& list) { list.start += 4; }, "is not on a 32-byte boundary"},
        {"cursor before start", [](_GDLObj& list) { list.cursor = list.start - 1; },
         "its cursor does not lie between its start and its top"},
        {"cursor past top", [](_GDLObj& list) { list.cursor = list.top + 1; },
         "its cursor does not lie between its start and its top"},
        {"top before start", [](_GDLObj& list) { list.top = list.start - 32; },
         "its cursor does not lie between its start and its top"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a valid list over _buffer and damages one field of it.
        _GDLObj list = {_buffer, kListSize, _buffer, _buffer + kListSize};
        c.damage(list);
        kaReportCapture reports;
        kaWiiSDKWrapper::GDSetCurrent(&list);
        // A null start is reported with the same alignment message as a start moved by 4 bytes.
        EXPECT_EQ(1, reports.countContaining(c.report));
        // No list is current: a write goes nowhere.
        dlWriteU32(0x11223344u);
        EXPECT_EQ(nullptr, kaWiiSDKWrapper::GDGetCurrStart());
        // The refused list's buffer keeps its fill byte, so the write after the refusal went
        // nowhere.
        EXPECT_EQ(kFill, _buffer[0]);
    }
}

TEST_F(WiiDisplayListWriterTest, ADroppedWriteMarksTheListFailedUntilAListIsMadeCurrent)
{
    kaReportCapture reports;
    // The U32 fills a 4-byte list exactly, so the U8 after it is dropped, and that dropped write
    // sets the failed mark.
    resetList(4);
    dlWriteU32(1);
    EXPECT_FALSE(kaWiiSDKWrapper::GDGetCurrFailed());
    dlWriteU8(2);
    EXPECT_TRUE(kaWiiSDKWrapper::GDGetCurrFailed());
    // The mark stays while writing goes on in the same list.
    _list.cursor = _list.start;
    dlWriteU8(3);
    EXPECT_TRUE(kaWiiSDKWrapper::GDGetCurrFailed());
    // Making a list current again clears the mark.
    resetList(kListSize);
    EXPECT_FALSE(kaWiiSDKWrapper::GDGetCurrFailed());
}
