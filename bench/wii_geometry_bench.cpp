// Wii geometry benchmark, each figure beside memcpy of the same bytes in the same run:
//  - 100,000 vertices (positions, colours, texture coordinates) drawn from a stream array that is read
//    as it is drawn (immediate primitives, no recorded list), in five draws of 10,000 lines;
//  - 10,000 vertices (positions and normals) blended on the processor with 4 weights and 4 matrices of a
//    palette of 8, drawn as points; also in vertices per second.
// Prints the bytes each writes and the ratio draw time / memcpy time, best of several runs each. Checks its
// own results: every run writes the same bytes, the list never runs out of room, nothing is reported,
// the stream's first vertex of every draw is its position in big-endian floats, and every blended
// position equals the weighted matrix blend computed here.

#include <kaBenchReport.h>

#include "WiiBenchSupport.h"

#include <kaGfx/kaVertexFormat.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include "wii/kaWiiVertexArray1_1.h"
#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"

#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMatrix44f.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using WiiBench::bestOf;

namespace {

typedef kaVertexData VD;

const int kStreamVertices = 100000;
const int kStreamDraws = 5;
const int kBlendVertices = 10000;
const int kWeights = 4;
const int kPalette = 8;
const int kRuns = 15;
const unsigned int kListSize = 8u << 20;

// memcpy of the bytes, timed over as many copies as make the run long enough to measure.
double memcpyTime(const unsigned char* bytes, size_t size)
{
    std::vector<unsigned char> copy(size);
    const int copies = std::max(1, static_cast<int>((64u << 20) / std::max<size_t>(size, 1)));
    return bestOf(
               [&] {
                   for (int i = 0; i < copies; ++i) {
                       std::memcpy(copy.data(), bytes, size);
                       copy[static_cast<size_t>(i) % size] ^= 1;
                   }
               },
               kRuns) /
        copies;
}

float bigEndianFloat(const unsigned char* bytes)
{
    const uint32_t bits = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
        (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

template <class List>
kaSmartPointer<kaVertexData> component(VD::KA_VERTEX_COMPONENT_TYPE type, int count, List** out)
{
    kaSmartPointer<List> list;
    list.adopt(List::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    list->setCount(count);
    kaSmartPointer<kaVertexData> data;
    data.adopt(kaVertexData::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    data->setData(list.getRaw());
    data->setComponentType(type);
    *out = list.getRaw();
    return data;
}

struct Figure {
    size_t bytes = 0;
    double drawTime = 0;
    double copyTime = 0;
    bool ok = false;
};

// Times the draws, each of which must write the bytes of the figure (those of the draw measured before), and
// the copy of those bytes; the figure is right when every draw agreed and its bytes were checked (written).
void timeFigure(Figure* figure, const std::function<void()>& draw, const _GDLObj& list, bool written)
{
    bool consistent = figure->bytes > 0;
    figure->drawTime = bestOf(
        [&] {
            draw();
            consistent = consistent && static_cast<size_t>(list.cursor - list.start) == figure->bytes;
        },
        kRuns);
    figure->copyTime = memcpyTime(list.start, figure->bytes);
    figure->ok = consistent && written;
}

// 100,000 vertices from a stream read as it is drawn.
Figure streamFigure(kaWiiVisualContext* context, _GDLObj& list)
{
    Figure figure;
    kaSmartPointer<kaWiiVertexArray2> array;
    array.adopt(kaWiiVertexArray2::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    kaSmartPointer<kaWiiVertexStream> stream;
    stream.adopt(kaWiiVertexStream::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_READ);
    array->setVertexStream(stream.getRaw());
    kaVec3fList* positions = nullptr;
    kaVec4ucList* colors = nullptr;
    kaVec2fList* coords = nullptr;
    array->getObjectList()->append(component(VD::KA_VERTEX_COMPONENT_POSITION, kStreamVertices, &positions).getRaw());
    array->getObjectList()->append(component(VD::KA_VERTEX_COMPONENT_COLOR, kStreamVertices, &colors).getRaw());
    array->getObjectList()->append(component(VD::KA_VERTEX_COMPONENT_TEXCOORD, kStreamVertices, &coords).getRaw());
    for (int v = 0; v < kStreamVertices; ++v) {
        const float f = static_cast<float>(v);
        positions->getArray()[v] = kaVec3f(f, 0.5f * f, -f);
        colors->getArray()[v] = kaVec4uc(static_cast<unsigned char>(v), 0x40, 0x80, 0xFF);
        coords->getArray()[v] = kaVec2f(f / kStreamVertices, 1.0f);
    }
    context->setVertexArray(array.getRaw(), 0);
    const int lines = kStreamVertices / kStreamDraws / 2;
    std::vector<size_t> ends(kStreamDraws);
    auto draw = [&] {
        list.cursor = list.start;
        for (int d = 0; d < kStreamDraws; ++d) {
            context->draw(KA_GFX_DRAW_LINES, lines, 2 * lines * d);
            ends[d] = static_cast<size_t>(list.cursor - list.start);
        }
    };
    // The first draw also loads the vertex format: the bytes are those of the draws after it.
    draw();
    draw();
    figure.bytes = static_cast<size_t>(list.cursor - list.start);
    // Each draw ends with a header of 2 x 10,000 vertices of 24 bytes (position, colour, texture
    // coordinate), the first of them its position as it is.
    bool written = true;
    for (int d = 0; d < kStreamDraws; ++d) {
        const size_t primitive = 3u + static_cast<size_t>(2 * lines) * 24u;
        if (ends[d] < primitive) {
            written = false;
            break;
        }
        const unsigned char* at = list.start + ends[d] - primitive;
        const float first = static_cast<float>(2 * lines * d);
        written = written && (at[0] & 0xF8) == 0xA8 && at[1] == ((2 * lines) >> 8) && at[2] == ((2 * lines) & 0xFF) &&
            bigEndianFloat(at + 3) == first && bigEndianFloat(at + 7) == 0.5f * first &&
            bigEndianFloat(at + 11) == -first;
    }
    timeFigure(&figure, draw, list, written);
    context->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    return figure;
}

// The weighted matrix blend of a position (row vectors, translation in row 3).
void referenceBlend(const kaMatrix44f* palette, const float p[3], const float* weights, const unsigned char* indices,
                    float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    for (int k = 0; k < kWeights; ++k) {
        const kaMatrix44f& m = palette[indices[k]];
        for (int c = 0; c < 3; ++c) {
            const float moved = p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + m(3, c);
            out[c] += weights[k] * moved;
        }
    }
}

// 10,000 vertices blended with 4 weights.
Figure blendFigure(kaWiiVisualContext* context, _GDLObj& list)
{
    Figure figure;
    alignas(16) static kaMatrix44f palette[kPalette];
    for (int i = 0; i < kPalette; ++i) {
        const float a = 0.25f * static_cast<float>(i);
        const float c = std::cos(a), s = std::sin(a);
        palette[i] = kaMatrix44f(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1.0f + 0.125f * i, 0, 0.5f * i, -1.0f * i, 2.0f, 1);
    }
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasNormals(true);
    format.setBlendWeightCount(kWeights);
    format.setBlendIndexCount(kWeights);
    kaSmartPointer<kaWiiVertexArray1_1> array;
    array.adopt(kaWiiVertexArray1_1::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    array->configure(format, kBlendVertices, 0, nullptr);
    static const float weights[kWeights] = {0.5f, 0.25f, 0.125f, 0.125f};
    for (unsigned int v = 0; v < static_cast<unsigned int>(kBlendVertices); ++v) {
        const float f = static_cast<float>(v % 1000);
        array->setPosition(v, kaVec3f(f, 1.0f - f, 0.25f * f));
        array->setNormal(v, kaVec3f(0, 0, 1));
        for (unsigned int k = 0; k < static_cast<unsigned int>(kWeights); ++k) {
            array->setWeight(k, v, weights[k]);
            array->setBlendMatrixIndex(k, v, static_cast<unsigned char>((v + 3 * k) % kPalette));
        }
    }
    context->setBlendingMatrices(kPalette, palette);
    context->setVertexBlendingState(true);
    context->setVertexArray(array.getRaw());
    size_t start = 0;
    auto draw = [&] {
        list.cursor = list.start;
        context->draw(KA_GFX_DRAW_POINTS, kBlendVertices, 0);
    };
    // The first draw also loads the vertex format: the bytes are those of the draws after it.
    draw();
    draw();
    figure.bytes = static_cast<size_t>(list.cursor - list.start);
    // The points are the last thing the draw writes: a header, then a position and a normal per vertex.
    const size_t points = 3u + static_cast<size_t>(kBlendVertices) * 24u;
    bool written = figure.bytes >= points;
    if (written) {
        start = figure.bytes - points;
        const unsigned char* at = list.start + start;
        written = (at[0] & 0xF8) == 0xB8 && at[1] == (kBlendVertices >> 8) && at[2] == (kBlendVertices & 0xFF);
        for (int v = 0; v < kBlendVertices && written; ++v) {
            const float f = static_cast<float>(v % 1000);
            const float p[3] = {f, 1.0f - f, 0.25f * f};
            unsigned char indices[kWeights];
            for (int k = 0; k < kWeights; ++k) indices[k] = static_cast<unsigned char>((v + 3 * k) % kPalette);
            float expected[3];
            referenceBlend(palette, p, weights, indices, expected);
            const unsigned char* vertex = at + 3 + 24 * static_cast<size_t>(v);
            for (int c = 0; c < 3; ++c) written = written && bigEndianFloat(vertex + 4 * c) == expected[c];
        }
    }
    timeFigure(&figure, draw, list, written);
    context->setVertexBlendingState(false);
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
    return figure;
}

} // namespace

int main()
{
    Vesk::Bench::Run run("wii_geometry_bench");
    WiiBench::Setup setup(kListSize); // errors and warnings fail the run
    if (!setup.open("wii geometry")) return run.finish(false);
    kaWiiVisualContext* context = setup.context.getRaw();
    _GDLObj& list = setup.list;
    WiiBench::reports() = 0;

    const Figure stream = streamFigure(context, list);
    const Figure blend = blendFigure(context, list);
    const bool failed = !stream.ok || !blend.ok || setup.failed();

    Vesk::Bench::FigureTable table("wii geometry: vertices drawn into a display list beside memcpy of as many bytes; "
                                   "best of several draws");
    table.row(run,
              Vesk::Bench::format("stream of %d vertices drawn immediately (%d draws, %zu bytes)", kStreamVertices,
                                  kStreamDraws, stream.bytes),
              stream.drawTime, "memcpy of the same bytes", stream.copyTime, Vesk::Bench::noGoal());
    table.row(run,
              Vesk::Bench::format("%d vertices blended with %d weights on the processor (%.1f million vertices/s)",
                                  kBlendVertices, kWeights, kBlendVertices / blend.drawTime / 1e6),
              blend.drawTime, "memcpy of the same bytes", blend.copyTime, Vesk::Bench::noGoal());
    if (!stream.ok) std::printf("wii geometry: the stream's bytes are wrong or change between draws\n");
    if (!blend.ok) std::printf("wii geometry: the blend differs from the weighted matrix blend or its bytes change\n");
    if (failed) std::printf("wii geometry: FAILED (%d reports)\n", WiiBench::reports());
    return run.finish(!failed);
}
