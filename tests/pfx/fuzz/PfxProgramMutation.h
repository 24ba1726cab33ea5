// What the effect fuzzer makes of one program of a container: a new constant table of random constants and
// type records (classes, rows, columns, element counts, structures, their members and nesting, types shared
// or holding themselves), fields of its type records damaged, and token streams changed in their structure
// (comments and their lengths, end tokens, instruction lengths, tokens added, removed or repeated).
#pragma once

#include "TfxoWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk {
namespace FuzzHarness {
struct Random;
}
} // namespace Vesk

namespace PfxFuzz {

typedef std::vector<uint32_t> Tokens;

Tokens tokensOf(const std::vector<unsigned char>& code);
std::vector<unsigned char> bytesOf(const Tokens& tokens);

// A constant-table comment (ConstantTableWriter) for a program of the version: one to four constants, most
// named after the parameters (so that they are bound and uploaded), of random types; half of those of a type
// drawn for their parameter: a scalar, vector or matrix of either order of 1 to 4 rows and columns (now and
// then a structure of such members, or a sampler), about as many elements as the parameter has and registers
// for them all, so that the pass meets every pairing of a constant with a parameter, those that fit and
// those whose upload would read past the parameter's values.
Tokens randomConstantTable(Vesk::FuzzHarness::Random& random, uint32_t version,
                           const std::vector<TfxGen::GlobalParameter>& parameters);

// One to three 16-bit fields of a constant-table comment set to values that matter to its readers (0, 1, 4,
// 5, 0xFFFF, ...): counts, register numbers, classes, rows, columns, elements and members alike.
void damageTableFields(Tokens& comment, Vesk::FuzzHarness::Random& random);

// One to three changes to the structure of a program's token stream.
void mutateTokenStream(Tokens& tokens, Vesk::FuzzHarness::Random& random);

} // namespace PfxFuzz
