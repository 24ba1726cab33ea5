#ifndef BASKEN_KARESOURCE_H
#define BASKEN_KARESOURCE_H

// kaResource: the object-file resource (see kaObjectFile.h for the files, kaDirectory.h for
// the directories whose infos take part in them).

#include <basken/BaskenApi.h>

namespace Vesk {

class kaDirectory;

// The object-file resource: alignment pairs (a name and the byte alignment that
// memory blocks of that alignment type get when read from object files), and the
// system directory whose infos take part in every object file (kaDirectory.h).
class BASKEN_API kaResource {
public:
    // Adds or changes a pair; the name is kept (pass static text).
    static void addAlignmentPair(const char* name, unsigned int alignment);
    // The alignment of a pair, 0 when there is none.
    static unsigned int getAlignment(const char* name);

    // "system" and "images".
    static const char* const systemDirectoryName;
    static const char* const imageDirectoryName;
    // The system directory (made on first use, kept for the run).
    static kaDirectory* getSystemDirectory();
};

// The core's object-file resource.
BASKEN_API kaResource* kaKABResource_function();

} // namespace Vesk

#endif
