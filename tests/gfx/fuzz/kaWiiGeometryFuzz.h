#ifndef TESTS_GFX_FUZZ_KAWIIGEOMETRYFUZZ_H
#define TESTS_GFX_FUZZ_KAWIIGEOMETRYFUZZ_H

// The Wii geometry classes under the core's object-file mutation fuzzer: seed graphs of classic arrays,
// index and strip-length arrays, stream arrays (recorded, blended, with stored compiled data), sprite
// arrays, 64-bit lists and Wii images; every accepted file's arrays are drawn through a Wii visual context
// (plain, indexed, as strips, blended, as sprites), edited, and converted to the saved layout and back, and
// its images uploaded as textures and loaded, so that a damaged file that is not refused shows as a crash,
// a hang or a leak.
//
//   WiiFuzz::AbstractClassesAsWii wii;   // files name the abstract classes: read them as the Wii ones
//   Fuzz::Options options;               // object files only, for instance
//   WiiFuzz::prepare(options);
//   Fuzz::Results results = Fuzz::run(options);

#include <kaCoreFuzz.h>

#include <utility>
#include <vector>

namespace Vesk {
class kaMetaObject;

namespace WiiFuzz {

// While alive, the abstract vertex classes (classic, stream and index arrays, sprite arrays) and the
// abstract image stand for their Wii classes, as in a Wii build of the library.
class AbstractClassesAsWii {
public:
    AbstractClassesAsWii();
    ~AbstractClassesAsWii();

private:
    std::vector<std::pair<kaMetaObject*, kaMetaObject*>> _saved;
};

// Registers the library's classes, adds the Wii seeds (once per process) and sets the options' object
// user. The first Wii context of the run is made here, so that what a context registers once a process
// is not counted as a leak of the first input.
void prepare(Fuzz::Options& options);

} // namespace WiiFuzz
} // namespace Vesk

#endif
