// Fixture of the effect runtime tests: the real device of GpuTest, effects made from byte images, and a copy
// of an image placed right before an inaccessible page, so that any read past the image's end crashes the
// test instead of passing unnoticed.
#pragma once

#include "TfxTestContainer.h"
#include "gpu/GPUTestFixture.h"
#include "gpu/tinyeffect/tfxoimage.h"
#include "gpu/tinyeffect/tinyeffect.h"

#include <windows.h>

namespace PfxTest {

class GuardedBytes {
public:
    explicit GuardedBytes(const void* bytes, size_t size) : m_size(size)
    {
        const size_t page = 4096;
        const size_t span = (size + page - 1) / page * page;
        m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        m_data = m_base + span - size;
        std::memcpy(m_data, bytes, size);
        DWORD old = 0;
        VirtualProtect(m_base + span, page, PAGE_NOACCESS, &old);
    }
    explicit GuardedBytes(const std::vector<uint8_t>& bytes) : GuardedBytes(bytes.data(), bytes.size()) {}
    ~GuardedBytes() { VirtualFree(m_base, 0, MEM_RELEASE); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_base;
    uint8_t* m_data;
    size_t m_size;
};

class EffectTest : public GpuTest {
protected:
    // Releases the effects and unbinds what their passes left on the device (bound shaders and textures
    // hold references to the device).
    void TearDown() override
    {
        for (PPFX::CTinyEffect* effect : m_effects) effect->Release();
        m_effects.clear();
        D3DDevice()->SetVertexShader(nullptr);
        D3DDevice()->SetPixelShader(nullptr);
        for (DWORD stage = 0; stage < 16; ++stage) D3DDevice()->SetTexture(stage, nullptr);
        GpuTest::TearDown();
    }

    // An effect on the test device (or the one given) that the fixture releases; null when refused.
    PPFX::CTinyEffect* Load(const void* data, size_t size, bool reference = false, IDirect3DDevice9* device = nullptr)
    {
        PPFX::CTinyEffect* effect = PPFX::CTinyEffect::Create(data, size, device ? device : D3DDevice(), reference);
        if (effect) m_effects.push_back(effect);
        return effect;
    }
    PPFX::CTinyEffect* Load(const std::vector<uint8_t>& image, bool reference = false,
                            IDirect3DDevice9* device = nullptr)
    {
        return Load(image.data(), image.size(), reference, device);
    }
    PPFX::CTinyEffect* LoadText(const std::string& text) { return Load(text.c_str(), text.size() + 1); }
    // Every technique whose programs apply set and its pass begun, as the post effects do.
    void UseEveryTechnique(PPFX::CTinyEffect* effect)
    {
        for (int i = 0; i < effect->GetTechniqueCount(); ++i) {
            const PPFX::TFXHANDLE h = static_cast<PPFX::TFXHANDLE>(i + 1);
            if (FAILED(effect->ApplyTechniquePrograms(h))) continue;
            ASSERT_EQ(effect->SetTechnique(h), S_OK);
            ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
            EXPECT_EQ(effect->BeginPass(0), S_OK) << effect->GetTechniqueName(h);
            effect->End();
        }
    }
    PPFX::CTinyEffect* LoadEmbedded(IDirect3DDevice9* device = nullptr)
    {
        return Load(PPFX::GetTfxoImage(), PPFX::GetTfxoImageSize(), true, device);
    }

    std::vector<PPFX::CTinyEffect*> m_effects;
};

} // namespace PfxTest
