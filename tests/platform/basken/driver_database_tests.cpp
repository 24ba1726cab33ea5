// The driver database: properties, database files and the settings they override.
#include <basken/kaArkCore.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaRegistry.h>
#include <basken/kaSmartPointer.h>

#include <gtest/gtest.h>

using namespace Vesk;

// Properties are kept per numeric id and sub-properties per id and name; the literal ids read
// below assume API is 1, API_VERSION is 2 and CAPABILITIES is 8.
TEST(DriverDatabase, PropertiesAndSubProperties)
{
    kaDriverDatabase database;
    database.setProperty(KA_DRIVER_PROPERTY_API, "dx9");
    database.setProperty(KA_DRIVER_PROPERTY_API_VERSION, "9.0");
    // Id 0 and KA_DRIVER_PROPERTY_COUNT lie outside the valid range, so these calls store nothing
    // and getProperty(0) still reads empty.
    database.setProperty(0, "ignored");
    database.setProperty(KA_DRIVER_PROPERTY_COUNT, "ignored");
    EXPECT_STREQ(database.getProperty(1).getText(), "dx9");
    EXPECT_STREQ(database.getProperty(2).getText(), "9.0");
    EXPECT_TRUE(database.getProperty(3).isEmpty());
    EXPECT_TRUE(database.getProperty(0).isEmpty());

    database.setSubProperty(KA_DRIVER_PROPERTY_CAPABILITIES, "KA_GFX_CAPABILITY_MAX_LIGHTS", "8");
    database.setSubProperty(KA_DRIVER_PROPERTY_CAPABILITIES, "KA_GFX_CAPABILITY_MAX_SIZE_X", "4096");
    // Setting an existing name again replaces its value instead of adding an entry, so the count
    // stays at 2 and MAX_LIGHTS reads "16".
    database.setSubProperty(KA_DRIVER_PROPERTY_CAPABILITIES, "KA_GFX_CAPABILITY_MAX_LIGHTS", "16");
    EXPECT_EQ(database.getSubPropertyCount(KA_DRIVER_PROPERTY_CAPABILITIES), 2);
    EXPECT_STREQ(database.getSubProperty(8, "KA_GFX_CAPABILITY_MAX_LIGHTS").getText(), "16");
    EXPECT_TRUE(database.getSubProperty(8, "KA_GFX_CAPABILITY_COUNT").isEmpty());
    // Clearing drops the sub-properties as well as the plain properties.
    database.clearProperties();
    EXPECT_TRUE(database.getProperty(1).isEmpty());
    EXPECT_EQ(database.getSubPropertyCount(8), 0);

    // The core hands out one shared database: the pointer is non-null and the same on every call.
    EXPECT_NE(ArkCore_function()->getDriverDatabase(), nullptr);
    EXPECT_EQ(ArkCore_function()->getDriverDatabase(), ArkCore_function()->getDriverDatabase());
}

TEST(DriverDatabase, MatchingEntriesOverrideSettings)
{
    kaDriverDatabase database;
    // A '#' line is ignored, each "[name]" line opens an entry, "match." lines are its conditions
    // and the other lines are the settings it writes; three headers give three entries.
    ASSERT_TRUE(database.loadFromText("# per-card settings\n"
                                      "[every dx9 card]\n"
                                      "match.api = DX9\n"
                                      "forceSquareTextures = 1\n"
                                      "maxAnisotropy = 4\n"
                                      "[one vendor]\n"
                                      "match.vendor = 000010DE\n"
                                      "match.renderer = 00000391-*\n"
                                      "maxAnisotropy = 8\n"
                                      "[other api]\n"
                                      "match.api = wii\n"
                                      "prefer16BitTextures = 1\n"));
    EXPECT_EQ(database.getEntryCount(), 3);
    // These values differ in case from the entries ("DX9", "000010DE") and the renderer pattern
    // ends in '*', so the test expects case-insensitive matching with a trailing wildcard.
    database.setProperty(KA_DRIVER_PROPERTY_API, "dx9");
    database.setProperty(KA_DRIVER_PROPERTY_VENDOR, "000010de");
    database.setProperty(KA_DRIVER_PROPERTY_RENDERER, "00000391-00001234-000000A1");

    kaRegistry registry;
    // Both matching entries write their settings, 2 from the first plus 1 from the second, giving
    // 3; the "wii" entry does not match and writes nothing.
    EXPECT_EQ(database.applySettings(&registry, KA_REGISTRY_SECTION_GFX, false), 3);
    int anisotropy = 0;
    bool square = false, prefer16 = false;
    EXPECT_TRUE(registry.getValue(KA_REGISTRY_SECTION_GFX, "maxAnisotropy", anisotropy, 0));
    EXPECT_EQ(anisotropy, 8); // the later entry wins
    EXPECT_TRUE(registry.getValue(KA_REGISTRY_SECTION_GFX, "forceSquareTextures", square, false));
    EXPECT_TRUE(square);
    EXPECT_FALSE(registry.getValue(KA_REGISTRY_SECTION_GFX, "prefer16BitTextures", prefer16, false));

    // Another renderer: the vendor entry no longer holds.
    database.setProperty(KA_DRIVER_PROPERTY_RENDERER, "00000392-00001234-000000A1");
    kaRegistry other;
    // Only the "every dx9 card" entry matches now, giving its 2 settings and an anisotropy of 4.
    EXPECT_EQ(database.applySettings(&other, KA_REGISTRY_SECTION_GFX, false), 2);
    EXPECT_TRUE(other.getValue(KA_REGISTRY_SECTION_GFX, "maxAnisotropy", anisotropy, 0));
    EXPECT_EQ(anisotropy, 4);
    EXPECT_EQ(database.applySettings(nullptr, KA_REGISTRY_SECTION_GFX, false), 0);

    // Built-in entries are separate from the file's.
    EXPECT_EQ(database.applyInternalSettings(&other, KA_REGISTRY_SECTION_GFX, false), 0);
    // The built-in entry has no "[name]" header, and its "dx9*" pattern matches the "dx9" API
    // property.
    database.addInternalEntry("match.api = dx9*\nenableTextureManager = 1\n");
    EXPECT_EQ(database.applyInternalSettings(&other, KA_REGISTRY_SECTION_GFX, false), 1);
    bool enabled = false;
    EXPECT_TRUE(other.getValue(KA_REGISTRY_SECTION_GFX, "enableTextureManager", enabled, false));
    EXPECT_TRUE(enabled);
    database.removeInternalEntries();

    // A failed load keeps the entries already loaded.
    EXPECT_FALSE(database.load("no such database.txt"));
    EXPECT_EQ(database.getEntryCount(), 3);
}

TEST(DriverDatabase, DriverVersionText)
{
    kaSmartPointer<kaDriverVersion> version(kaDriverVersion::instantiateRefTracked(0x10000, "Gfx"));
    kaSmartPointer<kaStringObj> text(kaStringObj::instantiateRefTracked(0x10000, "Gfx"));
    // The four parts sit in 16-bit fields, highest first: 6 at bit 48, 14 at bit 32, 10 at bit 16
    // and 9371 at bit 0.
    version->setVersion((6ull << 48) | (14ull << 32) | (10ull << 16) | 9371ull);
    char buffer[32];
    EXPECT_STREQ(version->format(buffer, sizeof(buffer)), "6.14.10.9371");
    version->format(text);
    EXPECT_STREQ(text->getText(), "6.14.10.9371");
    // A 5-byte buffer holds four characters and the terminator, so the text is cut to "6.14".
    EXPECT_STREQ(version->format(buffer, 5), "6.14");
}
