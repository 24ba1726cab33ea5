#ifndef KAGFX_KASHADERCONSTANTHELPER_H
#define KAGFX_KASHADERCONSTANTHELPER_H

// kaShaderConstantHelper: the visual context's store of named shader constants. Every constant the
// engine, the application or a shader description names ("matrix.mvp", "light.point.diffuse", ...)
// gets one entry: a small index, a typed value (kaVCConstant) and a change counter. Setters of
// single values count a change only when the value really changes; array setters and array getters
// always count one (the caller may change the list in place). The upload to the device compares
// the counter with what it last sent.
//
// Abstract: instantiating it gives the Direct3D class kaDxShaderConstantHelper. The Direct3D
// context owns one store and activates it (sized by "KA_GFX_VC_SHADERCONSTANT_ARRAY_SIZE", default
// 128) when its vertex-shader state starts, deactivates it (every entry freed, lists released) when
// that state ends.
//
// Every value operation exists by index and by name. Name setters create the entry
// (getShaderConstantIndex); name getters do not (findShaderConstantIndex, -1 for an unknown name).
// Index -1 stands for no constant: setters do nothing, getters answer false. Another index is
// trusted (the pool itself reports one that is not allocated). A getter of the wrong kind reports
// "Incorrect data type for constant %d" and still answers true; a list getter of the wrong kind hands
// out no list (null).
//
// applyModifiers turns stored values into what a shader wants, one KA_GFX_STATE_MODIFIER after the
// other over the whole list: vectors are transformed by the current context's model, view or
// model-view matrix (plain, transposed or inverted; as directions or points), normalised, negated
// or get a fixed w; matrices are transposed or inverted. A modifier that does not apply to the list
// reports "Invalid or inappropriate state modifier %d" and ends the call (those before it stay
// applied). With no current context the transforms leave the vectors as they are; a singular matrix
// is left as it is where an inverse is asked for.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxHandlePools.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringIntHashTable.h>
#include <basken/kaStringRef.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec4f.h>
#include <corvale/kaVec4i.h>

namespace Vesk {

namespace Gfx {

class kaVisualContext;
class kaGfxShaderConstantList;
class kaGfxStateModifierList;

// Value kinds of a constant record.
enum KA_VC_CONSTANT_KIND {
    KA_VC_CONSTANT_NONE = 0,
    KA_VC_CONSTANT_BOOL = 1,
    KA_VC_CONSTANT_BOOL_ARRAY = 2,
    KA_VC_CONSTANT_INTEGER = 3,
    KA_VC_CONSTANT_VECTOR = 4,
    KA_VC_CONSTANT_MATRIX = 5,
    KA_VC_CONSTANT_VECTOR_ARRAY = 6,
    KA_VC_CONSTANT_MATRIX_ARRAY = 7
};

// One constant: a 64-byte value area laid out by kind (a list kind holds its list pointer, one
// reference, at the start), the kind and the change counter (65535 for a new entry, so that the
// first change makes it 0; it wraps).
struct kaVCConstant {
    union {
        float _floats[16];
        int _ints[16];
        kaObject* _list;
    };
    int _kind;
    unsigned short _changeCount;
};

class DRAVIK_API kaShaderConstantHelper : public kaObject {
    KA_DECLARE_CLASS(kaShaderConstantHelper, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, constantIndexMap)
    KA_DECLARE_FIELD(kaObjectRefMetaField, constantList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vectorScratch)
    KA_DECLARE_FIELD(kaObjectRefMetaField, matrixScratch)
    KA_DECLARE_FIELD(kaObjectRefMetaField, visualContext)

public:
    // clang-format off
#define VC_CONSTANTS_VALUES(X) X(MAX_NUM_SHADER_CONSTANTS, 65535)
    // clang-format on
    KA_GFX_DECLARE_ENUM(VC_CONSTANTS, VC_CONSTANTS_VALUES);
    static kaMetaEnum* getVC_CONSTANTSMetaEnum();

    kaShaderConstantHelper();

    virtual void activate(kaVisualContext* context);
    virtual void deactivate();
    // Sends the constants of a shader's list to the device's vertex- or pixel-shader registers (with
    // onlyChanged, those whose registers do not hold their current value); the platform class's work.
    virtual void updateShaderConstants(bool vertexShader, kaGfxShaderConstantList* constants, bool onlyChanged) = 0;

    int getShaderConstantIndex(const kaStringRef& name);
    int findShaderConstantIndex(const kaStringRef& name) const;
    void removeConstant(const kaStringRef& name);
    void removeBoolConstant(const kaStringRef& name)
    {
        removeConstant(name);
    }
    void setDirtyConstant(int index);
    void setDirtyConstant(const kaStringRef& name)
    {
        setDirtyConstant(getShaderConstantIndex(name));
    }

    void setMatrixConstant(int index, const kaMatrix44f& value);
    bool getMatrixConstant(int index, kaMatrix44f& value) const;
    void setVectorConstant(int index, const kaVec4f& value);
    bool getVectorConstant(int index, kaVec4f& value) const;
    void setIntegerConstant(int index, const kaVec4i& value);
    bool getIntegerConstant(int index, kaVec4i& value) const;
    void setBoolConstant(int index, int value);
    bool getBoolConstant(int index, int& value) const;
    void setBoolArrayConstant(int index, kaIntList* list);
    bool getBoolArrayConstant(int index, kaIntList*& list);
    void setVectorArrayConstant(int index, kaVec4fList* list);
    bool getVectorArrayConstant(int index, kaVec4fList*& list);
    void setMatrixArrayConstant(int index, kaMatrix44fList* list);
    bool getMatrixArrayConstant(int index, kaMatrix44fList*& list);

    void setMatrixConstant(const kaStringRef& name, const kaMatrix44f& value)
    {
        setMatrixConstant(getShaderConstantIndex(name), value);
    }
    bool getMatrixConstant(const kaStringRef& name, kaMatrix44f& value) const
    {
        return getMatrixConstant(findShaderConstantIndex(name), value);
    }
    void setVectorConstant(const kaStringRef& name, const kaVec4f& value)
    {
        setVectorConstant(getShaderConstantIndex(name), value);
    }
    bool getVectorConstant(const kaStringRef& name, kaVec4f& value) const
    {
        return getVectorConstant(findShaderConstantIndex(name), value);
    }
    void setIntegerConstant(const kaStringRef& name, const kaVec4i& value)
    {
        setIntegerConstant(getShaderConstantIndex(name), value);
    }
    bool getIntegerConstant(const kaStringRef& name, kaVec4i& value) const
    {
        return getIntegerConstant(findShaderConstantIndex(name), value);
    }
    void setBoolConstant(const kaStringRef& name, int value)
    {
        setBoolConstant(getShaderConstantIndex(name), value);
    }
    bool getBoolConstant(const kaStringRef& name, int& value) const
    {
        return getBoolConstant(findShaderConstantIndex(name), value);
    }
    void setBoolArrayConstant(const kaStringRef& name, kaIntList* list)
    {
        setBoolArrayConstant(getShaderConstantIndex(name), list);
    }
    bool getBoolArrayConstant(const kaStringRef& name, kaIntList*& list)
    {
        return getBoolArrayConstant(findShaderConstantIndex(name), list);
    }
    void setVectorArrayConstant(const kaStringRef& name, kaVec4fList* list)
    {
        setVectorArrayConstant(getShaderConstantIndex(name), list);
    }
    bool getVectorArrayConstant(const kaStringRef& name, kaVec4fList*& list)
    {
        return getVectorArrayConstant(findShaderConstantIndex(name), list);
    }
    void setMatrixArrayConstant(const kaStringRef& name, kaMatrix44fList* list)
    {
        setMatrixArrayConstant(getShaderConstantIndex(name), list);
    }
    bool getMatrixArrayConstant(const kaStringRef& name, kaMatrix44fList*& list)
    {
        return getMatrixArrayConstant(findShaderConstantIndex(name), list);
    }

    // Applies the modifiers in order to every value of the list.
    void applyModifiers(kaVec4fList* values, const kaGfxStateModifierList* modifiers);
    void applyModifiers(kaMatrix44fList* values, const kaGfxStateModifierList* modifiers);

    // The record of an allocated index (null for -1), for the upload and for inspection.
    const kaVCConstant* getConstant(int index) const;
    kaVCConstantHandlePool* getConstantList() const
    {
        return _constantList;
    }
    kaVisualContext* getVisualContext() const
    {
        return _visualContext;
    }

    void userRelease() override;

protected:
    kaVCConstant* record(int index) const;
    // Gives up the list a record of a list kind holds.
    static void releaseValue(kaVCConstant* constant);
    void setList(int index, kaObject* list, int kind);
    // The list of a record (null, with wrongKind set, when the record holds another kind); the
    // change counter advances either way.
    bool getList(int index, int kind, kaObject*& list, bool& wrongKind);

    kaSmartPointer<kaStringIntHashTable> _constantIndexMap;
    kaSmartPointer<kaVCConstantHandlePool> _constantList;
    kaSmartPointer<kaVec4fList> _vectorScratch;
    kaSmartPointer<kaMatrix44fList> _matrixScratch;
    kaVisualContext* _visualContext;
};

} // namespace Gfx
} // namespace Vesk

#endif
