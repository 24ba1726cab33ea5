// GPUString: the post-effects library's byte string.
//
// Positions are 1-based (0 = not found). An empty string made by the default constructor, MakeEmpty or
// an operation that removes all characters has length 0, capacity 0 and points at the shared buffer
// __s_null. Other buffers come from the tracked allocator (a counted byte array per string) and grow
// by GrowCapacity.
#pragma once

#include "PfxMemoryAllocator.h"

namespace PPFX {

class SOLLUNE_API GPUString {
public:
    GPUString();
    GPUString(const char* text);
    // `length` characters: the source's first ones, padded with blanks when the source is shorter.
    // sourceLength -1 means strlen(characters). Null characters give the empty string.
    GPUString(const char* characters, int length, int sourceLength = -1);
    GPUString(const GPUString& other);
    ~GPUString();

    GPUString& operator=(const GPUString& other);
    GPUString& operator=(const char* text);
    GPUString& operator=(char character);

    // Storage.
    void MakeEmpty();
    // Room for `length` characters; the length itself is kept, except that a smaller replacement buffer
    // cuts a longer text to `length`. Without keepContent the characters are undefined afterwards.
    void Reserve(int length, bool keepContent);
    void Resize(int length); // pads with blanks or cuts
    const char* GetBuffer() const { return _buffer; }
    int GetLength() const { return _length; }
    static int GrowCapacity(int length);

    // Access, comparison and search.
    char GetAt(int position) const;
    int Compare(const char* text, int count = -1) const; // count < 0: whole strings
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;
    int Find(const char* pattern, int start = 1, int patternLength = -1) const;
    int Find(const GPUString& pattern, int start = 1) const;
    int FindChar(char character, int start = 1) const;
    // Last occurrence starting at or before start - patternLength + 1; start <= 0 means the length.
    int FindReverse(const char* pattern, int start = 0, int patternLength = -1) const;
    int FindReverse(char character, int start = 0) const;

    // Substrings.
    GPUString Mid(int start, int count) const;
    GPUString MidRange(int start, int end) const; // end <= 0: to the end
    GPUString Left(int count) const;
    void MidInPlace(int start, int count);
    void KeepRange(int start, int end);

    // Concatenation.
    GPUString operator+(const GPUString& other) const;
    GPUString operator+(const char* text) const;
    GPUString operator+(char character) const;
    GPUString& operator+=(const char* text);
    GPUString& operator+=(char character);

    // Conversion and editing.
    static GPUString FromInt(int value);
    void ToUpper();
    void TrimRight();
    void TrimLeft(const char* szDefSpace, int count = -1);
    void TrimLeft(const GPUString& characters);
    void StripQuotes(const char* quotes, int quoteCount = -1);
    // Takes the next token off the front of the string into `token`: skips delimiters and comments
    // (from the comment prefix to the end of the line); a token that starts with a quote character runs
    // to its closing quote and loses the quotes. Counts of -1 mean strlen.
    void Tokenize(GPUString& token, const char* delimiters, const char* comment, const char* quotes,
                  int delimiterCount = -1, int commentLen = -1, int quoteCount = -1);

protected:
    int _length;
    int _allocated;
    char* _buffer;

    static char __s_null[1];

private:
    void Concat(const char* first, int firstLength, const char* second, int secondLength);
    void SetLength(int length);            // 0 makes the string empty
    bool Overlaps(const char* text) const; // text lies in this string's buffer
};

SOLLUNE_API bool operator!=(const char* text, const GPUString& string);
SOLLUNE_API GPUString operator+(const char* text, const GPUString& string);

} // namespace PPFX
