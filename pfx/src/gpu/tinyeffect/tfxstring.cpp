/*
 * Implements GPUString, a length-counted byte string with 1-based positions that keeps its
 * characters in one NUL-terminated buffer from the tracked allocator, or in the shared one-byte
 * __s_null while empty. Growing and shrinking go through Reserve, which sizes buffers with
 * GrowCapacity, and end in SetLength or MakeEmpty, which write the terminator or fall back to
 * __s_null. Allocation failure is not reported: a changed string stays as it was and a new string
 * comes out empty, so callers check GetLength when it matters. The trims, StripQuotes and Tokenize
 * form a small parser on top of MidInPlace, which moves kept characters to the front.
 */
#include "tfxstring.h"

#include <cctype>
#include <cstring>

namespace PPFX {

// Shared buffer of every empty string, so GetBuffer always yields a readable C string; each
// release compares _buffer against it so it is never freed, and the destructor and MakeEmpty
// assert it still holds NUL.
char GPUString::__s_null[1] = {'\0'};

namespace {

char* NewBuffer(int size)
{
    return PfxNewArray<char>(static_cast<uint32_t>(size), gpCurrentMemoryAllocator, __FILE__, __LINE__);
}

void DeleteBuffer(char* buffer)
{
    PfxDeleteArray(buffer, gpCurrentMemoryAllocator);
}

// A null set matches nothing, which is how a missing quote set behaves; memchr is bounded by
// count, so a set given an explicit count may hold bytes past a NUL.
bool Contains(const char* set, int count, char character)
{
    return set && std::memchr(set, character, static_cast<size_t>(count)) != nullptr;
}

// A negative count means a NUL-terminated text measured with strlen; otherwise count is used as
// given.
int Length(const char* text, int count)
{
    return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

} // namespace

// Room for length characters plus the NUL, a multiple of 16: 64 or 128 for short texts, about
// double up to 0x400000, then length plus 0x400001. Example: length 100 gives 217 & ~15 = 208;
// length 0x300000 gives 0x700001 & ~15 = 0x700000.
int GPUString::GrowCapacity(int length)
{
    if (length < 32) return 64;
    if (length < 64) return 128;
    if (2 * length + 2 <= 0x400000) return (2 * length + 17) & ~15;
    return (length + 0x400001) & ~15;
}

// ---- construction and assignment ----

GPUString::GPUString() : _length(0), _allocated(0), _buffer(__s_null) {}

GPUString::GPUString(const char* text) : GPUString()
{
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    if (length == 0) return;
    Reserve(length, false);
    // A failed allocation left the default state with capacity 0, so the copy is skipped and the
    // string stays empty.
    if (_allocated == 0) return;
    std::memcpy(_buffer, text, static_cast<size_t>(length) + 1);
    _length = length;
}

// Example: ("ab", 4) copies 2 characters and adds 2 blanks, giving "ab  "; ("abcdef", 3) gives
// "abc". Unlike the other constructors, length 0 still allocates a 64-byte buffer.
GPUString::GPUString(const char* characters, int length, int sourceLength) : GPUString()
{
    if (!characters) return;
    if (length < 0) length = 0;
    sourceLength = Length(characters, sourceLength);
    char* buffer = NewBuffer(GrowCapacity(length));
    if (!buffer) return;
    const int copied = sourceLength < length ? sourceLength : length;
    std::memcpy(buffer, characters, static_cast<size_t>(copied));
    std::memset(buffer + copied, ' ', static_cast<size_t>(length - copied));
    buffer[length] = '\0';
    _buffer = buffer;
    _allocated = GrowCapacity(length);
    _length = length;
}

GPUString::GPUString(const GPUString& other) : GPUString()
{
    if (other._length == 0) return;
    _allocated = other._allocated;
    PFX_RUNTIME_ASSERT(_allocated);
    // The copy takes the source's capacity, not a fitted one; a source whose capacity cannot hold
    // its text and NUL, or a failed allocation, yields the empty string.
    char* buffer = _allocated > other._length ? NewBuffer(_allocated) : nullptr;
    if (!buffer) {
        _allocated = 0;
        return;
    }
    std::memcpy(buffer, other._buffer, static_cast<size_t>(other._length) + 1);
    _buffer = buffer;
    _length = other._length;
}

GPUString::~GPUString()
{
    PFX_RUNTIME_ASSERT(__s_null[0] == '\0');
    if (_buffer != __s_null) DeleteBuffer(_buffer);
}

GPUString& GPUString::operator=(const GPUString& other)
{
    if (this == &other) return *this;
    if (other._length == 0) {
        MakeEmpty();
        return *this;
    }
    // Reserve keeps the buffer when the lengths already match and otherwise grows or shrinks it;
    // the copy runs only when text and NUL fit, so a failed allocation leaves this string
    // unchanged.
    Reserve(other._length, false);
    if (_allocated > other._length) {
        std::memcpy(_buffer, other._buffer, static_cast<size_t>(other._length) + 1);
        _length = other._length;
    }
    return *this;
}

GPUString& GPUString::operator=(const char* text)
{
    if (!text || !*text) {
        MakeEmpty();
        return *this;
    }
    const int length = static_cast<int>(std::strlen(text));
    // Reserve could release or overwrite a text that lies inside this buffer, so it is copied out
    // first and assigned from the copy.
    if (Overlaps(text)) {
        GPUString copy(text);
        return *this = copy;
    }
    Reserve(length, false);
    if (_allocated > length) {
        std::memcpy(_buffer, text, static_cast<size_t>(length) + 1);
        _length = length;
    }
    return *this;
}

GPUString& GPUString::operator=(char character)
{
    const char text[2] = {character, '\0'};
    Reserve(1, false);
    if (_allocated > 1) {
        std::memcpy(_buffer, text, 2);
        _length = 1;
    }
    return *this;
}

// ---- storage ----

bool GPUString::Overlaps(const char* text) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(_buffer);
    // The shared empty buffer has capacity 0, so no text ever overlaps it.
    return address >= buffer && address < buffer + static_cast<uintptr_t>(_allocated);
}

void GPUString::MakeEmpty()
{
    PFX_RUNTIME_ASSERT(__s_null[0] == '\0');
    if (_buffer != __s_null) DeleteBuffer(_buffer);
    _buffer = __s_null;
    _allocated = 0;
    _length = 0;
}

void GPUString::Reserve(int length, bool keepContent)
{
    if (length < 0) length = 0;
    // An unchanged length keeps the buffer however large it is, since the current text and NUL
    // already fit.
    if (length == _length) return;

    int capacity;
    // Reallocates only to grow, or when the fitted size is under a quarter of the current
    // capacity. Example: capacity 1024 and length 10 give GrowCapacity 64, and 256 < 1024, so a
    // 64-byte buffer replaces it; capacity 208 keeps its buffer.
    if (length + 1 > _allocated) capacity = GrowCapacity(length);
    else if (4 * GrowCapacity(length) < _allocated) capacity = GrowCapacity(length);
    else return;

    char* buffer = NewBuffer(capacity);
    if (!buffer) return; // the string stays as it was
    // A smaller buffer cannot hold a longer text: it is cut to the requested length.
    if (_length > length) _length = length;
    // Without keepContent the kept length is zero-filled, so the length stays with NUL characters
    // until the caller writes over them.
    if (keepContent) std::memcpy(buffer, _buffer, static_cast<size_t>(_length));
    else std::memset(buffer, 0, static_cast<size_t>(_length));
    buffer[_length] = '\0';

    // The old buffer is released only after the new one is filled, because the copy reads from it.
    if (_buffer != __s_null) DeleteBuffer(_buffer);
    _buffer = buffer;
    _allocated = capacity;
}

// The caller must keep length below _allocated, since the terminator goes at _buffer[length];
// length 0 gives the buffer up for __s_null.
void GPUString::SetLength(int length)
{
    if (length == 0) {
        MakeEmpty();
        return;
    }
    _length = length;
    _buffer[length] = '\0';
}

void GPUString::Resize(int length)
{
    if (length < 0) length = 0;
    const int oldLength = _length;
    Reserve(length, true);
    // A growth whose allocation failed leaves the string untouched; a shrink always goes on,
    // because the current or cut buffer already holds the shorter text.
    if (length > oldLength && _allocated <= length) return; // no room
    if (length > oldLength) std::memset(_buffer + oldLength, ' ', static_cast<size_t>(length - oldLength));
    SetLength(length);
}

// ---- access, comparison and search ----

char GPUString::GetAt(int position) const
{
    // Position 1 is _buffer[0]; anything outside 1 to the length, the empty string included,
    // yields NUL.
    if (position < 1 || position > _length) return '\0';
    return _buffer[position - 1];
}

int GPUString::Compare(const char* text, int count) const
{
    if (!text) text = "";
    // Null compares as the empty text; with a count only the first count bytes take part.
    if (count < 0) return std::strcmp(_buffer, text);
    return std::strncmp(_buffer, text, static_cast<size_t>(count));
}

bool GPUString::operator==(const char* text) const
{
    return Compare(text) == 0;
}

bool GPUString::operator!=(const char* text) const
{
    return Compare(text) != 0;
}

bool operator!=(const char* text, const GPUString& string)
{
    return string.Compare(text) != 0;
}

int GPUString::Find(const char* pattern, int start, int patternLength) const
{
    if (!pattern) return 0;
    patternLength = Length(pattern, patternLength);
    if (patternLength == 0) return 0;
    if (start < 1) start = 1;
    // The last start tried is length - patternLength + 1, and memcmp lets an explicit
    // patternLength match embedded NULs. Example: "abcabc".Find("bc", 3) tries 3 and 4, then
    // returns 5.
    for (int position = start; position + patternLength - 1 <= _length; ++position) {
        if (std::memcmp(_buffer + position - 1, pattern, static_cast<size_t>(patternLength)) == 0) return position;
    }
    return 0;
}

int GPUString::Find(const GPUString& pattern, int start) const
{
    return Find(pattern._buffer, start, pattern._length);
}

int GPUString::FindChar(char character, int start) const
{
    if (start < 1) start = 1;
    for (int position = start; position <= _length; ++position) {
        if (_buffer[position - 1] == character) return position;
    }
    return 0;
}

int GPUString::FindReverse(const char* pattern, int start, int patternLength) const
{
    if (!pattern) return 0;
    patternLength = Length(pattern, patternLength);
    if (patternLength == 0) return 0;
    if (start <= 0 || start > _length) // a start past the end searches from the end
        start = _length;
    if (start - patternLength < 0) return 0;
    // Example: in "abcabc", "bc" with start 0 begins at 6 - 2 + 1 = 5 and returns 5; with start 4
    // it tries 3, then returns 2.
    for (int position = start - patternLength + 1; position >= 1; --position) {
        if (std::memcmp(_buffer + position - 1, pattern, static_cast<size_t>(patternLength)) == 0) return position;
    }
    return 0;
}

int GPUString::FindReverse(char character, int start) const
{
    // The local character is passed with an explicit length 1, so it needs no terminator.
    return FindReverse(&character, start, 1);
}

// ---- substrings ----

GPUString GPUString::Mid(int start, int count) const
{
    if (start < 1) start = 1;
    if (start > _length || count <= 0) return GPUString();
    if (count > _length - start + 1) count = _length - start + 1;
    // Equal length and sourceLength mean no blank padding. Example: "hello".Mid(2, 10) clamps the
    // count to 4 and gives "ello".
    return GPUString(_buffer + start - 1, count, count);
}

GPUString GPUString::MidRange(int start, int end) const
{
    if (start < 1) start = 1;
    if (end <= 0 || end > _length) end = _length;
    // end is inclusive, and an end before start gives a count of zero or less and so the empty
    // string. Example: "hello".MidRange(2, 3) is "el".
    return Mid(start, end - start + 1);
}

GPUString GPUString::Left(int count) const
{
    return Mid(1, count);
}

void GPUString::MidInPlace(int start, int count)
{
    if (start < 1) start = 1;
    if (start > _length || count < 0) {
        MakeEmpty();
        return;
    }
    if (count > _length - start + 1) count = _length - start + 1;
    if (count == 0) {
        MakeEmpty();
        return;
    }
    // Kept characters move to the front before Reserve, because a shrinking Reserve copies only
    // the first count bytes into its new buffer.
    std::memmove(_buffer, _buffer + start - 1, static_cast<size_t>(count));
    Reserve(count, true); // may trade a much too large buffer for a smaller one
    if (_allocated <= count) return;
    SetLength(count);
}

void GPUString::KeepRange(int start, int end)
{
    if (start < 1) start = 1;
    if (end <= 0 || end > _length) end = _length;
    MidInPlace(start, end - start + 1);
}

// ---- concatenation ----

void GPUString::Concat(const char* first, int firstLength, const char* second, int secondLength)
{
    // _buffer is replaced without being released, so this is only called on a result just
    // default-constructed; a failed allocation leaves that result empty.
    const int length = firstLength + secondLength;
    if (length == 0) return;
    char* buffer = NewBuffer(GrowCapacity(length));
    if (!buffer) return;
    std::memcpy(buffer, first, static_cast<size_t>(firstLength));
    std::memcpy(buffer + firstLength, second, static_cast<size_t>(secondLength));
    buffer[length] = '\0';
    _buffer = buffer;
    _allocated = GrowCapacity(length);
    _length = length;
}

GPUString GPUString::operator+(const GPUString& other) const
{
    // An empty operand returns a copy of the other, which keeps that operand's capacity.
    if (_length == 0) return other;
    if (other._length == 0) return *this;
    GPUString result;
    result.Concat(_buffer, _length, other._buffer, other._length);
    return result;
}

GPUString GPUString::operator+(const char* text) const
{
    if (_length == 0) return GPUString(text);
    GPUString result;
    result.Concat(_buffer, _length, text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0);
    return result;
}

GPUString GPUString::operator+(char character) const
{
    GPUString result;
    result.Concat(_buffer, _length, &character, 1);
    return result;
}

GPUString operator+(const char* text, const GPUString& string)
{
    return GPUString(text) + string;
}

GPUString& GPUString::operator+=(const char* text)
{
    if (!text || !*text) return *this;
    if (Overlaps(text)) {
        GPUString copy(text);
        // copy._buffer lies outside this buffer, so the recursive call takes the normal path.
        return *this += copy._buffer;
    }
    const int length = static_cast<int>(std::strlen(text));
    Reserve(_length + length, true);
    if (_allocated <= _length + length) return *this; // no room
    std::memcpy(_buffer + _length, text, static_cast<size_t>(length) + 1);
    _length += length;
    return *this;
}

GPUString& GPUString::operator+=(char character)
{
    Reserve(_length + 1, true);
    if (_allocated <= _length + 1) return *this; // no room
    _buffer[_length] = character;
    SetLength(_length + 1);
    return *this;
}

// ---- conversion and editing ----

GPUString GPUString::FromInt(int value)
{
    // A sign, ten digits and the NUL fill the 12 bytes.
    char text[12];
    int length = 0;
    // Unsigned magnitude, so that the most negative value converts too.
    unsigned int magnitude = static_cast<unsigned int>(value);
    if (value < 0) {
        text[length++] = '-';
        magnitude = 0u - magnitude;
    }
    bool leading = true;
    // Leading zero digits are skipped and the ones digit is written after the loop, so 0 still
    // gives "0". Example: 305 skips divisors 1000000000 to 1000, writes 3 and 0, then the final 5.
    for (unsigned int divisor = 1000000000u; divisor >= 10u; divisor /= 10u) {
        const unsigned int digit = magnitude / divisor;
        magnitude %= divisor;
        if (digit != 0 || !leading) {
            text[length++] = static_cast<char>('0' + digit);
            leading = false;
        }
    }
    text[length++] = static_cast<char>('0' + magnitude);
    text[length] = '\0';
    return GPUString(text);
}

void GPUString::ToUpper()
{
    for (int i = 0; i < _length; ++i) {
        // Only ASCII letters change; other bytes stay as they are.
        if (_buffer[i] >= 'a' && _buffer[i] <= 'z') _buffer[i] = static_cast<char>(_buffer[i] - 'a' + 'A');
    }
}

void GPUString::TrimRight()
{
    // The cast to unsigned char keeps bytes above 127 valid for isspace; trimming every character
    // goes through SetLength(0) and frees the buffer.
    int length = _length;
    while (length > 0 && std::isspace(static_cast<unsigned char>(_buffer[length - 1]))) --length;
    if (length != _length) SetLength(length);
}

void GPUString::TrimLeft(const char* szDefSpace, int count)
{
    PFX_RUNTIME_ASSERT(szDefSpace);
    if (!szDefSpace) return;
    count = Length(szDefSpace, count);
    int skipped = 0;
    while (skipped < _length && Contains(szDefSpace, count, _buffer[skipped])) ++skipped;
    // A string made only of set characters becomes empty and loses its buffer; otherwise the rest
    // slides to the front and the capacity is kept.
    if (skipped == 0) return;
    if (skipped == _length) {
        MakeEmpty();
        return;
    }
    std::memmove(_buffer, _buffer + skipped, static_cast<size_t>(_length - skipped));
    SetLength(_length - skipped);
}

void GPUString::TrimLeft(const GPUString& characters)
{
    TrimLeft(characters._buffer, characters._length);
}

void GPUString::StripQuotes(const char* quotes, int quoteCount)
{
    // The left trim knows only blank, tab and newline, the right trim uses isspace. Example: "
    // 'ab' " becomes "'ab'" and then "ab"; "''" becomes empty; a lone quote stays.
    TrimLeft(" \t\n");
    TrimRight();
    if (!quotes || _length < 2) return;
    quoteCount = Length(quotes, quoteCount);
    const char first = _buffer[0];
    if (first == _buffer[_length - 1] && Contains(quotes, quoteCount, first)) MidInPlace(2, _length - 2);
}

void GPUString::Tokenize(GPUString& token, const char* delimiters, const char* comment, const char* quotes,
                         int delimiterCount, int commentLen, int quoteCount)
{
    PFX_RUNTIME_ASSERT(delimiters);
    if (!delimiters) {
        token.MakeEmpty();
        return;
    }
    delimiterCount = Length(delimiters, delimiterCount);
    commentLen = comment ? Length(comment, commentLen) : 0;
    PFX_RUNTIME_ASSERT(commentLen < 256);
    quoteCount = quotes ? Length(quotes, quoteCount) : 0;

    // Takes a 0-based index and matches only when the whole comment prefix fits before the end.
    auto commentAt = [&](int index) {
        return commentLen > 0 && index + commentLen <= _length &&
            std::memcmp(_buffer + index, comment, static_cast<size_t>(commentLen)) == 0;
    };

    // Skip delimiters and comments up to the token's first character.
    int start = 0;
    while (start < _length) {
        if (commentAt(start)) {
            // A comment is skipped through its newline; one without a newline uses up the rest of
            // the string.
            const void* lineFeed =
                std::memchr(_buffer + start + commentLen, '\n', static_cast<size_t>(_length - start - commentLen));
            start = lineFeed ? static_cast<int>(static_cast<const char*>(lineFeed) - _buffer) + 1 : _length;
        } else if (Contains(delimiters, delimiterCount, _buffer[start])) {
            ++start;
        } else {
            break;
        }
    }
    // start is 0-based, so start + 1 is the first 1-based position kept.
    if (start > 0) MidInPlace(start + 1, _length - start);
    if (_length == 0) {
        token.MakeEmpty();
        return;
    }

    // The token runs to a delimiter or comment outside quotes.
    const char quote = Contains(quotes, quoteCount, _buffer[0]) ? _buffer[0] : '\0';
    bool inQuote = quote != '\0';
    // The first character is neither a delimiter nor a comment start, so the scan begins at index
    // 1; inside quotes, delimiters and comments are ignored and an unclosed quote runs to the end.
    int end = 1;
    for (; end < _length; ++end) {
        if (inQuote) {
            if (_buffer[end] != quote) continue;
            inQuote = false; // the closing quote is examined like any other character
        }
        if (commentAt(end) || Contains(delimiters, delimiterCount, _buffer[end])) break;
    }

    // Left(end) takes indexes 0 to end - 1; the delimiter at end stays at the front of the rest
    // and is skipped on the next call. Example: "foo bar # c", a newline and "baz", with delimiter
    // blank and comment "#", yields "foo", "bar", then "baz".
    token = Left(end);
    MidInPlace(end + 1, _length - end);
    // Quotes are removed only when the token also ends with the same quote, so a token with text
    // after its closing quote keeps both.
    if (quote != '\0') token.StripQuotes(quotes, quoteCount);
}

} // namespace PPFX
