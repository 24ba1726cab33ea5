// The script mutation fuzzer of the Lua binding (see kaScriptFuzz.h).
#include "kaScriptFuzz.h"

#include "kaScriptSeeds.h"

#include <LuaTestClasses.h>
#include <kaFuzzRandom.h>

#include <kaLua/kaLua40.h>
#include <kaLua/kaLuaGlue.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringRef.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace Vesk {
namespace ScriptFuzz {

namespace {

using FuzzHarness::Random;
using Lua::kaLuaGlue;
using Lua::kaLuaState;
using Clock = std::chrono::steady_clock;

// Tag passed to every state the fuzzer makes.
const unsigned int kTag = 0x10000;

// Bytes of the input now running. It is global so that currentInput() can hand it out and
// problem() can save it to a file.
Bytes gInput;
// Entry name of the current input ("string", "buffer" or "file"). run() sets it back to "none"
// when it ends.
const char* gKind = "none";
// Count of inputs started across all runs. run() never resets it.
unsigned long long gProgress = 0;

// ---------------------------------------------------------------------------
// Tokens of Lua text

enum class Tok { Space, Comment, Name, Keyword, Number, String, Op };

// text keeps the exact source bytes, so join() of the tokens rebuilds the input byte for byte.
struct Token {
    Tok kind;
    std::string text;
};

// Reserved words used both to classify names and as replacement text in mutation case 9.
const char* const kKeywords[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                 "for", "function", "if",     "in",   "local",  "nil",   "not",
                                 "or",  "repeat",   "return", "then", "true",   "until", "while"};

// Linear scan over the 21 words.
bool isKeyword(const std::string& word)
{
    for (const char* k : kKeywords)
        if (word == k) return true;
    return false;
}

// Takes unsigned char so bytes above 127 never reach the ctype functions as negative values, which
// would be undefined.
bool isNameStart(unsigned char c)
{
    return std::isalpha(c) || c == '_';
}
bool isNameChar(unsigned char c)
{
    return std::isalnum(c) || c == '_';
}

// The level of a long bracket starting at i ("[" "="* "["), or -1.
int longBracketLevel(const std::string& s, size_t i)
{
    // For example, "[==[" at i gives level 2, "[[" gives 0, and "[=x" or a lone "[" at the end
    // gives -1.
    if (i >= s.size() || s[i] != '[') return -1;
    size_t j = i + 1;
    while (j < s.size() && s[j] == '=') ++j;
    return (j < s.size() && s[j] == '[') ? static_cast<int>(j - i - 1) : -1;
}

// The end (one past) of a long bracket of the level opening at i.
size_t longBracketEnd(const std::string& s, size_t i, int level)
{
    // Level 2 closes with "]==]". The search starts just past the opening bracket, at i + 2 +
    // level, and an unterminated bracket runs to the end of the text.
    const std::string close = "]" + std::string(static_cast<size_t>(level), '=') + "]";
    const size_t found = s.find(close, i + 2 + static_cast<size_t>(level));
    return found == std::string::npos ? s.size() : found + close.size();
}

// Splits any bytes into tokens and never fails. An unclosed string or comment runs to the end of
// the text, and any byte it does not recognise becomes a one-byte Op.
std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t j = i + 1;
        Tok kind = Tok::Op;
        if (std::isspace(c)) {
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            kind = Tok::Space;
        } else if (s.compare(i, 2, "--") == 0) {
            // "--[[ ... ]]" is a long comment. Any other "--" comment stops before the newline,
            // which then starts a Space token.
            const int level = longBracketLevel(s, i + 2);
            if (level >= 0) {
                j = longBracketEnd(s, i + 2, level);
            } else {
                j = s.find('\n', i);
                if (j == std::string::npos) j = s.size();
            }
            kind = Tok::Comment;
        } else if (longBracketLevel(s, i) >= 0) {
            j = longBracketEnd(s, i, longBracketLevel(s, i));
            kind = Tok::String;
        } else if (c == '"' || c == '\'') {
            while (j < s.size() && s[j] != static_cast<char>(c) && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
            // j steps past the closing quote. min keeps j in range when the string is unclosed or
            // ends in a backslash whose two-byte skip went past the end.
            j = std::min(s.size(), j + 1);
            kind = Tok::String;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // The number rule is loose: letters, digits, dots, and a sign right after e or E all
            // belong to it. So "1e-5" and "0x1F" are one token, and so is a malformed "1.2.3".
            while (j < s.size()) {
                const char d = s[j];
                if (isNameChar(static_cast<unsigned char>(d)) || d == '.') ++j;
                else if ((d == '+' || d == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E')) ++j;
                else break;
            }
            kind = Tok::Number;
        } else if (isNameStart(c)) {
            while (j < s.size() && isNameChar(static_cast<unsigned char>(s[j]))) ++j;
            kind = isKeyword(s.substr(i, j - i)) ? Tok::Keyword : Tok::Name;
        } else {
            // Three-byte "..." is tried before ".." so it is not split. Every other byte,
            // including non-ASCII ones, becomes a one-byte Op.
            static const char* const longOps[] = {"...", "..", "==", "~=", "<=", ">="};
            for (const char* op : longOps) {
                if (s.compare(i, std::strlen(op), op) == 0) {
                    j = i + std::strlen(op);
                    break;
                }
            }
        }
        // Every branch sets j past i, so the loop always advances.
        tokens.push_back({kind, s.substr(i, j - i)});
        i = j;
    }
    return tokens;
}

std::string join(const std::vector<Token>& tokens)
{
    std::string text;
    for (const Token& t : tokens) text += t.text;
    return text;
}

// ---------------------------------------------------------------------------
// Mutations

struct Corpus {
    // seeds and tokens are parallel: tokens[k] is tokenize(seeds[k]).
    std::vector<std::string> seeds;
    std::vector<std::vector<Token>> tokens;
    std::vector<std::string> names;     // names of the seeds and the binding
    std::vector<std::string> operators; // operators of the seeds
};

// Text spliced in place of a Number token by mutation case 3. Several entries are expressions
// rather than single number tokens.
const char* const kExtremeNumbers[] = {"0",
                                       "-0",
                                       "-1",
                                       "1e308",
                                       "-1e308",
                                       "1e309",
                                       "(0/0)",
                                       "(-(0/0))",
                                       "(1/0)",
                                       "(-1/0)",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483649",
                                       "4294967295",
                                       "4294967296",
                                       "2^53",
                                       "2^53+1",
                                       "2^63",
                                       "-2^63",
                                       "2^64",
                                       "18446744073709551615",
                                       "1e-320",
                                       "0.5",
                                       "3.9",
                                       "-3.9",
                                       "255",
                                       "256",
                                       "65535",
                                       "70000",
                                       "1e9",
                                       "1e15",
                                       "0x7fffffff",
                                       "0xffffffff",
                                       "0x10000000000",
                                       "math.huge",
                                       "-math.huge",
                                       "1e100",
                                       "123456789012345678901234567890"};

// Ready-quoted string literals that replace a String token.
const char* const kStrings[] = {"\"\"",
                                "\"\\0\"",
                                "\"a\\0b\"",
                                "\"%s%s%s%n%d\"",
                                "\"\\255\\254\\128\"",
                                "\"[[\"",
                                "\"]]\"",
                                "\"\\\\\"",
                                "\"\\n\\r\\t\"",
                                "'%'",
                                "\"(%w+)\"",
                                "\"%\"",
                                "\"[%a-\"",
                                "\"operator[]\"",
                                "\"operator+\"",
                                "\"__index\"",
                                "\"__gc\"",
                                "\"peer\"",
                                "\"base\"",
                                "\"kaLuaTestNode\"",
                                "\"kaLuaTestLeaf\"",
                                "\"Vec2\"",
                                "\"Base\"",
                                "\"Widget\"",
                                "\"kaIntArray\"",
                                "\"return\"",
                                "\"1e400\"",
                                "\"0x\"",
                                "\"nan\""};

// Calls that build long strings. The string.rep wrapper in kLibraryLimits refuses counts over 10
// million, so "string.rep(\"x\", 1e9)" and the 2^31 form raise errors instead of running.
const char* const kLongForms[] = {"string.rep(\"ab\", 100000)", "string.rep(\"x\", 1e9)", "string.rep(\"%\", 5000)",
                                  "string.rep(\"(\", 300)", "(\"x\"):rep(2^31)"};

// Counts of levels for nesting and repetition.
const size_t kDepths[] = {8, 50, 199, 200, 201, 250, 1000, 5000, 20000};

// Picks one of the nine counts, from 8 up to 20000.
size_t pickDepth(Random& random)
{
    return kDepths[random.below(sizeof(kDepths) / sizeof(kDepths[0]))];
}

// N is deduced from the array, so the pick always stays inside it.
template <class T, size_t N>
const T& pick(Random& random, const T (&items)[N])
{
    return items[random.below(N)];
}

// An index of a token of one of the kinds (the token count when there is none).
size_t findToken(const std::vector<Token>& tokens, Random& random, std::initializer_list<Tok> kinds)
{
    // For example, tokens [Name, Space, Name] with kinds {Name} give index 0 or 2. With no match
    // it returns the token count, which every caller treats as "none".
    std::vector<size_t> found;
    for (size_t i = 0; i < tokens.size(); ++i)
        if (std::find(kinds.begin(), kinds.end(), tokens[i].kind) != kinds.end()) found.push_back(i);
    return found.empty() ? tokens.size() : found[random.below(found.size())];
}

// Reserves the full size up front, because counts reach 20000.
std::string repeated(const std::string& unit, size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// One token-level change; false when the script has no token it could apply to.
// Semantic changes (names, numbers, strings, nesting) keep the script readable more often than the others.
bool mutateTokens(std::vector<Token>& tokens, const Corpus& corpus, Random& random, bool semantic)
{
    // Every kind except Space and Comment, so the dropping, repeating and swapping cases only
    // touch code.
    const auto code = {Tok::Name, Tok::Keyword, Tok::Number, Tok::String, Tok::Op};
    // Semantic mode draws only cases 0 to 4, 10, 11 and 13 (the default branch), so name swaps get
    // 3 of 8 chances. The other mode draws evenly over 0 to 13.
    static const int kSemantic[] = {0, 1, 2, 3, 4, 10, 11, 13};
    switch (semantic ? kSemantic[random.below(sizeof(kSemantic) / sizeof(kSemantic[0]))]
                     : static_cast<int>(random.below(14))) {
    case 0:
    case 1:
    case 2: { // a name swapped for another
        const size_t i = findToken(tokens, random, {Tok::Name});
        if (i == tokens.size()) return false;
        tokens[i].text = corpus.names[random.below(corpus.names.size())];
        return true;
    }
    case 3: { // a number replaced by an extreme
        const size_t i = findToken(tokens, random, {Tok::Number});
        if (i == tokens.size()) return false;
        tokens[i].text = pick(random, kExtremeNumbers);
        return true;
    }
    case 4: { // a string replaced
        const size_t i = findToken(tokens, random, {Tok::String});
        if (i == tokens.size()) return false;
        switch (random.below(4)) {
        case 0:
            tokens[i].text = pick(random, kStrings);
            break;
        case 1:
            tokens[i].text = "\"" + corpus.names[random.below(corpus.names.size())] + "\"";
            break;
        case 2:
            tokens[i].text = pick(random, kLongForms);
            break;
        default: {
            // The length is a depth times 1 to 64. For example, 200 * 64 gives a 12800-byte
            // string.
            const size_t length = pickDepth(random) * (1 + random.below(64));
            // The other branch makes a level-2 long string filled with "]]". That text would end a
            // level-0 string, but it does not close this one.
            if (random.below(2))
                tokens[i].text = "\"" + std::string(length, static_cast<char>('a' + random.below(26))) + "\"";
            else tokens[i].text = "[==[" + repeated("]]", length / 2) + "]==]";
            break;
        }
        }
        return true;
    }
    case 5: { // a token dropped
        const size_t i = findToken(tokens, random, code);
        if (i == tokens.size()) return false;
        // Casts the index to a signed offset for the iterator arithmetic.
        tokens.erase(tokens.begin() + static_cast<long>(i));
        return true;
    }
    case 6: { // a token repeated
        const size_t i = findToken(tokens, random, code);
        if (i == tokens.size()) return false;
        const Token copy = tokens[i];
        // Inserting at i puts the copy before the original, so the token appears twice in a row.
        tokens.insert(tokens.begin() + static_cast<long>(i), copy);
        return true;
    }
    case 7: { // two tokens swapped
        const size_t i = findToken(tokens, random, code);
        const size_t j = findToken(tokens, random, code);
        if (i == tokens.size() || j == tokens.size() || i == j) return false;
        std::swap(tokens[i], tokens[j]);
        return true;
    }
    case 8: { // a token of another seed inserted
        const std::vector<Token>& other = corpus.tokens[random.below(corpus.tokens.size())];
        const size_t from = findToken(other, random, code);
        // The empty check keeps random.below from being called with a size of 0 below.
        if (from == other.size() || tokens.empty()) return false;
        // A space goes in as well, which makes it less likely the borrowed token merges with a
        // neighbour when joined. Both positions are drawn separately, so the space need not end up
        // next to it.
        tokens.insert(tokens.begin() + static_cast<long>(random.below(tokens.size())), {Tok::Space, " "});
        tokens.insert(tokens.begin() + static_cast<long>(random.below(tokens.size())), other[from]);
        return true;
    }
    case 9: { // an operator or keyword swapped
        const size_t i = findToken(tokens, random, {Tok::Op, Tok::Keyword});
        if (i == tokens.size()) return false;
        // A keyword is always replaced by a keyword. An operator is replaced by a seed operator,
        // or by a keyword when the corpus has no operators.
        if (tokens[i].kind == Tok::Keyword || corpus.operators.empty()) tokens[i].text = pick(random, kKeywords);
        else tokens[i].text = corpus.operators[random.below(corpus.operators.size())];
        return true;
    }
    case 10:
    case 11: { // an expression nested deeply
        const size_t i = findToken(tokens, random, {Tok::Name, Tok::Number, Tok::String});
        if (i == tokens.size()) return false;
        const size_t depth = pickDepth(random);
        // t refers to the token's own text. Each right-hand side is built in full before the
        // assignment replaces that text.
        const std::string& t = tokens[i].text;
        switch (random.below(8)) {
        case 0:
            // For example, depth 3 on x gives "(((x)))".
            tokens[i].text = repeated("(", depth) + t + repeated(")", depth);
            break;
        case 1:
            tokens[i].text = repeated("{", depth) + t + repeated("}", depth);
            break;
        case 2:
            // Each level wraps the value in a function that is called at once, so running it goes
            // depth calls deep.
            tokens[i].text = repeated("(function() return ", depth) + t + repeated(" end)()", depth);
            break;
        case 3:
            tokens[i].text = repeated("not ", depth) + t;
            break;
        case 4:
            tokens[i].text = repeated("- ", depth) + t;
            break;
        case 5:
            tokens[i].text = t + repeated(" .. " + t, depth);
            break;
        case 6:
            tokens[i].text = t + repeated(random.below(2) ? ".x" : "[1]", depth);
            break;
        default:
            tokens[i].text = t + repeated(" + " + t, depth);
            break;
        }
        return true;
    }
    case 12: { // blocks nested deeply, or a statement repeated, between two statements
        const size_t i = findToken(tokens, random, {Tok::Space});
        // Only a Space token that contains a newline qualifies, so the new blocks land between
        // lines.
        if (i == tokens.size() || tokens[i].text.find('\n') == std::string::npos) return false;
        const size_t depth = pickDepth(random);
        switch (random.below(4)) {
        case 0:
            // For example, depth 2 gives "\ndo do  end end\n".
            tokens[i].text = "\n" + repeated("do ", depth) + repeated(" end", depth) + "\n";
            break;
        case 1:
            tokens[i].text = "\n" + repeated("if true then ", depth) + "x = 1" + repeated(" end", depth) + "\n";
            break;
        case 2:
            tokens[i].text = "\n" + repeated("local function f() ", depth) + repeated(" end", depth) + "\n";
            break;
        default: { // the line after the space, repeated
            size_t end = i + 1;
            while (end < tokens.size() && tokens[end].text.find('\n') == std::string::npos) ++end;
            std::string line;
            for (size_t k = i + 1; k < end; ++k) line += tokens[k].text;
            // The tokens of the line stay after this Space token. So depth 200 gives 200/4 + 1 =
            // 51 copies plus the original, 52 in total.
            tokens[i].text = "\n" + repeated(line + "\n", depth / 4 + 1);
            break;
        }
        }
        return true;
    }
    default: { // a name made very long
        const size_t i = findToken(tokens, random, {Tok::Name});
        if (i == tokens.size()) return false;
        // For example, name "abc" at depth 8 becomes 24 characters long.
        tokens[i].text = repeated(tokens[i].text, pickDepth(random));
        return true;
    }
    }
}

// One byte-level change.
void mutateBytes(std::string& text, const Corpus& corpus, Random& random)
{
    // The size is read before the switch, and the cases draw positions from it.
    const size_t size = text.size();
    switch (random.below(7)) {
    case 0: // cut short
        // The text may be cut down to nothing.
        text.resize(random.below(size + 1));
        break;
    case 1: { // bytes flipped
        const size_t count = 1 + random.below(4);
        for (size_t n = 0; n < count && !text.empty(); ++n) {
            char& c = text[random.below(text.size())];
            // The set of special bytes starts with NUL. sizeof - 1 leaves out only the literal's
            // terminator.
            static const char special[] = "\0\"'[]=-\n\\(){}.,:;~#%\xff\x1b";
            // Each picked byte either gets one bit flipped or is replaced by a special byte.
            c = random.below(2) ? static_cast<char>(c ^ (1 << random.below(8)))
                                : special[random.below(sizeof(special) - 1)];
        }
        break;
    }
    case 2: { // bytes inserted
        const size_t at = random.below(size + 1);
        std::string bytes;
        for (size_t n = 1 + random.below(8); n > 0; --n) bytes += static_cast<char>(random.byte());
        text.insert(at, bytes);
        break;
    }
    case 3: { // a range dropped
        if (!size) break;
        const size_t at = random.below(size);
        // Drops 1 to min(64, bytes left from at), so the range never runs past the end.
        text.erase(at, 1 + random.below(std::min<size_t>(64, size - at)));
        break;
    }
    case 4: { // a range copied elsewhere
        if (!size) break;
        const size_t at = random.below(size);
        // Copies 1 to min(200, bytes left) and inserts them at any position of the text, the end
        // included.
        const std::string range = text.substr(at, 1 + random.below(std::min<size_t>(200, size - at)));
        text.insert(random.below(text.size() + 1), range);
        break;
    }
    default: { // spliced with another seed: this one's head, the other's tail
        const std::string& other = corpus.seeds[random.below(corpus.seeds.size())];
        // Both cut points are random, so either part may be empty.
        text = text.substr(0, random.below(size + 1)) + other.substr(random.below(other.size() + 1));
        break;
    }
    }
}

// Upper bound, in bytes, on the text of a mutant after token changes.
const size_t kMaxScript = 1024 * 1024;

// Half of the mutants change names, numbers, strings or nesting only; a quarter change any tokens; a quarter
// end with byte-level changes.
std::string mutate(size_t seedIndex, const Corpus& corpus, Random& random)
{
    // Works on a copy, so the corpus tokens stay as they were for later inputs.
    std::vector<Token> tokens = corpus.tokens[seedIndex];
    const size_t changes = 1 + random.below(3);
    // Example for mode 3 with 3 changes: two token changes, then the joined text takes one byte
    // change. With a single change, mode 3 makes only a byte change.
    const size_t mode = random.below(4);
    bool bytes = false;
    std::string text;
    for (size_t n = 0; n < changes; ++n) {
        if (!bytes && (mode < 3 || n + 1 < changes)) {
            // Nesting or repeating what an earlier change made long would grow the script without end: a
            // change that takes it over kMaxScript bytes is undone.
            const std::vector<Token> before = tokens;
            // Makes up to four tries, because a change returns false when no token fits it. If all
            // four fail, the tokens are left unchanged.
            for (int tries = 0; tries < 4 && !mutateTokens(tokens, corpus, random, mode < 2); ++tries) {
            }
            size_t size = 0;
            for (const Token& t : tokens) size += t.text.size();
            if (size > kMaxScript) tokens = before;
            continue;
        }
        // The text is joined only once, at the first byte change. Later changes keep editing that
        // text.
        if (!bytes) text = join(tokens);
        bytes = true;
        mutateBytes(text, corpus, random);
    }
    return bytes ? text : join(tokens);
}

// The std::set containers remove duplicates and sort, so names and operators come out in the same
// order every time, and a given seed reproduces the same inputs.
Corpus makeCorpus()
{
    Corpus corpus;
    std::set<std::string> names, operators;
    for (const char* name : bindingNames()) names.insert(name);
    for (const ScriptSeed& seed : scriptSeeds()) {
        corpus.seeds.push_back(seed.text);
        corpus.tokens.push_back(tokenize(seed.text));
        for (const Token& t : corpus.tokens.back()) {
            if (t.kind == Tok::Name) names.insert(t.text);
            if (t.kind == Tok::Op) operators.insert(t.text);
        }
    }
    corpus.names.assign(names.begin(), names.end());
    corpus.operators.assign(operators.begin(), operators.end());
    return corpus;
}

// ---------------------------------------------------------------------------
// Running one input

// The script's budget, checked by the line hook.
struct Budget {
    // Lines run so far, and the line count that ends the script.
    long long lines = 0;
    long long lineLimit = 0;
    Clock::time_point deadline;
    bool exhausted = false;
};
Budget gBudget;

// Counts every line. The clock is read only when the line count is a multiple of 256, to keep the
// hook cheap. Once set, exhausted stays set until gBudget is replaced for the next input.
void budgetHook(lua_State* L, Lua::lua_Debug*)
{
    ++gBudget.lines;
    if (!gBudget.exhausted &&
        (gBudget.lines > gBudget.lineLimit || ((gBudget.lines & 255) == 0 && Clock::now() > gBudget.deadline)))
        gBudget.exhausted = true;
    // Once out of budget every line fails, so no pcall can go on with the script.
    if (gBudget.exhausted) Lua::lua_error(L, "script fuzz: out of budget");
}

long long gMessages = 0;
std::string gLastMessage;

// Registered as _ERRORMESSAGE in each fuzz state. It counts calls and keeps the last string
// argument, or "(no message)" when there is none.
int countMessage(lua_State* L)
{
    ++gMessages;
    const char* message = Lua::lua_type(L, 1) == Lua::LUA_TSTRING ? Lua::lua_tostring(L, 1) : nullptr;
    gLastMessage = message ? message : "(no message)";
    return 0;
}

long long gReports = 0;
long long gFailedChecks = 0;
std::string gLastCheck;

// The kaLuaState error handler while run() is active. It only counts.
void countReport(const char*, void*)
{
    ++gReports;
}

// Only internal errors count as failed checks. Every report is answered with continue, so the
// fuzzer keeps running.
int countCoreReport(KA_REPORT_LEVEL level, const char* text, void*)
{
    if (level == KA_REPORT_LEVEL_INTERNAL_ERROR) {
        ++gFailedChecks;
        gLastCheck = text ? text : "";
    }
    return KA_REPORT_ANSWER_CONTINUE;
}

// Snapshot summed over the memory pools, plus the interned text count and the glue's allocated
// size. Two levels are equal only when all four match.
struct Level {
    long blocks = 0;
    size_t bytes = 0;
    size_t texts = 0;
    unsigned long long binding = 0;
    bool operator==(const Level& o) const
    {
        return blocks == o.blocks && bytes == o.bytes && texts == o.texts && binding == o.binding;
    }
};

Level measure()
{
    // A set, so a pool reached under more than one id is counted once.
    std::set<kaMemoryPool*> pools;
    for (unsigned int id = 0; id < KA_MEMORY_POOL_ID_COUNT; ++id)
        if (kaMemoryPool* pool = kaGetMemoryPool(static_cast<kaMemoryPoolId>(id))) pools.insert(pool);
    Level level;
    for (kaMemoryPool* pool : pools) {
        level.blocks += pool->getBlockCount();
        level.bytes += pool->getBytesInUse();
    }
    level.texts = kaStringRef::getInternedCount();
    level.binding = kaLuaGlue::getTotalAllocatedSize();
    return level;
}

int liveObjects()
{
    return LuaTest::kaLuaTestNode::s_live + LuaTest::Vec2::s_live + LuaTest::Plain::s_live + LuaTest::Widget::s_live;
}

// Cuts the links of test nodes kept alive by link cycles alone (the script that made a cycle left it to its
// owner to break); answers the links cut.
long long breakLinkCycles()
{
    // The scan starts over after each cut instead of going on over the list it was walking,
    // because the release can end nodes.
    long long cut = 0;
    for (;;) {
        LuaTest::kaLuaTestNode* holder = nullptr;
        for (LuaTest::kaLuaTestNode* node : LuaTest::kaLuaTestNode::liveNodes())
            if (node->_link) {
                holder = node;
                break;
            }
        if (!holder) return cut;
        LuaTest::kaLuaTestNode* target = holder->_link;
        // The link is cleared before the release, so the holder never points at a released node.
        holder->_link = nullptr;
        kaObject::release(target);
        ++cut;
    }
}

// Chunk names handed to runBuffer, including empty, format-like and very long ones.
const char* const kChunkNames[] = {"fuzz",
                                   "=fuzz",
                                   "@fuzz.lua",
                                   "",
                                   "%s%s%n",
                                   "[string \"x\"]",
                                   "a very long chunk name that goes on and on beyond what a message shows of it "
                                   "and then some more, to be cut by the interpreter where it sees fit"};

// Some functions of Lua 5.1's libraries take time that no line hook can bound, since they run in native code:
// the pattern matcher is quadratic (or worse) in its subject for patterns such as "(%w+)%s*=" (a 240 KB subject
// ran for over a minute); table.insert and table.remove step through every position between the table's end
// and the one given (2^31 of them for a position of 2^31 or below 0); string.rep counts up to its count however
// short the text. The fuzzer's states refuse such calls: subjects over 4 KB, positions outside 1 to 2^31 - 1,
// counts over 10 million.
const char* const kLibraryLimits = R"lua(
local function refuse(what) error("the script fuzzer refuses " .. what, 3) end
for _, name in ipairs({"find", "match", "gmatch", "gsub"}) do
  local original = string[name]
  string[name] = function(subject, ...)
    if type(subject) == "string" and #subject > 4096 then refuse("subjects over 4 KB") end
    return original(subject, ...)
  end
end
local rep = string.rep
string.rep = function(text, count, ...)
  if type(count) == "number" and count > 1e7 then refuse("counts over 10 million") end
  return rep(text, count, ...)
end
for _, name in ipairs({"insert", "remove"}) do
  local original = table[name]
  table[name] = function(t, position, ...)
    if select("#", ...) > 0 or name == "remove" then
      if type(position) == "number" and (position < 1 or position >= 2^31) then refuse("far positions") end
    end
    return original(t, position, ...)
  end
end
)lua";

// The bytes of every class descriptor of the binding: scripts must not be able to change them (every state
// binds the classes alike).
std::vector<std::vector<unsigned char>> descriptorBytes()
{
    static const char* const kClasses[] = {"kaLuaTestNode", "kaLuaTestLeaf",
                                           "Vec2",          "Vec2b",
                                           "Base",          "Derived",
                                           "Deeper",        "Deepest",
                                           "Picker",        "Single",
                                           "Widget",        "",
                                           "kaCharArray",   "kaUnsignedCharArray",
                                           "kaShortArray",  "kaUnsignedShortArray",
                                           "kaIntArray",    "kaUnsignedIntArray",
                                           "kaLongArray",   "kaUnsignedLongArray",
                                           "kaBoolArray",   "kaFloatArray",
                                           "kaDoubleArray"};
    std::vector<std::vector<unsigned char>> bytes;
    for (const char* name : kClasses) {
        // When a name has no class, an empty entry is kept, and it still compares equal between
        // checks.
        const unsigned char* at = reinterpret_cast<const unsigned char*>(kaLuaGlue::Class::findClass(name));
        // Copies the raw bytes of each descriptor, sizeof(kaLuaGlue::Class) of them.
        bytes.emplace_back(at, at ? at + sizeof(kaLuaGlue::Class) : at);
    }
    return bytes;
}

// Holds the results and the only Random, so every choice in a run follows from options.seed.
struct Runner {
    const Options& options;
    Results results;
    Random random;
    long long saved = 0;
    std::vector<std::vector<unsigned char>> descriptors;
    explicit Runner(const Options& o) : options(o), random(o.seed) {}

    // counter points at a Results member, and the tag is derived from it. At most 30 texts and 200
    // files are kept. For example, the 17th input leaking is saved as "script-fuzz-17-leak.lua".
    void problem(long long Results::*counter, const std::string& what)
    {
        ++(results.*counter);
        const char* tag = counter == &Results::leaks ? "leak" : counter == &Results::slow ? "slow" : "broken";
        const std::string name = std::to_string(results.inputs) + "-" + tag;
        if (results.problems.size() < 30) results.problems.push_back("input " + name + " (" + gKind + "): " + what);
        if (!options.saveFolder || saved >= 200) return;
        ++saved;
        const std::string path = std::string(options.saveFolder) + "/script-fuzz-" + name + ".lua";
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            if (!gInput.empty()) std::fwrite(gInput.data(), 1, gInput.size(), file);
            std::fclose(file);
        }
    }

    // A new bound state (null when none could be made).
    kaLuaState* newState(kaSmartPointer<kaLuaState>& holder)
    {
        // Passes the source location along with the tag and name.
        holder = kaLuaState::instantiateRefTracked(kTag, nullptr, "script-fuzz", __FILE__, __LINE__);
        if (!holder.getRaw() || !holder->getLuaState()) return nullptr;
        // The library limits run before any input, and their status is not checked. _ERRORMESSAGE
        // is registered after them.
        holder->runString(kLibraryLimits);
        Lua::lua_register(holder->getLuaState(), "_ERRORMESSAGE", countMessage);
        return holder.getRaw();
    }

    // Runs the probe on a fresh state; empty when it gave its result.
    std::string probe()
    {
        // The probe is counted even when no state could be made for it.
        ++results.probes;
        kaSmartPointer<kaLuaState> state;
        if (!newState(state)) return "no state for the probe";
        const long long reportsBefore = gReports;
        const int status = state->runString(kProbeScript);
        Lua::lua_getglobal(state->getLuaState(), "probe");
        const double value = Lua::lua_tonumber(state->getLuaState(), -1);
        Lua::lua_settop(state->getLuaState(), 0);
        // The probe fails on a nonzero status, a result other than kProbeResult, or any report
        // raised while it ran.
        if (status != 0 || value != kProbeResult || gReports != reportsBefore)
            return "probe failed: status " + std::to_string(status) + ", result " + std::to_string(value) + ", " +
                std::to_string(gReports - reportsBefore) + " messages";
        return std::string();
    }

    // LUA_ERRRUN, LUA_ERRFILE and any other nonzero status all count as run errors.
    void count(int status)
    {
        switch (status) {
        case 0:
            ++results.ok;
            break;
        case Lua::LUA_ERRSYNTAX:
            ++results.syntaxErrors;
            break;
        case Lua::LUA_ERRMEM:
            ++results.memoryErrors;
            break;
        case Lua::LUA_ERRERR:
            ++results.handlerErrors;
            break;
        default:
            ++results.runErrors;
            break;
        }
    }

    // Runs one input (its bytes in gInput) and checks what it left behind.
    void runInput(int entry)
    {
        ++results.inputs;
        ++gProgress;
        gKind = entry == 0 ? "string" : entry == 1 ? "buffer" : "file";
        (entry == 0 ? results.viaString : entry == 1 ? results.viaBuffer : results.viaFile) += 1;
        // The file entry first writes the input to the scratch file, and runFile reads it back
        // from there.
        if (entry == 2) {
            if (std::FILE* file = std::fopen(options.scratchFile, "wb")) {
                if (!gInput.empty()) std::fwrite(gInput.data(), 1, gInput.size(), file);
                std::fclose(file);
            }
        }
        // The baseline is taken before the state exists, so everything the state allocates must be
        // gone by the second measure.
        const Level before = measure();
        const int objectsBefore = liveObjects();
        const long long checksBefore = gFailedChecks;
        const long long madeBefore = LuaTest::kaLuaTestNode::s_live;
        const auto start = Clock::now();
        {
            kaSmartPointer<kaLuaState> state;
            if (!newState(state)) {
                problem(&Results::broken, "no state could be made");
                return;
            }
            lua_State* L = state->getLuaState();
            kaSmartPointer<kaMemoryPool> pool(state->getMemPool());
            // Headroom is added to the pool's use after setup, which includes the library limits
            // script.
            pool->setLimit(pool->getBytesInUse() + options.poolHeadroom);
            gBudget = Budget();
            gBudget.lineLimit = options.lineBudget;
            // The deadline counts from start, which comes before the state is made, so setting up
            // the state uses part of scriptSeconds.
            gBudget.deadline = start +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.scriptSeconds));
            Lua::lua_setlinehook(L, budgetHook);
            const std::string text(gInput.begin(), gInput.end());
            int status = 0;
            if (entry == 0) status = state->runString(text.c_str());
            else if (entry == 1)
                status =
                    state->runBuffer(text.data(), static_cast<unsigned int>(text.size()), pick(random, kChunkNames));
            else status = state->runFile(options.scratchFile);
            count(status);
            if (gBudget.exhausted) ++results.stopped;
            // Counts only nodes still alive when the run ends, not every node the script made.
            results.objectsMade += LuaTest::kaLuaTestNode::s_live - madeBefore;
            Lua::lua_setlinehook(L, nullptr);
            state = nullptr; // closes the interpreter (the limit still holds): every script object is collected
            // The limit is lifted before the pool's blocks are counted.
            pool->setLimit(0);
            if (pool->getBlockCount() != 0)
                problem(&Results::leaks,
                        "the state's pool holds " + std::to_string(pool->getBlockCount()) +
                            " blocks after the state closed");
        }
        // Cycles are broken before live objects are counted, so nodes held only by their links are
        // not reported as leaks.
        results.cyclesBroken += breakLinkCycles();
        if (liveObjects() != objectsBefore)
            problem(&Results::leaks,
                    std::to_string(liveObjects() - objectsBefore) + " engine objects left alive (" +
                        std::to_string(LuaTest::kaLuaTestNode::s_live) + " nodes, " +
                        std::to_string(LuaTest::Vec2::s_live) + " vectors, " + std::to_string(LuaTest::Plain::s_live) +
                        " plain objects, " + std::to_string(LuaTest::Widget::s_live) + " widgets)");
        if (gFailedChecks != checksBefore) problem(&Results::broken, "failed check: " + gLastCheck);
        // The descriptors are re-read after a change, so a single change is reported once and not
        // again on every later input.
        if (descriptorBytes() != descriptors) {
            problem(&Results::broken, "a class descriptor of the binding changed");
            descriptors = descriptorBytes();
        }
        if (options.probeEvery > 0 && results.inputs % options.probeEvery == 0) {
            const std::string failure = probe();
            if (!failure.empty()) problem(&Results::broken, failure);
        }
        // Measured after the probe, whose state must also leave nothing behind.
        const Level after = measure();
        if (!(after == before))
            problem(&Results::leaks,
                    "memory left behind: " + std::to_string(after.blocks - before.blocks) + " blocks, " +
                        std::to_string(static_cast<long long>(after.bytes - before.bytes)) + " bytes, " +
                        std::to_string(static_cast<long long>(after.texts - before.texts)) + " texts, " +
                        std::to_string(static_cast<long long>(after.binding - before.binding)) + " binding bytes");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        results.slowestSeconds = std::max(results.slowestSeconds, seconds);
        if (options.slowSeconds > 0 && seconds > options.slowSeconds)
            problem(&Results::slow, "took " + std::to_string(seconds) + " s");
        LuaTest::g_calls.clear();
    }

    // Every seed for this phase must run with status 0 and no _ERRORMESSAGE call before any mutant
    // runs. gInput holds the seed, so a saved file shows what failed.
    void checkSeeds(bool globals)
    {
        for (const ScriptSeed& seed : scriptSeeds()) {
            if (seed.needsGlobals != globals) continue;
            gInput.assign(seed.text, seed.text + std::strlen(seed.text));
            const long long messages = gMessages;
            kaSmartPointer<kaLuaState> state;
            // Status -1 stands for "no state could be made".
            const int status = newState(state) ? state->runString(seed.text) : -1;
            if (status != 0 || gMessages != messages)
                problem(&Results::broken,
                        std::string("seed \"") + seed.name + "\" ended with status " + std::to_string(status) + ": " +
                            gLastMessage);
        }
    }

    void phase(long long inputs, bool globals, const Corpus& corpus)
    {
        // The globals phase also registers kGlueGlobals. The registrars last for the whole phase,
        // from initialize to shutdown.
        LuaTest::GlueRegistrars registrars(globals ? LuaTest::kGlueObjects | LuaTest::kGlueGlobals
                                                   : LuaTest::kGlueObjects);
        kaLuaGlue::initialize();
        {
            // Everything made once (the first state's tags, the report sites' texts) exists before measuring.
            kaSmartPointer<kaLuaState> warm;
            // The warm-up runs the probe script through runFile. That also creates the scratch
            // file before any file input is read.
            if (std::FILE* file = std::fopen(options.scratchFile, "wb")) {
                std::fputs(kProbeScript, file);
                std::fclose(file);
            }
            if (newState(warm)) warm->runFile(options.scratchFile);
        }
        descriptors = descriptorBytes();
        checkSeeds(globals);
        for (long long i = 0; i < inputs; ++i) {
            const size_t seedIndex = random.below(corpus.seeds.size());
            const std::string text = mutate(seedIndex, corpus, random);
            gInput.assign(text.begin(), text.end());
            // Roughly 1 input in 8 goes through a file. The rest split evenly between string and
            // buffer, and each choice draws from the same Random.
            runInput(static_cast<int>(random.below(8) == 0 ? 2 : random.below(2)));
            if (options.progressEvery > 0 && results.inputs % options.progressEvery == 0) {
                std::printf("[script fuzz] %lld inputs, %lld failures\n", results.inputs, results.failures());
                std::fflush(stdout);
            }
        }
        kaLuaGlue::shutdown();
    }
};

} // namespace

// Installs counting handlers for the run and restores the previous ones afterwards. Inputs run in
// two phases, bindings without globals first and then with them.
Results run(const Options& options)
{
    void* previousReportData = nullptr;
    const kaReportHandler previousReport = kaGetReportHandler(&previousReportData);
    void* previousErrorData = nullptr;
    const kaLuaState::ErrorHandler previousError = kaLuaState::getErrorHandler(&previousErrorData);
    kaSetReportHandler(countCoreReport, nullptr);
    kaLuaState::setErrorHandler(countReport, nullptr);
    gReports = gMessages = gFailedChecks = 0;

    const Corpus corpus = makeCorpus();
    Runner runner(options);
    // For example, 250 inputs give 250/4 = 62 to the globals phase and 188 to the first phase.
    const long long globalsInputs = options.inputs / 4;
    runner.phase(options.inputs - globalsInputs, false, corpus);
    runner.phase(globalsInputs, true, corpus);
    runner.results.reports = gReports;
    std::remove(options.scratchFile);

    kaLuaState::setErrorHandler(previousError, previousErrorData);
    kaSetReportHandler(previousReport, previousReportData);
    // Cleared so currentInput() reports no input between runs.
    gInput.clear();
    gKind = "none";
    return runner.results;
}

// kind may be null when only the bytes are wanted.
const Bytes& currentInput(const char** kind)
{
    if (kind) *kind = gKind;
    return gInput;
}

unsigned long long progress()
{
    return gProgress;
}

} // namespace ScriptFuzz
} // namespace Vesk
