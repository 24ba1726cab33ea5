#ifndef TESTS_GFX_WII_WIILISTDECODER_H
#define TESTS_GFX_WII_WIILISTDECODER_H

// A display list turned back into register loads, so that a failing comparison names the register that
// differs instead of a byte offset.
//
//   EXPECT_TRUE(sameLoads(written(), "61 40 00 00 0F"));
//   // on failure: "load 1 differs: expected BP 40 = 00000F, got BP 40 = 00001F" and both lists
//
// Loads: BP (61, register byte, 24-bit value), CP (08, register byte, 32-bit value), XF (10, count - 1,
// address, the words). A zero byte is padding; any other byte ends the decoding with an "unknown" load.

#include "WiiDisplayListFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace WiiTest {

struct Load {
    enum Kind { BP, CP, XF, UNKNOWN } kind;
    uint32_t address;
    std::vector<uint32_t> words;

    bool operator==(const Load& other) const
    {
        return kind == other.kind && address == other.address && words == other.words;
    }
    std::string text() const
    {
        char buffer[64];
        std::string result;
        switch (kind) {
        case BP:
            std::snprintf(buffer, sizeof buffer, "BP %02X = %06X", address, words[0]);
            return buffer;
        case CP:
            std::snprintf(buffer, sizeof buffer, "CP %02X = %08X", address, words[0]);
            return buffer;
        case XF:
            std::snprintf(buffer, sizeof buffer, "XF %04X =", address);
            result = buffer;
            for (uint32_t word : words) {
                std::snprintf(buffer, sizeof buffer, " %08X", word);
                result += buffer;
            }
            return result;
        default:
            std::snprintf(buffer, sizeof buffer, "unknown byte %02X", address);
            return buffer;
        }
    }
    // "BP 40", "XF 100E": the register alone.
    std::string name() const
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, kind == XF ? "XF %04X" : (kind == BP ? "BP %02X" : "CP %02X"), address);
        return buffer;
    }
};

inline uint32_t readU32(const Bytes& bytes, size_t at)
{
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
        (static_cast<uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

inline std::vector<Load> decode(const Bytes& bytes)
{
    std::vector<Load> loads;
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t command = bytes[at];
        if (command == 0x00) {
            ++at;
        } else if (command == 0x61 && at + 5 <= bytes.size()) {
            loads.push_back({Load::BP, bytes[at + 1], {readU32(bytes, at + 1) & 0xFFFFFFu}});
            at += 5;
        } else if (command == 0x08 && at + 6 <= bytes.size()) {
            loads.push_back({Load::CP, bytes[at + 1], {readU32(bytes, at + 2)}});
            at += 6;
        } else if (command == 0x10 && at + 5 <= bytes.size()) {
            const size_t count = ((static_cast<size_t>(bytes[at + 1]) << 8) | bytes[at + 2]) + 1;
            const uint32_t address = (static_cast<uint32_t>(bytes[at + 3]) << 8) | bytes[at + 4];
            if (at + 5 + 4 * count > bytes.size()) {
                loads.push_back({Load::UNKNOWN, command, {}});
                break;
            }
            Load load = {Load::XF, address, {}};
            for (size_t i = 0; i < count; ++i) load.words.push_back(readU32(bytes, at + 5 + 4 * i));
            loads.push_back(load);
            at += 5 + 4 * count;
        } else {
            loads.push_back({Load::UNKNOWN, command, {}});
            break;
        }
    }
    return loads;
}

inline std::string describe(const std::vector<Load>& loads)
{
    std::string text;
    for (const Load& load : loads) text += "\n    " + load.text();
    return text;
}

// The registers the list loads, in order ("BP 40", "XF 1009", ...).
inline std::vector<std::string> registerNames(const Bytes& bytes)
{
    std::vector<std::string> names;
    for (const Load& load : decode(bytes)) names.push_back(load.name());
    return names;
}

// Byte for byte the same list; a difference is named by its first differing load.
inline ::testing::AssertionResult sameLoads(const Bytes& actual, const std::string& expectedHex)
{
    const Bytes expected = hexBytes(expectedHex);
    if (actual == expected) return ::testing::AssertionSuccess();
    const std::vector<Load> want = decode(expected);
    const std::vector<Load> got = decode(actual);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    if (i < want.size() && i < got.size()) {
        failure << "load " << i << " differs: expected " << want[i].text() << ", got " << got[i].text();
    } else if (i < want.size()) {
        failure << "load " << i << " missing: expected " << want[i].text();
    } else if (i < got.size()) {
        failure << "load " << i << " not expected: got " << got[i].text();
    } else {
        failure << "the same loads, other bytes";
    }
    failure << "\n  expected:" << describe(want) << "\n  got:" << describe(got);
    return failure;
}

} // namespace WiiTest

#endif
