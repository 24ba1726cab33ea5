#ifndef VESK_TESTS_KAFUZZOBJECTFILE_H
#define VESK_TESTS_KAFUZZOBJECTFILE_H

// An object file as its records (string table, object records with their field records, root
// table), for crafting and mutating files record by record. parse reads what the writer makes;
// serialize writes the records back as they stand (counts taken from the records).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vesk {
namespace Fuzz {

typedef std::vector<unsigned char> Bytes;

void putU32(Bytes& out, uint32_t value);
uint32_t getU32(const unsigned char* bytes);

struct FileField {
    uint32_t name = 0;
    Bytes payload;
};

struct FileObject {
    uint32_t className = 0;
    std::vector<FileField> fields;
};

struct ObjectFileModel {
    uint32_t version = 1;
    std::vector<std::string> strings;
    std::vector<FileObject> objects;
    std::vector<uint32_t> roots;

    // The index of a text in the string table (added when missing).
    uint32_t text(const char* value);
    // A new object record of the class; answers its number (1-based).
    uint32_t addObject(const char* className);
    // Adds a field record to object number (1-based).
    void addField(uint32_t object, const char* fieldName, const Bytes& payload);

    Bytes serialize() const;
    static bool parse(const unsigned char* data, size_t size, ObjectFileModel& out);
};

// Payloads of the field kinds.
Bytes intPayload(int32_t value);
Bytes refPayload(uint32_t objectNumber);
Bytes textPayload(const char* text); // null: the null text
// A memory block: presence 1, count, element size, then the element bytes as given.
Bytes blockPayload(uint32_t count, uint32_t elementSize, const Bytes& elements);
Bytes nullBlockPayload();
// A block of object references.
Bytes refBlockPayload(const std::vector<uint32_t>& objectNumbers);
// A block of texts.
Bytes textBlockPayload(const std::vector<const char*>& texts);

} // namespace Fuzz
} // namespace Vesk

#endif
