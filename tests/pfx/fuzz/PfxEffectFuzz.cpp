// The compiled effect container's mutation fuzzer (see PfxEffectFuzz.h).
#include "PfxEffectFuzz.h"

#include "PfxConstantTableWriter.h"
#include "PfxGuardedAllocator.h"
#include "PfxMemoryAllocator.h"
#include "PfxProgramMutation.h"
#include "TfxoWriter.h"
#include "gpu/tinyeffect/tfxoimage.h"
#include "gpu/tinyeffect/tinyeffect.h"

#include <kaFuzzRandom.h>
#include <kaFuzzShare.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace PfxFuzz {

namespace {

// The input being run and its kind, read back through currentInput; gProgress counts the inputs
// started.
Bytes gCurrent;
const char* gCurrentKind = "none";
unsigned long long gProgress = 0;

using Vesk::FuzzHarness::Random;

// The kinds of input, in the order they run.
const char* const kKindNames[KINDS] = {"damaged", "constant-tables", "token-streams"};
// Relative numbers of inputs per kind, handed to shareOut in run; damaged inputs get twice the
// share of each other kind.
const long long kKindWeights[KINDS] = {2, 1, 1};

// AddRef followed by Release leaves the count unchanged, and Release returns the count, so this
// reads the reference count without changing it.
ULONG refCountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Inputs are read from the end of one reserved area, right before a page that cannot be read.
class GuardedArea {
public:
    explicit GuardedArea(size_t most)
    {
        // Rounds up to whole pages, e.g. 5000 bytes to 8192.
        m_span = (most + kPage - 1) / kPage * kPage;
        // One extra page is committed past the span; it is made unreadable next.
        m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_span + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        // If the allocation failed, m_base stays null and place returns null for every input.
        if (m_base) VirtualProtect(m_base + m_span, kPage, PAGE_NOACCESS, &old);
    }
    ~GuardedArea()
    {
        if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;

    // The bytes' place (null when they do not fit).
    const uint8_t* place(const Bytes& bytes)
    {
        if (!m_base || bytes.size() > m_span) return nullptr;
        // The copy ends exactly at the no-access page, so a read even one byte past the input
        // faults. An empty input gets the guard page's own address.
        uint8_t* at = m_base + m_span - bytes.size();
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    static const size_t kPage = 4096;
    uint8_t* m_base = nullptr;
    size_t m_span = 0;
};

// --- seeds ---

size_t fieldNumber(const Bytes& image, size_t offset, size_t width)
{
    size_t value = 0;
    // Reads up to `width` decimal digits and stops at the first non-digit or the image's end, e.g.
    // "0042 " gives 42; a field with no leading digit, or one past the end, gives 0.
    for (size_t i = 0; i < width && offset + i < image.size() && image[offset + i] >= '0' && image[offset + i] <= '9';
         ++i)
        value = value * 10 + static_cast<size_t>(image[offset + i] - '0');
    return value;
}

// A seed and where its parts lie; which techniques use each program record.
struct Seed {
    const char* kind;
    Bytes image;
    size_t textSize = 0;
    size_t recordTable = 0;
    size_t codeArea = 0;
    std::vector<size_t> codeOffsets, codeSizes;
    std::vector<std::string> techniques;
    // Indexed by record: each entry lists positions in `techniques`.
    std::vector<std::vector<int>> techniquesOfRecord;
};

void describe(Seed& seed, IDirect3DDevice9* device)
{
    const Bytes& image = seed.image;
    // The text size is a 16-wide decimal field at offset 32 and the program count an 8-wide one at
    // 48. The text starts at 64, then come 256-byte program records, then the code area.
    seed.textSize = fieldNumber(image, 32, 16);
    const size_t programs = fieldNumber(image, 48, 8);
    seed.recordTable = 64 + seed.textSize;
    seed.codeArea = seed.recordTable + 256 * programs;
    std::map<size_t, int> recordAt;
    for (size_t i = 0; i < programs; ++i) {
        const size_t record = seed.recordTable + 256 * i;
        // In each record, the code offset (relative to the code area) is read at +224 and the code
        // size at +240.
        seed.codeOffsets.push_back(fieldNumber(image, record + 224, 16));
        seed.codeSizes.push_back(fieldNumber(image, record + 240, 16));
        // If two records share a code offset, the later record wins the map entry.
        recordAt[seed.codeOffsets.back()] = static_cast<int>(i);
    }
    seed.techniquesOfRecord.resize(programs);
    PPFX::CTinyEffect* effect = PPFX::CTinyEffect::Create(image.data(), image.size(), device, true);
    // When the seed does not load, `techniques` stays empty; run then treats the seeds as not
    // loading.
    if (!effect) return;
    for (int i = 0; i < effect->GetTechniqueCount(); ++i) {
        // Technique handles are one-based.
        const PPFX::TFXHANDLE h = static_cast<PPFX::TFXHANDLE>(i + 1);
        const int technique = static_cast<int>(seed.techniques.size());
        seed.techniques.push_back(effect->GetTechniqueName(h));
        for (const uint8_t* code : {effect->GetVertexProgramCode(h), effect->GetFragmentProgramCode(h)}) {
            if (!code) continue;
            // A program's code pointer is turned back into an offset within the code area and
            // matched against the records' offsets; pointers that match no record are ignored.
            const auto found = recordAt.find(static_cast<size_t>(code - (image.data() + seed.codeArea)));
            if (found != recordAt.end())
                seed.techniquesOfRecord[static_cast<size_t>(found->second)].push_back(technique);
        }
    }
    effect->Release();
}

// What the small container is written from, so that its programs and text can be written anew.
struct SmallSource {
    std::string techniques; // the text up to the global parameters
    std::vector<TfxGen::GlobalParameter> globals;
    std::vector<TfxGen::ProgramRecord> records;
};

Bytes writeSmall(const SmallSource& source)
{
    // The container's text is the technique text followed by the text generated for the globals,
    // so changed globals are written anew with each rewrite.
    return TfxGen::WriteContainer(source.techniques + TfxGen::GlobalParameterText(source.globals), source.records);
}

// The small container: programs of shader models 1, 2 and 3 that read constants, samplers and arrays.
SmallSource smallSource()
{
    SmallSource small;
    const std::vector<TfxGen::GlobalParameter> globals = {{"afRGBA_Modulate", 2, 4},
                                                          {"asamp2D_Texture", 4, 4},
                                                          {"fParam_ScreenSpaceScale", 2, 0},
                                                          {"fParam_Gamma", 1, 0},
                                                          {"am44_Transform", 3, 2}};
    small.globals = globals;
    const char* const sources[][2] = {
        {"Fz\\vs_2.vso",
         "//@ param fParam_ScreenSpaceScale c0\nvs_2_0\ndef c20, 0.5, 1, 0, 0\ndcl_position v0\n"
         "dcl_texcoord0 v1\nmul oPos.xy, v0, c0\nmov oPos.zw, c20.xxxy\nmov oT0, v1\n"},
        {"Fz\\ps_2.pso",
         "//@ param afRGBA_Modulate c0 2\n//@ param asamp2D_Texture s0 2\nps_2_0\ndcl t0.xy\n"
         "dcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t0, s1\nmul r0, r0, c0\n"
         "mad r0, r1, c1, r0\nmov oC0, r0\n"},
        {"Fz\\vs_3.vso",
         "//@ param am44_Transform c0 2\nvs_3_0\ndcl_position v0\ndcl_texcoord0 v1\n"
         "dcl_position o0\ndcl_texcoord0 o1\nm4x4 o0, v0, c0\nmov o1, v1\n"},
        {"Fz\\ps_3.pso",
         "//@ param afRGBA_Modulate c0\n//@ param asamp2D_Texture s2\n//@ param fParam_Gamma c1\n"
         "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s2\ntexld r0, v0, s2\nmul r0, r0, c0\n"
         "pow r1.x, r0.x, c1.x\nmov oC0, r0\n"},
        {"Fz\\vs_1.vso",
         "//@ param fParam_ScreenSpaceScale c0\nvs_1_1\ndcl_position v0\ndcl_texcoord0 v1\n"
         "mul oPos, v0, c0\nmov oT0, v1\n"},
        {"Fz\\ps_1.pso", "//@ param afRGBA_Modulate c0\nps_1_4\ntexld r0, t0\nmul r0, r0, c0\n"},
    };
    for (const auto& source : sources) {
        TfxGen::ProgramRecord record;
        record.name = source[0];
        std::string error;
        // Any program that fails to build empties the whole source. run then leaves the small
        // seed's image empty, and no input runs.
        if (!TfxGen::BuildProgram(source[1], globals, record.code, error)) {
            std::fprintf(stderr, "effect_fuzz: %s: %s\n", source[0], error.c_str());
            return SmallSource();
        }
        small.records.push_back(record);
    }
    // The numbers in this text agree with the records' positions in `sources`: vs_1 is at index 4
    // and ps_1 at 5.
    small.techniques = "Fz\n3\ntech_1,vs_1,4,ps_1,5\ntech_2,vs_2,0,ps_2,1\ntech_3,vs_3,Fz\\vs_3.vso,ps_3,3\n";
    return small;
}

// --- mutations ---

void putNumberText(Bytes& image, size_t offset, size_t width, const std::string& text)
{
    // A field that runs past the image is left alone.
    if (offset + width > image.size()) return;
    std::memset(&image[offset], 0, width);
    // The field is zero-filled first, and text wider than the field is cut off, so a full-width
    // number has no terminator.
    std::memcpy(&image[offset], text.data(), text.size() < width ? text.size() : width);
}

std::string numberText(size_t truth, Random& random)
{
    // Each case yields one kind of bad or borderline number. With truth 10, case 3 gives 11 to 14,
    // case 4 gives 9 down to 6, case 6 gives e.g. "10x3", and the default gives one below 22.
    switch (random.below(8)) {
    case 0:
        return "0";
    case 1:
        return "-" + std::to_string(random.below(100));
    case 2:
        return "99999999999999999999";
    case 3:
        return std::to_string(truth + 1 + random.below(4));
    case 4:
        // Below 5 the value is pinned to 0, so the subtraction cannot wrap.
        return std::to_string(truth > 4 ? truth - 1 - random.below(4) : 0);
    case 5:
        return std::to_string(random.next() & 0xFFFFFFFFull);
    case 6:
        return std::to_string(truth) + "x" + std::to_string(random.below(10));
    default:
        return std::to_string(random.below(truth * 2 + 2));
    }
}

uint32_t token(Random& random, uint32_t old)
{
    static const uint32_t versions[] = {0xFFFE0101u, 0xFFFE0200u, 0xFFFE0201u, 0xFFFE0300u, 0xFFFF0104u,
                                        0xFFFF0200u, 0xFFFF0201u, 0xFFFF0300u, 0xFFFF021Fu, 0xFFFF0301u,
                                        0xFFFE0104u, 0xFFFF02FFu, 0xFFFF0000u, 0x0000FFFFu};
    // The first five cases build tokens of a chosen shape. The last four derive the token from the
    // old one or draw it at random.
    switch (random.below(9)) {
    case 0:
        return versions[random.below(sizeof(versions) / sizeof(versions[0]))];
    case 1: // an instruction: a known or unknown opcode, a length, sometimes predicated
        return static_cast<uint32_t>(random.below(2) ? random.below(0x62) : random.next() & 0xFFFF) |
            static_cast<uint32_t>(random.below(16)) << 24 | (random.below(8) == 0 ? 0x10000000u : 0u);
    case 2: // a comment of some length
        return 0xFFFEu | static_cast<uint32_t>(random.below(2) ? random.below(16) : random.next() & 0x7FFF) << 16;
    case 3:
        return 0x0000FFFFu;
    case 4: // a parameter token, perhaps relative
        return 0x80000000u | static_cast<uint32_t>(random.next() & 0x7FFFDFFF) | (random.below(3) == 0 ? 0x2000u : 0u);
    case 5:
        return old ^ (1u << random.below(32));
    case 6:
        return old ^ 0x80000000u;
    case 7:
        // below(3) - 1 wraps in unsigned arithmetic, so the old token goes down one, stays the
        // same, or goes up one.
        return old + static_cast<uint32_t>(random.below(3)) - 1;
    default:
        return static_cast<uint32_t>(random.next());
    }
}

// Damages the image; the techniques whose programs were damaged go to `targets`.
void mutate(Bytes& image, const Seed& seed, Random& random, std::vector<std::string>& targets)
{
    const size_t programs = seed.codeOffsets.size();
    // Twelve cases: cases 8 through 11 all fall to the default, so token changes are the most
    // common damage.
    switch (random.below(12)) {
    case 0: { // a header number
        // Offset and width pairs of the header's decimal fields; the last two are the text size
        // and program count that describe reads.
        static const size_t fields[][2] = {{16, 16}, {32, 16}, {48, 8}};
        const size_t* field = fields[random.below(3)];
        putNumberText(image, field[0], field[1], numberText(fieldNumber(image, field[0], field[1]), random));
        break;
    }
    case 1: { // the program format name
        static const char* const names[] = {"", "cgnv1", "cgnv2", "cgstrip", "d3d9", "cgnv"};
        // Writes a name from the list into the 8-byte field at 56, including the empty one, which
        // leaves the field all zeros.
        putNumberText(image, 56, 8, names[random.below(sizeof(names) / sizeof(names[0]))]);
        break;
    }
    case 2: { // text bytes
        const size_t count = 1 + random.below(4);
        for (size_t n = 0; n < count && seed.textSize; ++n) {
            // sizeof counts both the explicit \0 and the string's terminator, so zero bytes are
            // written too.
            static const char bytes[] = ",\n/'\"0123456789 -:xG\0";
            image[64 + random.below(seed.textSize)] = static_cast<uint8_t>(bytes[random.below(sizeof(bytes))]);
        }
        break;
    }
    case 3: { // a technique reference: other digits of the same width
        if (!seed.textSize) break;
        const size_t at = 64 + random.below(seed.textSize);
        // If the chosen byte is not a digit, nothing changes; otherwise the digit run from there
        // on is rewritten at the same width.
        for (size_t i = at; i < 64 + seed.textSize && image[i] >= '0' && image[i] <= '9'; ++i)
            image[i] = static_cast<uint8_t>('0' + random.below(10));
        break;
    }
    case 4:
    case 5: { // a record's offset or size
        if (!programs) break;
        const size_t record = seed.recordTable + 256 * random.below(programs);
        const size_t field = record + (random.below(2) ? 224 : 240);
        putNumberText(image, field, 16, numberText(fieldNumber(image, field, 16), random));
        break;
    }
    case 6: { // a record's name
        if (!programs) break;
        const size_t record = seed.recordTable + 256 * random.below(programs);
        image[record + random.below(32)] = static_cast<uint8_t>(random.below(2) ? 0 : random.next());
        break;
    }
    case 7: { // the image cut short or made longer
        const size_t size = image.size();
        // Either a random shorter length, or up to 63 bytes trimmed off the end.
        image.resize(random.below(2) ? random.below(size) : size - random.below(size < 64 ? size : 64));
        // One time in four, 1 to 16 zero bytes are appended afterwards.
        if (random.below(4) == 0) image.resize(image.size() + 1 + random.below(16), 0);
        break;
    }
    default: { // tokens of one program, whose techniques are then used
        if (!programs) break;
        const size_t r = random.below(programs);
        // Positions come from the seed as described, not from the image being damaged. A previous
        // mutate call may have cut the image short, so the bounds check below stops the writes.
        const size_t count = seed.codeSizes[r] / 4;
        if (!count) break;
        const size_t start = seed.codeArea + seed.codeOffsets[r];
        const size_t changes = 1 + random.below(3);
        for (size_t n = 0; n < changes; ++n) {
            // The first tokens (version, constant table comment) and the last ones (end) matter most.
            const size_t where = random.below(4);
            // With count 10: `where` 0 picks index 0 to 2, `where` 1 picks 9 down to 6, and 2 or 3
            // pick any index.
            const size_t index = where == 0 ? random.below(count < 3 ? count : 3)
                : where == 1                ? count - 1 - random.below(count < 4 ? count : 4)
                                            : random.below(count);
            const size_t at = start + 4 * index;
            if (at + 4 > image.size()) break;
            uint32_t value = 0;
            std::memcpy(&value, &image[at], 4);
            value = token(random, value);
            std::memcpy(&image[at], &value, 4);
        }
        for (int technique : seed.techniquesOfRecord[r]) {
            targets.push_back(seed.techniques[static_cast<size_t>(technique)]);
            // Stops once `targets` holds three names, counting names left by an earlier call.
            if (targets.size() >= 3) break;
        }
        break;
    }
    }
}

// A program of the small container written anew: a random constant table (its constants' types drawn
// against the global parameters as declared), or its token stream changed in its structure; sometimes its
// global parameters declared otherwise first (element counts and types a program's constants may not match,
// names that read as paths into a constant). The techniques that use the program go to `targets`.
Bytes rewriteProgram(const SmallSource& small, const Seed& seed, Kind kind, Random& random,
                     std::vector<std::string>& targets)
{
    SmallSource source = small;
    // The source is copied, so each rewrite starts from the unchanged small container.
    const size_t r = random.below(source.records.size());
    // One time in four, the globals are declared differently, so the constants no longer match
    // what the programs were built against.
    if (random.below(4) == 0) {
        static const int counts[] = {0, 1, 2, 16, 256, 4096, 65535};
        for (TfxGen::GlobalParameter& global : source.globals) {
            if (random.below(3) == 0) global.count = counts[random.below(sizeof(counts) / sizeof(counts[0]))];
            if (random.below(6) == 0) global.type = static_cast<int>(1 + random.below(4));
        }
        if (random.below(3) == 0) {
            TfxGen::GlobalParameter path = source.globals[random.below(source.globals.size())];
            // The copy keeps the original's count and type under a name with an appended index or
            // member suffix.
            path.name += random.below(2) ? "[1" : ".x";
            source.globals.push_back(path);
        }
    }
    Bytes& code = source.records[r].code;
    if (kind == CONSTANT_TABLES) {
        // The version token (the code's first token) chooses the table's version.
        Tokens comment = randomConstantTable(random, tokensOf(code)[0], source.globals);
        if (random.below(3) == 0) damageTableFields(comment, random);
        replaceConstantTable(code, comment);
    }
    // The token stream changed in its structure: always for its own kind, now and then behind a random table.
    if (kind != CONSTANT_TABLES || random.below(8) == 0) {
        Tokens tokens = tokensOf(code);
        mutateTokenStream(tokens, random);
        code = bytesOf(tokens);
    }
    // Unlike mutate, this adds every technique that uses the record, with no cap.
    for (int technique : seed.techniquesOfRecord[r]) targets.push_back(seed.techniques[static_cast<size_t>(technique)]);
    return writeSmall(source);
}

// --- running one input ---

long long gLines = 0;
long long gAsserts = 0;

// Set as the library's debug output and assert handlers for the run; they only count.
void countLine(const char*)
{
    ++gLines;
}

void countAssert(const wchar_t*, const wchar_t*, unsigned)
{
    ++gAsserts;
}

// The effect used as a game would: techniques applied and begun, a parameter set.
void use(PPFX::CTinyEffect* effect, const std::vector<std::string>& targets, Random& random, Results& results)
{
    std::vector<PPFX::TFXHANDLE> handles;
    // A name that no longer resolves gives a null handle, which the loop below skips.
    for (const std::string& name : targets) handles.push_back(effect->GetTechniqueByName(name.c_str()));
    const int count = effect->GetTechniqueCount();
    // Two random techniques are added, so techniques that were not targeted are exercised too.
    for (int i = 0; i < 2 && count > 0; ++i) handles.push_back(static_cast<PPFX::TFXHANDLE>(1 + random.below(count)));
    const int parameters = effect->GetGlobalParameterCount();
    if (parameters > 0) {
        float values[16 * 16];
        // The values run from 0 to 24.75 in quarters. Sixteen by sixteen covers the largest count
        // drawn below, 16.
        for (float& value : values) value = static_cast<float>(random.below(100)) * 0.25f;
        const PPFX::TFXHANDLE parameter = effect->GetParameter(static_cast<uint32_t>(random.below(parameters)));
        // Passes 0 to 16 floats, so zero-length and short uploads happen as well.
        effect->SetFloatArray(parameter, values, static_cast<uint32_t>(random.below(17)));
    }
    for (PPFX::TFXHANDLE h : handles) {
        // Each step runs only if the one before succeeded, and End is called only after Begin
        // succeeded.
        if (!h || FAILED(effect->ApplyTechniquePrograms(h))) continue;
        ++results.programsApplied;
        if (FAILED(effect->SetTechnique(h))) continue;
        uint32_t passes = 0;
        if (FAILED(effect->Begin(&passes, 0))) continue;
        if (SUCCEEDED(effect->BeginPass(0))) ++results.passesBegun;
        effect->End();
    }
}

void save(const Options& options, const Bytes& input, const std::string& name)
{
    // Without a save folder, problem inputs are only reported.
    if (!options.saveFolder) return;
    const std::string path = std::string(options.saveFolder) + "/effect-fuzz-" + name + ".bin";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        // An empty input still produces an empty file.
        if (!input.empty()) std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
}

} // namespace

const Bytes& currentInput(const char** kind)
{
    if (kind) *kind = gCurrentKind;
    return gCurrent;
}

unsigned long long progress()
{
    return gProgress;
}

const char* kindName(Kind kind)
{
    // Out-of-range kinds map to "none".
    return kind >= 0 && kind < KINDS ? kKindNames[kind] : "none";
}

Results run(const Options& options, IDirect3DDevice9* device)
{
    Results results;
    if (!device) {
        results.problems.push_back("no device");
        // It is also counted as a leak, so the run does not look clean.
        ++results.leaks;
        return results;
    }
    const PPFX::PFX_DEBUGOUTPUTFUNC previousOutput = PPFX::PfxSetDebugOutput(&countLine);
    const PPFX::PFX_ASSERTHANDLER previousHandler = PPFX::PfxSetAssertHandler(&countAssert);
    // The library's blocks, the global parameters' values among them, each end at an unreadable page, so that
    // a read past one (by D3DX, uploading a parameter) crashes the run instead of reading the heap behind it.
    // Kept when blocks leak (the allocator cannot be taken out then).
    GuardedAllocator* allocator = new GuardedAllocator();
    // If setting the allocator fails, the run goes on unguarded, and the failure is noted as a
    // problem.
    if (_FAILED(PPFX::SetMemoryAllocator(allocator))) {
        results.problems.push_back("the library's blocks are not guarded: tracked blocks were outstanding");
        delete allocator;
        allocator = nullptr;
    }
    Random random(options.seed);
    {
        // seeds[0] is the library's embedded container and seeds[1] the small one built here.
        Seed seeds[2];
        seeds[0].kind = "embedded";
        const uint8_t* embedded = static_cast<const uint8_t*>(PPFX::GetTfxoImage());
        seeds[0].image.assign(embedded, embedded + PPFX::GetTfxoImageSize());
        seeds[1].kind = "small";
        const SmallSource small = smallSource();
        if (!small.records.empty()) seeds[1].image = writeSmall(small);
        for (Seed& seed : seeds) describe(seed, device);
        // The small seed must have built, and both seeds must list techniques; otherwise the loop
        // below runs no input.
        const bool seedsLoad = !seeds[1].image.empty() && !seeds[0].techniques.empty() && !seeds[1].techniques.empty();
        if (!seedsLoad) {
            results.problems.push_back("the seeds do not load");
            ++results.leaks;
        }
        // Room for the embedded image plus one page. An input that does not fit is not placed and
        // counts as refused.
        GuardedArea area(seeds[0].image.size() + 4096);
        // A damaged input uses the embedded seed one time in `share`, e.g. one in four for a share
        // of 4; other kinds always start from the small seed.
        const int share = options.embeddedShare > 0 ? options.embeddedShare : 1;
        // Splits the inputs among the kinds in proportion to kKindWeights; the kinds then run one
        // after the other in order.
        const std::vector<long long> parts =
            Vesk::FuzzHarness::shareOut(options.inputs, std::vector<long long>(kKindWeights, kKindWeights + KINDS));
        Kind kind = DAMAGED;
        long long leftOfKind = parts[DAMAGED];
        for (long long i = 0; seedsLoad && i < options.inputs; ++i) {
            // Kinds whose part is used up, or was zero, are skipped.
            while (leftOfKind == 0) {
                kind = static_cast<Kind>(kind + 1);
                leftOfKind = parts[kind];
            }
            --leftOfKind;
            KindResults& ofKind = results.kinds[kind];
            const Seed& seed = kind != DAMAGED || random.below(static_cast<size_t>(share)) != 0 ? seeds[1] : seeds[0];
            std::vector<std::string> targets;
            Bytes input;
            if (kind == DAMAGED) {
                input = seed.image;
                mutate(input, seed, random, targets);
                if (random.below(4) == 0) mutate(input, seed, random, targets);
            } else {
                input = rewriteProgram(small, seed, kind, random, targets);
            }
            gCurrent = input;
            gCurrentKind = kind == DAMAGED ? seed.kind : kKindNames[kind];
            ++gProgress;
            ++results.inputs;
            ++ofKind.inputs;
            const long long passesBefore = results.passesBegun;

            // Block count, byte count and device references are taken before Create so that only
            // this input's effect is measured.
            const int32_t blocksBefore = PPFX::gCurrentMemAllocCount;
            const int64_t bytesBefore = PPFX::gCurrentMemAllocSize;
            const ULONG refsBefore = refCountOf(device);
            const auto start = std::chrono::steady_clock::now();
            const uint8_t* data = area.place(input);
            PPFX::CTinyEffect* effect =
                data ? PPFX::CTinyEffect::Create(data, input.size(), device, random.below(3) != 0) : nullptr;
            if (effect) {
                ++results.accepted;
                ++ofKind.accepted;
                use(effect, targets, random, results);
                effect->Release();
                ofKind.passesBegun += results.passesBegun - passesBefore;
            } else {
                ++results.refused;
            }
            // Unbinds shaders and textures, so that objects the effect left bound are released
            // before the device's reference count is compared.
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            for (DWORD stage = 0; stage < 16; ++stage) device->SetTexture(stage, nullptr);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > results.slowestSeconds) results.slowestSeconds = seconds;

            std::string problem;
            // Only the first problem found is reported: a memory leak comes before a device
            // reference, which comes before a slow input.
            if (PPFX::gCurrentMemAllocCount != blocksBefore || PPFX::gCurrentMemAllocSize != bytesBefore) {
                ++results.leaks;
                problem = "leak of " + std::to_string(PPFX::gCurrentMemAllocSize - bytesBefore) + " bytes";
            } else if (refCountOf(device) != refsBefore) {
                ++results.leaks;
                problem = "a Direct3D resource left alive";
            } else if (options.slowSeconds > 0 && seconds > options.slowSeconds) {
                ++results.slow;
                problem = "took " + std::to_string(seconds) + " s";
            }
            if (!problem.empty()) {
                const std::string name =
                    std::string(kind == DAMAGED ? seed.kind : kKindNames[kind]) + "-" + std::to_string(results.inputs);
                // At most 20 problems are listed, but every problem input is saved.
                if (results.problems.size() < 20) results.problems.push_back(name + ": " + problem);
                save(options, input, name);
            }
            if (options.progressEvery > 0 && (i + 1) % options.progressEvery == 0) {
                std::printf("effect container: %lld inputs\n", i + 1);
                std::fflush(stdout);
            }
        }
    }
    // The allocator is deleted only once the library has let go of it.
    if (allocator && _SUCCEEDED(PPFX::SetMemoryAllocator(nullptr))) delete allocator;
    PPFX::PfxSetDebugOutput(previousOutput);
    PPFX::PfxSetAssertHandler(previousHandler);
    // Cleared so that currentInput reports nothing once the run is over.
    gCurrent.clear();
    gCurrentKind = "none";
    return results;
}

} // namespace PfxFuzz
