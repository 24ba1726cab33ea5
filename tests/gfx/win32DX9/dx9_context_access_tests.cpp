// The Direct3D 9 visual context as the libraries above the graphics library reach it through
// kaGfx/kaDx9ContextAccess.h: the class test, the context's device, and the device functions that run
// at a reset.
#include "win32DX/Dx9ContextFixture.h"

#include "wii/kaWiiVisualContext.h"

#include <kaGfx/kaDx9ContextAccess.h>
#include <kaGfx/kaImage.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

std::vector<std::string> gEvents;
void onLost(IDirect3DDevice9*)
{
    gEvents.push_back("lost");
}
void onReset(IDirect3DDevice9*)
{
    gEvents.push_back("reset");
}

class Dx9ContextAccessTest : public Dx9ContextTest {
protected:
    template <class T>
    static kaSmartPointer<T> made()
    {
        kaSmartPointer<T> object;
        object.adopt(static_cast<T*>(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
        return object;
    }
};

TEST_F(Dx9ContextAccessTest, TellsADirect3D9ContextFromOtherObjects)
{
    makeContext();
    kaSmartPointer<kaWiiVisualContext> wii = made<kaWiiVisualContext>();
    kaSmartPointer<kaImage> image = made<kaImage>();
    const struct {
        const kaObject* object;
        bool direct3D9;
    } cases[] = {{context(), true}, {wii.getRaw(), false}, {image.getRaw(), false}, {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(isDx9VisualContext(c.object), c.direct3D9) << c.object;
}

TEST_F(Dx9ContextAccessTest, HandsOutTheDeviceOfAnOpenedContextOnly)
{
    makeContext();
    kaReportCapture reports;
    EXPECT_EQ(getDx9Device(context()), nullptr); // its wrapper has no device before open
    EXPECT_EQ(0, reports.count());
    releaseContext();
    ASSERT_TRUE(opens());
    EXPECT_NE(device(), nullptr);
    EXPECT_EQ(getDx9Device(context()), device());

    // A context of another kind, or none, has no device wrapper.
    kaSmartPointer<kaWiiVisualContext> wii = made<kaWiiVisualContext>();
    EXPECT_EQ(getDx9Device(wii.getRaw()), nullptr);
    EXPECT_EQ(getDx9Device(nullptr), nullptr);
    EXPECT_EQ(2, reports.countContaining("You can't dereference a null pointer"));
}

TEST_F(Dx9ContextAccessTest, DeviceFunctionsRunOnceEachAtTheirPlaceOfAReset)
{
    appendDx9DeviceLostFunction(&onLost);
    appendDx9DeviceLostFunction(&onLost);
    appendDx9DeviceResetFunction(&onReset);
    gEvents.clear();
    ASSERT_TRUE(opens());
    EXPECT_EQ(std::vector<std::string>({"reset"}), gEvents);
    gEvents.clear();
    ASSERT_TRUE(context()->resetDevice());
    EXPECT_EQ(std::vector<std::string>({"lost", "reset"}), gEvents);
}

} // namespace
