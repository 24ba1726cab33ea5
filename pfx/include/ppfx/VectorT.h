// Fixed-size vectors of the post-effects library: two, three and four components of one scalar type.
// Plain values: the default constructor leaves the components uninitialised.
#ifndef PPFX_VECTORT_H
#define PPFX_VECTORT_H

#include "ppfx/PfxMathBase.h"

#include <cstdint>

namespace PPFX {

template <typename TYPE>
struct VECTORT2 {
    TYPE x;
    TYPE y;

    VECTORT2() {}
    VECTORT2(const TYPE& fx, const TYPE& fy) : x(fx), y(fy) {}

    VECTORT2 operator*(const TYPE& s) const { return VECTORT2(x * s, y * s); }
    VECTORT2& operator*=(const TYPE& s)
    {
        x *= s;
        y *= s;
        return *this;
    }
};

template <typename TYPE>
struct VECTORT3 {
    TYPE x;
    TYPE y;
    TYPE z;

    VECTORT3() {}
    VECTORT3(const TYPE& fx, const TYPE& fy, const TYPE& fz) : x(fx), y(fy), z(fz) {}

    VECTORT3 operator+(const VECTORT3& v) const { return VECTORT3(x + v.x, y + v.y, z + v.z); }
    VECTORT3 operator-(const VECTORT3& v) const { return VECTORT3(x - v.x, y - v.y, z - v.z); }
    VECTORT3 operator*(const TYPE& s) const { return VECTORT3(x * s, y * s, z * s); }
    VECTORT3& operator*=(const TYPE& s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // True as soon as one component pair differs; a NaN never compares equal.
    bool operator!=(const VECTORT3& v) const { return !(x == v.x) || !(y == v.y) || !(z == v.z); }
};

template <typename TYPE>
struct VECTORT4 {
    enum { ELMS = 4 };

    union {
        struct {
            TYPE x;
            TYPE y;
            TYPE z;
            TYPE w;
        };
        struct { // the same components read as a colour
            TYPE r;
            TYPE g;
            TYPE b;
            TYPE a;
        };
        TYPE m_v[ELMS];
    };

    VECTORT4() {}
    VECTORT4(const TYPE& fx, const TYPE& fy, const TYPE& fz, const TYPE& fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit VECTORT4(const TYPE& s) : x(s), y(s), z(s), w(s) {}
    // Identity of a (scale x, scale y, offset x, offset y) pair.
    explicit VECTORT4(EPFX_IDENTITY) : x(TYPE(1)), y(TYPE(1)), z(TYPE(0)), w(TYPE(0)) {}

    // Component i counted from x; a failed check of 0 <= i < ELMS is reported, the reference returned anyway.
    TYPE& RefElement(int i)
    {
        PFX_MATH_ASSERT(i >= 0 && i < ELMS);
        return m_v[i];
    }
    const TYPE& GetElement(int i) const
    {
        PFX_MATH_ASSERT(i >= 0 && i < ELMS);
        return m_v[i];
    }
    TYPE& operator[](int i) { return RefElement(i); }
    const TYPE& operator[](int i) const { return GetElement(i); }

    VECTORT4 operator+(const VECTORT4& v) const { return VECTORT4(x + v.x, y + v.y, z + v.z, w + v.w); }
    VECTORT4 operator-(const VECTORT4& v) const { return VECTORT4(x - v.x, y - v.y, z - v.z, w - v.w); }
    VECTORT4 operator-() const { return VECTORT4(-x, -y, -z, -w); }
    VECTORT4 operator*(const TYPE& s) const { return VECTORT4(x * s, y * s, z * s, w * s); }
    VECTORT4& operator*=(const TYPE& s)
    {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    VECTORT4 operator/(const TYPE& s) const
    {
        const TYPE k = TYPE(1) / s;
        return VECTORT4(x * k, y * k, z * k, w * k);
    }
    VECTORT4 operator/(const VECTORT4& v) const { return VECTORT4(x / v.x, y / v.y, z / v.z, w / v.w); }
    // True only when all four pairs are equal; a NaN never compares equal.
    bool operator==(const VECTORT4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    // True as soon as one pair differs.
    bool operator!=(const VECTORT4& v) const { return !(*this == v); }
    VECTORT4& operator+=(const VECTORT4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    // Component-wise product of a and b into out; returns out.
    static VECTORT4* Modulate(VECTORT4* pOut, const VECTORT4& a, const VECTORT4& b)
    {
        *pOut = VECTORT4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
        return pOut;
    }
    TYPE MaxElement() const
    {
        TYPE m = x;
        if (y > m) m = y;
        if (z > m) m = z;
        if (w > m) m = w;
        return m;
    }

    // The colour (r, g, b, a) packed as a Direct3D A8R8G8B8 colour: per channel 1 or more gives 255, below 0
    // (and NaN) 0, otherwise the channel x 255.9999 truncated.
    uint32_t ToD3DCOLOR() const
    {
        return (ToColorByte(w) << 24) | (ToColorByte(x) << 16) | (ToColorByte(y) << 8) | ToColorByte(z);
    }

private:
    static uint32_t ToColorByte(const TYPE& c)
    {
        const float f = static_cast<float>(c);
        if (f >= 1.0f) return 255u;
        if (!(f >= 0.0f)) return 0u;
        return static_cast<uint32_t>(f * 255.9999f);
    }
};

} // namespace PPFX

#endif
