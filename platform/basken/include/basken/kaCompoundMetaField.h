#ifndef BASKEN_KACOMPOUNDMETAFIELD_H
#define BASKEN_KACOMPOUNDMETAFIELD_H

#include <basken/kaMetaFieldBase.h>

namespace Vesk {

// A field made of sub-fields at offsets inside each element (kaTrackedElementMetaField, vectors...).
// Add the sub-fields in userInstantiate (or right after creation) with addSubField.
class BASKEN_API kaCompoundMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaCompoundMetaField, kaMetaField)

public:
    kaCompoundMetaField();
    kaCompoundMetaField(const kaCompoundMetaField& other);
    ~kaCompoundMetaField() override;

    // Takes a reference to the sub-field; its offset is relative to the element.
    void addSubField(kaMetaField* field, const char* name, ptrdiff_t offset);
    int getSubFieldCount() const { return _subFieldCount; }
    kaMetaField* getSubField(int index) const;

    size_t computeSize() const override;
    bool isPlainData() const override;
    void initializeElement(void* element) const override;
    void constructElement(void* element, kaObject* owner) const override;
    void releaseElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    void endianSwapElement(void* element) const override;
    kaValueKind getValueKind() const override { return kaValueKind::Compound; }
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    void userRelease() override;

private:
    kaMetaField** _subFields;
    int _subFieldCount;
    int _subFieldCapacity;
};

} // namespace Vesk

#endif
