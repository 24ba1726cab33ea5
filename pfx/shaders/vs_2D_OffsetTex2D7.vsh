// Screen quad with 7 texture coordinates: set 0 plus afUV_TexCoordOffsetV16[k] for output k.
//@ param fParam_ScreenSpaceScale c0
//@ param afUV_TexCoordOffsetV16 c1 7
vs_2_0
def c20, 0.1, 1, 0, 0
dcl_position v0
dcl_texcoord0 v1
mul oPos.xy, v0, c0
mov oPos.zw, c20.xxxy
add oT0, v1, c1
add oT1, v1, c2
add oT2, v1, c3
add oT3, v1, c4
add oT4, v1, c5
add oT5, v1, c6
add oT6, v1, c7
