#ifndef TESTS_GFX_COMMON_OBJECTFILEEDIT_H
#define TESTS_GFX_COMMON_OBJECTFILEEDIT_H

// Damaged object files for the tests: objects written with the writer, then their records changed
// (a field's payload set, an object's class renamed) and the file made again from the records.

#include <kaFuzzObjectFile.h>

#include <basken/kaObjectFile.h>
#include <basken/kaSmartPointer.h>

#include <gtest/gtest.h>

#include <vector>

namespace Vesk {
namespace Gfx {

// The records of the file the writer makes of the roots.
inline Fuzz::ObjectFileModel recordsOf(std::vector<kaObject*> roots)
{
    kaObjectFileWriter writer;
    Fuzz::ObjectFileModel model;
    EXPECT_TRUE(writer.writeObjects(roots.data(), static_cast<int>(roots.size())));
    EXPECT_TRUE(Fuzz::ObjectFileModel::parse(writer.getData(), writer.getSize(), model));
    return model;
}

// Sets a field of every object of the class (the field is added where the object has none).
inline void setField(Fuzz::ObjectFileModel& model, const char* className, const char* fieldName,
                     const Fuzz::Bytes& payload)
{
    const uint32_t type = model.text(className);
    const uint32_t name = model.text(fieldName);
    for (Fuzz::FileObject& object : model.objects) {
        if (object.className != type) continue;
        bool found = false;
        for (Fuzz::FileField& field : object.fields) {
            if (field.name != name) continue;
            field.payload = payload;
            found = true;
        }
        if (!found) object.fields.push_back(Fuzz::FileField{name, payload});
    }
}

// Reads the file the records make: the number of roots (-1 when refused); the first root, if any.
inline int readRecords(const Fuzz::ObjectFileModel& model, kaSmartPointer<kaObject>& root)
{
    const Fuzz::Bytes bytes = model.serialize();
    kaObject* read = nullptr;
    const int roots = kaObjectFile::readBuffer(bytes.data(), bytes.size(), &read, 1);
    root.adopt(read);
    return roots;
}

} // namespace Gfx
} // namespace Vesk

#endif
