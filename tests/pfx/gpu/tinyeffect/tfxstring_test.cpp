// GPUString: storage rule, search, substrings, editing and the tokenizer.
#include "PfxTestCapture.h"
#include "gpu/tinyeffect/tfxstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using PfxTest::Capture;
using PPFX::GPUString;

namespace {

// Reaches the string's storage for the checks.
class Peek : public GPUString {
public:
    // Reads the protected _allocated field through a member pointer formed in this derived class,
    // which the access rules allow for a protected member; the result is the buffer's capacity in
    // bytes, 0 when nothing is allocated.
    static int Allocated(const GPUString& s)
    {
        constexpr int GPUString::*allocated = &Peek::_allocated;
        return s.*allocated;
    }
    // An empty string points at the static __s_null buffer instead of owning one, so comparing
    // pointers tells shared storage apart from an allocated empty buffer.
    static bool IsShared(const GPUString& s) { return s.GetBuffer() == __s_null; }
};

// Every test leaves the tracked allocator as it found it.
class TfxString : public ::testing::Test {
protected:
    // The counters are snapshot before each test and compared in TearDown, so a buffer a test
    // leaks or frees twice fails that test even when its own checks pass.
    void SetUp() override
    {
        m_count = PPFX::gCurrentMemAllocCount;
        m_size = PPFX::gCurrentMemAllocSize;
    }
    void TearDown() override
    {
        EXPECT_EQ(PPFX::gCurrentMemAllocCount, m_count);
        EXPECT_EQ(PPFX::gCurrentMemAllocSize, m_size);
    }
    int32_t m_count = 0, m_size = 0;
};

// The full empty state: no length, no capacity and the shared buffer, which still reads as a
// terminated "" so callers can print it.
void ExpectEmptyState(const GPUString& s)
{
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(Peek::Allocated(s), 0);
    EXPECT_TRUE(Peek::IsShared(s));
    EXPECT_STREQ(s.GetBuffer(), "");
}

// Only the first GetLength() characters are compared, then the terminator after them is checked
// separately. An empty expected text also demands the shared-buffer state, so every empty result
// checked here must have released its buffer.
void ExpectText(const GPUString& s, const std::string& text)
{
    EXPECT_EQ(std::string(s.GetBuffer(), static_cast<size_t>(s.GetLength())), text);
    EXPECT_EQ(s.GetBuffer()[s.GetLength()], '\0');
    if (text.empty()) ExpectEmptyState(s);
}

// Seven routes to an empty string, including dropping a buffer by assignment or MakeEmpty; the
// count must return to its start value, so those routes free what they took.
TEST_F(TfxString, EmptyStringsShareOneBufferAndAllocateNothing)
{
    const int32_t count = PPFX::gCurrentMemAllocCount;
    GPUString byDefault;
    GPUString fromNull(static_cast<const char*>(nullptr));
    GPUString fromEmpty("");
    GPUString copied(byDefault);
    GPUString assigned("abc");
    assigned = "";
    GPUString made("abc");
    made.MakeEmpty();
    GPUString fromNullChars(nullptr, 5);
    for (const GPUString* s : {&byDefault, &fromNull, &fromEmpty, &copied, &assigned, &made, &fromNullChars})
        ExpectEmptyState(*s);
    EXPECT_EQ(PPFX::gCurrentMemAllocCount, count);
}

TEST_F(TfxString, CapacityFollowsTheGrowthRule)
{
    struct Case {
        int length;
        int capacity;
    };
    // The table pins the rule at its boundaries: 31 still gets 64 while 32 jumps to 128, 63 gets
    // 128 but 64 gets 144, and 503 gets 1008 while 504 gets 1024.
    const Case cases[] = {{0, 64},
                          {1, 64},
                          {31, 64},
                          {32, 128},
                          {63, 128},
                          {64, 144},
                          {100, 208},
                          {503, 1008},
                          {504, 1024},
                          {0x1FFFFF, 0x400000},
                          {0x200000, 0x600000}};
    for (const Case& c : cases) EXPECT_EQ(GPUString::GrowCapacity(c.length), c.capacity) << c.length;

    // A string built from text has exactly the capacity the rule gives for its length, with no
    // extra slack.
    for (int length : {1, 31, 32, 64}) {
        const std::string text(static_cast<size_t>(length), 'a');
        GPUString s(text.c_str());
        EXPECT_EQ(Peek::Allocated(s), GPUString::GrowCapacity(length)) << length;
        ExpectText(s, text);
    }
}

// Each buffer is one tracked allocation holding a 4-byte count in front of the characters, so
// "abc" costs 4 + 64 bytes.
TEST_F(TfxString, BuffersComeFromTheTrackedAllocator)
{
    const int32_t count = PPFX::gCurrentMemAllocCount;
    const int32_t size = PPFX::gCurrentMemAllocSize;
    {
        GPUString s("abc");
        EXPECT_EQ(PPFX::gCurrentMemAllocCount, count + 1);
        EXPECT_EQ(PPFX::gCurrentMemAllocSize, size + 4 + 64); // counted byte array
        // The word just before the characters holds the capacity, 64 here, not the text length 3.
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(s.GetBuffer() - 4), 64u);
    }
    EXPECT_EQ(PPFX::gCurrentMemAllocCount, count);
}

// The length argument wins over the source: a longer length pads with blanks and a shorter one
// cuts. sourceLength limits how many source characters are read, and -1 reads up to the source's
// own end, so ("abcdef", 4, 2) gives "ab" plus two blanks.
TEST_F(TfxString, ConstructionFromCharactersPadsOrCuts)
{
    struct Case {
        const char* source;
        int length;
        int sourceLength;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 5, -1, "abc  "},
        {"abcdef", 3, -1, "abc"},
        {"abcdef", 4, 2, "ab  "},
        {"abc", 3, 3, "abc"},
    };
    for (const Case& c : cases) {
        GPUString s(c.source, c.length, c.sourceLength);
        ExpectText(s, c.expected);
        // Capacity follows the requested length, not the source's length.
        EXPECT_EQ(Peek::Allocated(s), GPUString::GrowCapacity(c.length));
    }
    // Zero characters from a real source still allocate, so this string fails the shared-buffer
    // check and is checked by hand instead of with ExpectText.
    GPUString none("abc", 0);
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(Peek::Allocated(none), 64); // capacity by the rule even for no characters
}

TEST_F(TfxString, CopiesAndAssignments)
{
    const std::string text(504, 'b');
    GPUString big(text.c_str());
    EXPECT_EQ(Peek::Allocated(big), 1024);
    // The copy takes the source's capacity (1024) rather than recomputing from length, and
    // assignment of short text later shrinks it.
    GPUString copy(big);
    EXPECT_EQ(Peek::Allocated(copy), 1024); // same capacity as the source
    ExpectText(copy, text);
    copy = "abcdef"; // a much smaller text takes a smaller buffer
    EXPECT_EQ(Peek::Allocated(copy), 64);

    GPUString s;
    s = copy;
    ExpectText(s, "abcdef");
    // Both self-assignment and assigning a pointer into the string's own buffer must read the
    // characters before the old buffer is freed or overwritten.
    s = s; // self-assignment
    ExpectText(s, "abcdef");
    s = 'q';
    ExpectText(s, "q");
    s = "xyz";
    ExpectText(s, "xyz");
    s = s.GetBuffer() + 1; // from its own characters
    ExpectText(s, "yz");
    s = GPUString();
    ExpectEmptyState(s);
}

TEST_F(TfxString, ReserveGrowsAndShrinksByTheRule)
{
    GPUString s("ab");
    s.Reserve(40, true); // fits in 64
    EXPECT_EQ(Peek::Allocated(s), 64);
    // 70 characters need more than 64 and take 144, and the text already held is kept.
    s.Reserve(70, true);
    EXPECT_EQ(Peek::Allocated(s), 144);
    ExpectText(s, "ab");

    GPUString big;
    big.Reserve(504, true);
    EXPECT_EQ(Peek::Allocated(big), 1024);
    EXPECT_EQ(big.GetLength(), 0);
    // A smaller reserve only shrinks when four times the new capacity is below the current one: 4
    // * 64 = 256 < 1024 here.
    big.Reserve(5, true); // 4 * 64 is below 1024
    EXPECT_EQ(Peek::Allocated(big), 64);

    GPUString medium;
    medium.Reserve(120, true);
    EXPECT_EQ(Peek::Allocated(medium), 256);
    medium.Reserve(5, true); // 4 * 64 is not below 256
    EXPECT_EQ(Peek::Allocated(medium), 256);

    // A smaller buffer cannot hold a longer text: the text is cut with it.
    const std::string text(600, 't');
    GPUString longText(text.c_str());
    // The text keeps the 10 characters asked for, not the 64 the new buffer could hold.
    longText.Reserve(10, true);
    EXPECT_EQ(Peek::Allocated(longText), 64);
    ExpectText(longText, std::string(10, 't'));
}

// Growing pads with blanks; Resize(0) releases the buffer back to the shared state, and growing
// again from there allocates anew.
TEST_F(TfxString, ResizePadsWithBlanksOrCuts)
{
    GPUString s("ab");
    s.Resize(5);
    ExpectText(s, "ab   ");
    s.Resize(1);
    ExpectText(s, "a");
    s.Resize(0);
    ExpectEmptyState(s);
    s.Resize(3);
    ExpectText(s, "   ");
}

// GetAt counts from 1: position 1 is 'a' and 3 is 'c'. Position 0, a negative one, or one past the
// length give '\0' instead of reading outside the text.
TEST_F(TfxString, AccessAndComparison)
{
    const GPUString s("abc");
    struct Case {
        int position;
        char expected;
    };
    for (const Case& c : {Case{-1, '\0'}, Case{0, '\0'}, Case{1, 'a'}, Case{3, 'c'}, Case{4, '\0'}})
        EXPECT_EQ(s.GetAt(c.position), c.expected) << c.position;

    // With a count only that many leading characters are compared, so "abx" equals "abc" for 2 but
    // not for 3; the equality operators work with the string on either side.
    EXPECT_EQ(s.Compare("abc"), 0);
    EXPECT_LT(s.Compare("abd"), 0);
    EXPECT_GT(s.Compare("ab"), 0);
    EXPECT_EQ(s.Compare("abx", 2), 0);
    EXPECT_NE(s.Compare("abx", 3), 0);
    EXPECT_TRUE(s == "abc");
    EXPECT_FALSE(s == "ab");
    EXPECT_TRUE("abd" != s);
    EXPECT_FALSE("abc" != s);
    EXPECT_TRUE(s != "abd");
}

// Find returns a 1-based position and 0 for no match. A start below 1 searches from the first
// character. An empty or null pattern, a pattern longer than the rest, or a start past the end all
// give 0. patternLength cuts the pattern, so ("cx", 1) looks for "c" and finds 3.
TEST_F(TfxString, SearchForward)
{
    const GPUString s("abcabc");
    struct Case {
        const char* pattern;
        int start;
        int patternLength;
        int expected;
    };
    const Case cases[] = {
        {"c", 1, -1, 3},       {"bc", 3, -1, 5},  {"abc", 0, -1, 1}, {"abc", -5, -1, 1},
        {"abc", 2, -1, 4},     {"abc", 5, -1, 0}, {"", 1, -1, 0},    {nullptr, 1, -1, 0},
        {"abcabcx", 1, -1, 0}, {"x", 1, -1, 0},   {"cx", 1, 1, 3},   {"c", 7, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Find(c.pattern, c.start, c.patternLength), c.expected)
            << (c.pattern ? c.pattern : "(null)") << " from " << c.start;
    EXPECT_EQ(GPUString("abc").Find("c", 1), 3);
    // The GPUString overload uses the same positions as the pointer one.
    EXPECT_EQ(s.Find(GPUString("ca"), 1), 3);

    struct CharCase {
        char character;
        int start;
        int expected;
    };
    // FindChar follows Find's conventions: start -2 searches from 1, and from 6 the last 'b' at 5
    // is already behind.
    for (const CharCase& c :
         {CharCase{'b', 1, 2}, CharCase{'b', 3, 5}, CharCase{'b', -2, 2}, CharCase{'b', 6, 0}, CharCase{'z', 1, 0}})
        EXPECT_EQ(s.FindChar(c.character, c.start), c.expected) << c.character << " from " << c.start;
}

// Start 0 or one past the end searches the whole text from the back. Otherwise only matches before
// the start are seen: in "abxab" from 5 the match at 4 is found, from 4 only the one at 1, from 1
// none.
TEST_F(TfxString, SearchBackward)
{
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        int expected;
    };
    const Case cases[] = {
        {"abxab", "ab", 0, 4},  {"abx", "ab", 0, 1},   {"abxab", "ab", 5, 4}, {"abxab", "ab", 4, 1},
        {"abxab", "ab", 2, 1},  {"abxab", "ab", 1, 0}, {"abxab", "", 0, 0},   {"abxab", "zz", 0, 0},
        {"abxab", "ab", 99, 4}, {"a", "abc", 0, 0},    {"", "a", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GPUString(c.text).FindReverse(c.pattern, c.start), c.expected)
            << c.text << " / " << c.pattern << " from " << c.start;
    EXPECT_EQ(GPUString("abxab").FindReverse(static_cast<const char*>(nullptr)), 0);
    // Length 1 limits the pattern to "b", whose last occurrence in "abxab" is at 5.
    EXPECT_EQ(GPUString("abxab").FindReverse("bzz", 0, 1), 5);
    // The character form follows the same rule: '_' sits at 2 and 4, and from 3 only 2 is found.
    EXPECT_EQ(GPUString("a_b_c").FindReverse('_'), 4);
    EXPECT_EQ(GPUString("a_b_c").FindReverse('_', 3), 2);
}

// Mid takes a 1-based start and a count. A start below 1 clamps to 1, a count past the end is cut,
// and a start past the end or a count of 0 or less gives "". Each case also runs MidInPlace to
// show it matches Mid.
TEST_F(TfxString, Substrings)
{
    const GPUString s("abcdef");
    struct Case {
        int start;
        int count;
        const char* expected;
    };
    const Case midCases[] = {
        {1, 3, "abc"}, {0, 2, "ab"}, {-4, 2, "ab"}, {5, 10, "ef"},    {6, 1, "f"},
        {7, 1, ""},    {2, -1, ""},  {2, 0, ""},    {1, 6, "abcdef"},
    };
    for (const Case& c : midCases) {
        SCOPED_TRACE(::testing::Message() << "Mid(" << c.start << ", " << c.count << ")");
        ExpectText(s.Mid(c.start, c.count), c.expected);
        GPUString inPlace(s);
        inPlace.MidInPlace(c.start, c.count);
        ExpectText(inPlace, c.expected);
    }
    // MidRange takes an inclusive end instead: (2, 4) gives "bcd". An end of 0 or less means up to
    // the end, an end before the start gives "", and an end past the length is clipped. KeepRange
    // must agree with it.
    const Case rangeCases[] = {
        {2, 4, "bcd"}, {3, 0, "cdef"}, {3, -2, "cdef"}, {0, 2, "ab"}, {4, 2, ""}, {2, 99, "bcdef"}, {9, 0, ""},
    };
    for (const Case& c : rangeCases) {
        SCOPED_TRACE(::testing::Message() << "MidRange(" << c.start << ", " << c.count << ")");
        ExpectText(s.MidRange(c.start, c.count), c.expected);
        GPUString inPlace(s);
        inPlace.KeepRange(c.start, c.count);
        ExpectText(inPlace, c.expected);
    }
    ExpectText(s.Left(3), "abc");
    ExpectText(s.Left(10), "abcdef");
    ExpectText(s.Left(0), "");
    // Left and Mid return new strings and leave the source untouched.
    ExpectText(s, "abcdef");

    // Keeping a short piece of a long text hands back the oversized buffer.
    const std::string text(600, 'x');
    GPUString longText(text.c_str());
    // 600 characters first need a large buffer; keeping 4 must shrink it to 64.
    longText.MidInPlace(3, 4);
    ExpectText(longText, "xxxx");
    EXPECT_EQ(Peek::Allocated(longText), 64);
}

TEST_F(TfxString, Concatenation)
{
    const GPUString ab("ab"), cd("cd"), empty;
    ExpectText(ab + cd, "abcd");
    ExpectText(ab + "xy", "abxy");
    ExpectText(ab + 'z', "abz");
    // A plain C string on the left also works. A null right operand counts as empty, and two empty
    // operands give a result that allocates nothing.
    ExpectText("xy" + ab, "xyab");
    ExpectText(ab + empty, "ab");
    ExpectText(empty + ab, "ab");
    ExpectText(ab + static_cast<const char*>(nullptr), "ab");
    ExpectText(empty + empty, "");
    ExpectText(empty + "", "");

    const GPUString big(std::string(504, 'k').c_str());
    EXPECT_EQ(Peek::Allocated(empty + big), 1024); // a copy of the other operand

    const std::string longPart(70, 'l');
    GPUString s;
    s += "ab";
    s += "";
    s += static_cast<const char*>(nullptr);
    s += 'c';
    ExpectText(s, "abc");
    s += longPart.c_str();
    ExpectText(s, "abc" + longPart);
    // Appending grows by the rule for the combined length, 3 + 70 = 73.
    EXPECT_EQ(Peek::Allocated(s), GPUString::GrowCapacity(73));
    s = "abc";
    // Appending the string's own characters must copy them before growth can move or free the
    // buffer.
    s += s.GetBuffer(); // its own characters
    ExpectText(s, "abcabc");
    GPUString single;
    single += 'x';
    ExpectText(single, "x");
}

TEST_F(TfxString, FromIntWritesDecimalDigits)
{
    struct Case {
        int value;
        const char* expected;
    };
    // INT_MIN is included because its magnitude has no positive int, so negating before writing
    // digits would overflow.
    const Case cases[] = {{-120, "-120"},
                          {7, "7"},
                          {0, "0"},
                          {10, "10"},
                          {-5, "-5"},
                          {1000000000, "1000000000"},
                          {INT_MAX, "2147483647"},
                          {INT_MIN, "-2147483648"},
                          {1000001, "1000001"}};
    for (const Case& c : cases) ExpectText(GPUString::FromInt(c.value), c.expected);
}

TEST_F(TfxString, Editing)
{
    GPUString s("aBc1-z");
    // Only letters change case; the digit and the dash stay as they are.
    s.ToUpper();
    ExpectText(s, "ABC1-Z");

    struct TrimCase {
        const char* text;
        const char* set;
        const char* left;
        const char* right;
    };
    // TrimLeft removes leading characters found in the given set. TrimRight, called without a set
    // here, removes trailing blanks, tabs, newlines and carriage returns but not 'x'. A fully
    // trimmed string must fall back to the shared empty state.
    const TrimCase cases[] = {
        {"xxab x", "x", "ab x", "xxab x"}, {" \t ab \t\n\r", " \t", "ab \t\n\r", " \t ab"},
        {"xxx", "x", "", "xxx"},           {"   ", " ", "", ""},
        {"ab", "xy", "ab", "ab"},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.text);
        GPUString left(c.text);
        left.TrimLeft(c.set);
        ExpectText(left, c.left);
        GPUString right(c.text);
        right.TrimRight();
        ExpectText(right, c.right);
    }
    GPUString bySet("abcabd");
    // The set is unordered, and the count limits it to its first characters, so ("ab", 1) strips
    // only 'a'.
    bySet.TrimLeft(GPUString("ba"));
    ExpectText(bySet, "cabd");
    GPUString counted("abcabd");
    counted.TrimLeft("ab", 1);
    ExpectText(counted, "bcabd");

    // Capture records assertion reports instead of stopping. A null set raises one report naming
    // szDefSpace and leaves the string unchanged.
    Capture capture;
    GPUString guarded(" a");
    guarded.TrimLeft(static_cast<const char*>(nullptr));
    ExpectText(guarded, " a");
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"szDefSpace");
}

TEST_F(TfxString, StripQuotes)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Surrounding whitespace is trimmed first. One pair of quotes is then removed only when both
    // ends are the same character from the set. Mismatched quotes, a lone quote, a backtick not in
    // the set, or text after the closing quote leave the text as it is. "''" becomes empty.
    const Case cases[] = {
        {"  'abc'  ", "abc"}, {"\t\"a b\"\n", "a b"}, {"\"abc'", "\"abc'"}, {"'", "'"},
        {"''", ""},           {"`x`", "`x`"},         {"'a'b", "'a'b"},     {"  plain ", "plain"},
    };
    for (const Case& c : cases) {
        GPUString s(c.text);
        s.StripQuotes("'\"");
        ExpectText(s, c.expected);
    }
}

// Tokens of `text` until the string is used up.
std::vector<std::string> Tokens(const char* text, const char* delimiters, const char* comment, const char* quotes,
                                int delimiterCount = -1)
{
    std::vector<std::string> tokens;
    GPUString s(text);
    GPUString token;
    // Each Tokenize call cuts the token off the front of s. The guard stops the loop if a call
    // ever stops consuming, and the final check requires s to end in the shared empty state.
    for (int guard = 0; guard < 100 && s.GetLength() > 0; ++guard) {
        s.Tokenize(token, delimiters, comment, quotes, delimiterCount);
        tokens.emplace_back(token.GetBuffer(), static_cast<size_t>(token.GetLength()));
    }
    ExpectEmptyState(s);
    return tokens;
}

TEST_F(TfxString, TokenizeSplitsSkipsCommentsAndUnquotes)
{
    using V = std::vector<std::string>;
    const char* delimiters = ", \t\n\r";
    struct Case {
        const char* text;
        const char* comment;
        V expected;
    };
    // Leading delimiters are skipped and a quoted token loses its quotes while keeping the
    // delimiters inside it. A comment runs to the end of its line. Text of only delimiters, or a
    // comment after the last token, still yields one empty token. A doubled quote stays as
    // written. An unclosed quote keeps its quote character. A null comment turns comments off.
    const Case cases[] = {
        {"  a, 'b c'// x\nd", "//", V{"a", "b c", "d"}},
        {" , \t\n", "//", V{""}},
        {"// comment line\nword rest", "//", V{"word", "rest"}},
        {"abc//x", "//", V{"abc", ""}},
        {"x // to the end", "//", V{"x", ""}},
        {"\"a, b\",c", "//", V{"a, b", "c"}},
        {"'it''s' next", "//", V{"it''s", "next"}},
        {"'open to end", "//", V{"'open to end"}},
        {"a//b\nc", nullptr, V{"a//b", "c"}},
        {"#x\n#y\nz", "#", V{"z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text, delimiters, c.comment, "\"'"), c.expected);
    }
    // Without quote characters a quote is an ordinary character.
    EXPECT_EQ(Tokens("'a b'", delimiters, "//", nullptr), (V{"'a", "b'"}));
    // Only the first delimiterCount delimiters count.
    EXPECT_EQ(Tokens("a;b,c", ",;", nullptr, nullptr, 1), (V{"a;b", "c"}));
}

TEST_F(TfxString, TokenizeLeavesTheRestAfterTheToken)
{
    // The delimiter after the token stays in the string for the next call.
    GPUString s("first, second");
    GPUString token;
    s.Tokenize(token, ", ", "//", "\"");
    ExpectText(token, "first");
    ExpectText(s, ", second");

    GPUString onlyDelimiters(" ,, ");
    onlyDelimiters.Tokenize(token, ", ", "//", "\"");
    ExpectEmptyState(token);
    ExpectEmptyState(onlyDelimiters);

    // Null delimiters raise one assertion; the string is left as it was while the old token is
    // cleared to the empty state.
    Capture capture;
    GPUString unchanged("a b");
    token = "old";
    unchanged.Tokenize(token, nullptr, nullptr, nullptr);
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"delimiters");
    ExpectText(unchanged, "a b");
    ExpectEmptyState(token);
}

} // namespace
