#ifndef KAGFX_KAINDEXARRAY_H
#define KAGFX_KAINDEXARRAY_H

// kaIndexArray: the indices of an indexed draw, 8, 16 or 32 bits each (KA_GFX_INDEX_DATA_SIZE) in one
// block of memory, with access by width, a width-independent access, edit windows with a commit, and
// re-configuration that keeps and converts the leading indices. Instantiating kaIndexArray gives the
// Direct3D 9 index array, which adds the index buffer.
//
// Protocol: configure once (or reconfigure), then the set and get operations, or an edit window of
// the array's width -> write through the pointer -> commitIndexEdits with the same pointer, flags,
// start and count.
//
// Refused accesses (a position past the count, a call of another width) read and write nothing: the
// getters then answer 0 and the edit windows null.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>

namespace Vesk {
namespace Gfx {

class kaVisualContext;

class DRAVIK_API kaIndexArray : public kaObject {
    KA_DECLARE_CLASS(kaIndexArray, Vesk::kaObject)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, indexData)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, numIndices)
    KA_DECLARE_FIELD(kaEnumMetaField, dataSize)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, usageFlags)
    KA_DECLARE_FIELD(kaObjectRefMetaField, memPool)

public:
    kaIndexArray();

    // Allocates the index memory; returns its size in bytes, 0 when the array holds indices already.
    virtual unsigned int configure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                                   kaVisualContext* context);
    // A new count and width keeping as many of the old indices as fit, converted to the new width
    // (an index too large for it is reported and keeps its low bits); returns what configure returned.
    virtual unsigned int reconfigure(unsigned int count, unsigned int usageFlags, KA_GFX_INDEX_DATA_SIZE dataSize,
                                     kaVisualContext* context);
    virtual unsigned char* getEditableIndices8(unsigned int editFlags, unsigned int start, unsigned int count);
    virtual unsigned short* getEditableIndices16(unsigned int editFlags, unsigned int start, unsigned int count);
    virtual unsigned int* getEditableIndices32(unsigned int editFlags, unsigned int start, unsigned int count);
    virtual void commitIndexEdits(unsigned int* indices, unsigned int editFlags, unsigned int start,
                                  unsigned int count);
    virtual void commitIndexEdits(unsigned short* indices, unsigned int editFlags, unsigned int start,
                                  unsigned int count);
    virtual void commitIndexEdits(unsigned char* indices, unsigned int editFlags, unsigned int start,
                                  unsigned int count);
    virtual void setIndex8(unsigned int i, unsigned char value);
    virtual void setIndex16(unsigned int i, unsigned short value);
    virtual void setIndex32(unsigned int i, unsigned int value);
    // Any width: a value too large for the array's width is reported and truncated to it.
    virtual void setIndex(unsigned int i, unsigned int value);
    virtual unsigned char getIndex8(unsigned int i);
    virtual unsigned short getIndex16(unsigned int i);
    virtual unsigned int getIndex32(unsigned int i);
    virtual unsigned int getIndex(unsigned int i);
    virtual void reset() {}
    virtual void cache() {}

    unsigned int getCount() const { return _numIndices; }
    KA_GFX_INDEX_DATA_SIZE getDataSize() const { return _dataSize; }
    const unsigned char* getRawIndexData() const { return _indexData; }
    unsigned int getUsageFlags() const { return _usageFlags; }
    unsigned char* getIndexArrayData() { return _indexData; }

    // Bytes per index of a width (0 for a value that is none of the three).
    static unsigned int bytesPerIndex(KA_GFX_INDEX_DATA_SIZE dataSize);

    // Read from an object file: a width that is none of the three, or an index block shorter than the
    // indices, refuses the file.
    void postRead() override;

protected:
    kaMemoryPool* _memPool;
    unsigned char* _indexData;
    unsigned int _numIndices;
    KA_GFX_INDEX_DATA_SIZE _dataSize;
    unsigned int _usageFlags;
};

} // namespace Gfx
} // namespace Vesk

#endif
