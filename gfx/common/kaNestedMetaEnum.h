#ifndef GFX_COMMON_KANESTEDMETAENUM_H
#define GFX_COMMON_KANESTEDMETAENUM_H

// The run-time description of an enumeration declared inside a class, from the same X(name, value)
// list as the enumeration itself: defines the class's static getter get<Name>MetaEnum().
//
//   // header, in the class body
//   KA_GFX_DECLARE_ENUM(KA_SPRITE_COMPONENT, KA_SPRITE_COMPONENT_VALUES);
//   static kaMetaEnum* getKA_SPRITE_COMPONENTMetaEnum();
//   // source, in the class's namespace
//   KA_GFX_DEFINE_NESTED_META_ENUM(kaSpriteArray2, KA_SPRITE_COMPONENT, KA_SPRITE_COMPONENT_VALUES)

#include <basken/kaMetaEnum.h>

// clang-format off
#define KA_GFX_DEFINE_NESTED_META_ENUM(Class, Name, LIST) \
    ::Vesk::kaMetaEnum* Class::get##Name##MetaEnum() \
    { \
        static const char* const names[] = {LIST(KA_META_ENUM_NAME_)}; \
        static const int values[] = {LIST(KA_META_ENUM_VALUE_)}; \
        static ::Vesk::kaMetaEnum* const metaEnum = ::Vesk::kaMetaEnum::createMetaEnum( \
            #Name, names, values, static_cast<int>(sizeof(values) / sizeof(values[0]))); \
        return metaEnum; \
    }
// clang-format on

#endif
