// kaStringRef (interned texts) and kaThread.
#include <basken/kaStringRef.h>
#include <basken/kaThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Vesk;

TEST(StringRef, EqualTextsShareOneReference)
{
    const size_t before = kaStringRef::getInternedCount();
    {
        char buffer[] = "logical/texture.tga";
        // Both references point at one interned entry, so the interned count grows by only one.
        kaStringRef a(buffer);
        kaStringRef b("logical/texture.tga");
        buffer[0] = 'X'; // the reference keeps its own copy
        EXPECT_TRUE(a.isSameReference(b));
        EXPECT_EQ(a, b);
        EXPECT_STREQ(a.getText(), "logical/texture.tga");
        EXPECT_EQ(a.getLength(), std::strlen("logical/texture.tga"));
        // The hash of a reference equals computeHash of its text, and it is nonzero for this text.
        EXPECT_EQ(a.getHash(), kaStringRef::computeHash("logical/texture.tga"));
        EXPECT_NE(a.getHash(), 0u);
        EXPECT_EQ(kaStringRef::getInternedCount(), before + 1);

        kaStringRef c("logical/texture.png");
        EXPECT_FALSE(a.isSameReference(c));
        EXPECT_NE(a, c);
        EXPECT_TRUE(a == "logical/texture.tga");
        EXPECT_TRUE(a != "logical/texture.png");
        EXPECT_TRUE(a.isEqualNoCase("LOGICAL/Texture.TGA"));
        EXPECT_TRUE(c < a);
        // A second, different text adds a second entry. When the scope ends, both entries go away
        // and the count returns to its earlier value.
        EXPECT_EQ(kaStringRef::getInternedCount(), before + 2);
    }
    // The entries go with their last references.
    EXPECT_EQ(kaStringRef::getInternedCount(), before);
}

TEST(StringRef, EmptyTextIsTheNullReference)
{
    kaStringRef none;
    kaStringRef empty("");
    kaStringRef null(static_cast<const char*>(nullptr));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(null.isEmpty());
    // A default, an empty and a null text all become one empty reference, with text "", length 0
    // and hash 0.
    EXPECT_TRUE(none.isSameReference(empty));
    EXPECT_STREQ(none.getText(), "");
    EXPECT_EQ(none.getLength(), 0u);
    EXPECT_EQ(none.getHash(), 0u);
    EXPECT_TRUE(none == "");
    EXPECT_TRUE(none == static_cast<const char*>(nullptr));

    // The length form reads at most that many characters, so 3 of "abcdef" gives "abc". A NUL
    // within the given 5 characters ends the text at "ab".
    kaStringRef partial("abcdef", 3);
    EXPECT_STREQ(partial.getText(), "abc");
    kaStringRef shortText("ab\0cd", 5);
    EXPECT_STREQ(shortText.getText(), "ab");
}

TEST(StringRef, CopiesMovesAndAssignments)
{
    const size_t before = kaStringRef::getInternedCount();
    kaStringRef a("first");
    kaStringRef b(a);
    kaStringRef c(std::move(b));
    // The move leaves the source empty, while the target shares a's reference.
    EXPECT_TRUE(b.isEmpty());
    EXPECT_TRUE(c.isSameReference(a));
    c = "second";
    EXPECT_STREQ(c.getText(), "second");
    c = a;
    // Assigning c to itself keeps its text.
    c = c;
    EXPECT_STREQ(c.getText(), "first");
    a.clear();
    // Clearing a drops only a's hold on the entry; c keeps it.
    EXPECT_STREQ(c.getText(), "first");
    c = static_cast<const char*>(nullptr);
    // Every reference here is now moved from, cleared or null, so the entries made in this test
    // are gone.
    EXPECT_EQ(kaStringRef::getInternedCount(), before);
}

TEST(StringRef, ManyThreadsInternTheSameTexts)
{
    const size_t before = kaStringRef::getInternedCount();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches(0);
    // Four threads each intern 2000 texts drawn from 37 values, so the same entries are created
    // and released at the same time. c must find the entry that b still holds.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&mismatches] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = "shared-" + std::to_string(i % 37);
                kaStringRef a(text.c_str());
                kaStringRef b(a);
                kaStringRef c(text.c_str());
                if (!c.isSameReference(b) || c != text.c_str()) ++mismatches;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Once all the threads have finished, no reference remains and the interned count is back
    // where it started.
    EXPECT_EQ(kaStringRef::getInternedCount(), before);
}

TEST(Thread, CallingThreadIsOneObjectPerThread)
{
    // getCallingThread gives one object per thread: the same one on every call from that thread,
    // and a different one on another thread.
    kaThread* mine = kaThread::getCallingThread();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine, kaThread::getCallingThread());
    kaThread* other = nullptr;
    kaThread* otherAgain = nullptr;
    std::thread thread([&] {
        other = kaThread::getCallingThread();
        otherAgain = kaThread::getCallingThread();
    });
    thread.join();
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(other, otherAgain);
    EXPECT_NE(other, mine);
    EXPECT_NE(mine->getThreadId(), 0ul);
}
