/*
 * Holds the math library's one-time initialiser and a function that calls arkRegister on each of
 * its reflected meta fields, classes and value lists. The library entry and
 * kaArkRegisterForKABFiles both lead to that same registration.
 */
#include <corvale/kaMathReflection.h>

#include <corvale/kaBox.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaPlane.h>
#include <corvale/kaSphere.h>
#include <corvale/kaVolume.h>

#include <basken/kaLibrary.h>
#include <basken/kaMemory.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

namespace {
bool gCorvaleInitialized = false;
}

void _corvale_Init()
{
    // The flag makes every call after the first return at once.
    if (gCorvaleInitialized) return;
    gCorvaleInitialized = true;
    // Fetches the KA_MATH_SPATIAL_REGION description, which kaPlane's octant field uses, and
    // discards the result.
    getKA_MATH_SPATIAL_REGIONMetaEnum();
}

void corvale_arkRegister()
{
    // The three value meta fields are registered before the classes and lists that use them.
    kaVec3fMetaField::arkRegister();
    kaVec4fMetaField::arkRegister();
    kaMatrix44fMetaField::arkRegister();
    kaPlane::arkRegister();
    kaBox::arkRegister();
    kaSphere::arkRegister();
    kaVolume::arkRegister();
    kaAABox::arkRegister();
    kaVec2fList::arkRegister();
    kaVec3fList::arkRegister();
    kaVec4fList::arkRegister();
    kaVec3ucList::arkRegister();
    kaVec4ucList::arkRegister();
    kaMatrix44fList::arkRegister();
}

namespace Math {

void kaArkRegisterForKABFiles()
{
    corvale_arkRegister();
}

} // namespace Math

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(CORVALE_API, &Vesk::corvale_arkRegister)
