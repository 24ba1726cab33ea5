#ifndef TESTS_GFX_WII_WIIDISPLAYLISTFIXTURE_H
#define TESTS_GFX_WII_WIIDISPLAYLISTFIXTURE_H

// A display list over a 32-byte aligned buffer, current for the test, with the bytes it received.
//
//   TEST_F(WiiDisplayListTest, ...) { dlWriteU16(0x1234); EXPECT_EQ("12 34", writtenText()); }
//
// A table of packets, each written into a fresh list and compared with its bytes, without reports:
//
//   const PacketCase cases[] = {{"cull 1", [] { dlSetCullMode(1); }, "61 FE 00 C0 00  61 00 00 80 00"}};
//   checkPackets(cases);
//
// The buffer is filled with 0xCD before each test and has guard bytes behind top.

#include <kaGfx/wii/kaWiiSDKWrapper.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace WiiTest {

using Bytes = std::vector<uint8_t>;

// "61 E2 04 40 11" -> the bytes; spaces are ignored.
inline Bytes hexBytes(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char ch : text) {
        if (ch != ' ') digits += ch;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The bytes as "61 E2 04 40 11", for readable failure messages.
inline std::string hexText(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

struct PacketCase {
    const char* name;
    std::function<void()> write;
    const char* bytes; // hex digits, spaces anywhere
};

const unsigned int kListSize = 256;
const unsigned int kGuardSize = 32;
const uint8_t kFill = 0xCD;

class WiiDisplayListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vesk::kaTestResetProcessState();
        std::memset(_buffer, kFill, sizeof _buffer);
        resetList(kListSize);
        Vesk::Gfx::kaWiiSDKWrapper::GDSetOverflowHandler(nullptr);
    }

    void TearDown() override
    {
        Vesk::Gfx::kaWiiSDKWrapper::GDSetCurrent(nullptr);
        Vesk::Gfx::kaWiiSDKWrapper::GDSetOverflowHandler(nullptr);
        Vesk::kaTestResetProcessState();
    }

    // A fresh list of `size` bytes over the buffer, current.
    void resetList(unsigned int size)
    {
        _list.start = _buffer;
        _list.length = size;
        _list.cursor = _buffer;
        _list.top = _buffer + size;
        Vesk::Gfx::kaWiiSDKWrapper::GDSetCurrent(&_list);
    }

    template <size_t N>
    void checkPackets(const PacketCase (&cases)[N])
    {
        Vesk::kaReportCapture reports;
        for (const PacketCase& c : cases) {
            SCOPED_TRACE(c.name);
            resetList(kListSize);
            c.write();
            EXPECT_EQ(hexText(hexBytes(c.bytes)), writtenText());
        }
        EXPECT_EQ(0, reports.count());
    }

    // Everything written since the list was made.
    Bytes written() const { return Bytes(_list.start, _list.cursor); }
    std::string writtenText() const { return hexText(written()); }

    // True while no byte from top on was touched.
    bool guardIntact() const
    {
        for (const uint8_t* at = _list.top; at < _buffer + sizeof _buffer; ++at) {
            if (*at != kFill) return false;
        }
        return true;
    }

    alignas(32) static uint8_t _buffer[kListSize + kGuardSize];
    Vesk::Gfx::_GDLObj _list;
};

} // namespace WiiTest

#endif
