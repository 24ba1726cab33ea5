/*
 * Supplies Wii geometry and image seeds to the core object-file fuzzer and uses the objects that
 * an accepted file yields. prepare registers the classes and adds the seed builders once per
 * process. It also makes and releases one context, then installs useObjects and a class-name
 * filter in the options. Each seed builder builds an object graph in pool memory and returns the
 * reference it made. streamSeed also draws once while building. useObjects sorts the objects it is
 * given by dynamic cast and opens a fresh Wii context writing into the shared gList buffer. It
 * then runs drawClassic, drawStream, uploadImage and the sprite draws, and unbinds everything
 * before the context is released. AbstractClassesAsWii points abstract class metas at their Wii
 * classes for its lifetime and restores the saved proxies when destroyed.
 */
#include "kaWiiGeometryFuzz.h"

#include "wii/kaWiiImage.h"
#include "wii/kaWiiIndexArray.h"
#include "wii/kaWiiLongList.h"
#include "wii/kaWiiSpriteArray2.h"
#include "wii/kaWiiVertexArray1_1.h"
#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"
#include "wii/kaWiiVisualContext.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include <basken/kaDataList.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMatrix44f.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vesk {
namespace WiiFuzz {

using namespace Gfx;
typedef kaVertexData VD;

namespace {

// The display list a draw writes into (big enough for what the seeds hold; more is dropped).
alignas(32) unsigned char gList[1 << 20];

// Makes a pool-made Wii context; it may be null, which useObjects and prepare check, and each
// caller releases the one it gets.
kaWiiVisualContext* newContext()
{
    return kaWiiVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz", __FILE__, __LINE__);
}

// Pool instantiation with the seed tag; the caller holds the only reference and must release it or
// hand it on.
template <class T>
T* make()
{
    return T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz seed", __FILE__, __LINE__, 0);
}

// Builds vertex data of one component type, index and per-vertex size over a new List of count
// elements. For example, block<kaShortList>(TEXCOORD, 0, 12, 2) gives 12 shorts, two per vertex
// for six vertices.
template <class List>
kaVertexData* block(VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index, int count, unsigned int size = 1)
{
    List* list = make<List>();
    list->setCount(count);
    // Each element is value-initialised, so the seed bytes do not depend on what the pool held
    // before.
    for (int i = 0; i < count; ++i) list->getArray()[i] = typename List::ValueType();
    kaVertexData* data = make<kaVertexData>();
    data->setData(list);
    // The list reference is dropped once setData has the list; the returned data carries the
    // caller's reference.
    list->release();
    data->setComponentType(type);
    data->setComponentIndex(index);
    data->setComponentSize(size);
    return data;
}

// Appends and drops the caller's reference, so the object list is left as the holder.
void attach(kaObjectList* objects, kaVertexData* data)
{
    objects->append(data);
    data->release();
}

// A classic array of every component, with an index array and strip lengths beside it.
kaObject* classicSeed()
{
    // Turns on every component the classic array can carry, so one seed covers all of them.
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasNormals(true);
    format.setHasVertexColors(true);
    format.setHasBinormals(true);
    format.setHasTangents(true);
    format.setTextureCoordCount(2);
    format.setBlendWeightCount(2);
    format.setBlendIndexCount(2);
    format.setPointSpriteCoordCount(2);
    kaWiiVertexArray1_1* array = make<kaWiiVertexArray1_1>();
    // Six vertices; only positions, normals, weights and one blend index are written below, and
    // the rest keep what configure leaves.
    array->configure(format, 6, 0, nullptr);
    for (unsigned int v = 0; v < 6; ++v) {
        array->setPosition(v, kaVec3f(float(v), 1, 2));
        array->setNormal(v, kaVec3f(0, 0, 1));
        array->setWeight(0, v, 0.5f);
        array->setWeight(1, v, 0.5f);
        array->setBlendMatrixIndex(1, v, 1);
    }
    kaWiiIndexArray* indices = make<kaWiiIndexArray>();
    indices->configure(6, 0, KA_GFX_INDEX_SIZE_16_BIT, nullptr);
    // Indices are written as 5 down to 0: indexed draws walk the six vertices backwards, and every
    // index stays in range.
    for (unsigned int i = 0; i < 6; ++i) indices->setIndex16(i, static_cast<unsigned short>(5 - i));
    kaWiiIndexArray* bytes = make<kaWiiIndexArray>();
    // An 8-bit index array of four unset entries, so the seed holds the narrow width too.
    bytes->configure(4, 0, KA_GFX_INDEX_SIZE_8_BIT, nullptr);
    kaPrimLengthArray* lengths = make<kaPrimLengthArray>();
    lengths->configure(2, 32, nullptr);
    // Two strips of three vertices each cover the six vertices.
    lengths->setPrimLength(0, 3);
    lengths->setPrimLength(1, 3);
    kaObjectList* root = make<kaObjectList>();
    // Each object goes into the root and its local reference is dropped, leaving the root as the
    // holder of the graph.
    for (kaObject* object : {static_cast<kaObject*>(array), static_cast<kaObject*>(indices),
                             static_cast<kaObject*>(bytes), static_cast<kaObject*>(lengths)}) {
        root->append(object);
        object->release();
    }
    return root;
}

// A stream array of the access mode, drawn once (recorded unless blended), with a strip-length array.
kaObject* streamSeed(kaVertexStream::KA_VERTEX_ACCESS_MODE mode, bool blended)
{
    kaWiiVertexArray2* array = make<kaWiiVertexArray2>();
    kaWiiVertexStream* stream = make<kaWiiVertexStream>();
    stream->setAccessMode(mode);
    array->setVertexStream(stream);
    stream->release();
    attach(array->getObjectList(), block<kaVec3fList>(VD::KA_VERTEX_COMPONENT_POSITION, 0, 6));
    attach(array->getObjectList(), block<kaVec4ucList>(VD::KA_VERTEX_COMPONENT_COLOR, 0, 6));
    // Texture coordinates use 12 shorts at size 2, two per vertex for the six positions.
    attach(array->getObjectList(), block<kaShortList>(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, 12, 2));
    attach(array->getObjectList(), block<kaVec3fList>(VD::KA_VERTEX_COMPONENT_NORMAL, 0, 6));
    attach(array->getObjectList(), block<kaVec3fList>(VD::KA_VERTEX_COMPONENT_TANGENT, 0, 6));
    // A blended seed adds two weights and two blend indices per vertex.
    if (blended) {
        attach(array->getObjectList(), block<kaFloatList>(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, 12, 2));
        attach(array->getObjectList(), block<kaUnsignedCharList>(VD::KA_VERTEX_COMPONENT_INDEX, 0, 12, 2));
    }
    kaPrimLengthArray* lengths = make<kaPrimLengthArray>();
    lengths->configure(2, 32, nullptr);
    lengths->setPrimLength(0, 3);
    lengths->setPrimLength(1, 3);
    kaWiiVisualContext* context = newContext();
    // The draw writes into gList through a display-list object on the stack. GDSetCurrent(nullptr)
    // below clears it before the function returns, so nothing is left pointing at the dead local.
    _GDLObj list = {gList, sizeof gList, gList, gList + sizeof gList};
    kaWiiSDKWrapper::GDSetCurrent(&list);
    context->setVertexArray(array, 0);
    context->draw(KA_GFX_DRAW_TRIANGLES, 2, 0);
    // The array is unbound before the context is released, as useObjects does with every binding.
    context->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    context->release();
    kaWiiSDKWrapper::GDSetCurrent(nullptr);
    kaObjectList* root = make<kaObjectList>();
    // The root takes the array and the strip lengths; the local references are dropped after
    // appending.
    root->append(array);
    root->append(lengths);
    array->release();
    lengths->release();
    return root;
}

// A stream array that adopts stored compiled data.
kaObject* compiledSeed()
{
    kaWiiVertexArray2* array = make<kaWiiVertexArray2>();
    attach(array->getObjectList(), block<kaVec3fList>(VD::KA_VERTEX_COMPONENT_POSITION, 0, 3));
    kaWiiCompiledStream* compiled = make<kaWiiCompiledStream>();
    kaUnsignedCharAlignedList* display = make<kaUnsignedCharAlignedList>();
    // Six fixed bytes, stored as the compiled stream's display data.
    const unsigned char primitive[6] = {0x92, 0x00, 0x03, 0x00, 0x01, 0x02};
    display->append(6, primitive);
    const _GXVtxAttrFmtList formats[2] = {{9, 1, 4, 0}, {255, 1, 4, 0}};
    const _GXVtxDescList descriptors[2] = {{9, 2}, {255, 0}};
    const VertexDataCacheFileEntry records[2] = {{9, 12, 12, 0, 0}, {255, 0, 0, 0, 0}};
    // Copies the raw bytes of a table into a new list; the caller holds the reference.
    auto bytes = [](const void* data, int size) {
        kaUnsignedCharList* list = make<kaUnsignedCharList>();
        list->append(size, static_cast<const unsigned char*>(data));
        return list;
    };
    kaUnsignedCharList* lists[3] = {bytes(formats, sizeof formats), bytes(descriptors, sizeof descriptors),
                                    bytes(records, sizeof records)};
    compiled->setDisplayList(display);
    compiled->setVertexAttrList(lists[0]);
    compiled->setVertexDescList(lists[1]);
    compiled->setVertexDataCachedList(lists[2]);
    // The two cached records match the two entries of the record table, and the three compiled
    // vertices match the three-position block added above.
    compiled->setVertexCachedCount(2);
    compiled->setVertexCountCompiled(3);
    compiled->setRenderListedVertexCount(3);
    display->release();
    // The compiled stream now holds the display data and the three lists, so the local references
    // go.
    for (kaUnsignedCharList* list : lists) list->release();
    kaVertexData* stored = make<kaVertexData>();
    stored->setData(compiled);
    compiled->release();
    // The block is typed as the Wii stream component, so the compiled data travels among the
    // array's vertex data.
    stored->setComponentType(VD::KA_VERTEX_COMPONENT_STREAM_WII);
    attach(array->getObjectList(), stored);
    // No root list here: the array alone is the seed object.
    return array;
}

kaObject* spriteSeed()
{
    // Four sprites, each with position, size, colour, texture coordinate sets 0 and 1, and a
    // radian value.
    kaWiiSpriteArray2* sprites = make<kaWiiSpriteArray2>();
    attach(sprites->getObjectList(), block<kaVec3fList>(VD::KA_VERTEX_COMPONENT_POSITION, 0, 4));
    attach(sprites->getObjectList(), block<kaVec2fList>(VD::KA_VERTEX_COMPONENT_SIZE, 0, 4));
    attach(sprites->getObjectList(), block<kaVec4ucList>(VD::KA_VERTEX_COMPONENT_COLOR, 0, 4));
    attach(sprites->getObjectList(), block<kaVec2fList>(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, 4));
    attach(sprites->getObjectList(), block<kaVec2fList>(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, 4));
    attach(sprites->getObjectList(), block<kaFloatList>(VD::KA_VERTEX_COMPONENT_RADIAN, 0, 4));
    return sprites;
}

kaObject* longSeed()
{
    kaWiiLongList* list = make<kaWiiLongList>();
    list->append(-1);
    // -1 and 1 << 40 (1099511627776) both need more than 32 bits to hold, so the file carries the
    // list's full width.
    list->append(1LL << 40);
    return list;
}

// Wii images: DXT blocks, RGBA texels and palette indices with their palette, for the texture upload.
kaObject* imageSeed()
{
    kaObjectList* root = make<kaObjectList>();
    const struct {
        KA_GFX_TEXTURE_FORMAT format;
        int width, height;
    } kinds[] = {{KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8},
                 {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 4},
                 {KA_GFX_TEXTURE_FORMAT_X_8, 8, 4}};
    // Makes a DXT1 image of 8 by 8, an RGBA 8888 image of 8 by 4, and an X_8 image of 8 by 4 that
    // alone gets a palette.
    for (const auto& kind : kinds) {
        kaWiiImage* image = make<kaWiiImage>();
        image->setWidth(kind.width);
        image->setHeight(kind.height);
        image->setPixelFormat(kind.format);
        image->allocateImageMemory();
        // Bytes follow 7i+3 wrapped to a byte: i=0 gives 3, i=1 gives 10, i=37 gives 262, stored
        // as 6. Conversions that move bytes therefore change the data visibly.
        for (int i = 0; i < image->getImageSize(); ++i) image->getData()[i] = static_cast<unsigned char>(7 * i + 3);
        image->setComponentOrder(KA_GFX_IMAGE_ORDER_GAMECUBE);
        if (kind.format == KA_GFX_TEXTURE_FORMAT_X_8) {
            kaClut* clut = make<kaClut>();
            unsigned char entries[16 * 4];
            // Sixteen RGBA entries take 64 bytes, filled with 13i wrapped to a byte; i=20 gives
            // 260, stored as 4.
            for (int i = 0; i < 64; ++i) entries[i] = static_cast<unsigned char>(13 * i);
            clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16, entries);
            image->setClut(clut);
            clut->release();
        }
        root->append(image);
        image->release();
    }
    return root;
}

// Uploads an accepted image as a texture of its own format and size (with generated mip levels).
void uploadImage(kaWiiVisualContext* context, kaWiiImage* image)
{
    // Sizes outside 1 to 1024 are skipped before any texture is made, so a mutated width of 0 or
    // 4096 never reaches createTexture.
    if (image->getWidth() <= 0 || image->getHeight() <= 0 || image->getWidth() > 1024 || image->getHeight() > 1024)
        return;
    const int handle =
        context->createTexture(image->getWidth(), image->getHeight(), image->getPixelFormat(),
                               KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 0);
    // A negative handle means no texture was made, so there is nothing to bind or delete.
    if (handle < 0) return;
    context->setTextureSource(handle, image);
    context->setTexture(handle, 0);
    context->setTextureStageState(0, true);
    // The bound texture goes through the cached-state update with stage 0 on. Then the stage is
    // turned off and the slot cleared before deleteTexture, so no binding outlives the handle.
    context->updateCachedState_WII();
    context->setTextureStageState(0, false);
    context->setTexture(-1, 0);
    context->deleteTexture(handle);
}

// Two blending matrices, given to every context useObjects makes; alignas(16) keeps them on a
// 16-byte boundary.
alignas(16) kaMatrix44f gPalette[2] = {kaMatrix44f(), kaMatrix44f(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1)};

// Caps mutated counts at 100000. Without the cap, 0xFFFFFFFF would become -1 as an int, and a huge
// count would make the draws enormous.
int boundedCount(unsigned int count)
{
    return count > 100000u ? 100000 : static_cast<int>(count);
}

// Draws the array with each index array and then with none, each with blending off and on. The
// draws are points, triangles, a line strip and the strips of every length array, followed by one
// sprite draw. The array is then edited, flushed and converted to its saved layout and back.
void drawClassic(kaWiiVisualContext* context, kaWiiVertexArray1_1* array, const std::vector<kaIndexArray*>& indices,
                 const std::vector<kaPrimLengthArray*>& lengths)
{
    const int n = boundedCount(array->getCount());
    context->setVertexArray(array);
    std::vector<kaIndexArray*> bindings(indices);
    bindings.push_back(nullptr);
    for (kaIndexArray* index : bindings) {
        context->setIndexArray(index);
        // Without an index array the vertex count is used: with n = 6, that is 6 points, 2
        // triangles and 5 for the line strip.
        const int drawn = index ? boundedCount(index->getCount()) : n;
        for (bool blending : {false, true}) {
            context->setVertexBlendingState(blending);
            context->draw(KA_GFX_DRAW_POINTS, drawn, 0);
            context->draw(KA_GFX_DRAW_TRIANGLES, drawn / 3, 0);
            context->draw(KA_GFX_DRAW_LINE_STRIP, drawn - 1, 0);
            for (kaPrimLengthArray* strips : lengths) {
                context->setPrimLengthArray(strips);
                context->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, static_cast<int>(strips->getCount()), 0, 0);
            }
        }
        // Blending is turned off after each binding, so the sprite draw and the next array start
        // unblended.
        context->setVertexBlendingState(false);
    }
    context->setSpriteMode_WII(true);
    context->draw(KA_GFX_DRAW_SPRITE, n, 0);
    context->setSpriteMode_WII(false);
    context->setIndexArray(nullptr);
    context->setPrimLengthArray(nullptr);
    // Every binding is cleared before the array is edited and converted.
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));

    // Every edit window, the flush with its checks, the saved layout and back.
    for (int type = KA_GFX_POSITION; type <= KA_GFX_POINT_SPRITE_RADIAN; ++type) {
        kaComponentEditInfo edit;
        edit._componentType.setType(static_cast<KA_GFX_VERTEX_COMPONENT>(type), 0);
        edit._startIndex = 1;
        array->getEditableComponent(&edit, KA_GFX_EDIT_DISCARD_CONTENTS);
        // A byte is written only when the window has data, a stride and a count. It is the first
        // byte of the last element, at offset (count-1)*stride, so 5 elements at stride 12 put it
        // at byte 48.
        if (edit._componentData && edit._stride && edit._numComponents) {
            std::memset(edit._componentData + static_cast<size_t>(edit._numComponents - 1) * edit._stride, 0, 1);
        }
        // The edit is committed even when nothing was written, so every component type goes
        // through a commit.
        array->commitComponentEdits(edit, 0);
    }
    array->flushCaches();
    // Converts to the kaVertexArray1_1 saved layout and straight back, leaving the array in its
    // concrete form again.
    array->makeAbstract(kaVertexArray1_1::getClassMeta());
    array->makeConcrete(kaVertexArray1_1::getClassMeta());
}

// Draws triangles, points, fans from each length array and lines from each index array, first
// unblended and then blended. Lines use half the bounded index count. Afterwards each component
// type is opened for editing and committed unchanged, and every binding is cleared.
void drawStream(kaWiiVisualContext* context, kaVertexArray2* array, const std::vector<kaIndexArray*>& indices,
                const std::vector<kaPrimLengthArray*>& lengths)
{
    context->setVertexArray(array, 0);
    for (bool blending : {false, true}) {
        context->setVertexBlendingState(blending);
        context->draw(KA_GFX_DRAW_TRIANGLES, 2, 0);
        context->draw(KA_GFX_DRAW_POINTS, 3, 1);
        for (kaPrimLengthArray* strips : lengths) {
            context->setPrimLengthArray(strips);
            context->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS, static_cast<int>(strips->getCount()), 0, 0);
        }
        for (kaIndexArray* index : indices) {
            context->setIndexArray(index);
            context->draw(KA_GFX_DRAW_LINES, boundedCount(index->getCount()) / 2, 0);
        }
        context->setIndexArray(nullptr);
    }
    context->setVertexBlendingState(false);
    // Every component type value from position to tangent is opened and committed, whether or not
    // the array holds it.
    for (unsigned int type = VD::KA_VERTEX_COMPONENT_POSITION; type <= VD::KA_VERTEX_COMPONENT_TANGENT; ++type) {
        kaComponentEditInfo2 edit;
        edit._componentType = type;
        array->getEditableComponent(edit);
        array->commitComponentEdits(edit);
    }
    context->setPrimLengthArray(nullptr);
    context->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

// Draws what an accepted file holds, on a context of its own (released afterwards, with everything it
// took).
void useObjects(const std::vector<kaObject*>& objects)
{
    std::vector<kaWiiVertexArray1_1*> classic;
    std::vector<kaVertexArray2*> streams;
    std::vector<kaWiiSpriteArray2*> sprites;
    std::vector<kaIndexArray*> indices;
    std::vector<kaPrimLengthArray*> lengths;
    std::vector<kaWiiImage*> images;
    for (kaObject* object : objects) {
        // Each cast is tried on its own, and an object goes into every list whose cast succeeds.
        if (kaWiiImage* image = kaWiiImage::dynamicCast(object)) images.push_back(image);
        if (kaWiiVertexArray1_1* a = kaWiiVertexArray1_1::dynamicCast(object)) classic.push_back(a);
        if (kaWiiVertexArray2* a = kaWiiVertexArray2::dynamicCast(object)) streams.push_back(a);
        if (kaWiiSpriteArray2* a = kaWiiSpriteArray2::dynamicCast(object)) sprites.push_back(a);
        if (kaIndexArray* a = kaIndexArray::dynamicCast(object)) indices.push_back(a);
        // Strip lengths whose block cannot hold their count are the common reader's to refuse (its own
        // fuzzer covers it); the draws here take the ones it keeps.
        kaPrimLengthArray* a = kaPrimLengthArray::dynamicCast(object);
        // A length array is kept only if it is empty or its raw data is a pool block holding at
        // least four bytes per length. A 16-byte block takes up to 4 lengths, so a count of 5 is
        // left out.
        if (a &&
            (a->getCount() == 0 ||
             (kaMemory::isBlock(a->getRawPrimLengthData()) &&
              kaMemory::getBlockSize(a->getRawPrimLengthData()) / 4u >= a->getCount())))
            lengths.push_back(a);
    }
    // Files holding only index or length arrays make no context at all.
    if (classic.empty() && streams.empty() && sprites.empty() && images.empty()) return;
    kaWiiVisualContext* context = newContext();
    if (!context) return;
    _GDLObj list = {gList, sizeof gList, gList, gList + sizeof gList};
    kaWiiSDKWrapper::GDSetCurrent(&list);
    // The blending palette and lighting are set once for all the draws below.
    context->setBlendingMatrices(2, gPalette);
    context->setLightingState(true);
    for (kaWiiVertexArray1_1* array : classic) drawClassic(context, array, indices, lengths);
    for (kaVertexArray2* array : streams) drawStream(context, array, indices, lengths);
    for (kaWiiImage* image : images) uploadImage(context, image);
    for (kaWiiSpriteArray2* array : sprites) {
        context->setSpriteArray(array);
        array->configure(context, 2);
        const int count = static_cast<int>(array->getCount());
        context->drawSprites(count, 0);
        // The second draw starts at sprite 1 with one fewer sprite, but never fewer than one: a
        // count of 4 draws 3, and counts of 0 or 1 draw 1.
        context->drawSprites(count > 1 ? count - 1 : 1, 1);
        context->setSpriteArray(nullptr);
    }
    // What draws and configurations bound goes before the context.
    context->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    context->setIndexArray(nullptr);
    context->setPrimLengthArray(nullptr);
    // The context goes first; then the current display list is cleared, since list is a local that
    // dies on return.
    context->release();
    kaWiiSDKWrapper::GDSetCurrent(nullptr);
}

} // namespace

AbstractClassesAsWii::AbstractClassesAsWii()
{
    // kaVertexArray1_1 and kaVertexArray both map to the Wii classic array; each other abstract
    // class maps to its own Wii class.
    const std::pair<kaMetaObject*, kaMetaObject*> pairs[] = {
        {kaVertexArray1_1::getClassMetaSafe(), kaWiiVertexArray1_1::getClassMetaSafe()},
        {kaVertexArray::getClassMetaSafe(), kaWiiVertexArray1_1::getClassMetaSafe()},
        {kaVertexArray2::getClassMetaSafe(), kaWiiVertexArray2::getClassMetaSafe()},
        {kaVertexStream::getClassMetaSafe(), kaWiiVertexStream::getClassMetaSafe()},
        {kaIndexArray::getClassMetaSafe(), kaWiiIndexArray::getClassMetaSafe()},
        {kaSpriteArray2::getClassMetaSafe(), kaWiiSpriteArray2::getClassMetaSafe()},
        {kaImage::getClassMetaSafe(), kaWiiImage::getClassMetaSafe()}};
    for (const auto& pair : pairs) {
        // The present proxy is saved before it is replaced, so the destructor can put back exactly
        // what was there.
        _saved.push_back({pair.first, pair.first->getAbstractProxy()});
        pair.first->setAbstractProxy(pair.second);
    }
}

AbstractClassesAsWii::~AbstractClassesAsWii()
{
    // Proxies are restored last to first, undoing the constructor's changes in reverse order.
    for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) it->first->setAbstractProxy(it->second);
}

void prepare(Fuzz::Options& options)
{
    // Registration runs on every call, while the static flag below limits the seeds to the first
    // call, so preparing twice adds no duplicate seeds.
    dravik_arkRegister();
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        Fuzz::addSeed("wii classic array", &classicSeed);
        // The four stream seeds differ by access mode and blending: a write stream, a read-write
        // stream, and a blended read-write stream.
        Fuzz::addSeed("wii recorded stream", [] { return streamSeed(kaVertexStream::KA_VERTEX_ACCESS_WRITE, false); });
        Fuzz::addSeed("wii read-write stream",
                      [] { return streamSeed(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE, false); });
        Fuzz::addSeed("wii blended stream",
                      [] { return streamSeed(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE, true); });
        Fuzz::addSeed("wii compiled stream", &compiledSeed);
        Fuzz::addSeed("wii sprites", &spriteSeed);
        Fuzz::addSeed("wii long list", &longSeed);
        Fuzz::addSeed("wii images", &imageSeed);
    }
    // One context made and released before the run: what a first context registers for the process
    // stays.
    if (kaWiiVisualContext* context = newContext()) context->release();
    // useObjects gets the objects of each accepted file.
    options.objectUser = &useObjects;
    // Names swapped in are those of the vertex data, its arrays and the plain lists they hold: the
    // library's other classes (visual contexts, images, shaders and their lists) are not what this run is
    // about.
    options.classNameFilter = [](const char* name) {
        const std::string text(name);
        // Names holding "Dx" or "Context" are refused first, whatever else they hold:
        // "kaDxVertexArray" is refused, while "kaWiiVertexArray2" passes on "Vertex".
        if (text.find("Dx") != std::string::npos || text.find("Context") != std::string::npos) return false;
        for (const char* part : {"Vertex", "Index", "PrimLength", "Sprite", "Compiled", "Wii"}) {
            if (text.find(part) != std::string::npos) return true;
        }
        // These names must match exactly: "kaClut" passes, but a longer name holding none of the
        // parts above does not.
        for (const char* list : {"kaImage", "kaMemoryImage", "kaClut", "kaObjectList", "kaFloatList", "kaShortList",
                                 "kaUnsignedShortList", "kaIntList", "kaUnsignedIntList", "kaUnsignedCharList",
                                 "kaUnsignedCharAlignedList", "kaVec2fList", "kaVec3fList", "kaVec4ucList"}) {
            if (text == list) return true;
        }
        return false;
    };
}

} // namespace WiiFuzz
} // namespace Vesk
