/*
 * Constructs the Direct3D index array with no buffer and registers its fields. Only the offset is
 * saved; the buffer pointer is also left out of deep and shallow copies, so no copy shares the
 * Direct3D buffer.
 */
#include "dxCommon/kaDxCommonIndexArray.h"

#include <basken/kaMetaObject.h>

#include <basken/kaMetaField.h>

namespace Vesk {
namespace Gfx {

bool kaDxCommonIndexArray::_initIndexBufferOnLoad = true;

kaDxCommonIndexArray::kaDxCommonIndexArray()
    : _dxIndexBuffer(nullptr), _dxIndexBufferUsageFlags(0), _offset(0), _editCount(0)
{}

KA_GFX_REFLECT_CLASS(kaDxCommonIndexArray, KA_ABSTRACT)
{
    KA_FIELD(dxIndexBuffer)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_FIELD(dxIndexBufferUsageFlags)->setPersistent(false);
    KA_FIELD(offset);
    KA_FIELD(editCount)->setPersistent(false);
}

} // namespace Gfx
} // namespace Vesk
