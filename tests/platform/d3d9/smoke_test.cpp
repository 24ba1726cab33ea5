// The platform under the tests: a real Direct3D 9 device and the D3DX shader assembler.
#include "D3D9TestDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(Direct3D9, ClearsBackBufferAndReadsItBack)
{
    // Each test builds its own device and stops unless creation returned D3D_OK.
    VeskTest::D3D9TestDevice test;
    ASSERT_EQ(test.creationResult(), D3D_OK);
    IDirect3DDevice9* device = test.device();

    // The whole target is cleared. The alpha byte is masked off, so only the three colour bytes of
    // the pixel read at (5, 7) are compared.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x80, 0xc0), 1.0f, 0), D3D_OK);
    DWORD pixel = 0;
    ASSERT_TRUE(test.readBackBufferPixel(5, 7, pixel));
    EXPECT_EQ(pixel & 0x00ffffffu, 0x002080c0u);

    // A partial clear leaves the rest of the target alone.
    D3DRECT corner = {0, 0, 8, 8};
    // One rectangle from (0, 0) to (8, 8) is cleared to red. (1, 1) lies inside it, and (20, 20)
    // lies outside and keeps the first colour.
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0xff, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_TRUE(test.readBackBufferPixel(1, 1, pixel));
    EXPECT_EQ(pixel & 0x00ffffffu, 0x00ff0000u);
    ASSERT_TRUE(test.readBackBufferPixel(20, 20, pixel));
    EXPECT_EQ(pixel & 0x00ffffffu, 0x002080c0u);
}

TEST(Direct3D9, AssemblesAndCreatesPixelShader)
{
    const char* source = "ps_2_0\n"
                         "dcl t0.xy\n"
                         "dcl_2d s0\n"
                         "texld r0, t0, s0\n"
                         "mov oC0, r0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The error buffer is released without being read. The first token of the assembled code must
    // be the ps_2_0 version token.
    HRESULT hr = D3DXAssembleShader(source, UINT(std::strlen(source)), nullptr, nullptr, 0, &code, &errors);
    if (errors) errors->Release();
    ASSERT_EQ(hr, D3D_OK);
    ASSERT_NE(code, nullptr);
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    EXPECT_EQ(tokens[0], D3DPS_VERSION(2, 0));

    VeskTest::D3D9TestDevice test;
    ASSERT_EQ(test.creationResult(), D3D_OK);
    IDirect3DPixelShader9* shader = nullptr;
    // The device must accept the assembled token stream. The shader, if created, and the code
    // buffer are both released.
    EXPECT_EQ(test.device()->CreatePixelShader(tokens, &shader), D3D_OK);
    if (shader) shader->Release();
    code->Release();
}

TEST(Direct3D9, AssemblerRejectsBadSource)
{
    const char* source = "ps_2_0\nnot_an_instruction r0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // An unknown instruction must make the assembler fail. Either buffer is released if the call
    // set it.
    HRESULT hr = D3DXAssembleShader(source, UINT(std::strlen(source)), nullptr, nullptr, 0, &code, &errors);
    EXPECT_TRUE(FAILED(hr));
    if (code) code->Release();
    if (errors) errors->Release();
}
