#ifndef BENCH_TARROWBENCHCOUNTER_H
#define BENCH_TARROWBENCHCOUNTER_H

// The object of tarrow_bench's calls: a reflected counter whose total the bound method and the plain
// functions add to (reflected in tarrow_bench.cpp).

#include <basken/kaMetaField.h>
#include <basken/kaNamedObject.h>

namespace TarrowBench {

class kaBenchCounter : public Vesk::kaNamedObject {
    KA_DECLARE_CLASS(kaBenchCounter, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(Vesk::kaIntMetaField, total)
public:
    kaBenchCounter() : _total(0) {}
    int _total;
};

} // namespace TarrowBench

#endif
