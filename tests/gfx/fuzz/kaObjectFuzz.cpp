// The object-file mutation fuzzer of the graphics library (see kaObjectFuzz.h).
#include "kaObjectFuzz.h"

#include "dxCommon/kaDxCommonTextureLoaderTxb.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageInfo.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaSpriteArray2.h>
#include <kaGfx/kaTextureLoaderTxb.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray1_1.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVertexFormat.h>
#include <kaGfx/kaVertexStream.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <corvale/kaMathLists.h>
#include <corvale/kaMathReflection.h>

#include <cstdio>
#include <cstring>

namespace Vesk {
namespace ObjectFuzz {

using namespace Gfx;
using Fuzz::Rng;

namespace {

// Copy of the input now being run. The round's starting callback sets it before the input is read.
// currentInput hands it to crash handlers, record writes it to the save folder, and run clears it
// at the end.
Bytes gCurrent;
// Bumped once per input by the starting callback and never reset, so it keeps growing across runs.
// progress() returns it for watchdogs, and a progress line is printed each time it is a multiple
// of progressEvery.
unsigned long long gProgress = 0;

// Report handler installed for the whole run. It ignores the level, text and data and always
// answers continue, so a report raised while a damaged file is read does not stop the run.
int countReport(KA_REPORT_LEVEL, const char*, void*)
{
    return KA_REPORT_ANSWER_CONTINUE;
}

template <class T>
T* make()
{
    // Every object the fuzzer makes comes through here with the "Gfx" tag and the "object fuzz"
    // label. The caller owns the reference returned and gives it up with kaObject::release or by
    // adopting it into a kaSmartPointer.
    return T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "object fuzz", __FILE__, __LINE__, 0);
}

// Elements walked per array, at most (a damaged count may be large and still consistent).
const unsigned int kWalk = 4096;

// --- seeds ---

kaImage* image(KA_GFX_TEXTURE_FORMAT format, int width, int height, Rng& rng)
{
    // Seed image of the given format and size whose whole pixel block is random bytes. getData is
    // tested because the block may not exist; the loop then writes getImageSize bytes.
    kaImage* made = make<kaImage>();
    made->setPixelFormat(format);
    made->setWidth(width);
    made->setHeight(height);
    made->allocateImageMemory();
    if (unsigned char* pixels = made->getData()) {
        for (int i = 0; i < made->getImageSize(); ++i) pixels[i] = static_cast<unsigned char>(rng.next());
    }
    made->setName("seed.tga");
    return made;
}

// An image in the platform order, converted from random RGBA pixels (block formats are encoded).
kaImage* converted(KA_GFX_TEXTURE_FORMAT format, int width, int height, Rng& rng)
{
    // The RGBA source is adopted, so it is released when this returns. The result of convert is
    // not checked here; makeSeed decides later whether the graph can be written.
    kaSmartPointer<kaImage> rgba;
    rgba.adopt(image(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, width, height, rng));
    kaImage* made = make<kaImage>();
    made->convert(format, rgba);
    return made;
}

kaClut* palette(int entries, Rng& rng)
{
    // loadBuffer with null data makes room for the given number of RGBA entries. All getSize bytes
    // are then filled with random values.
    kaClut* made = make<kaClut>();
    made->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, static_cast<unsigned int>(entries), nullptr);
    for (int i = 0; i < made->getSize(); ++i) made->getData()[i] = static_cast<unsigned char>(rng.next());
    return made;
}

kaImage* indexed(KA_GFX_TEXTURE_FORMAT format, int width, int height, int entries, Rng& rng)
{
    // Example for X_4 with 9 entries: each byte holds two indices, high nibble and low nibble,
    // each drawn from 0..8. For X_8 each byte is one index below the entry count. This keeps the
    // seeds valid, so later damage is what breaks them.
    kaImage* made = image(format, width, height, rng);
    // Indices inside the palette.
    unsigned char* pixels = made->getData();
    for (int i = 0; pixels && i < made->getImageSize(); ++i) {
        pixels[i] = format == KA_GFX_TEXTURE_FORMAT_X_4
            ? static_cast<unsigned char>((rng.below(entries) << 4) | rng.below(entries))
            : static_cast<unsigned char>(rng.below(entries));
    }
    // The smart pointer drops this function's reference to the palette at return. What keeps the
    // palette alive after that is whatever reference setClut keeps in the image.
    kaSmartPointer<kaClut> clut;
    clut.adopt(palette(entries, rng));
    made->setClut(clut);
    return made;
}

kaImageList* imageList(std::initializer_list<kaImage*> images)
{
    // Takes over the caller's references. Each image is appended and then its creation reference
    // is released, so the images passed in must not be released again by the caller.
    kaImageList* list = make<kaImageList>();
    for (kaImage* element : images) {
        list->append(element);
        kaObject::release(element);
    }
    return list;
}

kaIndexArray* indices(KA_GFX_INDEX_DATA_SIZE size, unsigned int count, unsigned int vertices)
{
    // Index i is (i * 7) % vertices. With count 6 and 4 vertices this gives 0, 3, 2, 1, 0, 3.
    // vertices must not be zero.
    kaIndexArray* made = make<kaIndexArray>();
    made->configure(count, 0, size, nullptr);
    for (unsigned int i = 0; i < count; ++i) made->setIndex(i, (i * 7) % vertices);
    return made;
}

kaVertexArray* classic(const kaVertexFormat& format, unsigned int count, Rng& rng)
{
    // Configures the array for the format and count, then writes every component the format
    // declares for each vertex. Components the format lacks are never touched.
    kaVertexArray* made = make<kaVertexArray>();
    made->configure(format, count, 0, nullptr);
    // below(2000) yields 0..1999, so coordinates run from -1.0 up to 0.999.
    auto value = [&rng] { return static_cast<float>(rng.below(2000)) / 1000.0f - 1.0f; };
    for (unsigned int v = 0; v < count; ++v) {
        if (format.hasPositions()) made->setPosition(v, kaVec3f(value(), value(), 0.5f));
        if (format.hasNormals()) made->setNormal(v, kaVec3f(0.0f, 0.0f, 1.0f));
        if (format.hasVertexColors()) made->setColor(v, static_cast<unsigned int>(rng.next()));
        if (format.hasBinormals()) made->setBinormal(v, kaVec3f(1.0f, 0.0f, 0.0f));
        if (format.hasTangents()) made->setTangent(v, kaVec3f(0.0f, 1.0f, 0.0f));
        for (unsigned int s = 0; s < format.getTextureCoordCount(); ++s)
            made->setTextureCoord(s, v, kaVec2f(value(), value()));
        for (unsigned int w = 0; w < format.getBlendWeightCount(); ++w) made->setWeight(w, v, 0.25f);
        for (unsigned int i = 0; i < format.getBlendIndexCount(); ++i)
            made->setBlendMatrixIndex(i, v, static_cast<unsigned char>(i));
        // A point-sprite coordinate count of 1 selects the scalar size setter, and 2 selects the
        // pair setter. Any other count writes no size.
        if (format.getPointSpriteCoordCount() == 1) made->setPointSpriteSize(v, 0.1f);
        if (format.getPointSpriteCoordCount() == 2) made->setPointSpriteSize(v, kaVec2f(0.1f, 0.2f));
        if (format.hasSpriteRadians()) made->setPointSpriteRadian(v, 0.5f);
    }
    return made;
}

template <class List>
List* list(int count, Rng& rng)
{
    // setCount sizes the list, then count * getElementSize bytes are filled with random values
    // below 64. The fill is skipped when the list gives no data pointer.
    List* made = make<List>();
    made->setCount(count);
    unsigned char* bytes = static_cast<unsigned char*>(made->getData());
    for (int i = 0; bytes && i < count * made->getElementSize(); ++i)
        bytes[i] = static_cast<unsigned char>(rng.below(64));
    return made;
}

kaVertexData* block(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int index, kaDataList* data,
                    unsigned int componentSize = 1)
{
    // Builds one vertex component of the given type and set index. The data list's creation
    // reference is released after setData, so the caller hands the list over. Component size 2 is
    // used where the list holds two values per vertex.
    kaVertexData* made = make<kaVertexData>();
    made->setComponentType(type);
    made->setComponentIndex(index);
    made->setComponentSize(componentSize);
    made->setData(data);
    kaObject::release(data);
    return made;
}

void attach(kaObjectList* objects, kaObject* object)
{
    // Same hand-over as block: the list gets the object, and the caller's creation reference is
    // dropped.
    objects->append(object);
    kaObject::release(object);
}

kaVertexArray2* array2(int count, Rng& rng)
{
    typedef kaVertexData VD;
    // Seven components over count vertices. Positions are rewritten to a fixed layout, for example
    // v = 4 gives (-0.1, 0.0, 0.5). The second texture set, the weights and the blend indices are
    // lists of 2 * count values with component size 2.
    kaVertexArray2* made = make<kaVertexArray2>();
    kaVec3fList* positions = list<kaVec3fList>(count, rng);
    for (int v = 0; v < count; ++v) positions->getArray()[v] = kaVec3f(0.1f * v - 0.5f, 0.3f * (v % 3) - 0.3f, 0.5f);
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_POSITION, 0, positions));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_COLOR, 0, list<kaVec4ucList>(count, rng)));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_NORMAL, 0, list<kaVec3fList>(count, rng)));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, list<kaVec2fList>(count, rng)));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, list<kaFloatList>(2 * count, rng), 2));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, list<kaFloatList>(2 * count, rng), 2));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_INDEX, 0, list<kaUnsignedCharList>(2 * count, rng), 2));
    return made;
}

kaSpriteArray2* sprites(int count, Rng& rng)
{
    typedef kaVertexData VD;
    // Positions, colours and sizes, all raw random bytes from list.
    kaSpriteArray2* made = make<kaSpriteArray2>();
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_POSITION, 0, list<kaVec3fList>(count, rng)));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_COLOR, 0, list<kaVec4ucList>(count, rng)));
    attach(made->getObjectList(), block(VD::KA_VERTEX_COMPONENT_SIZE, 0, list<kaFloatList>(count, rng)));
    return made;
}

kaObjectList* shaderDescriptions()
{
    // One object list holding three lists: constants, defines and samplers. The three constants
    // get base registers 0, 4 and 8 and element counts 1, 2 and 3, each with a transpose modifier.
    kaObjectList* all = make<kaObjectList>();
    kaGfxShaderConstantList* constants = make<kaGfxShaderConstantList>();
    for (unsigned int i = 0; i < 3; ++i) {
        kaGfxShaderConstant* constant = make<kaGfxShaderConstant>();
        constant->setName("constant");
        constant->setParameterName("worldViewProjection");
        constant->setBaseRegister(4 * i);
        constant->setElementCount(i + 1);
        constant->getModifiers()->append(KA_GFX_STATE_MODIFIER_TRANSPOSE);
        attach(constants, constant);
    }
    attach(all, constants);
    kaGfxShaderDefineList* defines = make<kaGfxShaderDefineList>();
    kaGfxShaderDefine* define = make<kaGfxShaderDefine>();
    define->setName("SKINNED");
    attach(defines, define);
    attach(all, defines);
    kaTextureSamplerSourceList* samplers = make<kaTextureSamplerSourceList>();
    kaTextureSamplerSource* sampler = make<kaTextureSamplerSource>();
    sampler->setTextureUnit(1);
    sampler->setSamplerNumber(2);
    attach(samplers, sampler);
    attach(all, samplers);
    return all;
}

kaVertexFormat format(bool normals, bool colors, unsigned int sets, unsigned int weights, unsigned int blendIndices)
{
    // Positions are always on; the other components follow the arguments.
    kaVertexFormat f;
    f.setHasPositions(true);
    f.setHasNormals(normals);
    f.setHasVertexColors(colors);
    f.setTextureCoordCount(static_cast<unsigned char>(sets));
    f.setBlendWeightCount(static_cast<unsigned char>(weights));
    f.setBlendIndexCount(static_cast<unsigned char>(blendIndices));
    return f;
}

std::vector<Fuzz::Seed> makeSeeds(Rng& rng)
{
    // Each graph is a seed name and its top-level objects. makeSeed writes them, and only graphs
    // it accepts become seeds.
    std::vector<std::pair<const char*, std::vector<kaObject*>>> graphs;
    graphs.push_back({"rgba image", {image(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 5, 3, rng)}});
    graphs.push_back({"rgb image", {image(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2, rng)}});
    graphs.push_back(
        {"palette images",
         {indexed(KA_GFX_TEXTURE_FORMAT_X_8, 4, 4, 16, rng), indexed(KA_GFX_TEXTURE_FORMAT_X_4, 5, 3, 9, rng)}});
    graphs.push_back({"block images",
                      {imageList({converted(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8, rng),
                                  converted(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 8, 4, rng)})}});
    graphs.push_back({"16-bit images",
                      {imageList({image(KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 3, 3, rng),
                                  image(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 2, 5, rng),
                                  image(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 1, rng)})}});
    graphs.push_back(
        {"grey images",
         {imageList({image(KA_GFX_TEXTURE_FORMAT_L_8, 7, 2, rng), image(KA_GFX_TEXTURE_FORMAT_LA_88_16, 2, 2, rng),
                     image(KA_GFX_TEXTURE_FORMAT_A_8, 3, 3, rng), image(KA_GFX_TEXTURE_FORMAT_LA_44_8, 5, 1, rng)})}});
    {
        // The second image is never given pixel memory, so the seeds include an image with a
        // format and size but no pixel block.
        kaImage* preserved = image(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2, rng);
        preserved->setOrderPreservation(kImageOrderPreserved);
        kaImage* empty = make<kaImage>();
        empty->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_565_16);
        empty->setWidth(4);
        empty->setHeight(4);
        graphs.push_back({"preserved and empty images", {preserved, empty}});
    }
    graphs.push_back({"palette", {palette(16, rng)}});
    {
        // A three-level chain of 8x8, 4x4 and 2x2. The creation reference to the list is released
        // once the info holds it.
        kaImageList* mips = imageList({image(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, rng),
                                       image(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, rng),
                                       image(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2, rng)});
        kaImageInfo* info = make<kaImageInfo>();
        info->setImageList(mips);
        kaObject::release(mips);
        graphs.push_back({"image info", {info}});
    }
    // Eight-, 16- and 32-bit index arrays, each indexing the same 4 vertices.
    graphs.push_back({"index arrays",
                      {indices(KA_GFX_INDEX_SIZE_16_BIT, 6, 4), indices(KA_GFX_INDEX_SIZE_32_BIT, 5, 4),
                       indices(KA_GFX_INDEX_SIZE_8_BIT, 7, 4)}});
    {
        kaPrimLengthArray* lengths = make<kaPrimLengthArray>();
        // Three strips of lengths 3, 4 and 5.
        lengths->configure(3, 32, nullptr);
        for (unsigned int s = 0; s < 3; ++s) lengths->setPrimLength(s, 3 + s);
        graphs.push_back({"prim lengths", {lengths}});
    }
    // Normals, colours, two texture sets, two weights and two blend indices. The plain array below
    // drops the weights and blend indices, and it is the one turned into the first-generation
    // seed.
    graphs.push_back({"classic array", {classic(format(true, true, 2, 2, 2), 6, rng)}});
    graphs.push_back({"plain classic array", {classic(format(true, true, 2, 0, 0), 5, rng)}});
    {
        // Covers the components the other classic seeds lack: binormals, tangents, pair sizes and
        // sprite radians, with normals off.
        kaVertexFormat sprite = format(false, true, 1, 0, 0);
        sprite.setHasBinormals(true);
        sprite.setHasTangents(true);
        sprite.setPointSpriteCoordCount(2);
        sprite.setHasSpriteRadians(true);
        graphs.push_back({"classic sprites", {classic(sprite, 4, rng)}});
    }
    graphs.push_back({"vertex array 2", {array2(6, rng)}});
    {
        kaVertexStream* stream = make<kaVertexStream>();
        // The stream is given the vertex data list built from a vertex array 2 for the default
        // platform. The array itself is released and is not part of the seed.
        kaVertexArray2* array = array2(3, rng);
        kaSmartPointer<kaVertexDataList> blocks;
        blocks.adopt(make<kaVertexDataList>());
        array->buildVertexDataList(blocks, KA_GFX_PLATFORM_DEFAULT);
        stream->setVertexDataList(blocks);
        kaObject::release(array);
        graphs.push_back({"vertex stream", {stream}});
    }
    graphs.push_back({"sprite array", {sprites(4, rng)}});
    graphs.push_back({"shader descriptions", {shaderDescriptions()}});

    std::vector<Fuzz::Seed> seeds;
    // One seed object is reused for every graph; push_back stores a copy of it.
    Fuzz::Seed seed;
    for (auto& graph : graphs) {
        if (Fuzz::makeSeed(graph.first, graph.second, seed)) seeds.push_back(seed);
    }
    // A classic array as an older file holds it: written under the first-generation class, its format
    // given as a vertex type (positions, normals, colours and two texture sets).
    for (const Fuzz::Seed& written : seeds) {
        // Only the first seed with this name is converted, and the loop stops after that.
        if (written.name != "plain classic array") continue;
        Fuzz::Seed old = written;
        old.name = "first-generation array";
        for (Fuzz::FileObject& object : old.model.objects) {
            // Class and field names are indices into model.strings. The class name is replaced by
            // the index model.text gives for kaVertexArray, and the _vtype field gets a new
            // integer payload.
            if (old.model.strings[object.className] != "kaVertexArray1_1") continue;
            object.className = old.model.text("kaVertexArray");
            for (Fuzz::FileField& field : object.fields) {
                if (old.model.strings[field.name] == "_vtype")
                    field.payload = Fuzz::intPayload(0x1 | 0x4 | 0x10 | 0x30000);
            }
        }
        // The bytes are rebuilt from the edited model; otherwise the seed would still hold the
        // unedited file.
        old.bytes = old.model.serialize();
        seeds.push_back(old);
        break;
    }
    return seeds;
}

// --- using what a file gave ---

// The library's classes whose objects files hold (other classes a damaged file names are read and
// released, but not copied: a context or a loader is not data a game copies).
bool isFileData(const kaObject* object)
{
    // Built once, on the first call. A class whose getClassMeta gives null is skipped by the loop
    // below.
    static kaMetaObject* const classes[] = {kaImage::getClassMeta(),
                                            kaClut::getClassMeta(),
                                            kaImageList::getClassMeta(),
                                            kaImageInfo::getClassMeta(),
                                            kaIndexArray::getClassMeta(),
                                            kaPrimLengthArray::getClassMeta(),
                                            kaVertexArray::getClassMeta(),
                                            kaVertexArray2::getClassMeta(),
                                            kaVertexData::getClassMeta(),
                                            kaVertexDataList::getClassMeta(),
                                            kaVertexStream::getClassMeta(),
                                            kaSpriteArray2::getClassMeta(),
                                            kaGfxShaderConstant::getClassMeta(),
                                            kaGfxShaderDefine::getClassMeta(),
                                            kaTextureSamplerSource::getClassMeta(),
                                            kaGfxShaderConstantList::getClassMeta(),
                                            kaGfxShaderDefineList::getClassMeta(),
                                            kaTextureSamplerSourceList::getClassMeta(),
                                            kaDataList::getClassMeta()};
    // isOfType is used, so subclasses of these classes count as file data too.
    for (kaMetaObject* meta : classes)
        if (meta && object->isOfType(meta)) return true;
    return false;
}

// Per-run state that the round's callbacks reach through references. options and results must
// outlive it, and saved counts the files written so far.
struct User {
    const Options& options;
    Results& results;
    long long saved = 0;

    void broken(const std::string& what)
    {
        // Counts the broken accepted image or palette, then describes it and saves the input.
        ++results.broken;
        record(what);
    }

    void record(const std::string& what)
    {
        // Only the first 40 descriptions are kept, and at most 200 inputs are saved, as
        // object-fuzz-0.bin upward. saved advances even when fopen fails, and an empty current
        // input gives an empty file.
        if (results.problems.size() < 40) results.problems.push_back(what);
        if (!options.saveFolder || saved >= 200) return;
        const std::string path = std::string(options.saveFolder) + "/object-fuzz-" + std::to_string(saved++) + ".bin";
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            if (!gCurrent.empty()) std::fwrite(gCurrent.data(), 1, gCurrent.size(), file);
            std::fclose(file);
        }
    }

    // An image must agree with its pixel block.
    void checkImage(const kaImage* image, const char* what)
    {
        // Only pixels that are a pool block can be measured, so other data is not checked. Row
        // example: 20 bytes per row and height 3 need 60 bytes of block. The product is taken in
        // long long so a damaged row size or height cannot overflow int.
        const unsigned char* data = image->getData();
        if (!data || !kaMemory::isBlock(data)) return;
        const size_t block = kaMemory::getBlockSize(data);
        if (image->getImageSize() < 0 || static_cast<size_t>(image->getImageSize()) > block) {
            broken(std::string(what) + ": image size beyond its pixel block");
        }
        if (!image->isCompressed() && image->getBytesPerRow() > 0 &&
            static_cast<long long>(image->getBytesPerRow()) * image->getHeight() > static_cast<long long>(block)) {
            broken(std::string(what) + ": rows beyond the pixel block");
        }
        if (!image->getLocalImage()) broken(std::string(what) + ": pixels the image does not own");
        if (const kaClut* clut = image->getClut()) checkClut(clut, what);
    }

    void checkClut(const kaClut* clut, const char* what)
    {
        // Entry size is entries times stride, with a negative stride counted as 0. For example, 16
        // entries of stride 4 need 64 bytes, and both that and getSize must fit the block.
        const unsigned char* data = clut->getData();
        if (!data) return;
        const size_t block = kaMemory::getBlockSize(data);
        const long long entries =
            static_cast<long long>(clut->getNumEntries()) * (clut->getStride() > 0 ? clut->getStride() : 0);
        if (clut->getSize() < 0 || static_cast<size_t>(clut->getSize()) > block ||
            entries > static_cast<long long>(block)) {
            broken(std::string(what) + ": palette beyond its block");
        }
    }

    void useImage(kaImage* image, Rng& rng)
    {
        // Checks the image as read, then reads it, copies it, converts it, and sometimes
        // round-trips its order and uploads it. Each derived image is checked in turn.
        checkImage(image, "read image");
        // volatile keeps the reads below from being dropped, so the pixels are really touched.
        volatile unsigned int sink = 0;
        // Reading the first and last pixel touches both ends of the block. This is only done for
        // formats that are not packed and for a nonzero size.
        if (!kaImage::isPacked(image->getPixelFormat()) && image->getWidth() > 0 && image->getHeight() > 0) {
            if (const unsigned char* pixel = image->getPixel(0, 0)) sink = sink + pixel[0];
            if (const unsigned char* pixel = image->getPixel(image->getWidth() - 1, image->getHeight() - 1))
                sink = sink + pixel[0];
        }
        sink = sink + image->validateIndicesForClut();
        {
            kaSmartPointer<kaImage> copy;
            copy.adopt(make<kaImage>());
            copy->copy(image, true);
            checkImage(copy, "copied image");
        }
        {
            kaSmartPointer<kaImage> rgba;
            rgba.adopt(make<kaImage>());
            // Only when conversion to RGBA succeeds: half the time the result is converted back to
            // the read format, and a fifth of the time it is halved in place, for example 5x3 to
            // 2x1.
            if (rgba->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT, image)) {
                checkImage(rgba, "converted image");
                if (rng.chance(50)) {
                    kaSmartPointer<kaImage> back;
                    back.adopt(make<kaImage>());
                    if (back->convert(image->getPixelFormat(), rgba)) checkImage(back, "image converted back");
                }
                if (rng.chance(20) && rgba->getWidth() > 1 && rgba->getHeight() > 1) {
                    rgba->scale(rgba->getWidth() / 2, rgba->getHeight() / 2);
                    checkImage(rgba, "scaled image");
                }
            }
        }
        if (rng.chance(30)) {
            // As writing does: into the default order and back.
            image->makeAbstract(image->getMeta());
            image->makeConcrete(image->getMeta());
            checkImage(image, "image made abstract and concrete");
        }
        if (options.context && rng.chance(50)) uploadImage(image);
    }

    void uploadImage(kaImage* image)
    {
        // A negative handle means no texture was made. Otherwise the texture is always deleted,
        // and drawn counts only successful loads.
        kaVisualContext* context = options.context;
        const int handle = context->createTexture(image->getWidth(), image->getHeight(), image->getPixelFormat(),
                                                  KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 1);
        if (handle < 0) return;
        if (context->setTextureSource(handle, image) && context->loadTexture(handle)) ++results.drawn;
        context->deleteTexture(handle);
    }

    void useImageList(kaImageList* images)
    {
        // Writes the list as a TXB bundle for the DX platform and reads it back with the DX
        // reader. It gives up on a null entry, on an empty list or on more than 16 images.
        for (int i = 0; i < images->getCount(); ++i) {
            if (!images->get(i)) return; // a bundle is made of images only
        }
        if (images->getCount() == 0 || images->getCount() > 16) return;
        void* bundle = nullptr;
        unsigned int size = 0;
        kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
        // The bundle is allocated from the temporary pool and freed below whether or not reading
        // it back succeeds.
        kaTextureLoaderTxb::allocateAndFillTxbBuffer(&bundle, size, *images, KA_GFX_TEXTURE_USAGE_DEFAULT,
                                                     KA_GFX_PLATFORM_DX, pool);
        if (!bundle) return;
        kaSmartPointer<kaImageList> back;
        KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_INVALID;
        // Each image the reader returns is checked, skipping null entries.
        if (kaDxCommonTextureLoaderTxb::readTxb(bundle, size, "fuzz.txb", back, usage) && back) {
            for (int i = 0; i < back->getCount(); ++i)
                if (back->get(i)) checkImage(back->get(i), "image of a bundle");
        }
        kaMemory::kaFreeTracked(bundle, 16, "Gfx");
    }

    void useClut(kaClut* clut)
    {
        // The walk is capped at kWalk entries. It probes one index before the first entry and one
        // past the last, and reads the last byte of each entry getEntry returns.
        checkClut(clut, "read palette");
        volatile unsigned int sink = 0;
        const int entries =
            clut->getNumEntries() < static_cast<int>(kWalk) ? clut->getNumEntries() : static_cast<int>(kWalk);
        for (int i = -1; i <= entries; ++i)
            if (const unsigned char* entry = clut->getEntry(i)) sink = sink + entry[clut->getStride() - 1];
        sink = sink + clut->hasAlpha();
        kaSmartPointer<kaClut> copy;
        copy.adopt(make<kaClut>());
        // On a successful copy, alpha is scaled and unscaled, and a non-empty palette is grown by
        // 3, for example 16 to 19 entries. The copy is checked before and after.
        if (copy->copy(clut, true)) {
            checkClut(copy, "copied palette");
            copy->scaleAlpha();
            copy->unScaleAlpha();
            if (copy->getNumEntries() > 0) copy->resize(copy->getNumEntries() + 3);
            checkClut(copy, "resized palette");
        }
    }

    void useIndices(kaIndexArray* array, Rng& rng)
    {
        volatile unsigned int sink = 0;
        // Reads at most kWalk indices. A fifth of the time a copy is made and dropped. A fifth of
        // the time the array is reconfigured to count plus 0..3 with a random index size, then
        // walked again.
        const unsigned int count = array->getCount() < kWalk ? array->getCount() : kWalk;
        for (unsigned int i = 0; i < count; ++i) sink = sink + array->getIndex(i);
        if (rng.chance(20)) {
            kaSmartPointer<kaObject> copy;
            copy.adopt(array->createCopy(true, nullptr));
        }
        if (rng.chance(20)) {
            static const KA_GFX_INDEX_DATA_SIZE sizes[] = {KA_GFX_INDEX_SIZE_8_BIT, KA_GFX_INDEX_SIZE_16_BIT,
                                                           KA_GFX_INDEX_SIZE_32_BIT};
            array->reconfigure(count + rng.below(4), 0, sizes[rng.below(3)], nullptr);
            const unsigned int after = array->getCount() < kWalk ? array->getCount() : kWalk;
            for (unsigned int i = 0; i < after; ++i) sink = sink + array->getIndex(i);
        }
    }

    void usePrimLengths(kaPrimLengthArray* lengths)
    {
        volatile unsigned int sink = 0;
        // Reads at most kWalk strip lengths; only the reads matter.
        const unsigned int count = lengths->getCount() < kWalk ? lengths->getCount() : kWalk;
        for (unsigned int s = 0; s < count; ++s) sink = sink + lengths->getPrimLength(s);
    }

    void useClassic(kaVertexArray* array, Rng& rng)
    {
        volatile float sink = 0.0f;
        // For each vertex up to kWalk, reads every component the format declares. Then it
        // sometimes copies the array and sometimes reconfigures it to count plus 0..2.
        const kaVertexFormat& f = array->getVertexFormat();
        const unsigned int count = array->getCount() < kWalk ? array->getCount() : kWalk;
        for (unsigned int v = 0; v < count; ++v) {
            kaVec3f vector;
            kaVec2f pair;
            if (f.hasPositions()) {
                array->getPosition(v, vector);
                sink = sink + vector[0];
            }
            if (f.hasNormals()) array->getNormal(v, vector);
            if (f.hasVertexColors()) sink = sink + static_cast<float>(array->getColor(v));
            if (f.hasBinormals()) array->getBinormal(v, vector);
            if (f.hasTangents()) array->getTangent(v, vector);
            for (unsigned int s = 0; s < f.getTextureCoordCount(); ++s) array->getTextureCoord(s, v, pair);
            for (unsigned int w = 0; w < f.getBlendWeightCount(); ++w) sink = sink + array->getWeight(w, v);
            for (unsigned int i = 0; i < f.getBlendIndexCount(); ++i) sink = sink + array->getBlendMatrixIndex(i, v);
            if (f.getPointSpriteCoordCount() == 1) sink = sink + array->getPointSpriteSize(v);
            if (f.getPointSpriteCoordCount() == 2) array->getPointSpriteSize(v, pair);
            if (f.hasSpriteRadians()) sink = sink + array->getPointSpriteRadian(v);
        }
        if (rng.chance(20)) {
            kaSmartPointer<kaObject> copy;
            copy.adopt(array->createCopy(true, nullptr));
        }
        if (rng.chance(10)) {
            array->reconfigure(f, count + rng.below(3), 0, nullptr);
        }
        // Draws count / 3 triangles, for example 7 vertices give 2. The array is unset before
        // endDraw. Only runs with a context, at least 3 vertices and positions.
        if (options.context && array->getCount() >= 3 && f.hasPositions() && rng.chance(50)) {
            kaVisualContext* context = options.context;
            if (context->beginDraw()) {
                context->setVertexArray(array);
                context->draw(KA_GFX_DRAW_TRIANGLES, static_cast<int>(array->getCount() / 3), 0);
                context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
                context->endDraw();
                ++results.drawn;
            }
        }
    }

    void useArray2(kaVertexArray2* array, Rng& rng)
    {
        // Reads the editable position window and commits it back. Only the first element is read,
        // and only when the window has data and at least one component.
        volatile unsigned int sink = array->getCount(0);
        kaComponentEditInfo2 edit;
        edit._componentType = kaVertexData::KA_VERTEX_COMPONENT_POSITION;
        array->getEditableComponent(edit);
        // A window without a stride (a block of component size 0) has no element address.
        if (const unsigned char* first = edit._componentData && edit._numComponents > 0 ? edit.getDataPtr(0) : nullptr)
            sink = sink + first[0];
        array->commitComponentEdits(edit);
        kaVisualContext* context = options.context;
        // Half the time the array is configured. reset follows any successful configure, whether
        // or not a draw happened. With a context and at least 3 vertices, count / 3 triangles of
        // stream 0 are drawn.
        if (rng.chance(50) && array->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context)) {
            const unsigned int vertices = array->getCount(0);
            if (context && vertices >= 3 && context->beginDraw()) {
                context->setVertexArray(array, 0);
                context->draw(KA_GFX_DRAW_TRIANGLES, static_cast<int>(vertices / 3), 0);
                context->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
                context->endDraw();
                ++results.drawn;
            }
            array->reset();
        }
    }

    void useSprites(kaSpriteArray2* array, Rng& rng)
    {
        kaVisualContext* context = options.context;
        volatile unsigned int sink = array->getCount();
        // Half the time, and only if configure succeeds, are sprites drawn, at most 64. The sprite
        // array is unset before endDraw, and reset follows every successful configure.
        if (!rng.chance(50) || !array->configure(context, 2)) return;
        sink = sink + array->getCount();
        if (context && array->getCount() > 0 && context->beginDraw()) {
            context->setSpriteArray(array);
            context->drawSprites(static_cast<int>(array->getCount() < 64 ? array->getCount() : 64), 0);
            context->setSpriteArray(nullptr);
            context->endDraw();
            ++results.drawn;
        }
        array->reset();
    }

    void useObject(kaObject* object, Rng& rng)
    {
        // Each cast is tried on its own, so an object of more than one of these classes gets every
        // matching use. One in ten file-data objects that can be constructed is also copied, deep
        // or shallow at random, and compared with its copy.
        if (kaImage* image = kaImage::dynamicCast(object)) useImage(image, rng);
        if (kaClut* clut = kaClut::dynamicCast(object)) useClut(clut);
        if (kaImageList* images = kaImageList::dynamicCast(object)) useImageList(images);
        if (kaIndexArray* array = kaIndexArray::dynamicCast(object)) useIndices(array, rng);
        if (kaPrimLengthArray* lengths = kaPrimLengthArray::dynamicCast(object)) usePrimLengths(lengths);
        if (kaVertexArray* array = kaVertexArray::dynamicCast(object)) useClassic(array, rng);
        if (kaVertexArray2* array = kaVertexArray2::dynamicCast(object)) useArray2(array, rng);
        if (kaSpriteArray2* array = kaSpriteArray2::dynamicCast(object)) useSprites(array, rng);
        if (rng.chance(10) && isFileData(object) && object->getMeta() && object->getMeta()->canConstruct()) {
            kaSmartPointer<kaObject> copy;
            copy.adopt(object->createCopy(rng.chance(50), nullptr));
            if (copy) {
                volatile bool alike = object->isAlike(copy, true);
                (void)alike;
            }
        }
    }
};

} // namespace

const Bytes& currentInput(const char** kind)
{
    // kind is set only when non-null. The reference stays valid, but its contents change with the
    // next input and are cleared when run ends.
    if (kind) *kind = "object file";
    return gCurrent;
}

unsigned long long progress()
{
    return gProgress;
}

Results run(const Options& options)
{
    // Registers the classes and swaps in countReport. It builds the seeds from options.seed, warms
    // up, clears what the warm-up found, runs the replay or the random round, and then puts the
    // caller's handler back.
    Results results;
    dravik_arkRegister();
    Math::kaArkRegisterForKABFiles();
    void* previousData = nullptr;
    kaReportHandler previous = kaGetReportHandler(&previousData);
    kaSetReportHandler(&countReport, nullptr);
    {
        Rng rng(options.seed);
        const std::vector<Fuzz::Seed> seeds = makeSeeds(rng);
        // The callbacks capture user, options and results by reference, so the round must not
        // outlive this block.
        User user{options, results};
        Fuzz::ObjectFileRound round;
        round.seeds = &seeds;
        round.inputs = options.inputs;
        round.everyTruncation = options.everyTruncation;
        round.total = options.total;
        round.useObject = [&user](kaObject* object, Rng& r) { user.useObject(object, r); };
        round.starting = [&options, &results](const Bytes& input) {
            // The input is stored and counted before it is read, so a crash handler or watchdog
            // sees the input that failed.
            gCurrent = input;
            ++gProgress;
            if (options.progressEvery > 0 && gProgress % static_cast<unsigned long long>(options.progressEvery) == 0) {
                std::printf("[object fuzz] %llu inputs, %lld problems\n", gProgress, results.failures());
                std::fflush(stdout);
            }
        };
        // Leaks found by the round are described with a "leak: " prefix and saved through record.
        round.leak = [&user](const Bytes&, const std::string& what) { user.record("leak: " + what); };
        // Every seed read and used first: what the library keeps for the run (converters, caches of the
        // context) is made before the memory is measured.
        // One object of every class a file can name is made and released too (a class may keep
        // something for the run when its first object is made).
        for (int i = 0; i < kaMetaObject::getRegisteredTypeCount(); ++i) {
            kaMetaObject* meta = kaMetaObject::getRegisteredType(i);
            if (!meta || !meta->isValid() || !meta->canConstruct()) continue;
            // Classes that are invalid or cannot be constructed are skipped. Each instance is
            // released at once; only the side effect of making it matters.
            kaObject::release(meta->createInstance(nullptr));
        }
        // The warm-up has no leak callback, and its counts go to a throwaway. Each seed is run 4
        // times with seeds options.seed to options.seed + 3, so the different random uses are
        // tried.
        Fuzz::ObjectFileRound warmUp = round;
        warmUp.leak = nullptr;
        for (const Fuzz::Seed& seed : seeds) {
            Fuzz::Counts ignored;
            for (unsigned long long n = 0; n < 4; ++n) {
                Rng warm(options.seed + n);
                Fuzz::runObjectFile(warmUp, seed.bytes, warm, ignored);
            }
        }
        // Broken images, draws and problems found during the warm-up are dropped, so the results
        // hold only the real run.
        results.broken = 0;
        results.drawn = 0;
        results.problems.clear();
        // A replayed input is run 64 times with seeds options.seed to options.seed + 63, so each
        // random choice of use gets exercised. Without a replay, the round runs over the seeds.
        if (options.replay) {
            for (unsigned long long n = 0; n < 64; ++n) {
                Rng again(options.seed + n);
                Fuzz::runObjectFile(round, *options.replay, again, results.files);
            }
        } else {
            Fuzz::runObjectFiles(round, rng, results.files);
        }
    }
    // Restored after the block ends, so the round and user are gone first. gCurrent is emptied so
    // no stale input is reported.
    kaSetReportHandler(previous, previousData);
    gCurrent.clear();
    return results;
}

} // namespace ObjectFuzz
} // namespace Vesk
