// core_fuzz: the core's mutation fuzzer as a program (tools/dev fuzz core). Not a test of CTest: the
// normal tests run a short fixed-seed round of the same fuzzer (basken_tests).
//
//   core_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the total to aim at; it is shared out among the input kinds (object files take most).
// A crash or a hang saves the input being run to FOLDER/core-fuzz-crash.bin (or -hang.bin) and ends
// the run with an error. The summary ends with a line "N passed, M failed" over the inputs.
#include "kaCoreFuzz.h"

#include <basken/kaMetaObject.h>
#include <corvale/kaBox.h>
#include <corvale/kaMathReflection.h>
#include <corvale/kaSphere.h>
#include <hollin/kaHollinReflection.h>
#include <hollin/kaMatrixStack.h>
#include <hollin/kaMultiList.h>
#include <hollin/kaObjectRegistryMap.h>

#include <basken/kaMetaField.h>
#include <basken/kaRegistry.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaPlane.h>

#include <kaFuzzHarness.h>

#include <cstdio>
#include <string>

using namespace Vesk;

namespace Vesk {

// A class whose object references the object registry map follows into other sections.
class kaFuzzSectionTarget : public kaObject {
    KA_DECLARE_CLASS(kaFuzzSectionTarget, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, plane)
    KA_DECLARE_FIELD(kaObjectRefMetaField, other)
    KA_DECLARE_FIELD(kaFloatMetaField, distance)

public:
    kaFuzzSectionTarget() : _distance(0.0f) {}
    kaSmartPointer<kaPlane> _plane;
    kaSmartPointer<kaPlane> _other;
    float _distance;
};

KA_REFLECT_CLASS(kaCoreReflection, kaFuzzSectionTarget, KA_CONCRETE)
{
    KA_FIELD(plane)->setConstruct(true);
    KA_FIELD(other);
    KA_FIELD(distance);
}

} // namespace Vesk

namespace {

// Every section of a fuzzed settings text read into objects of a few classes by the utilities
// library's object registry map (section names as written, sections referring to others).
void readSections(kaRegistry& registry)
{
    kaSmartPointer<kaObjectRegistryMap> map;
    map.adopt(kaObjectRegistryMap::_instantiateFromPool(nullptr));
    kaMetaObject* const classes[] = {kaPlane::getClassTypeSafe(), kaSphere::getClassTypeSafe(),
                                     kaBox::getClassTypeSafe(), kaFuzzSectionTarget::getClassTypeSafe()};
    for (int section = 0; section < registry.getSectionCount(); ++section) {
        for (kaMetaObject* type : classes) {
            kaSmartPointer<kaObject> object;
            map->load(object, &registry, registry.getSectionName(section).getText(), type, nullptr);
            map->removeAllLoadedSymbols();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const FuzzHarness::Arguments arguments = FuzzHarness::begin(
        {"core_fuzz", "core-fuzz", "running", &Fuzz::currentInput, &Fuzz::progress}, argc, argv, 500000);
    const unsigned long long seed = arguments.seed;
    const long long inputs = arguments.inputs;

    // The math and utilities libraries' classes take part (class names swapped into files reach them).
    Math::kaArkRegisterForKABFiles();
    hollin_arkRegister();
    kaFuzzSectionTarget::arkRegister();
    Fuzz::addSeed("box", [] { return static_cast<kaObject*>(kaBox::_instantiateFromPool(nullptr)); });
    Fuzz::addSeed("sphere", [] { return static_cast<kaObject*>(kaSphere::_instantiateFromPool(nullptr)); });
    Fuzz::addSeed("matrix stack", [] {
        kaMatrixStack* stack = kaMatrixStack::_instantiateFromPool(nullptr);
        stack->push();
        stack->push();
        return static_cast<kaObject*>(stack);
    });
    Fuzz::addSeed("multi list", [] { return static_cast<kaObject*>(kaMultiList::_instantiateFromPool(nullptr)); });

    Fuzz::Options options;
    options.seed = seed;
    options.conversionInputs = inputs / 10;
    options.settingsInputs = inputs / 50;
    options.memoryFileInputs = inputs / 25;
    options.objectFileInputs = inputs - options.conversionInputs - options.settingsInputs - options.memoryFileInputs;
    options.everyTruncation = true;
    options.saveFolder = arguments.saveFolder.c_str();
    options.progressEvery = 50000;
    options.sectionReader = &readSections;

    Fuzz::Results results;
    const double seconds = FuzzHarness::runWatched([&] { results = Fuzz::run(options); });

    auto line = [](const char* name, const Fuzz::Counts& c) {
        std::printf("%-14s %9lld inputs, %9lld accepted, %9lld refused, %lld leaks, %lld mismatches\n", name, c.inputs,
                    c.accepted, c.refused, c.leaks, c.mismatches);
    };
    std::printf("core_fuzz seed %llu, %.1f s\n", seed, seconds);
    line("object files", results.objectFiles);
    line("settings", results.settings);
    line("memory files", results.memoryFiles);
    line("conversions", results.conversions);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld inputs, 0 crashes, 0 hangs, %lld leaks, %lld mismatches\n", results.inputs(),
                results.objectFiles.leaks + results.settings.leaks + results.memoryFiles.leaks,
                results.objectFiles.mismatches + results.settings.mismatches + results.memoryFiles.mismatches +
                    results.conversions.mismatches);
    std::fflush(stdout);
    return results.failures() == 0 ? 0 : 1;
}
