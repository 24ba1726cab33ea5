// Operations shared by the small vector types (kaVec2f, kaVec3f, kaVec4f, kaVec4i, kaVec3uc, kaVec4uc).
// V is the vector class, which declares its N components of type T as consecutive members x, y, z, w.
#pragma once

namespace Vesk {

namespace kaVectorDetail {

// Converts a scaled component back to the component type: floats stay as they are, integers truncate,
// bytes are rounded and saturated to 0..255.
template <class T>
inline T fromFloat(float value)
{
    return static_cast<T>(value);
}

template <>
inline unsigned char fromFloat<unsigned char>(float value)
{
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<unsigned char>(value + 0.5f);
}

} // namespace kaVectorDetail

template <class V, class T, int N>
class kaTVector {
public:
    static constexpr int kComponentCount = N;

    T& operator[](int i) { return (&self().x)[i]; }
    const T& operator[](int i) const { return (&self().x)[i]; }

    // In-place per-component operations.
    void add(const V& v)
    {
        for (int i = 0; i < N; ++i) (*this)[i] = static_cast<T>((*this)[i] + v[i]);
    }
    void subtract(const V& v)
    {
        for (int i = 0; i < N; ++i) (*this)[i] = static_cast<T>((*this)[i] - v[i]);
    }
    void multiply(const V& v)
    {
        for (int i = 0; i < N; ++i) (*this)[i] = static_cast<T>((*this)[i] * v[i]);
    }
    void scale(float s)
    {
        for (int i = 0; i < N; ++i) (*this)[i] = kaVectorDetail::fromFloat<T>(static_cast<float>((*this)[i]) * s);
    }
    void makeMin(const V& v)
    {
        for (int i = 0; i < N; ++i)
            if (v[i] < (*this)[i]) (*this)[i] = v[i];
    }
    void makeMax(const V& v)
    {
        for (int i = 0; i < N; ++i)
            if (v[i] > (*this)[i]) (*this)[i] = v[i];
    }
    void negate()
    {
        for (int i = 0; i < N; ++i) (*this)[i] = static_cast<T>(-(*this)[i]);
    }

    // Operators giving new vectors.
    V operator+(const V& v) const
    {
        V r(self());
        r.add(v);
        return r;
    }
    V operator-(const V& v) const
    {
        V r(self());
        r.subtract(v);
        return r;
    }
    V operator*(const V& v) const
    {
        V r(self());
        r.multiply(v);
        return r;
    }
    V operator*(float s) const
    {
        V r(self());
        r.scale(s);
        return r;
    }
    V operator-() const
    {
        V r(self());
        r.negate();
        return r;
    }
    V& operator+=(const V& v)
    {
        add(v);
        return self();
    }
    V& operator-=(const V& v)
    {
        subtract(v);
        return self();
    }
    V& operator*=(const V& v)
    {
        multiply(v);
        return self();
    }
    V& operator*=(float s)
    {
        scale(s);
        return self();
    }
    bool operator==(const V& v) const
    {
        for (int i = 0; i < N; ++i)
            if (!((*this)[i] == v[i])) return false;
        return true;
    }
    bool operator!=(const V& v) const { return !(*this == v); }

private:
    V& self() { return static_cast<V&>(*this); }
    const V& self() const { return static_cast<const V&>(*this); }
};

} // namespace Vesk
