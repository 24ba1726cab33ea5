// The settings registry: sections, typed reads with defaults, settings files.
#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringLists.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Vesk;

TEST(Registry, BuiltInSectionsHaveFixedIndices)
{
    // Each call here returns the same registry pointer, so every reader of the core sees the same
    // settings.
    kaRegistry* registry = ArkCore_function()->getRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry, ArkCore_function()->getRegistry());
    // Section lookup ignores case, so "GFX" and "gfx" both find built-in section 4. With the
    // create flag, a name that already exists is found rather than added again.
    EXPECT_EQ(registry->findSection("GFX"), 4);
    EXPECT_EQ(registry->findSection("gfx", true), 4);
    EXPECT_EQ(KA_REGISTRY_SECTION_GFX, 4);
    EXPECT_STREQ(registry->getSectionName(4).getText(), "GFX");

    // A fresh registry starts with the five built-in sections, 0 to 4, so the first section it
    // adds gets index 5.
    kaRegistry local;
    EXPECT_EQ(local.getSectionCount(), 5);
    // Without the create flag an unknown name gives -1 and adds nothing, as the unchanged count of
    // 5 shows.
    EXPECT_EQ(local.findSection("Shaders"), -1);
    EXPECT_EQ(local.getSectionCount(), 5);
    const int shaders = local.findSection("Shaders", true);
    EXPECT_EQ(shaders, 5);
    EXPECT_EQ(local.findSection("SHADERS"), 5);
    // Each created section takes the next free index: Shaders took 5, so VIZOR gets 6.
    EXPECT_EQ(local.findSection("VIZOR", true), 6);
    // A null or empty name is not created even when the create flag is set; both give -1.
    EXPECT_EQ(local.findSection(nullptr, true), -1);
    EXPECT_EQ(local.findSection("", true), -1);
    // An index past the last section, here 17 with 7 sections, gives an empty name instead of
    // failing.
    EXPECT_TRUE(local.getSectionName(17).isEmpty());
}

TEST(Registry, TypedReadsGiveStoredValuesOrDefaults)
{
    kaRegistry registry;
    // loadFromText parses the same layout of bracketed section headers and key = value lines as a
    // settings file.
    ASSERT_TRUE(registry.loadFromText("[GFX]\n"
                                      "showFrameRate = true\n"
                                      "cullEnable = 0\n"
                                      "shadingMode = 0\n"
                                      "fillMode = 0x2\n"
                                      "gamma = 2.5\n"
                                      "driverDatabaseFile = \" drivers.txt \"\n"));
    const int gfx = KA_REGISTRY_SECTION_GFX;

    bool flag = false;
    // getValue returns true when the key exists and writes the parsed value into the out
    // parameter; "true" reads as true.
    EXPECT_TRUE(registry.getValue(gfx, "showFrameRate", flag, false, true));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(registry.getValue(gfx, "cullEnable", flag, true));
    EXPECT_FALSE(flag);
    // A missing key returns false and writes the given default, so flag follows whichever default
    // is passed: true here, false in the next call.
    EXPECT_FALSE(registry.getValue(gfx, "ignoreDriverDatabase", flag, true));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(registry.getValue(gfx, "ignoreDriverDatabase", flag, false));
    EXPECT_FALSE(flag);

    int number = -1;
    EXPECT_TRUE(registry.getValue(gfx, "shadingMode", number, 1, true));
    EXPECT_EQ(number, 0);
    // Key lookup ignores case, and "0x2" is read as hexadecimal, giving 2.
    EXPECT_TRUE(registry.getValue(gfx, "FILLMODE", number, 0));
    EXPECT_EQ(number, 2);
    // cullMode is absent, so number takes the default 7 even though it held 2 before the call.
    EXPECT_FALSE(registry.getValue(gfx, "cullMode", number, 7));
    EXPECT_EQ(number, 7);

    float real = 0.0f;
    EXPECT_TRUE(registry.getValue(gfx, "gamma", real, 1.0f));
    EXPECT_EQ(real, 2.5f);
    EXPECT_FALSE(registry.getValue(gfx, "contrast", real, 0.75f));
    EXPECT_EQ(real, 0.75f);

    kaStringRef text("old");
    // The quotes around the stored text are removed, but the spaces inside them are kept.
    EXPECT_TRUE(registry.getValue(gfx, "driverDatabaseFile", text, kaStringRef()));
    EXPECT_STREQ(text.getText(), " drivers.txt ");
    // A missing text key gives its default, and an empty default reads back as empty.
    EXPECT_FALSE(registry.getValue(gfx, "shaderFilePath", text, kaStringRef("")));
    EXPECT_TRUE(text.isEmpty());

    // The same key in another section, or a section that does not exist, is missing.
    EXPECT_FALSE(registry.getValue(KA_REGISTRY_SECTION_CORE, "showFrameRate", flag, false));
    EXPECT_FALSE(flag);
    // A section index that does not exist, 42 or -1, behaves like a missing key: false, and the
    // default is written.
    EXPECT_FALSE(registry.getValue(42, "showFrameRate", number, 3));
    EXPECT_EQ(number, 3);
    EXPECT_FALSE(registry.getValue(-1, "gamma", real, 1.5f));
    EXPECT_EQ(real, 1.5f);
}

TEST(Registry, BoolAndNumberTexts)
{
    kaRegistry registry;
    // Any nonzero number, including 7 and -1, reads as true. The words match in any case, as TRUE,
    // On and No show, and spaces around " 0 " are ignored.
    const struct {
        const char* text;
        bool value;
    } bools[] = {{"1", true},  {"true", true},   {"TRUE", true}, {"yes", true},  {"On", true},   {"7", true},
                 {"0", false}, {"false", false}, {"No", false},  {"off", false}, {" 0 ", false}, {"-1", true}};
    // Out and the default both start as the opposite of the expected value, so only a real read of
    // the stored text can pass.
    for (const auto& b : bools) {
        registry.setValue(0, "flag", b.text);
        bool out = !b.value;
        EXPECT_TRUE(registry.getValue(0, "flag", out, !b.value)) << b.text;
        EXPECT_EQ(out, b.value) << b.text;
    }

    // A 0x prefix means hexadecimal, so 0x10 gives 16, but a leading zero does not mean octal:
    // "010" gives 10 and "08" gives 8.
    const struct {
        const char* text;
        int value;
    } ints[] = {{"0", 0}, {"-12", -12}, {"0x10", 16}, {"2147483647", 2147483647}, {"010", 10}, {"08", 8}};
    for (const auto& i : ints) {
        registry.setValue(0, "number", i.text);
        int out = 99;
        EXPECT_TRUE(registry.getValue(0, "number", out, 99)) << i.text;
        EXPECT_EQ(out, i.value) << i.text;
    }

    // Text that is not of the type asked for: a warning, the default, and the key exists.
    kaReportCapture log;
    // Each of the three unreadable texts below adds one warning. The getter still returns true
    // because the key exists, and it writes the default.
    registry.setValue(0, "number", "twelve");
    int out = 0;
    EXPECT_TRUE(registry.getValue(0, "number", out, 5));
    EXPECT_EQ(out, 5);
    registry.setValue(0, "flag", "maybe");
    bool flag = true;
    EXPECT_TRUE(registry.getValue(0, "flag", flag, true));
    EXPECT_TRUE(flag);
    // A number followed by other characters, such as "1.5x", is rejected as a whole rather than
    // read as 1.5.
    registry.setValue(0, "real", "1.5x");
    float real = 0.0f;
    EXPECT_TRUE(registry.getValue(0, "real", real, 0.25f));
    EXPECT_EQ(real, 0.25f);
    EXPECT_EQ(log.count(KA_REPORT_LEVEL_WARNING), 3);
}

TEST(Registry, EveryTypedGetterTellsMissingFromUnreadable)
{
    kaRegistry registry;
    // 4000000000 is beyond the int range, so this test reads it only through the unsigned getter.
    ASSERT_TRUE(registry.loadFromText("[CORE]\n"
                                      "count = 4000000000\n"
                                      "ratio = 0.5\n"
                                      "bad = ???\n"));
    const int core = KA_REGISTRY_SECTION_CORE;
    kaReportCapture log;

    unsigned int count = 0;
    // The unsigned overload keeps a value above 2^31 without wrapping it.
    EXPECT_TRUE(registry.getValue(core, "count", count, 1u));
    EXPECT_EQ(4000000000u, count);
    EXPECT_FALSE(registry.getValue(core, "missing", count, 9u));
    EXPECT_EQ(9u, count);
    // An unreadable text under an existing key warns, writes the default 8 and still returns true.
    // A missing key, as just above, returns false and does not warn.
    EXPECT_TRUE(registry.getValue(core, "bad", count, 8u));
    EXPECT_EQ(8u, count);

    float ratio = 0.0f;
    EXPECT_TRUE(registry.getValue(core, "ratio", ratio, 1.0f));
    EXPECT_EQ(0.5f, ratio);

    // Per type: unreadable text warns with what was wanted and gives the default; a text is any text.
    bool flag = false;
    int number = 0;
    EXPECT_TRUE(registry.getValue(core, "bad", flag, true));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(registry.getValue(core, "bad", number, -3));
    EXPECT_EQ(-3, number);
    EXPECT_TRUE(registry.getValue(core, "bad", ratio, 0.25f));
    EXPECT_EQ(0.25f, ratio);
    kaStringRef text;
    EXPECT_TRUE(registry.getValue(core, "bad", text, kaStringRef("none")));
    EXPECT_STREQ("???", text.getText());
    // There are four warnings in all. The unsigned read and the int read both report "not an
    // integer", which is why that message is counted twice.
    EXPECT_EQ(4, log.count(KA_REPORT_LEVEL_WARNING));
    EXPECT_EQ(1, log.countContaining("\"???\", which is not a bool"));
    EXPECT_EQ(2, log.countContaining("\"???\", which is not an integer"));
    EXPECT_EQ(1, log.countContaining("\"???\", which is not a number"));
}

TEST(Registry, SettersRemovalAndClear)
{
    kaRegistry registry;
    // This section is created here and gets index 5, the first index after the built-in ones.
    const int section = registry.findSection("Shaders", true);
    // setValue is overloaded for int, float, bool and C text, and the matching getter reads each
    // value back unchanged.
    EXPECT_TRUE(registry.setValue(section, "count", 12));
    EXPECT_TRUE(registry.setValue(section, "scale", 0.1f));
    EXPECT_TRUE(registry.setValue(section, "enabled", true));
    EXPECT_TRUE(registry.setValue(section, "shaderFilePath", "shaders/hlsl"));
    // Writing to a section that does not exist, or under an empty key, returns false.
    EXPECT_FALSE(registry.setValue(99, "count", 1));
    EXPECT_FALSE(registry.setValue(section, "", 1));

    int count = 0;
    float scale = 0.0f;
    bool enabled = false;
    kaStringRef path;
    EXPECT_TRUE(registry.getValue(section, "count", count, 0));
    EXPECT_TRUE(registry.getValue(section, "scale", scale, 0.0f));
    EXPECT_TRUE(registry.getValue(section, "enabled", enabled, false));
    EXPECT_TRUE(registry.getValue(section, "shaderFilePath", path, kaStringRef()));
    EXPECT_EQ(count, 12);
    EXPECT_EQ(scale, 0.1f);
    EXPECT_TRUE(enabled);
    EXPECT_STREQ(path.getText(), "shaders/hlsl");

    // Keys match without regard to case, so COUNT overwrites the existing count entry instead of
    // adding a second one.
    EXPECT_TRUE(registry.setValue(section, "COUNT", 13));
    EXPECT_TRUE(registry.getValue(section, "count", count, 0));
    EXPECT_EQ(count, 13);
    // removeValue succeeds once; the second call finds nothing and returns false.
    EXPECT_TRUE(registry.removeValue(section, "count"));
    EXPECT_FALSE(registry.removeValue(section, "count"));
    EXPECT_FALSE(registry.hasKey(section, "count"));

    // clear drops every value and every added section, leaving the five built-in ones, so the old
    // index 5 no longer names a section.
    registry.clear();
    EXPECT_EQ(registry.getSectionCount(), 5);
    EXPECT_EQ(registry.findSection("Shaders"), -1);
    EXPECT_FALSE(registry.hasKey(section, "scale"));
}

TEST(Registry, SettingsFiles)
{
    const char* path = "basken_registry_test.ini";
    // The file is opened in binary mode so the CRLF line ends stay in the file exactly as written.
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    // The text has comment lines starting with ; or #, a key before any section header, a header
    // with spaces inside its brackets, a padded key=value line and a line with no = sign.
    std::fputs("; settings\r\n"
               "topLevel = 3\r\n"
               "# comment\r\n"
               "[ GFX ]\r\n"
               "  prefer16BitTextures=yes  \r\n"
               "not a setting\r\n"
               "[VIZOR]\r\n"
               "planes = XY, YZ , mine\r\n",
               file);
    std::fclose(file);

    kaRegistry registry;
    // load succeeds even with the line that has no = sign, and the file is deleted as soon as it
    // has been read.
    ASSERT_TRUE(registry.load(path));
    std::remove(path);
    int top = 0;
    // A key that comes before any section header is filed under CORE.
    EXPECT_TRUE(registry.getValue(KA_REGISTRY_SECTION_CORE, "topLevel", top, 0));
    EXPECT_EQ(top, 3);
    bool prefer = false;
    // The header "[ GFX ]" is trimmed to GFX, and the spaces around the key and around "yes" are
    // dropped, so the bool reads true.
    EXPECT_TRUE(registry.getValue(KA_REGISTRY_SECTION_GFX, "prefer16BitTextures", prefer, false));
    EXPECT_TRUE(prefer);
    const int vizor = registry.findSection("VIZOR");
    // VIZOR is not a built-in section, so loading added it at index 5.
    EXPECT_EQ(vizor, 5);
    kaStringRef planes;
    EXPECT_TRUE(registry.getText(vizor, "planes", planes));
    // getText returns the raw value: the commas and the spaces between the items are kept.
    EXPECT_STREQ(planes.getText(), "XY, YZ , mine");
    // When the file cannot be opened, load returns false.
    EXPECT_FALSE(registry.load("no such settings file.ini"));
}

TEST(Registry, StringLists)
{
    kaRegistry registry;
    // The three list values are one with three items, one that is empty and one with a single
    // item.
    ASSERT_TRUE(registry.loadFromText("[VIZOR]\nplanes = XY, YZ , my plane\nnone =\none = solo\n"));
    const int vizor = registry.findSection("VIZOR", true);
    kaSmartPointer<kaStringRefList> list(kaStringRefList::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(list);
    // This stale entry shows that reading a list replaces the list's contents instead of appending
    // to them.
    list->append(kaStringRef("stale"));
    EXPECT_TRUE(registry.getValue(vizor, "planes", *list, false));
    // Items are split on commas and trimmed, so " YZ " becomes YZ, while the space inside "my
    // plane" stays.
    ASSERT_EQ(list->getCount(), 3);
    EXPECT_STREQ(list->get(0).getText(), "XY");
    EXPECT_STREQ(list->get(1).getText(), "YZ");
    EXPECT_STREQ(list->get(2).getText(), "my plane");
    EXPECT_TRUE(registry.getValue(vizor, "one", *list));
    ASSERT_EQ(list->getCount(), 1);
    EXPECT_STREQ(list->get(0).getText(), "solo");
    // An empty value still counts as an existing key, so the read succeeds and leaves zero items.
    EXPECT_TRUE(registry.getValue(vizor, "none", *list));
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_FALSE(registry.getValue(vizor, "missing", *list));
    EXPECT_EQ(list->getCount(), 0);

    list->append(kaStringRef("a"));
    list->append(kaStringRef("b c"));
    // Writing a list joins its items with ", ", so the items a and "b c" become "a, b c".
    EXPECT_TRUE(registry.setValue(vizor, "written", *list));
    kaStringRef text;
    EXPECT_TRUE(registry.getText(vizor, "written", text));
    EXPECT_STREQ(text.getText(), "a, b c");
}
