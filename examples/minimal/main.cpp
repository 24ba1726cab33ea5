// The libraries in a few lines: an image file loaded and compressed, a Direct3D 9 visual context on a
// window drawing a triangle, and a Lua script. Run it with an image file (default: logo.png, in the working
// folder; the build copies it beside the program).
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexFormat.h>
#include <kaGfx/kaVisualContext.h>
#include <kaLua/kaLuaState.h>

#include <windows.h>

#include <cstdio>

using namespace Vesk;
using namespace Vesk::Gfx;

int main(int argc, char** argv)
{
    dravik_arkRegister(); // the graphics library's classes, its image converters among them
    kaImage::useDefaultFileTypes();

    // An image file (PNG, TGA, DDS; BMP, JPEG and TIFF through FreeImage), compressed to DXT1.
    const char* file = argc > 1 ? argv[1] : "logo.png";
    kaSmartPointer<kaImage> image(kaImage::_instantiateRef());
    if (!image->load(file)) {
        std::fprintf(stderr, "cannot load %s (a name is looked up in the working folder)\n", file);
        return 1;
    }
    if (!image->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_IMAGE_ORDER_DEFAULT)) return 1;
    std::printf("image: %d x %d, %d bytes as DXT1\n", image->getWidth(), image->getHeight(), image->getImageSize());

    // A Direct3D 9 visual context on a window, and a frame: a green triangle on blue.
    HWND window = CreateWindowA("STATIC", "example", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, 0, 0, 0, 0);
    kaSmartPointer<kaVisualContext> context(kaVisualContext::_instantiateRef());
    kaRenderDestinationFormat format = {KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 320, 240, -1, -1, -1, -1, 1};
    const int screen = context->createRenderDestination(&format);
    context->setNativeWindowHandle(window);
    if (context->open() != 0) return 1;
    kaVertexFormat positionsAndColours;
    positionsAndColours.setHasPositions(true);
    positionsAndColours.setHasVertexColors(true);
    kaSmartPointer<kaVertexArray> triangle(kaVertexArray::_instantiateRef());
    triangle->configure(positionsAndColours, 3, 0, context.getRaw());
    const float corners[3][2] = {{-0.5f, -0.5f}, {0.0f, 0.5f}, {0.5f, -0.5f}}; // x, y from -1 to 1
    for (unsigned int v = 0; v < 3; ++v) {
        triangle->setPosition(v, kaVec3f(corners[v][0], corners[v][1], 0.5f));
        triangle->setColor(v, kaVec4f(0.0f, 1.0f, 0.0f, 1.0f));
    }
    kaSmartPointer<kaImage> frame(kaImage::_instantiateRef());
    if (!context->beginDraw()) return 1;
    context->setClearColor(kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    context->setLightingState(false);
    context->setVertexArray(triangle.getRaw());
    context->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    context->copyRenderDestinationToMemory(screen, frame.getRaw(), 0, 0, 320, 240); // before it is shown
    context->endDraw();
    const unsigned int* row = reinterpret_cast<const unsigned int*>(frame->getData() + 120 * frame->getBytesPerRow());
    std::printf("frame: centre %06x, edge %06x\n", row[160] & 0xFFFFFF, row[0] & 0xFFFFFF);

    // A Lua 5.1 script, given a number through the interpreter interface.
    kaSmartPointer<Lua::kaLuaState> lua(Lua::kaLuaState::_instantiateRef());
    Lua::lua_pushnumber(lua->getLuaState(), image->getWidth());
    Lua::lua_setglobal(lua->getLuaState(), "width");
    return lua->runString("print('lua: ' .. _VERSION .. ', ' .. width / 4 .. ' DXT1 blocks a row')");
}
