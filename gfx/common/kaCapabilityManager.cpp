/*
 * Supplies capability values such as sizes, bit depths and feature flags through manager classes
 * that share one virtual getCapability. The table-backed managers read a static per-target table
 * that is built once from a single row list, where each row holds a capability id, its enum name
 * and one value per target. A generated registration hook checks that each table's ids run 0, 1, 2
 * and so on, which is what makes indexing by id valid. Other managers forward to a visual context
 * or return a fixed value, and the base class can publish every value as text into a driver
 * database.
 */
#include <kaGfx/kaCapabilityManager.h>

#include <kaGfx/kaVisualContext.h>

#include <basken/kaDriverDatabase.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstdio>

namespace Vesk {
namespace Gfx {

namespace {

// Both kRows and each built table have this many entries, indexed by capability id.
const int kTableSize = KA_GFX_CAPABILITY_COUNT;

// Column indices into CapabilityRow::values and the first index of CapabilityTables::entries;
// PLATFORM_COUNT sizes both.
enum Platform { GAMECUBE, PSX2, PSP, XBOX, PS3, WII, XENON, PLATFORM_COUNT };

// The capabilities of the console targets, one row per capability in id order; columns GameCube,
// PlayStation 2, PSP, Xbox, PS3, Wii, Xbox 360.
struct CapabilityRow {
    KA_GFX_CAPABILITY id;
    const char* name;
    // One value per Platform column, in the order of the enum.
    int values[PLATFORM_COUNT];
};

// Builds one row initializer from the enumerator, its name as a string literal made by token
// pasting, and the values as a brace list; for example, KA_CAPABILITY_ROW(MAX_LIGHTS, 8, ...)
// becomes {KA_GFX_CAPABILITY_MAX_LIGHTS, "KA_GFX_CAPABILITY_MAX_LIGHTS", {8, ...}}.
#define KA_CAPABILITY_ROW(name, ...) \
    { \
        KA_GFX_CAPABILITY_##name, "KA_GFX_CAPABILITY_" #name, \
        { \
            __VA_ARGS__ \
        } \
    }

// clang-format off
const CapabilityRow kRows[kTableSize] = {
    KA_CAPABILITY_ROW(MAX_SIZE_X,                                        640,  640, 480, 0, 1920, 640, 1920),
    KA_CAPABILITY_ROW(MAX_SIZE_Y,                                        480,  448, 272, 0, 1080, 480, 1080),
    KA_CAPABILITY_ROW(MAX_COLOR_BITS,                                      8,   24,  24, 0,   24,   8,   24),
    KA_CAPABILITY_ROW(MAX_ALPHA_BITS,                                      8,    8,   8, 0,    8,   8,    8),
    KA_CAPABILITY_ROW(MAX_DEPTH_BITS,                                      8,   32,  16, 0,   32,   8,   32),
    KA_CAPABILITY_ROW(MAX_STENCIL_BITS,                                    0,    0,   1, 0,    8,   0,    8),
    KA_CAPABILITY_ROW(MAX_OFFSCREEN_RENDER_BUFFERS,                        0,    0,   0, 0,    0,   0,    0),
    KA_CAPABILITY_ROW(MAX_TEXTURE_SIZE,                                 1024, 1024, 512, 0, 4096, 1024, 8192),
    KA_CAPABILITY_ROW(MAX_TEXTURE_STAGES,                                 16,    1,   1, 0,    8,  16,    8),
    KA_CAPABILITY_ROW(MAX_LIGHTS,                                          8,    8,   4, 8,    8,   8,    8),
    KA_CAPABILITY_ROW(MAX_VISIBLE_BUFFERS,                                 1,    1,   1, 0,    1,   1,    1),
    KA_CAPABILITY_ROW(MAX_OFFSCREEN_BUFFERS,                               0,    0,   0, 0,    0,   0,    0),
    KA_CAPABILITY_ROW(CURRENT_TEXTURE_SETUP_SUPPORTED,                     0,    1,   1, 0,    1,   0,    1),
    KA_CAPABILITY_ROW(MAX_VERTEX_BLEND_MATRICES,                           0,    0,   0, 0,    0,   0,    0),
    KA_CAPABILITY_ROW(MAX_NUM_VERTEX_SHADER_CONSTANTS,                     0,    0,   0, 0,  512,   0,  512),
    KA_CAPABILITY_ROW(HARDWARE_VERTEX_SHADER_SUPPORT,                      0,    0,   0, 1,    1,   0,    1),
    KA_CAPABILITY_ROW(HARDWARE_PIXEL_SHADER_SUPPORT,                       0,    0,   0, 1,    1,   0,    1),
    KA_CAPABILITY_ROW(DOT_PRODUCT_3_TEXTURE_FUNCTION_SUPPORTED,            0,    0,   0, 1,    1,   0,    1),
    KA_CAPABILITY_ROW(HARDWARE_S3TC_DXT1_SUPPORT,                          1,    0,   0, 1,    1,   1,    1),
    KA_CAPABILITY_ROW(HARDWARE_S3TC_DXT3_SUPPORT,                          0,    0,   0, 1,    1,   0,    1),
    KA_CAPABILITY_ROW(HARDWARE_S3TC_DXT5_SUPPORT,                          0,    0,   0, 1,    1,   0,    1),
    KA_CAPABILITY_ROW(CUBE_MAP_SUPPORT,                                    0,    0,   0, 1,    1,   0,    1),
    KA_CAPABILITY_ROW(MAX_TEXTURE_STAGES_PSX2,                             0,    2,   0, 0,    0,   0,    0),
    KA_CAPABILITY_ROW(MAX_VERTEX_STREAM,                                   1,    1,   1, 1,    1,   1,    1),
    KA_CAPABILITY_ROW(HARDWARE_VERTEX_SHADER_SUPPORT_MAX_MAJOR_VERSION,    0,    0,   0, 0,    3,   0,    3),
    KA_CAPABILITY_ROW(HARDWARE_VERTEX_SHADER_SUPPORT_MAX_MINOR_VERSION,    0,    0,   0, 0,    0,   0,    0),
    KA_CAPABILITY_ROW(HARDWARE_PIXEL_SHADER_SUPPORT_MAX_MAJOR_VERSION,     0,    0,   0, 0,    3,   0,    3),
    KA_CAPABILITY_ROW(HARDWARE_PIXEL_SHADER_SUPPORT_MAX_MINOR_VERSION,     0,    0,   0, 0,    0,   0,    0),
    KA_CAPABILITY_ROW(MAX_SIMULTANEOUS_RENDER_BUFFERS,                     1,    1,   1, 1,    1,   1,    1),
};
// clang-format on

#undef KA_CAPABILITY_ROW

// The seven tables, filled when the library is loaded.
struct CapabilityTables {
    // Transposed layout: entries[platform] is a contiguous table that getCapabilityTable hands out
    // as a plain pointer.
    kaCapabilityEntry entries[PLATFORM_COUNT][kTableSize];
    CapabilityTables()
    {
        for (int platform = 0; platform < PLATFORM_COUNT; ++platform) {
            for (int i = 0; i < kTableSize; ++i) {
                // Row i lands at index i, so a built table is in id order exactly when kRows is.
                entries[platform][i] = kaCapabilityEntry{kRows[i].id, kRows[i].name, kRows[i].values[platform]};
            }
        }
    }
};

// Filled by its constructor during dynamic initialisation of this translation unit.
const CapabilityTables gTables;

} // namespace

KA_GFX_REFLECT_CLASS(kaCapabilityManager, KA_ABSTRACT) {}

KA_GFX_REFLECT_CLASS(kaVisualContextCapabilityManager, KA_CONCRETE)
{
    // The context pointer is not written to or read from files, so a manager loaded from a file
    // needs setVisualContext before it can answer.
    KA_FIELD(visualContext)->setPersistent(false);
    KA_DEPENDS_ON(kaVisualContext);
}

KA_GFX_REFLECT_CLASS(kaGenericCapabilityManager, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaFileCapabilityManager, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// Base

int kaCapabilityManager::getCapabilityFromTable(int capability, const kaCapabilityEntry* table, int count)
{
    // A null table, a negative id or an id at or past count yields 0; the id is used directly as
    // the index, which is why the order check matters.
    if (!table || capability < 0 || capability >= count) return 0;
    return table[capability].value;
}

bool kaCapabilityManager::isCapabilityTableInOrder(const kaCapabilityEntry* table, int count)
{
    if (!table) return false;
    for (int i = 0; i < count; ++i) {
        // Fails at the first entry whose id differs from its position.
        if (table[i].id != i) return false;
    }
    return true;
}

void kaCapabilityManager::detectDriverDatabaseProperties(kaDriverDatabase* database)
{
    if (!database) return;
    kaMetaEnum* names = getKA_GFX_CAPABILITYMetaEnum();
    // Each capability except CURRENT_TEXTURE_SETUP_SUPPORTED is stored as a decimal string under
    // its enum name, so a value of 1024 becomes "1024"; without the meta enum the sub-property
    // gets an empty name.
    for (int id = 0; id < KA_GFX_CAPABILITY_COUNT; ++id) {
        if (id == KA_GFX_CAPABILITY_CURRENT_TEXTURE_SETUP_SUPPORTED) continue;
        // 16 bytes fit any 32-bit int in decimal, including the sign and terminator (at most 12
        // characters).
        char text[16];
        // getCapability is virtual, so the published value comes from whichever manager subclass
        // this object is.
        std::snprintf(text, sizeof(text), "%d", getCapability(static_cast<KA_GFX_CAPABILITY>(id)));
        database->setSubProperty(KA_DRIVER_PROPERTY_CAPABILITIES, names ? names->getEnumName(id) : "", text);
    }
}

// ---------------------------------------------------------------------------
// Visual context, generic and file managers

kaVisualContextCapabilityManager::kaVisualContextCapabilityManager() {}

// The copy shares the same context pointer as the original.
kaVisualContextCapabilityManager::kaVisualContextCapabilityManager(const kaVisualContextCapabilityManager& other)
    : kaCapabilityManager(other), _visualContext(other._visualContext)
{}

kaVisualContextCapabilityManager::~kaVisualContextCapabilityManager() {}

int kaVisualContextCapabilityManager::getCapability(KA_GFX_CAPABILITY capability) const
{
    // Without a context the answer is 0, after an error report.
    if (!_visualContext) {
        kaReportError("No visual context is provided to define the capability");
        return 0;
    }
    return _visualContext->getCapability(capability);
}

void kaVisualContextCapabilityManager::setVisualContext(kaVisualContext* context)
{
    _visualContext = context;
}

kaVisualContext* kaVisualContextCapabilityManager::getVisualContext() const
{
    return _visualContext;
}

int kaGenericCapabilityManager::getCapability(KA_GFX_CAPABILITY) const
{
    // Every capability is reported as 1, whatever is asked.
    return 1;
}

int kaFileCapabilityManager::getCapability(KA_GFX_CAPABILITY) const
{
    kaReportError("not implemented");
    return 0;
}

// ---------------------------------------------------------------------------
// Table managers

#define KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(Class, platform, message) \
    KA_GFX_REFLECT_CLASS(Class, KA_CONCRETE) \
    { \
        KA_USER_REGISTER(&Class::userArkRegister); \
    } \
    const kaCapabilityEntry* Class::getCapabilityTable() \
    { \
        return gTables.entries[platform]; \
    } \
    int Class::getCapability(KA_GFX_CAPABILITY capability) const \
    { \
        return kaCapabilityManager::getCapabilityFromTable(capability, getCapabilityTable(), kTableSize); \
    } \
    void Class::userArkRegister() \
    { \
        if (!kaCapabilityManager::isCapabilityTableInOrder(getCapabilityTable(), kTableSize)) kaReportError(message); \
    }

// Each expansion registers the class, returns its column of gTables, answers getCapability by id
// through getCapabilityFromTable, and at registration reports the given message if that column is
// out of order; for example, the PS3 column answers 4096 for MAX_TEXTURE_SIZE.
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaGamecubeCapabilityManager, GAMECUBE,
                                       "The array of capability for Gamecube is not correct")
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaPsx2CapabilityManager, PSX2, "The array of capability for psx2 is not correct")
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaPSPCapabilityManager, PSP, "The array of capability for PSP is not correct")
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaXboxCapabilityManager, XBOX, "The array of capability for Xbox is not correct")
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaPS3CapabilityManager, PS3, "The array of capability for PS3 is not correct")
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaWiiCapabilityManager, WII, "The array of capability for Wii is not correct")
KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER(kaXenonCapabilityManager, XENON,
                                       "The array of capability for Xenon is not correct")

#undef KA_GFX_DEFINE_TABLE_CAPABILITY_MANAGER

} // namespace Gfx
} // namespace Vesk
