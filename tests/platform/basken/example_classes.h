#ifndef TESTS_BASKEN_CORE_EXAMPLE_CLASSES_H
#define TESTS_BASKEN_CORE_EXAMPLE_CLASSES_H

// A worked example of reflected classes, the way every library declares its
// classes: a library traits struct, KA_DECLARE_CLASS / KA_DECLARE_FIELD in the
// declarations, KA_REFLECT_CLASS with the field initialiser in one source file
// (example_classes.cpp).

#include <basken/kaDataList.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaObject.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {
namespace Example {

// The example library: tag 16 and category "Gfx" like the graphics library; its
// initialiser counts how often it runs its work.
void _example_Init();
extern int gExampleInitWork;
extern int gExampleInitCalls;

struct kaExampleReflection {
    static const unsigned int tag = 16;
    static const char* category() { return "Gfx"; }
    static void initialize() { _example_Init(); }
};

// An enumeration, its description and the description's getter, from one list.
#define KA_EXAMPLE_SHAPE_VALUES(X) \
    X(KA_EXAMPLE_SHAPE_ROUND, 0) X(KA_EXAMPLE_SHAPE_SQUARE, 1) X(KA_EXAMPLE_SHAPE_STAR, 7)
KA_DECLARE_ENUM(KA_EXAMPLE_SHAPE, KA_EXAMPLE_SHAPE_VALUES);
KA_DECLARE_META_ENUM(, KA_EXAMPLE_SHAPE);

// A plain class with fields of several kinds.
class kaExampleLeaf : public kaNamedObject {
    KA_DECLARE_CLASS(kaExampleLeaf, kaNamedObject)
    KA_DECLARE_FIELD(kaIntMetaField, count)
    KA_DECLARE_FIELD(kaFloatMetaField, weight)
    KA_DECLARE_FIELD(kaBoolMetaField, visible)
    KA_DECLARE_FIELD(kaEnumMetaField, shape)
    KA_DECLARE_FIELD(kaStringMetaField, label)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, tint)
    KA_DECLARE_FIELD(kaIntMetaField, scratch)

public:
    kaExampleLeaf();

    int _count;
    float _weight;
    bool _visible;
    KA_EXAMPLE_SHAPE _shape;
    kaStringRef _label;
    unsigned char _tint[4];
    int _scratch; // not persistent
};

// A class that owns a memory block and references other objects, with hooks.
class kaExampleNode : public kaObject {
    KA_DECLARE_CLASS(kaExampleNode, kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, leaf)
    KA_DECLARE_FIELD(kaObjectRefMetaField, buddy)
    KA_DECLARE_FIELD(kaObjectRefMetaField, children)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, samples)
    KA_DECLARE_FIELD(kaObjectRefMetaField, numbers)

public:
    kaExampleNode();

    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;
    void preWrite() override;
    void postRead() override;
    void postFileRead() override;
    void userInstantiate(bool full) override;
    void userRelease() override;

    kaSmartPointer<kaExampleLeaf> _leaf; // reference counted
    kaObject* _buddy;                    // not reference counted
    kaObjectList* _children;             // constructed with the node
    float* _samples;                     // owned block of floats
    kaIntList* _numbers;                 // constructed with the node

    // Hook bookkeeping (not reflected).
    int _abstractCalls;
    int _concreteCalls;
    int _preWriteCalls;
    int _postReadCalls;
    int _postFileReadCalls;
    bool _abstractNow;
    kaMetaObject* _concreteSource;
    bool _instantiatedFull;

    static int gReleased;
};

// A class that frees its memory block itself (the field has no ownership flags), as classes do
// whose block may also be borrowed. After reading, _step says what its after-read steps do:
// 1 gives the field a new block in postFileRead (telling the reader), 2 refuses the file in
// postFileRead, 3 refuses it in postRead.
class kaExampleOwner : public kaObject {
    KA_DECLARE_CLASS(kaExampleOwner, kaObject)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, bytes)
    KA_DECLARE_FIELD(kaIntMetaField, step)

public:
    kaExampleOwner();

    void postRead() override;
    void postFileRead() override;
    void userRelease() override;

    unsigned char* _bytes;
    int _step;
};

// An abstract class with a proxy, and the platform class written under the abstract name.
class kaExampleShape : public kaObject {
    KA_DECLARE_CLASS(kaExampleShape, kaObject)
    KA_DECLARE_FIELD(kaIntMetaField, sides)

public:
    kaExampleShape();
    virtual int area() const = 0;

    int _sides;
};

class kaExamplePlatformShape : public kaExampleShape {
    KA_DECLARE_CLASS(kaExamplePlatformShape, kaExampleShape)
    KA_DECLARE_FIELD(kaIntMetaField, deviceHandle)

public:
    kaExamplePlatformShape();
    int area() const override { return _sides * 10; }

    int _deviceHandle; // platform data: not persistent
};

// Registration-order witnesses: a parent and a child, with a user hook and a class destructor.
class kaExampleBase : public kaObject {
    KA_DECLARE_CLASS(kaExampleBase, kaObject)
public:
    static void userRegister();
    static void userUnregister();
    static int gRegisterCalls;
    static int gUnregisterCalls;
    static int gOrder;        // next registration number
    static int gRegisteredAs; // the number this class got
};

class kaExampleDerived : public kaExampleBase {
    KA_DECLARE_CLASS(kaExampleDerived, kaExampleBase)
    KA_DECLARE_FIELD(kaIntMetaField, extra)
public:
    static void userRegister();
    static int gRegisteredAs;
    int _extra;
};

// A library's own field kind: a compound of three floats (how a vector field is made).
struct kaExampleVec3 {
    float x, y, z;
};

class kaExampleVec3MetaField : public kaCompoundMetaField {
    KA_DECLARE_CLASS(kaExampleVec3MetaField, kaCompoundMetaField)
public:
    kaExampleVec3MetaField() {}
    void userInstantiate(bool full) override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    kaExampleVec3 get(const kaObject* object) const;
    void set(kaObject* object, const kaExampleVec3& value) const;
};

// Fields of the remaining kinds.
class kaExampleBody : public kaObject {
    KA_DECLARE_CLASS(kaExampleBody, kaObject)
    KA_DECLARE_FIELD(kaExampleVec3MetaField, position)
    KA_DECLARE_FIELD(kaStructMetaField, blob)
    KA_DECLARE_FIELD(kaRawRefMetaField, cookie)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, ports)
    KA_DECLARE_FIELD(kaDoubleMetaField, mass)
    KA_DECLARE_FIELD(kaStringMetaField, tags)
    KA_DECLARE_FIELD(kaCharMetaField, code)

public:
    struct Blob {
        int a;
        short b;
        char c[10];
    };
    kaExampleBody();

    kaExampleVec3 _position;
    Blob _blob;
    void* _cookie;
    unsigned short _ports[3];
    double _mass;
    kaStringRef _tags[2];
    char _code[8];
};

} // namespace Example
} // namespace Vesk

#endif
