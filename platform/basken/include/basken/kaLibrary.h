#ifndef BASKEN_KALIBRARY_H
#define BASKEN_KALIBRARY_H

// kaLibrary: what a loadable engine library hands the core, and the library loader.
//
// Each library exports, with C linkage,
//   void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out);
// which creates a kaLibrary in the meta-data pool, gives it the library's register function
// (setRegisterFunction) and assigns it to out. A library writes it with one line in one of its
// source files (outside any namespace), its export macro first:
//   KA_LIBRARY_ENTRY(CORVALE_API, &Vesk::corvale_arkRegister) The loader (kaLibraryLoader) loads the
// library's DLL by name, calls its createLibraryObject, then the register function, which
// registers every class of the library with the core, and keeps the library object and the
// DLL for the rest of the run.

#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class BASKEN_API kaLibrary : public kaObject {
    KA_DECLARE_CLASS(kaLibrary, kaObject)

public:
    kaLibrary();

    void setRegisterFunction(kaArkRegisterFunction function) { _registerFunction = function; }
    kaArkRegisterFunction getRegisterFunction() const { return _registerFunction; }
    // The name the loader loaded the library under (empty for a library registered directly).
    const kaStringRef& getLibraryName() const { return _libraryName; }
    void setLibraryName(const char* name) { _libraryName = name; }

private:
    kaArkRegisterFunction _registerFunction;
    kaStringRef _libraryName;
};

typedef void (*kaCreateLibraryObjectFunction)(kaSmartPointer<kaLibrary>& out);

// What every createLibraryObject does: a library object in the meta-data pool with the register function.
BASKEN_API void kaCreateLibraryObject(kaSmartPointer<kaLibrary>& out, kaArkRegisterFunction registerFunction);

class BASKEN_API kaLibraryLoader {
public:
    // Loads a DLL by file name (the system's search rules) and registers it as below. A name
    // loaded before answers the library object it gave then. Null (with an error report) when
    // the DLL does not load, has no createLibraryObject, or gives no library object.
    static kaLibrary* loadLibrary(const char* fileName);
    // The same for a library whose createLibraryObject is at hand: calls it, then the
    // library's register function (when set). Null when it gives no library object.
    static kaLibrary* registerLibrary(kaCreateLibraryObjectFunction createLibraryObject, const char* name = nullptr);
    // Libraries loaded or registered so far, in order.
    static int getLibraryCount();
    static kaLibrary* getLibrary(int index);
};

} // namespace Vesk

#define KA_LIBRARY_ENTRY(Api, registerFunction) \
    extern "C" Api void createLibraryObject(::Vesk::kaSmartPointer<::Vesk::kaLibrary>& out) \
    { \
        ::Vesk::kaCreateLibraryObject(out, (registerFunction)); \
    }

#endif
