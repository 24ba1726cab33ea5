/*
 * Writes and reads the object-file layout the fuzzer crafts: the tag VKAB, then little-endian
 * 32-bit words for the version and the counts of strings, objects and roots, then each
 * length-prefixed string, each object's class index with its field records (name index, payload
 * length, payload bytes), and finally the root numbers. ObjectFileModel holds these records. text,
 * addObject and addField build a model, serialize writes it, and parse reads one back with every
 * count and length bounded by the input size. The payload helpers build field bodies in the same
 * word format.
 */
#include "kaFuzzObjectFile.h"

#include <cstring>

namespace Vesk {
namespace Fuzz {

void putU32(Bytes& out, uint32_t value)
{
    // The least significant byte comes first: 0x01020304 appends 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint32_t getU32(const unsigned char* bytes)
{
    // This is the inverse of putU32, and the caller must have four bytes available at bytes.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t ObjectFileModel::text(const char* value)
{
    const std::string key(value ? value : "");
    // A linear search keeps each text in the table once, and a null value maps to the same entry
    // as the empty text.
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == key) return static_cast<uint32_t>(i);
    strings.push_back(key);
    return static_cast<uint32_t>(strings.size() - 1);
}

uint32_t ObjectFileModel::addObject(const char* className)
{
    FileObject object;
    object.className = text(className);
    objects.push_back(object);
    // The number is the vector's size after the push, so the first object is 1; addField subtracts
    // one to index it.
    return static_cast<uint32_t>(objects.size());
}

void ObjectFileModel::addField(uint32_t object, const char* fieldName, const Bytes& payload)
{
    FileField field;
    field.name = text(fieldName);
    field.payload = payload;
    // There is no bounds check, so object must be a number returned by addObject.
    objects[object - 1].fields.push_back(field);
}

Bytes ObjectFileModel::serialize() const
{
    Bytes out = {'V', 'K', 'A', 'B'};
    putU32(out, version);
    // Counts come from the vectors, so a model whose records were added or dropped still writes
    // counts that match its records.
    putU32(out, static_cast<uint32_t>(strings.size()));
    putU32(out, static_cast<uint32_t>(objects.size()));
    putU32(out, static_cast<uint32_t>(roots.size()));
    for (const std::string& s : strings) {
        putU32(out, static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    for (const FileObject& object : objects) {
        putU32(out, object.className);
        putU32(out, static_cast<uint32_t>(object.fields.size()));
        for (const FileField& field : object.fields) {
            putU32(out, field.name);
            putU32(out, static_cast<uint32_t>(field.payload.size()));
            out.insert(out.end(), field.payload.begin(), field.payload.end());
        }
    }
    for (uint32_t root : roots) putU32(out, root);
    return out;
}

bool ObjectFileModel::parse(const unsigned char* data, size_t size, ObjectFileModel& out)
{
    // The output is cleared first, so a refused input leaves no records from an earlier parse
    // behind.
    out = ObjectFileModel();
    size_t at = 0;
    auto u32 = [&](uint32_t& value) {
        // at never passes size, so size - at cannot underflow, and fewer than four bytes left
        // refuses the input.
        if (size - at < 4) return false;
        value = getU32(data + at);
        at += 4;
        return true;
    };
    if (size < 4 || std::memcmp(data, "VKAB", 4) != 0) return false;
    at = 4;
    uint32_t strings, objects, roots;
    if (!u32(out.version) || !u32(strings) || !u32(objects) || !u32(roots)) return false;
    // Each record takes at least four bytes, so a count above the input size can never be met, and
    // it is refused before anything is read.
    if (strings > size || objects > size || roots > size) return false;
    for (uint32_t i = 0; i < strings; ++i) {
        uint32_t length;
        // Comparing against size - at rather than at + length keeps a huge length from wrapping
        // the sum past the check.
        if (!u32(length) || length > size - at) return false;
        out.strings.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    for (uint32_t i = 0; i < objects; ++i) {
        FileObject object;
        uint32_t fields;
        if (!u32(object.className) || !u32(fields) || fields > size) return false;
        for (uint32_t f = 0; f < fields; ++f) {
            FileField field;
            uint32_t length;
            if (!u32(field.name) || !u32(length) || length > size - at) return false;
            field.payload.assign(data + at, data + at + length);
            at += length;
            object.fields.push_back(field);
        }
        out.objects.push_back(object);
    }
    for (uint32_t i = 0; i < roots; ++i) {
        uint32_t root;
        if (!u32(root)) return false;
        out.roots.push_back(root);
    }
    // Trailing bytes refuse the file: for a 40-byte input whose records end at byte 36, at is 36
    // and parse answers false.
    return at == size;
}

Bytes intPayload(int32_t value)
{
    Bytes out;
    // Negative values are stored in two's complement, so -1 is written as ff ff ff ff.
    putU32(out, static_cast<uint32_t>(value));
    return out;
}

Bytes refPayload(uint32_t objectNumber)
{
    Bytes out;
    putU32(out, objectNumber);
    return out;
}

Bytes textPayload(const char* text)
{
    Bytes out;
    if (!text) {
        // The null text is the length word 0xffffffff with no bytes after it, which sets it apart
        // from the empty text (length 0).
        putU32(out, 0xffffffffu);
        return out;
    }
    const size_t length = std::strlen(text);
    putU32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), text, text + length);
    return out;
}

Bytes blockPayload(uint32_t count, uint32_t elementSize, const Bytes& elements)
{
    Bytes out;
    // Presence word 1 marks a block, where nullBlockPayload writes a lone 0. With count 2 and
    // element size 8 the header is 12 bytes, and the elements follow exactly as given, not resized
    // to count times elementSize.
    putU32(out, 1);
    putU32(out, count);
    putU32(out, elementSize);
    out.insert(out.end(), elements.begin(), elements.end());
    return out;
}

Bytes nullBlockPayload()
{
    Bytes out;
    putU32(out, 0);
    return out;
}

Bytes refBlockPayload(const std::vector<uint32_t>& objectNumbers)
{
    Bytes elements;
    for (uint32_t number : objectNumbers) putU32(elements, number);
    // Object numbers go one word each, in order, and the count is the number of numbers.
    return blockPayload(static_cast<uint32_t>(objectNumbers.size()), 8, elements);
}

Bytes textBlockPayload(const std::vector<const char*>& texts)
{
    Bytes elements;
    for (const char* text : texts) {
        // Each text keeps its own length prefix or null marker, so the texts of a block lie end to
        // end.
        const Bytes one = textPayload(text);
        elements.insert(elements.end(), one.begin(), one.end());
    }
    return blockPayload(static_cast<uint32_t>(texts.size()), 8, elements);
}

} // namespace Fuzz
} // namespace Vesk
