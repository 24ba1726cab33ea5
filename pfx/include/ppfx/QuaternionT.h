// Rotation quaternion of the post-effects library: x, y, z, then the scalar part w, laid out like VECTORT4.
#ifndef PPFX_QUATERNIONT_H
#define PPFX_QUATERNIONT_H

namespace PPFX {

template <typename TYPE>
struct QUATERNIONT {
    TYPE x;
    TYPE y;
    TYPE z;
    TYPE w;

    QUATERNIONT() {}
    QUATERNIONT(const TYPE& fx, const TYPE& fy, const TYPE& fz, const TYPE& fw)
    {
        x = fx;
        y = fy;
        z = fz;
        w = fw;
    }

    QUATERNIONT operator+(const QUATERNIONT& q) const { return QUATERNIONT(x + q.x, y + q.y, z + q.z, w + q.w); }
    QUATERNIONT operator-(const QUATERNIONT& q) const { return QUATERNIONT(x - q.x, y - q.y, z - q.z, w - q.w); }
    QUATERNIONT operator-() const { return QUATERNIONT(-x, -y, -z, -w); }
    QUATERNIONT operator*(const TYPE& s) const { return QUATERNIONT(x * s, y * s, z * s, w * s); }
};

} // namespace PPFX

#endif
