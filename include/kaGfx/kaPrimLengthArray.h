#ifndef KAGFX_KAPRIMLENGTHARRAY_H
#define KAGFX_KAPRIMLENGTHARRAY_H

// kaPrimLengthArray: the lengths of the strips (or fans) of a multiple draw, one unsigned 32-bit
// length per strip. Unlike an index array it may be configured again at any time: each configure
// resizes the lengths, keeping those that still fit. Instantiating kaPrimLengthArray gives a
// kaPrimLengthArray1_1, which stores and saves its lengths as unsigned 32-bit values.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>

namespace Vesk {
namespace Gfx {

class kaVisualContext;

class DRAVIK_API kaPrimLengthArray : public kaObject {
    KA_DECLARE_CLASS(kaPrimLengthArray, Vesk::kaObject)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, lengthData)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, numStrips)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, dataSize)

public:
    kaPrimLengthArray();

    // Sizes the lengths for numStrips strips (4 bytes each; a data size other than 32 is reported and
    // stored); returns the bytes, 0 for no strips.
    virtual unsigned int configure(unsigned int numStrips, int dataSize, kaVisualContext* context);
    // The length of strip start on; null when start is past the strips.
    virtual unsigned int* getEditablePrimLength(unsigned int editFlags, unsigned int start, unsigned int count);
    virtual void commitPrimLengthEdits(unsigned int* lengths, unsigned int editFlags, unsigned int start,
                                       unsigned int count);
    virtual void setPrimLength(unsigned int strip, unsigned int length);
    // 0 for a strip past the strips (reported).
    virtual unsigned int getPrimLength(unsigned int strip) const;

    unsigned int getCount() const { return _numStrips; }
    unsigned int getDataSize() const { return _dataSize; }
    const unsigned char* getRawPrimLengthData() const { return _lengthData; }

    // Read from an object file: a length block shorter than the strips refuses the file.
    void postRead() override;

protected:
    unsigned int* lengths() const { return reinterpret_cast<unsigned int*>(_lengthData); }

    unsigned char* _lengthData;
    unsigned int _numStrips;
    unsigned int _dataSize;
};

class DRAVIK_API kaPrimLengthArray1_1 : public kaPrimLengthArray {
    KA_DECLARE_CLASS(kaPrimLengthArray1_1, kaPrimLengthArray)
    // Its own description of the inherited lengths (unsigned 32-bit elements).
    inline static kaMemoryRefMetaField* k_lengthData = nullptr;

public:
    // Accepts arrays saved as kaPrimLengthArray or as this class; another class is reported.
    void makeConcrete(kaMetaObject* sourceType) override;
};

} // namespace Gfx
} // namespace Vesk

#endif
