// The math library's reflected classes: volumes, lists, meta fields and the library entry.
#include <corvale/kaBox.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaMathReflection.h>
#include <corvale/kaMathScalar.h>
#include <corvale/kaPlane.h>
#include <corvale/kaSphere.h>

#include <basken/kaLibrary.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaSmartPointer.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Vesk;

namespace {

// A reflected class with fields of the math library's kinds.
class kaMathHolder : public kaObject {
    // Each declared field pairs a reflected name with a meta field kind. The meta fields read and
    // write the members below, for example getk_position()->set writes _position.
    KA_DECLARE_CLASS(kaMathHolder, kaObject)
    KA_DECLARE_FIELD(kaVec4fMetaField, color)
    KA_DECLARE_FIELD(kaVec3fMetaField, position)
    KA_DECLARE_FIELD(kaMatrix44fMetaField, transform)
    KA_DECLARE_FIELD(kaVec4fArrayMetaField, palette)

public:
    kaVec4f _color;
    kaVec3f _position;
    kaMatrix44f _transform;
    // The palette's meta field reports three entries, and its single default fills each one.
    kaVec4f _palette[3];
};

// Registers kaMathHolder as concrete under kaMathReflection, so instantiateRefTracked can build it
// with these defaults applied. transform has no default and starts as the identity.
KA_REFLECT_CLASS(kaMathReflection, kaMathHolder, KA_CONCRETE)
{
    KA_FIELD(color)->setDefault(kaVec4f(1.0f, 0.5f, 0.25f, 1.0f));
    KA_FIELD(position)->setDefault(kaVec3f(0.0f, 2.0f, 0.0f));
    KA_FIELD(transform);
    KA_FIELD(palette)->setDefault(kaVec4f::OneVector);
}

// Element (r, c) is 4r + c + 0.5; for example (2, 3) is 11.5. Each value is distinct and exact in
// float, so a transposed or shifted copy fails an exact comparison.
kaMatrix44f sample()
{
    kaMatrix44f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(r * 4 + c) + 0.5f;
    return m;
}

// Writes one root object to an in-memory object file, reads it back and casts it to T. The result
// is empty if writing fails, if the read does not yield exactly one object, or if that object is
// not a T.
template <class T>
kaSmartPointer<T> roundTrip(T* object)
{
    kaObjectFileWriter writer;
    kaObject* roots[] = {object};
    if (!writer.writeObjects(roots, 1)) return kaSmartPointer<T>();
    kaObject* read[1] = {nullptr};
    if (kaObjectFile::readBuffer(writer.getData(), writer.getSize(), read, 1) != 1) return kaSmartPointer<T>();
    // back is built before read[0] is released, so the object the reader handed out is still
    // referenced by the smart pointer when the reader's reference is dropped.
    kaSmartPointer<T> back(T::dynamicCast(read[0]));
    kaObject::release(read[0]);
    return back;
}

} // namespace

TEST(MathReflection, MetaFieldsDefaultsCopiesAndFiles)
{
    // A freshly built holder must carry the reflected defaults set above.
    kaSmartPointer<kaMathHolder> holder(kaMathHolder::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->_color, kaVec4f(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(holder->_position, kaVec3f(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(holder->_transform, kaMatrix44f());
    for (const kaVec4f& entry : holder->_palette) EXPECT_EQ(entry, kaVec4f::OneVector);
    // The meta fields answer their entry count, their value size (sizeof of the math type) and the
    // value they read from a live object.
    EXPECT_EQ(kaMathHolder::getk_palette()->getNum(), 3);
    EXPECT_EQ(kaMathHolder::getk_color()->getSize(), sizeof(kaVec4f));
    EXPECT_EQ(kaMathHolder::getk_transform()->getSize(), sizeof(kaMatrix44f));
    EXPECT_EQ(kaMathHolder::getk_color()->get(holder), holder->_color);

    holder->_transform = sample();
    holder->_palette[1].set(0.1f, 0.2f, 0.3f, 0.4f);
    kaMathHolder::getk_position()->set(holder, kaVec3f(7, 8, 9));
    EXPECT_EQ(holder->_position, kaVec3f(7, 8, 9));

    // The copy is taken after the changes above, so isAlike has to hold for the new transform,
    // palette entry and position.
    kaSmartPointer<kaObject> copy = holder->createCopyRef(true);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isAlike(holder));
    // Values set directly and through the meta field must both survive writing and reading an
    // object file.
    kaSmartPointer<kaMathHolder> back = roundTrip(holder.getRaw());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->_transform, sample());
    EXPECT_EQ(back->_palette[1], kaVec4f(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(back->_position, kaVec3f(7, 8, 9));

    // An endian swap turns each float around.
    kaVec3f swapped(1.0f, 2.0f, 3.0f);
    // The swap reverses the four bytes of each float. On a little-endian host, 1.0f then starts
    // with its high byte 0x3f. A second swap restores the vector exactly.
    kaVec3fMetaField::getMetaField()->endianSwapMemory(&swapped, 1);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&swapped);
    EXPECT_EQ(bytes[0], 0x3f); // 1.0f is 0x3f800000
    EXPECT_EQ(bytes[1], 0x80);
    kaVec3fMetaField::getMetaField()->endianSwapMemory(&swapped, 1);
    EXPECT_EQ(swapped, kaVec3f(1.0f, 2.0f, 3.0f));
}

TEST(MathReflection, MathKindsAnswerTheirValueKinds)
{
    EXPECT_EQ(kaValueKind::Vec3f, kaVec3fMetaField::getMetaField()->getValueKind());
    EXPECT_EQ(kaValueKind::Vec4f, kaVec4fMetaField::getMetaField()->getValueKind());
    EXPECT_EQ(kaValueKind::Matrix44f, kaMatrix44fMetaField::getMetaField()->getValueKind());
    // The plane's fields, declared with the shared macros: octant an enumeration, normal a vector.
    kaPlane::arkRegister();
    EXPECT_EQ(kaValueKind::Vec3f, kaPlane::k_normal->getValueKind());
    EXPECT_EQ(kaValueKind::Float, kaPlane::k_distance->getValueKind());
    EXPECT_EQ(kaValueKind::Enum, kaPlane::k_octant->getValueKind());
    // The enumeration's description comes from its one list: every entry in order.
    kaMetaEnum* octants = getKA_MATH_SPATIAL_REGIONMetaEnum();
    ASSERT_NE(nullptr, octants);
    EXPECT_STREQ("KA_MATH_SPATIAL_REGION", octants->getName());
    ASSERT_EQ(8, octants->getCount());
    EXPECT_STREQ("KA_MATH_SPATIAL_REGION_PPP", octants->getIndexedName(0));
    EXPECT_STREQ("KA_MATH_SPATIAL_REGION_NNN", octants->getIndexedName(7));
    EXPECT_EQ(KA_MATH_SPATIAL_REGION_PNN, octants->getIndexedValue(6));
}

TEST(MathReflection, ListsOfMathValues)
{
    // kaVec3fList's parent class is kaDataList. dynamicCast to the list's own type returns the
    // same pointer, and a cast to another list type returns null.
    kaSmartPointer<kaVec3fList> positions(kaVec3fList::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(positions);
    EXPECT_STREQ(kaVec3fList::getClassMeta()->getName(), "kaVec3fList");
    EXPECT_EQ(kaVec3fList::getClassMeta()->getParent(), kaDataList::getClassMeta());
    EXPECT_EQ(kaVec3fList::dynamicCast(positions.getRaw()), positions.getRaw());
    EXPECT_EQ(kaVec4fList::dynamicCast(positions.getRaw()), nullptr);
    // Each element is 12 bytes, the size of three floats.
    EXPECT_EQ(positions->getElementSize(), 12);
    // setCount(3) adds zero vectors. getArray exposes the storage, so element 1's y reads 2.
    ASSERT_TRUE(positions->setCount(3));
    EXPECT_EQ(positions->get(2), kaVec3f());
    positions->set(1, kaVec3f(1, 2, 3));
    EXPECT_EQ(positions->get(1), kaVec3f(1, 2, 3));
    EXPECT_EQ(positions->getArray()[1].y, 2.0f);

    kaSmartPointer<kaMatrix44fList> matrices(kaMatrix44fList::instantiateRefTracked(0x10000, nullptr));
    matrices->append(sample());
    matrices->append(kaMatrix44f());
    kaSmartPointer<kaVec4ucList> colors(kaVec4ucList::instantiateRefTracked(0x10000, nullptr));
    colors->append(kaVec4uc(1, 2, 3, 4));
    kaSmartPointer<kaVec2fList> uvs(kaVec2fList::instantiateRefTracked(0x10000, nullptr));
    uvs->append(kaVec2f(0.25f, 0.75f));
    kaSmartPointer<kaVec3ucList> rgb(kaVec3ucList::instantiateRefTracked(0x10000, nullptr));
    rgb->append(kaVec3uc(9, 8, 7));
    rgb->append(kaVec3uc(6, 5, 4));
    // Byte vectors of three components take 3 bytes per element, with no padding.
    EXPECT_EQ(rgb->getElementSize(), 3);
    kaSmartPointer<kaVec4fList> vectors(kaVec4fList::instantiateRefTracked(0x10000, nullptr));
    vectors->append(kaVec4f(1, 2, 3, 4));
    // find returns the index of the first equal element, here 0.
    EXPECT_EQ(vectors->find(kaVec4f(1, 2, 3, 4)), 0);

    // Each list kind must keep its count and values through an object file: matrices, three-byte
    // colours, two-float vectors and four-byte colours.
    kaSmartPointer<kaMatrix44fList> matricesBack = roundTrip(matrices.getRaw());
    ASSERT_TRUE(matricesBack);
    ASSERT_EQ(matricesBack->getCount(), 2);
    EXPECT_EQ(matricesBack->get(0), sample());
    kaSmartPointer<kaVec3ucList> rgbBack = roundTrip(rgb.getRaw());
    ASSERT_TRUE(rgbBack);
    ASSERT_EQ(rgbBack->getCount(), 2);
    EXPECT_EQ(rgbBack->get(1), kaVec3uc(6, 5, 4));
    kaSmartPointer<kaVec2fList> uvsBack = roundTrip(uvs.getRaw());
    ASSERT_TRUE(uvsBack);
    EXPECT_EQ(uvsBack->get(0), kaVec2f(0.25f, 0.75f));
    kaSmartPointer<kaVec4ucList> colorsBack = roundTrip(colors.getRaw());
    ASSERT_TRUE(colorsBack);
    EXPECT_EQ(colorsBack->get(0), kaVec4uc(1, 2, 3, 4));
}

TEST(MathVolumes, PlaneOctantFollowsItsNormal)
{
    kaSmartPointer<kaPlane> plane(kaPlane::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(plane);
    // A new plane has normal (0, 0, 1) and distance 0.
    EXPECT_EQ(plane->getNormal(), kaVec3f(0, 0, 1));
    EXPECT_EQ(plane->getDistance(), 0.0f);
    // create stores the normal as given, not normalized, since it reads back as (-1, 0, -1). The
    // octant follows the normal's signs: x negative, y zero counted as positive, z negative,
    // giving NPN. The signed distance is dot(normal, point) + distance: -1 + 0 - 1 + 2 = 0 for (1,
    // 5, 1).
    plane->create(kaVec3f(-1, 0, -1), 2.0f);
    EXPECT_EQ(plane->getOctant(), KA_MATH_SPATIAL_REGION_NPN);
    EXPECT_EQ(plane->getDistance(), 2.0f);
    EXPECT_FLOAT_EQ(plane->getSignedDistance(kaVec3f(1, 5, 1)), 0.0f);
    EXPECT_STREQ(getKA_MATH_SPATIAL_REGIONMetaEnum()->getEnumName(KA_MATH_SPATIAL_REGION_NPN),
                 "KA_MATH_SPATIAL_REGION_NPN");
    kaSmartPointer<kaPlane> back = roundTrip(plane.getRaw());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getNormal(), kaVec3f(-1, 0, -1));
    EXPECT_EQ(back->getOctant(), KA_MATH_SPATIAL_REGION_NPN);
}

TEST(MathVolumes, BoxCornersOfAFrustum)
{
    kaSmartPointer<kaBox> box(kaBox::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(box);
    // Each index below PLANE_COUNT has a plane; index 6 is past the end and gives null.
    for (int i = 0; i < kaBox::PLANE_COUNT; ++i) ASSERT_NE(box->getPlane(i), nullptr) << i;
    EXPECT_EQ(box->getPlane(6), nullptr);

    // A 90-degree frustum from near 1 to far 100 along +z.
    const float c = std::cos(kaDegreesToRadiansf(45.0f)), s = std::sin(kaDegreesToRadiansf(45.0f));
    // Planes 0 to 3 pass through the origin, tilted 45 degrees. Plane 4 keeps z - 1 >= 0, and
    // plane 5 keeps 100 - z >= 0.
    const kaVec3f normals[] = {kaVec3f(c, 0, s),  kaVec3f(-c, 0, s), kaVec3f(0, c, s),
                               kaVec3f(0, -c, s), kaVec3f(0, 0, 1),  kaVec3f(0, 0, -1)};
    const float distances[] = {0, 0, 0, 0, -1, 100};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(box->setPlane(i, normals[i], distances[i]));
    // Plane 1's normal (-c, 0, s) gives NPP, and plane 5's normal (0, 0, -1) gives PPN.
    EXPECT_EQ(box->getPlane(1)->getOctant(), KA_MATH_SPATIAL_REGION_NPP);
    EXPECT_EQ(box->getPlane(5)->getOctant(), KA_MATH_SPATIAL_REGION_PPN);

    kaVec3f corners[8];
    // Corner 0 meets planes 4, 0 and 2. At (-1, -1, 1), plane 0 gives -c + s = 0 and plane 4 gives
    // 1 - 1 = 0.
    ASSERT_TRUE(box->getCorners(corners));
    // Corner i lies on plane 4 + (i & 1), 0 + ((i >> 1) & 1), 2 + ((i >> 2) & 1).
    const kaVec3f expected[] = {kaVec3f(-1, -1, 1),      kaVec3f(-100, -100, 100), kaVec3f(1, -1, 1),
                                kaVec3f(100, -100, 100), kaVec3f(-1, 1, 1),        kaVec3f(-100, 100, 100),
                                kaVec3f(1, 1, 1),        kaVec3f(100, 100, 100)};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-3f) << i;
        EXPECT_NEAR(corners[i].z, expected[i].z, 1e-3f) << i;
        // Each corner must lie on or inside all six planes, within 1e-3.
        for (int p = 0; p < 6; ++p)
            EXPECT_GE(box->getPlane(p)->getSignedDistance(corners[i]), -1e-3f) << "corner " << i << " plane " << p;
    }

    // Three planes that do not meet in one point give the origin.
    box->setPlane(2, kaVec3f(0, 0, 1), 0.0f); // parallel to plane 4
    // getCorners still succeeds. Corner 0 uses planes 4, 0 and 2, which have no single meeting
    // point, so it becomes the origin. Corner 4 uses plane 3 instead of 2 and keeps z 1.
    ASSERT_TRUE(box->getCorners(corners));
    EXPECT_EQ(corners[0], kaVec3f());
    EXPECT_NEAR(corners[4].z, 1.0f, 1e-3f);

    // The copy holds its own plane objects, with different pointers from the box's planes, but
    // carries the same values.
    kaSmartPointer<kaBox> copy(kaBox::dynamicCast(box->createCopyRef(true).getRaw()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->getPlane(0), box->getPlane(0));
    EXPECT_EQ(copy->getPlane(4)->getDistance(), -1.0f);

    // A box built without its planes has no corners.
    kaBox bare;
    // reports counts what is reported while it lives. A kaBox built directly, not through
    // instantiateRefTracked, has no planes, so getCorners fails with exactly one report.
    kaReportCapture reports;
    EXPECT_FALSE(bare.getCorners(corners));
    EXPECT_EQ(reports.count(), 1);
}

TEST(MathVolumes, SphereStartsEmpty)
{
    kaSmartPointer<kaSphere> sphere(kaSphere::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(sphere);
    // A new sphere is empty and has radius -1. Setting a radius of 2 makes it non-empty.
    EXPECT_TRUE(sphere->isEmpty());
    EXPECT_EQ(sphere->getRadius(), -1.0f);
    sphere->setCenter(kaVec3f(0, 0, 50.5f));
    sphere->setRadius(2.0f);
    EXPECT_FALSE(sphere->isEmpty());
    EXPECT_EQ(sphere->getCenter(), kaVec3f(0, 0, 50.5f));
    kaSmartPointer<kaSphere> back = roundTrip(sphere.getRaw());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getRadius(), 2.0f);
    EXPECT_EQ(back->getCenter(), kaVec3f(0, 0, 50.5f));
    // empty() makes the sphere empty again and resets its center to the zero vector.
    sphere->empty();
    EXPECT_TRUE(sphere->isEmpty());
    EXPECT_EQ(sphere->getCenter(), kaVec3f());
}

TEST(MathLibrary, LoaderRegistersEveryClass)
{
    kaLibrary* library = kaLibraryLoader::loadLibrary("corvale.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->getRegisterFunction(), &corvale_arkRegister);
    // Loading a name that differs only in case returns the same library object.
    EXPECT_EQ(kaLibraryLoader::loadLibrary("CORVALE.dll"), library);
    for (const char* name :
         {"kaPlane", "kaBox", "kaSphere", "kaVec2fList", "kaVec3fList", "kaVec4fList", "kaVec3ucList", "kaVec4ucList",
          "kaMatrix44fList", "kaVec3fMetaField", "kaVec4fMetaField", "kaMatrix44fMetaField"}) {
        // Each listed class must be findable by name and report itself valid once the library is
        // loaded.
        kaMetaObject* meta = kaMetaObject::findType(name);
        ASSERT_NE(meta, nullptr) << name;
        EXPECT_TRUE(meta->isValid()) << name;
    }
    // Calling the math library's registration again after the loader must not fail the test.
    Math::kaArkRegisterForKABFiles();
}

TEST(MathColor, UnknownFormatIsReported)
{
    kaReportCapture reports;
    // These cast values name no format that the packers handle. Packing gives 0, unpacking leaves
    // the vector as it was, and each call raises one report.
    EXPECT_EQ(kaVec4f(1, 1, 1, 1).packColor(static_cast<KA_MATH_COLORSPACE_FORMAT>(3)), 0u);
    kaVec4f untouched(0.5f, 0.5f, 0.5f, 0.5f);
    untouched.unpackColor(0xffffffffu, static_cast<KA_MATH_COLORSPACE_FORMAT>(2));
    EXPECT_EQ(untouched, kaVec4f(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(reports.count(), 2);
}
