#ifndef BASKEN_KATYPEWRAPPER_H
#define BASKEN_KATYPEWRAPPER_H

// Creation requests. The reflection code of every class returns one from its
// _instantiateRef forms; a kaSmartPointer made from (or assigned) a request
// creates the object and owns its creation reference.

namespace Vesk {

class kaMemoryPool;

// An empty request: the default pool, no tracking.
template <class T>
struct kaTypeWrapper {};

template <class T>
struct kaTypeWrapperWithMemoryPool {
    explicit kaTypeWrapperWithMemoryPool(kaMemoryPool* pool) : _pool(pool) {}
    kaMemoryPool* _pool;
};

template <class T>
struct kaTypeWrapperWithMemoryPoolAndTracking {
    kaTypeWrapperWithMemoryPoolAndTracking(kaMemoryPool* pool, unsigned int tag, const char* category,
                                           const char* description, const char* file, int line, int depth)
        : _pool(pool), _tag(tag), _category(category), _description(description), _file(file), _line(line),
          _depth(depth)
    {}
    kaMemoryPool* _pool;
    unsigned int _tag;
    const char* _category;
    const char* _description;
    const char* _file;
    int _line;
    int _depth;
};

template <class T>
struct kaTypeWrapperWithTracking {
    kaTypeWrapperWithTracking(unsigned int tag, const char* category, const char* description, const char* file,
                              int line, int depth)
        : _tag(tag), _category(category), _description(description), _file(file), _line(line), _depth(depth)
    {}
    unsigned int _tag;
    const char* _category;
    const char* _description;
    const char* _file;
    int _line;
    int _depth;
};

} // namespace Vesk

#endif
