// vs_2D_OffsetTex2D8 for shader model 3.
//@ param fParam_ScreenSpaceScale c0
//@ param afUV_TexCoordOffsetV16 c1 8
vs_3_0
def c20, 0.1, 1, 0, 0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
dcl_texcoord2 o3
dcl_texcoord3 o4
dcl_texcoord4 o5
dcl_texcoord5 o6
dcl_texcoord6 o7
dcl_texcoord7 o8
mul o0.xy, v0, c0
mov o0.zw, c20.xxxy
add o1, v1, c1
add o2, v1, c2
add o3, v1, c3
add o4, v1, c4
add o5, v1, c5
add o6, v1, c6
add o7, v1, c7
add o8, v1, c8
