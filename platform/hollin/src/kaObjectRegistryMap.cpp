/*
 * Loads reflected objects from registry sections. load finds the section, creates an instance of
 * the given meta type when the pointer is empty, records it under the section name and hands it to
 * loadInto. loadInto reads one key per meta field, and loadField parses the trimmed text by the
 * field's value kind. Object-reference fields name another section, which is resolved from the
 * recorded objects or by calling load again. The parallel name and object lists are created
 * together by the first addSymbol.
 */
#include <hollin/kaObjectRegistryMap.h>

#include <basken/kaMetaEnum.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReferenceMetaFields.h>
#include <basken/kaRegistry.h>
#include <basken/kaStringLists.h>
#include <basken/kaValueMetaFields.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>
#include <hollin/kaHollinReflection.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Vesk {

KA_REFLECT_CLASS(kaHollinReflection, kaObjectRegistryMap, KA_CONCRETE) {}

namespace {

// Returns text[0, length) without leading or trailing whitespace, e.g. "  1, 2 " with length 7
// gives "1, 2"; all-space input gives an empty string.
std::string trimmed(const char* text, size_t length)
{
    size_t begin = 0;
    while (begin < length && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (length > begin && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
    return std::string(text + begin, length - begin);
}

// Takes an optional sign, then decimal digits or 0x/0X hex digits; the whole string must be
// consumed and the magnitude must not exceed LLONG_MAX. value is written before the [low, high]
// test, e.g. "-0x10" gives -16.
bool parseInteger(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty()) return false;
    const char* begin = text.c_str();
    const bool negative = begin[0] == '-';
    const char* digits = (begin[0] == '-' || begin[0] == '+') ? begin + 1 : begin;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // Checking the first digit here stops strtoull from accepting text it would otherwise skip or
    // sign itself, such as " 5", "+-5" or a bare "0x".
    if (!std::isxdigit(static_cast<unsigned char>(hex ? digits[2] : digits[0]))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(hex ? digits + 2 : digits, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return false;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return value >= low && value <= high;
}

// Only text that starts with a digit, sign or '.' and holds no letter but e or E reaches strtod,
// which keeps out inf, nan and hex forms such as "0x1p3"; an ERANGE from strtod fails.
bool parseDouble(const std::string& text, double& value)
{
    if (text.empty()) return false;
    const char first = text[0];
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' || first == '.'))
        return false;
    for (char c : text)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0';
}

bool parseFloat(const std::string& text, float& value)
{
    double d = 0.0;
    // Rejects magnitudes above the largest float, so "1e39" fails instead of becoming infinity.
    if (!parseDouble(text, d) || d > 3.402823466e38 || d < -3.402823466e38) return false;
    value = static_cast<float>(d);
    return true;
}

// Words match without regard to case; any other text must be an integer, with nonzero meaning
// true, so "2" and "0x10" give true and "-0" gives false.
bool parseBool(const std::string& text, bool& value)
{
    static const char* const yes[] = {"1", "true", "yes", "on"};
    static const char* const no[] = {"0", "false", "no", "off"};
    for (const char* word : yes)
        if (kaStringRef(text.c_str()).isEqualNoCase(word)) return value = true, true;
    for (const char* word : no)
        if (kaStringRef(text.c_str()).isEqualNoCase(word)) return value = false, true;
    long long number = 0;
    if (!parseInteger(text, LLONG_MIN, LLONG_MAX, number)) return false;
    value = number != 0;
    return true;
}

// count floats separated by commas.
bool parseFloats(const std::string& text, float* values, int count)
{
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == count - 1;
        // Every field but the last must end at a comma and the last must have none, so with count
        // 3 "1,2" and "1,2,3,4" fail, while "1, 2,3" gives 1, 2 and 3.
        if (last != (comma == std::string::npos)) return false;
        const size_t end = last ? text.size() : comma;
        if (!parseFloat(trimmed(text.c_str() + start, end - start), values[i])) return false;
        start = end + 1;
    }
    return true;
}

// Range-checks against V's limits before the cast, so the narrowing never wraps; e.g. "300" for an
// unsigned char fails.
template <class V>
bool storeInteger(kaMetaField* field, kaObject* object, const std::string& text, long long low, long long high)
{
    long long value = 0;
    if (!parseInteger(text, low, high, value)) return false;
    static_cast<kaValueMetaField<V>*>(field)->set(object, static_cast<V>(value));
    return true;
}

} // namespace

kaObjectRegistryMap::kaObjectRegistryMap() : _symbolObjects(nullptr), _symbolNames(nullptr) {}

kaObjectRegistryMap::~kaObjectRegistryMap()
{
    kaObject::release(_symbolObjects);
    kaObject::release(_symbolNames);
}

void kaObjectRegistryMap::removeAllLoadedSymbols()
{
    if (_symbolObjects) _symbolObjects->removeAll();
    if (_symbolNames) _symbolNames->removeAll();
}

int kaObjectRegistryMap::getLoadedSymbolCount() const
{
    return _symbolNames ? _symbolNames->getCount() : 0;
}

// Names and objects are appended in step, so the index of the first case-insensitive name match
// also picks its object; for a section added twice, the earliest entry wins.
kaObject* kaObjectRegistryMap::findLoadedSymbol(const char* section) const
{
    if (!_symbolNames || !section) return nullptr;
    for (int i = 0; i < _symbolNames->getCount(); ++i)
        if (_symbolNames->get(i).isEqualNoCase(section)) return _symbolObjects->get(i);
    return nullptr;
}

void kaObjectRegistryMap::addSymbol(const char* section, kaObject* object)
{
    // Both lists are made together from this map's pool on first use; if either is still missing,
    // nothing is recorded.
    if (!_symbolNames) {
        _symbolNames =
            kaStringRefList::instantiateFromPoolTracked(getMemoryPool(), 0x10000, nullptr, nullptr, __FILE__, __LINE__);
        _symbolObjects =
            kaObjectList::instantiateFromPoolTracked(getMemoryPool(), 0x10000, nullptr, nullptr, __FILE__, __LINE__);
    }
    if (!_symbolNames || !_symbolObjects) return;
    _symbolNames->append(kaStringRef(section));
    _symbolObjects->append(object);
}

bool kaObjectRegistryMap::load(kaSmartPointer<kaObject>& object, kaRegistry* registry, const char* section,
                               kaMetaObject* type, const char* keyPrefix)
{
    // Fails without a registry, a section name or a matching section; an object already held is
    // filled in place, and type is then not consulted.
    if (!registry || !section) return false;
    const int index = registry->findSection(section, false);
    if (index < 0) return false;
    if (!object) {
        if (!type) return false;
        kaSmartPointer<kaObject> made;
        made.adopt(type->createInstance(getMemoryPool()));
        if (!made) return false;
        object = made;
    }
    // Recorded before its fields load, so an object reference naming this same section, directly
    // or through other sections, finds this object instead of loading it again.
    addSymbol(section, object);
    return loadInto(object, registry, index, section, keyPrefix);
}

bool kaObjectRegistryMap::loadInto(kaObject* object, kaRegistry* registry, int section, const char*,
                                   const char* keyPrefix)
{
    // Fields load in meta index order; a key the section lacks leaves its field untouched, and the
    // first field that fails ends the load with earlier fields already written.
    kaMetaObject* meta = object->getMeta();
    for (int i = 0; meta && i < meta->getMetaFieldCount(); ++i) {
        kaMetaField* field = meta->getIndexedMetaField(i);
        const char* name = field ? field->getFieldName() : nullptr;
        if (!name) continue;
        // One leading underscore is dropped, so field "_speed" reads key "car.speed" with prefix
        // "car" and "speed" without one.
        if (name[0] == '_') ++name;
        std::string key = keyPrefix && *keyPrefix ? std::string(keyPrefix) + "." + name : std::string(name);
        kaStringRef text;
        if (!registry->getText(section, key.c_str(), text)) continue;
        if (!loadField(object, field, text.getText(), registry)) return false;
    }
    return true;
}

bool kaObjectRegistryMap::loadField(kaObject* object, kaMetaField* field, const char* rawText, kaRegistry* registry)
{
    const std::string text = trimmed(rawText, std::strlen(rawText));
    if (field->getNum() != 1) return false;
    switch (field->getValueKind()) {
    case kaValueKind::Bool: {
        bool value = false;
        if (!parseBool(text, value)) return false;
        static_cast<kaBoolMetaField*>(field)->set(object, value);
        return true;
    }
    case kaValueKind::Char:
        return storeInteger<char>(field, object, text, CHAR_MIN, CHAR_MAX);
    case kaValueKind::UnsignedChar:
        return storeInteger<unsigned char>(field, object, text, 0, UCHAR_MAX);
    case kaValueKind::Short:
        return storeInteger<short>(field, object, text, SHRT_MIN, SHRT_MAX);
    case kaValueKind::UnsignedShort:
        return storeInteger<unsigned short>(field, object, text, 0, USHRT_MAX);
    // Long values are read in int range and written as int; UnsignedLong is likewise written as
    // unsigned int.
    case kaValueKind::Int:
    case kaValueKind::Long:
        return storeInteger<int>(field, object, text, INT_MIN, INT_MAX);
    case kaValueKind::UnsignedInt:
    case kaValueKind::UnsignedLong:
        return storeInteger<unsigned int>(field, object, text, 0, UINT_MAX);
    case kaValueKind::Enum: {
        int value = 0;
        kaMetaEnum* names = static_cast<kaEnumMetaField*>(field)->getMetaEnum();
        // A name known to the field's meta enum wins; otherwise the text must be an integer in int
        // range, such as "3".
        if (!(names && names->getEnumValue(text.c_str(), value))) {
            long long number = 0;
            if (!parseInteger(text, INT_MIN, INT_MAX, number)) return false;
            value = static_cast<int>(number);
        }
        static_cast<kaEnumMetaField*>(field)->set(object, value);
        return true;
    }
    case kaValueKind::Float: {
        float value = 0.0f;
        if (!parseFloat(text, value)) return false;
        static_cast<kaFloatMetaField*>(field)->set(object, value);
        return true;
    }
    case kaValueKind::Double: {
        double value = 0.0;
        if (!parseDouble(text, value)) return false;
        static_cast<kaDoubleMetaField*>(field)->set(object, value);
        return true;
    }
    case kaValueKind::String:
        static_cast<kaStringMetaField*>(field)->set(object, text.c_str());
        return true;
    case kaValueKind::Vec3f: {
        float v[3];
        // The field must be exactly a kaVec3f wide and the text three comma-separated floats such
        // as "0, 1.5, -2"; the vector is then copied bytewise into the field.
        if (field->getSize() != sizeof(kaVec3f) || !parseFloats(text, v, 3)) return false;
        const kaVec3f value(v[0], v[1], v[2]);
        std::memcpy(field->getWritableMemory(object), &value, sizeof(value));
        return true;
    }
    case kaValueKind::Vec4f: {
        float v[4];
        if (field->getSize() != sizeof(kaVec4f) || !parseFloats(text, v, 4)) return false;
        const kaVec4f value(v[0], v[1], v[2], v[3]);
        std::memcpy(field->getWritableMemory(object), &value, sizeof(value));
        return true;
    }
    case kaValueKind::ObjectRef: {
        kaObjectRefMetaField* reference = static_cast<kaObjectRefMetaField*>(field);
        // The text names a section; an object already loaded under it is reused, but fails if the
        // reference declares a meta type the object is not of.
        if (kaObject* loaded = findLoadedSymbol(text.c_str())) {
            if (reference->getMetaObject() && !loaded->isOfType(reference->getMetaObject())) return false;
            reference->set(object, loaded);
            return true;
        }
        // Otherwise an object the reference already holds is filled in place from that section, or
        // a new one of the reference's meta type is created.
        kaSmartPointer<kaObject> target(reference->get(object));
        const bool made = !target;
        if (!load(target, registry, text.c_str(), reference->getMetaObject(), nullptr)) return false;
        // Only a newly created target needs storing; an existing one was loaded in place and is
        // already referenced.
        if (made) reference->set(object, target);
        return true;
    }
    default:
        return false;
    }
}

} // namespace Vesk
