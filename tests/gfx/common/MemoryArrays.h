#ifndef TESTS_GFX_COMMON_MEMORYARRAYS_H
#define TESTS_GFX_COMMON_MEMORYARRAYS_H

// Arrays of a back end of the tests' own, held in plain memory and tied to no device: what the test
// visual context (kaGfxTestVisualContext) makes when the base class asks it for arrays.
//
//   kaGfxTestVertexArray  a classic vertex array on the abstract layout of kaVertexArray1_1 (one
//                         block per component: positions, normals, colours, up to four texture
//                         sets); windows point straight into the blocks
//   kaGfxTestIndexArray   the index array of the base class as it is

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaVertexArray1_1.h>

namespace Vesk {
namespace Gfx {

class kaGfxTestVertexArray : public kaVertexArray1_1 {
    KA_DECLARE_CLASS(kaGfxTestVertexArray, kaVertexArray1_1)

public:
    using kaVertexArray1_1::configure;
    unsigned int configure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                           kaVisualContext* context) override;
    void getEditableComponent(kaComponentEditInfo* info, unsigned int editFlags) override;
    void commitComponentEdits(const kaComponentEditInfo&, unsigned int) override {}
    void setPosition(unsigned int v, const kaVec3f& position) override;
    const kaVec3f* getPosition(unsigned int v) const override;
    void getPosition(unsigned int v, kaVec3f& position) const override;
    void setNormal(unsigned int v, const kaVec3f& normal) override;
    const kaVec3f* getNormal(unsigned int v) const override;
    void getNormal(unsigned int v, kaVec3f& normal) const override;
    void setColor(unsigned int v, const kaVec4f& color) override;
    void setColor(unsigned int v, unsigned int color) override;
    void getColor(unsigned int v, kaVec4f& color) const override;
    unsigned int getColor(unsigned int v) const override;
    void setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord) override;
    const kaVec2f* getTextureCoord(unsigned int s, unsigned int v) const override;
    void getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const override;
    void reset() override {}
    void userRelease() override;

private:
    // The element of vertex v in a block (null for a vertex past the count or a missing block).
    template <typename T>
    T* element(unsigned char* (*at)(const kaVertexArray1_1*, unsigned int), unsigned int v) const
    {
        return v < _numVerts ? reinterpret_cast<T*>(at(this, v)) : nullptr;
    }
    kaVec2f* coordAt(unsigned int s, unsigned int v) const;
};

class kaGfxTestIndexArray : public kaIndexArray {
    KA_DECLARE_CLASS(kaGfxTestIndexArray, kaIndexArray)
};

} // namespace Gfx
} // namespace Vesk

#endif
