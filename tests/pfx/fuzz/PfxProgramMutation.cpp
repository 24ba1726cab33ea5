/*
 * Builds and damages the programs the effect fuzzer feeds in, converting between a program's bytes
 * and its 32-bit tokens on the way in and out. randomConstantTable writes a fresh constant-table
 * comment through ConstantTableWriter, with TypeMaker building type records recursively (sharing
 * earlier types and sometimes structures still open, so that a structure can hold itself) and
 * pairedType drawing a type sized to a global parameter. damageTableFields overwrites 16-bit
 * fields of such a comment. mutateTokenStream edits a stream's structure, mostly at the positions
 * boundaries finds by trusting the stream's comment and instruction lengths.
 */
#include "PfxProgramMutation.h"

#include "PfxConstantTableWriter.h"

#include <d3dx9shader.h>
#include <kaFuzzRandom.h>

#include <cstring>

namespace PfxFuzz {

namespace {

using Vesk::FuzzHarness::Random;

// A token equal to kEnd ends the walk in boundaries; a comment token has kComment in its low 16
// bits and its length in tokens in bits 16 to 30 (commentToken).
const uint32_t kEnd = 0x0000FFFF;
const uint32_t kComment = 0xFFFE;
const uint32_t kCtab = 0x42415443;

// Rows and columns: mostly what D3DX sets, sometimes none or more than a register holds.
uint16_t dimension(Random& random)
{
    static const uint16_t odd[] = {0, 5, 8, 16, 32, 255, 0xFFFF};
    // Three draws in four give 1 to 4; the rest mostly come from the odd values, else any 16 bits.
    if (random.below(4) != 0) return static_cast<uint16_t>(1 + random.below(4));
    return random.below(4) ? odd[random.below(sizeof(odd) / sizeof(odd[0]))] : static_cast<uint16_t>(random.next());
}

uint16_t elements(Random& random)
{
    static const uint16_t odd[] = {0, 7, 32, 256, 1000, 4095, 4096, 4097, 16384, 65535};
    // Two draws in three give 0 to 4 elements.
    if (random.below(3) != 0) return static_cast<uint16_t>(random.below(5));
    return random.below(4) ? odd[random.below(sizeof(odd) / sizeof(odd[0]))] : static_cast<uint16_t>(random.next());
}

class TypeMaker {
public:
    TypeMaker(ConstantTableWriter& table, Random& random) : m_table(table), m_random(random) {}

    uint32_t make(int depth)
    {
        // Shared types: a type made before, sometimes one still being made (a structure holding itself).
        // A table holds a few dozen type records at most.
        const bool spent = m_made.size() + m_open.size() > 40;
        if (!m_made.empty() && (spent || m_random.below(8) == 0)) return m_made[m_random.below(m_made.size())];
        // m_open holds only structures whose members are still being made, so returning one here
        // gives the table a cycle of types.
        if (!m_open.empty() && m_random.below(24) == 0) return m_open[m_random.below(m_open.size())];
        // Weights out of 16: scalar 3, vector 3, matrix by rows 2, by columns 2, object 1,
        // structure 4 (a vector at depth 10 or once spent), and 1 for classes 6 to 8, past
        // D3DXPC_STRUCT.
        const size_t choice = m_random.below(16);
        uint16_t typeClass = D3DXPC_VECTOR;
        if (choice < 3) typeClass = D3DXPC_SCALAR;
        else if (choice < 6) typeClass = D3DXPC_VECTOR;
        else if (choice < 8) typeClass = D3DXPC_MATRIX_ROWS;
        else if (choice < 10) typeClass = D3DXPC_MATRIX_COLUMNS;
        else if (choice < 11) typeClass = D3DXPC_OBJECT;
        else if (choice < 15) typeClass = depth < 10 && !spent ? D3DXPC_STRUCT : D3DXPC_VECTOR;
        else typeClass = static_cast<uint16_t>(6 + m_random.below(3));
        // D3DXPT_FLOAT is listed twice to be drawn twice as often; structures always get
        // D3DXPT_VOID.
        static const uint16_t types[] = {D3DXPT_FLOAT,     D3DXPT_FLOAT, D3DXPT_INT, D3DXPT_BOOL,
                                         D3DXPT_SAMPLER2D, D3DXPT_VOID,  0x7777};
        const uint16_t type = typeClass == D3DXPC_STRUCT ? uint16_t(D3DXPT_VOID)
                                                         : types[m_random.below(sizeof(types) / sizeof(types[0]))];
        const uint16_t rows = dimension(m_random);
        const uint16_t columns = typeClass == D3DXPC_STRUCT && m_random.below(2)
            ? static_cast<uint16_t>(m_random.below(17))
            : dimension(m_random);
        const uint16_t count = elements(m_random);
        const uint32_t at = m_table.addType(typeClass, type, rows, columns, count);
        // A type that is not a structure also gets members one time in sixteen while not spent.
        if (typeClass == D3DXPC_STRUCT || (!spent && m_random.below(16) == 0)) addMembers(at, depth);
        // Added to m_made only after its members, so an unfinished structure can be shared only
        // through m_open.
        m_made.push_back(at);
        return at;
    }

private:
    void addMembers(uint32_t type, int depth)
    {
        m_open.push_back(type);
        const size_t pick = m_random.below(8);
        // Member counts: none one time in eight, 1 to 4 six times, 1 to 40 once; names are single
        // letters that repeat after 26, so 40 members have duplicate names.
        const size_t count = pick == 0 ? 0 : pick < 7 ? 1 + m_random.below(4) : 1 + m_random.below(40);
        std::vector<ConstantTableWriter::Member> members;
        for (size_t i = 0; i < count; ++i)
            members.push_back({std::string(1, static_cast<char>('a' + i % 26)), make(depth + 1)});
        // The member records are written only after make has added every member's type to the
        // table, and first is what setMembers records for them.
        const uint32_t first = m_table.addMembers(members);
        // The count written: the records there are, or sometimes more or fewer.
        uint16_t written = static_cast<uint16_t>(count);
        // One time in twelve the count written disagrees with the records there are.
        if (m_random.below(12) == 0) written = random16();
        m_table.setMembers(type, written, first);
        m_open.pop_back();
    }
    uint16_t random16()
    {
        static const uint16_t odd[] = {0, 1, 2, 255, 4096, 65535};
        return odd[m_random.below(sizeof(odd) / sizeof(odd[0]))];
    }

    ConstantTableWriter& m_table;
    Random& m_random;
    std::vector<uint32_t> m_made; // types made, to be shared
    std::vector<uint32_t> m_open; // structures whose members are being made
};

// A type for a constant named after the parameter, its register set and registers for all its elements.
uint32_t pairedType(ConstantTableWriter& table, Random& random, const TfxGen::GlobalParameter& parameter,
                    uint16_t* registerSet, uint16_t* registerCount)
{
    // Each number class is listed twice, so structures and samplers come one time in ten each.
    static const uint16_t classes[] = {
        D3DXPC_SCALAR,      D3DXPC_SCALAR,         D3DXPC_VECTOR,         D3DXPC_VECTOR, D3DXPC_MATRIX_ROWS,
        D3DXPC_MATRIX_ROWS, D3DXPC_MATRIX_COLUMNS, D3DXPC_MATRIX_COLUMNS, D3DXPC_STRUCT, D3DXPC_OBJECT};
    const uint16_t typeClass = classes[random.below(sizeof(classes) / sizeof(classes[0]))];
    // As many elements as the parameter has, one more or one fewer, or a single one.
    const size_t count = parameter.count > 0 ? static_cast<size_t>(parameter.count) : 1;
    static const int steps[] = {-1, 0, 0, 1};
    // For a parameter of 3 elements: 1 one time in four, else 2, 3, 3 or 4; a parameter of one
    // element can get 0.
    size_t elements = random.below(4) == 0 ? 1 : count + static_cast<size_t>(steps[random.below(4)]);
    if (elements > 0xFFFF) elements = 0xFFFF;
    auto number = [&](uint16_t numberClass, uint16_t elementCount) {
        return table.addType(numberClass, D3DXPT_FLOAT, static_cast<uint16_t>(1 + random.below(4)),
                             static_cast<uint16_t>(1 + random.below(4)), elementCount);
    };
    uint32_t type = 0;
    if (typeClass == D3DXPC_STRUCT) {
        std::vector<ConstantTableWriter::Member> members;
        const size_t memberCount = 1 + random.below(2);
        for (size_t i = 0; i < memberCount; ++i)
            members.push_back({std::string(1, static_cast<char>('a' + i)),
                               number(static_cast<uint16_t>(D3DXPC_SCALAR + random.below(4)), 1)});
        // A structure gets 1 row and 4 columns per member, of 1 or 2 scalar or vector members of
        // one element.
        type = table.addType(D3DXPC_STRUCT, D3DXPT_VOID, 1, static_cast<uint16_t>(4 * memberCount),
                             static_cast<uint16_t>(elements), static_cast<uint16_t>(memberCount),
                             table.addMembers(members));
    } else if (typeClass == D3DXPC_OBJECT) {
        type = table.addType(D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, static_cast<uint16_t>(elements));
    } else {
        type = number(typeClass, static_cast<uint16_t>(elements));
    }
    *registerSet = static_cast<uint16_t>(typeClass == D3DXPC_OBJECT ? D3DXRS_SAMPLER : D3DXRS_FLOAT4);
    // Registers for every element (a number takes 16 at most, a scalar of four rows and columns), or one.
    const size_t registers = random.below(4) == 0 ? 1 : (elements > 0 ? elements : 1) * 32;
    *registerCount = static_cast<uint16_t>(registers < 0xFFF0 ? registers : 0xFFF0);
    return type;
}

// Where instructions and comments start, as a reader that trusts the lengths would find them.
std::vector<size_t> boundaries(const Tokens& tokens)
{
    std::vector<size_t> at;
    if (tokens.empty()) return at;
    // The version token's major version is read from bits 8 to 15; from 2 on an instruction token
    // holds its length in bits 24 to 27, below 2 the walk instead skips tokens with the top bit
    // set.
    const bool lengths = ((tokens[0] >> 8) & 0xFF) >= 2;
    for (size_t i = 1; i < tokens.size();) {
        at.push_back(i);
        const uint32_t token = tokens[i];
        // The end token's position is still listed, so callers can meet it among the starts.
        if (token == kEnd) break;
        if ((token & 0xFFFF) == kComment) {
            // A comment skips its token and its length, so a length of 3 moves the walk 4 tokens
            // on; a length past the stream ends the loop, and every listed start is below the
            // stream's size.
            i += 1 + ((token >> 16) & 0x7FFF);
        } else if (lengths) {
            i += 1 + ((token >> 24) & 0xF);
        } else {
            ++i;
            while (i < tokens.size() && (tokens[i] & 0x80000000u)) ++i;
        }
    }
    return at;
}

uint32_t commentToken(size_t length)
{
    // Lengths are cut to 15 bits, so a random length wraps into range.
    return kComment | static_cast<uint32_t>((length & 0x7FFF) << 16);
}

// Tokens as a reader may meet them: the end, comments, instructions of a known opcode and a length,
// parameter tokens (perhaps relative), "CTAB", anything.
uint32_t anyToken(Random& random)
{
    switch (random.below(7)) {
    case 0:
        return kEnd;
    case 1:
        // Comments usually get 0 to 3 as their length, else any value, cut to 15 bits.
        return commentToken(random.below(4) ? random.below(4) : random.next());
    case 2:
        // An opcode below 0x62 with a length of 0 to 15 in bits 24 to 27.
        return static_cast<uint32_t>(random.below(0x62)) | static_cast<uint32_t>(random.below(16)) << 24;
    case 3:
        return 0x80000000u | static_cast<uint32_t>(random.next() & 0x7FFFFFFF);
    case 4:
        return 0x800F0000u | (random.below(2) ? 0x2000u : 0u) | static_cast<uint32_t>(random.below(32));
    case 5:
        return kCtab;
    default:
        return static_cast<uint32_t>(random.next());
    }
}

} // namespace

Tokens tokensOf(const std::vector<unsigned char>& code)
{
    // Trailing bytes short of a whole token are dropped: 10 bytes give 2 tokens.
    Tokens tokens(code.size() / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), code.data(), tokens.size() * 4);
    return tokens;
}

std::vector<unsigned char> bytesOf(const Tokens& tokens)
{
    std::vector<unsigned char> code(tokens.size() * 4);
    if (!code.empty()) std::memcpy(code.data(), tokens.data(), code.size());
    return code;
}

Tokens randomConstantTable(Random& random, uint32_t version, const std::vector<TfxGen::GlobalParameter>& parameters)
{
    ConstantTableWriter table;
    TypeMaker types(table, random);
    const size_t count = 1 + random.below(4);
    for (size_t i = 0; i < count; ++i) {
        const TfxGen::GlobalParameter* parameter =
            parameters.empty() || random.below(10) == 0 ? nullptr : &parameters[random.below(parameters.size())];
        // Half of the constants with a parameter get a type drawn for it; the others keep the
        // parameter's name but a random type from TypeMaker.
        if (parameter && random.below(2) == 0) {
            uint16_t registerSet = 0, registerCount = 0;
            const uint32_t type = pairedType(table, random, *parameter, &registerSet, &registerCount);
            table.addConstant(parameter->name, registerSet, static_cast<uint16_t>(random.below(4)), registerCount,
                              type);
            continue;
        }
        std::string name = parameter ? parameter->name : "fOther";
        // One time in sixteen the name gets "[1" or ".x" appended, so it no longer matches a plain
        // parameter name.
        if (random.below(16) == 0) name += random.below(2) ? "[1" : ".x";
        // One time in eight the register set is any of 0 to 5; otherwise names beginning "asam"
        // get the sampler set and all others the float set.
        const uint16_t registerSet = random.below(8) == 0 ? static_cast<uint16_t>(random.below(6))
            : name.compare(0, 4, "asam") == 0             ? static_cast<uint16_t>(D3DXRS_SAMPLER)
                                                          : static_cast<uint16_t>(D3DXRS_FLOAT4);
        // Register index and count are mostly small (below 32 and 17), one time in eight any 16
        // bits.
        const uint16_t registerIndex = static_cast<uint16_t>(random.below(8) == 0 ? random.next() : random.below(32));
        const uint16_t registerCount = static_cast<uint16_t>(random.below(8) == 0 ? random.next() : random.below(17));
        table.addConstant(name, registerSet, registerIndex, registerCount, types.make(0));
    }
    return table.comment(version);
}

void damageTableFields(Tokens& comment, Random& random)
{
    // Behind the comment token and "CTAB": the table's header, then its records, 16-bit fields throughout.
    if (comment.size() < 3) return;
    // Fields start behind the first two tokens, each token holding two: a comment of 10 tokens
    // gives 16 fields.
    const size_t halves = (comment.size() - 2) * 2;
    const size_t changes = 1 + random.below(3);
    for (size_t n = 0; n < changes; ++n) {
        static const uint16_t values[] = {0, 1, 2, 3, 4, 5, 6, 16, 32, 4096, 0x7FFF, 0xFFFF};
        const size_t half = random.below(halves);
        uint16_t value = values[random.below(sizeof(values) / sizeof(values[0]))];
        if (random.below(6) == 0) value = static_cast<uint16_t>(random.next());
        uint32_t& token = comment[2 + half / 2];
        // An odd field sets a token's high half and an even one its low half, which matches the
        // fields' byte order on little-endian x86.
        token = half % 2 ? (token & 0xFFFF) | static_cast<uint32_t>(value) << 16 : (token & 0xFFFF0000u) | value;
    }
}

void mutateTokenStream(Tokens& tokens, Random& random)
{
    // A stream of fewer than two tokens has nothing behind its version token to change.
    if (tokens.size() < 2) return;
    const size_t changes = 1 + random.below(3);
    // The size is checked again because removals can leave fewer than two tokens.
    for (size_t n = 0; n < changes && tokens.size() >= 2; ++n) {
        // Starts are found again for each change, since earlier inserts and removals shift them.
        const std::vector<size_t> starts = boundaries(tokens);
        const size_t at = starts.empty() ? 1 : starts[random.below(starts.size())];
        // anywhere lies in 1 to size - 1, so the version token is never chosen.
        const size_t anywhere = 1 + random.below(tokens.size() - 1);
        switch (random.below(9)) {
        case 0: { // a comment: empty, or of a few tokens of anything
            const size_t length = random.below(3) == 0 ? 0 : 1 + random.below(4);
            Tokens comment = {commentToken(length)};
            for (size_t i = 0; i < length; ++i) comment.push_back(anyToken(random));
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), comment.begin(), comment.end());
            break;
        }
        case 1: { // a comment's length changed
            for (size_t start : starts) {
                // Only the first comment that wins a coin flip is changed, and possibly none.
                if ((tokens[start] & 0xFFFF) != kComment || random.below(2)) continue;
                const size_t length = (tokens[start] >> 16) & 0x7FFF;
                static const int steps[] = {-1, 1, -2, 2};
                const size_t changed = random.below(4) == 0 ? random.below(3)
                    : random.below(4) == 0                  ? random.below(0x8000)
                                                            : length + static_cast<size_t>(steps[random.below(4)]);
                tokens[start] = commentToken(changed);
                break;
            }
            break;
        }
        case 2: // an end token
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(random.below(2) ? at : anywhere), kEnd);
            break;
        case 3: // the end token removed, or tokens behind it
            // Drops the last token when it is the end token, else appends a token of anything
            // behind the stream.
            if (random.below(2) && tokens.back() == kEnd) tokens.pop_back();
            else tokens.push_back(anyToken(random));
            break;
        case 4: { // an instruction's length
            const uint32_t token = tokens[at];
            if ((token & 0xFFFF) == kComment || token == kEnd) break;
            // Bits 24 to 27 are the length boundaries trusts for version 2 or later.
            tokens[at] = (token & 0xF0FFFFFFu) | static_cast<uint32_t>(random.below(16)) << 24;
            break;
        }
        case 5: { // an instruction of some opcode and length, with parameter tokens or not
            // The opcode is below 0x62 half of the time, else any 16 bits, with a random length in
            // bits 24 to 27.
            Tokens instruction = {static_cast<uint32_t>(random.below(2) ? random.below(0x62) : random.next() & 0xFFFF) |
                                  static_cast<uint32_t>(random.below(16)) << 24};
            const size_t parameters = random.below(5);
            for (size_t i = 0; i < parameters; ++i) instruction.push_back(anyToken(random));
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), instruction.begin(), instruction.end());
            break;
        }
        case 6: { // tokens removed
            const size_t count = 1 + random.below(4);
            // The range is clipped at the stream's end: 5 tokens, anywhere 3 and count 4 erase
            // tokens 3 and 4.
            const size_t end = anywhere + count < tokens.size() ? anywhere + count : tokens.size();
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(anywhere),
                         tokens.begin() + static_cast<std::ptrdiff_t>(end));
            break;
        }
        case 7: { // tokens repeated
            const size_t count = 1 + random.below(6);
            const size_t end = anywhere + count < tokens.size() ? anywhere + count : tokens.size();
            const Tokens copy(tokens.begin() + static_cast<std::ptrdiff_t>(anywhere),
                              tokens.begin() + static_cast<std::ptrdiff_t>(end));
            // The copy is inserted at an instruction or comment start, so tokens from one place
            // reappear at another.
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
            break;
        }
        default: // one token of anything
            // Overwrites one token, never the version token.
            tokens[anywhere] = anyToken(random);
            break;
        }
    }
}

} // namespace PfxFuzz
