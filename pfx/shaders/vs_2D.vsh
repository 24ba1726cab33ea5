// Screen quad: x and y of the position times fParam_ScreenSpaceScale, z 0.1, w 1. No texture coordinates.
//@ param fParam_ScreenSpaceScale c0
vs_2_0
def c20, 0.1, 1, 0, 0
dcl_position v0
mul oPos.xy, v0, c0
mov oPos.zw, c20.xxxy
