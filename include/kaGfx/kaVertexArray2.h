#ifndef KAGFX_KAVERTEXARRAY2_H
#define KAGFX_KAVERTEXARRAY2_H

// kaVertexArray2: the second-generation vertex array. It collects attached objects (_objList), among
// them the kaVertexData blocks of its components, and owns the kaVertexStream through which a platform
// draws them. A platform array's configure gathers the blocks its platform accepts
// (buildVertexDataList, by the support table of isVertexDataSupported) into a kaVertexDataList and
// configures its stream with it; once the stream is configured, edit windows are served by the
// stream. The base configure instead builds a classic vertex array from the components and keeps it
// as the internal buffer. Instantiating kaVertexArray2 gives the Direct3D 9 array (kaDx9VertexArray2).
//
// Edit windows on an unconfigured array (getEditableComponent) point into the block's own element
// list: element n of the window is vertex _startIndex + n, and _numComponents is the number of
// vertices from _startIndex to the end of the list.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaComponentEditInfo2.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaTObjectList.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVertexStream.h>

#include <basken/kaDataList.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {
namespace Gfx {

class kaIndexArray;
class kaPrimLengthArray;
class kaVisualContext;

class DRAVIK_API kaVertexArray2 : public kaNamedObject {
    KA_DECLARE_CLASS(kaVertexArray2, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, objList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexStream)
    KA_DECLARE_FIELD(kaObjectRefMetaField, internalBuffer)

public:
    kaVertexArray2();
    kaVertexArray2(const kaVertexArray2& other);

    // The base builds a classic vertex array from the components (kept as the internal buffer);
    // primitive, indices and lengths are for the platform arrays.
    virtual bool configure(KA_GFX_DRAW primitive, kaIndexArray* indices, kaPrimLengthArray* lengths,
                           kaVisualContext* context);
    // The base drops its internal buffer.
    virtual void reset();
    // Vertices in position stream `index`: the count of the first non-abstract position block of that
    // index when its list is a kaVec3fList or kaVec4fList; 0 otherwise.
    virtual unsigned int getCount(unsigned int index) const;
    virtual void getEditableComponent(kaComponentEditInfo2& edit);
    virtual void commitComponentEdits(const kaComponentEditInfo2& edit);

    kaObjectList* getObjectList() const { return _objList; }
    kaVertexStream* getVertexStream() const { return _vertexStream; }
    void setVertexStream(kaVertexStream* stream) { _vertexStream = stream; }

    kaVertexData* findVertexData(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int index) const;
    kaVertexData* findVertexData(const kaCompareVertexData& key) const;

    // Empties the list and fills it with the attached blocks the platform accepts, in attachment order.
    void buildVertexDataList(kaSmartPointer<kaVertexDataList> list, KA_GFX_PLATFORM platform);
    // True when the exact class of the block's element list is accepted for its component type on the
    // platform (KA_GFX_PLATFORM_DEFAULT: as KA_GFX_PLATFORM_DX).
    static bool isVertexDataSupported(const kaVertexData* data, KA_GFX_PLATFORM platform);

    // Prints every vertex of the supported blocks to the standard output.
    void dumpVertexData();

    // Registers the math library's classes for object files.
    static void userRegister();

protected:
    // The classic array built by configure; the visual context binds it for a stream.
    friend class kaVisualContext;
    kaSmartPointer<kaObject> getInternalBuffer() const { return _internalBuffer; }

    kaSmartPointer<kaObject> _internalBuffer;
    kaSmartPointer<kaObjectList> _objList;
    kaSmartPointer<kaVertexStream> _vertexStream;
};

class DRAVIK_API kaVertexArray2List : public kaTObjectList<kaVertexArray2> {
    KA_DECLARE_CLASS(kaVertexArray2List, Vesk::kaObjectList)
};

} // namespace Gfx
} // namespace Vesk

#endif
