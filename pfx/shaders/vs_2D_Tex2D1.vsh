// Screen quad with texture coordinate set 0 passed on as it is.
//@ param fParam_ScreenSpaceScale c0
vs_2_0
def c20, 0.1, 1, 0, 0
dcl_position v0
dcl_texcoord0 v1
mul oPos.xy, v0, c0
mov oPos.zw, c20.xxxy
mov oT0, v1
