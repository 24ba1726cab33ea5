/*
 * Sends a shader's named constants to the Direct3D registers of the vertex or pixel stage and
 * records, register by register, what was last sent. activate builds the six stamp arrays from the
 * device caps, and deactivate frees them before the base class deactivates. Between those two
 * calls, updateShaderConstants hands each description to updateConstant. updateConstant looks up
 * the store record and picks the stamp array with stampsFor. It clamps the registers to that
 * array, skips the send when the stamps already match, and sends the value through the context or
 * sendFloats. A stamp is the record index shifted left by 16, ORed with the record's change
 * counter, so any change to a value makes a new stamp.
 */
#include "dxCommon/kaDxShaderConstantHelper.h"

#include <kaGfx/kaGfxShader.h>

#include "dxCommon/kaDxContextServices.h"
#include "dxCommon/kaDxDevice.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const unsigned int kTag = 16;
const char* const kCategory = "Gfx";
// Registers a single vector or matrix record holds: its 64-byte value area.
const unsigned int kRecordRegisters = 4;
// Bool registers a bool record holds: one int per register in the same area.
const unsigned int kRecordBools = 16;

} // namespace

KA_GFX_REFLECT_CLASS(kaDxShaderConstantHelper, KA_CONCRETE)
{
    // The stamp arrays are device state that each activation rebuilds, so their fields are marked
    // as not persistent.
    KA_FIELD(hwVertexFloatConstants)->setPersistent(false);
    KA_FIELD(hwPixelFloatConstants)->setPersistent(false);
    KA_FIELD(hwVertexIntConstants)->setPersistent(false);
    KA_FIELD(hwPixelIntConstants)->setPersistent(false);
    KA_FIELD(hwVertexBoolConstants)->setPersistent(false);
    KA_FIELD(hwPixelBoolConstants)->setPersistent(false);
}

// Until activate runs, every array is null and the float count is 0, so stampsFor finds nothing to
// send or stamp.
kaDxShaderConstantHelper::kaDxShaderConstantHelper()
    : _hwVertexFloatConstants(nullptr), _hwPixelFloatConstants(nullptr), _hwVertexIntConstants(nullptr),
      _hwPixelIntConstants(nullptr), _hwVertexBoolConstants(nullptr), _hwPixelBoolConstants(nullptr),
      _numFloatRegisters(0)
{}

void kaDxShaderConstantHelper::activate(kaVisualContext* context)
{
    kaShaderConstantHelper::activate(context);
    // A null context is only reported; activation goes on.
    if (!context)
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "vc==NULL, in kaDxShaderConstantHelper::activate()");
    // A second activation starts from fresh arrays.
    deactivateStamps();
    kaDxContextServices* services = kaDxContextServices::of(context);
    const D3DCAPS9* caps = services && services->getDxDevice() ? services->getDxDevice()->getDeviceCaps() : nullptr;
    // A device that reports 256 vertex-shader constants gets 256 float stamps per stage. With no
    // caps, or a count of 0, the count is 16.
    _numFloatRegisters = caps && caps->MaxVertexShaderConst > 0 ? static_cast<int>(caps->MaxVertexShaderConst) : 16;
    // Each array is zero-filled, because 0 is the stamp for a register that has not been sent yet.
    const auto make = [this](int count) {
        int* stamps = static_cast<int*>(kaMemory::kaMallocFromPoolTracked(sizeof(int) * count, getMemoryPool(), kTag,
                                                                          kCategory, nullptr, __FILE__, __LINE__));
        if (stamps) std::memset(stamps, 0, sizeof(int) * count);
        return stamps;
    };
    _hwVertexFloatConstants = make(_numFloatRegisters);
    _hwPixelFloatConstants = make(_numFloatRegisters);
    _hwVertexIntConstants = make(NUM_INT_REGISTERS);
    _hwPixelIntConstants = make(NUM_INT_REGISTERS);
    _hwVertexBoolConstants = make(NUM_BOOL_REGISTERS);
    _hwPixelBoolConstants = make(NUM_BOOL_REGISTERS);
    // When either float array is missing, the count drops to 0, so no float constant of either
    // stage is sent or stamped.
    if (!_hwVertexFloatConstants || !_hwPixelFloatConstants) _numFloatRegisters = 0;
}

void kaDxShaderConstantHelper::deactivateStamps()
{
    // Addresses of the six fields, so that one loop can free each array and null its field.
    int** arrays[] = {&_hwVertexFloatConstants, &_hwPixelFloatConstants, &_hwVertexIntConstants,
                      &_hwPixelIntConstants,    &_hwVertexBoolConstants, &_hwPixelBoolConstants};
    for (int** array : arrays) {
        if (*array) kaMemory::kaFreeTracked(*array, kTag, kCategory, nullptr, __FILE__, __LINE__);
        *array = nullptr;
    }
    // A count of 0 makes float lookups empty until the next activate.
    _numFloatRegisters = 0;
}

void kaDxShaderConstantHelper::deactivate()
{
    deactivateStamps();
    kaShaderConstantHelper::deactivate();
}

// The size comes back 0 when the int or bool array of the stage is missing. The float size is
// shared by both stages.
int* kaDxShaderConstantHelper::stampsFor(bool vertexShader, int kind, unsigned int& size) const
{
    switch (kind) {
    case KA_VC_CONSTANT_BOOL:
    case KA_VC_CONSTANT_BOOL_ARRAY:
        size = (vertexShader ? _hwVertexBoolConstants : _hwPixelBoolConstants) ? NUM_BOOL_REGISTERS : 0;
        return vertexShader ? _hwVertexBoolConstants : _hwPixelBoolConstants;
    case KA_VC_CONSTANT_INTEGER:
        size = (vertexShader ? _hwVertexIntConstants : _hwPixelIntConstants) ? NUM_INT_REGISTERS : 0;
        return vertexShader ? _hwVertexIntConstants : _hwPixelIntConstants;
    case KA_VC_CONSTANT_VECTOR:
    case KA_VC_CONSTANT_MATRIX:
    case KA_VC_CONSTANT_VECTOR_ARRAY:
    case KA_VC_CONSTANT_MATRIX_ARRAY:
        size = static_cast<unsigned int>(_numFloatRegisters);
        return vertexShader ? _hwVertexFloatConstants : _hwPixelFloatConstants;
    default:
        size = 0;
        return nullptr;
    }
}

int kaDxShaderConstantHelper::getRegisterStamp(bool vertexShader, int kind, unsigned int registerIndex) const
{
    unsigned int size = 0;
    const int* stamps = stampsFor(vertexShader, kind, size);
    // An index at or past the size, or a missing array, reads as 0.
    return stamps && registerIndex < size ? stamps[registerIndex] : 0;
}

void kaDxShaderConstantHelper::updateShaderConstants(bool vertexShader, kaGfxShaderConstantList* constants,
                                                     bool onlyChanged)
{
    kaDxContextServices* context = kaDxContextServices::of(_visualContext);
    // With no list, or no Direct3D services for the context, nothing is sent.
    if (!constants || !context) return;
    for (int i = 0; i < constants->getCount(); ++i) {
        if (kaGfxShaderConstant* description = constants->get(i))
            updateConstant(context, vertexShader, description, onlyChanged);
    }
}

void kaDxShaderConstantHelper::updateConstant(kaDxContextServices* context, bool vertexShader, kaGfxShaderConstant* c,
                                              bool onlyChanged)
{
    const unsigned int base = c->getBaseRegister();
    const unsigned int elementCount = c->getElementCount();
    const unsigned int elementSize = c->getElementSize();
    // The registers the description feeds: for example, 3 elements of 4 registers each make 12.
    const unsigned int count = elementCount * elementSize;
    // An empty modifier list counts as none, so sendFloats sends the value straight from its
    // source with no scratch copy.
    const kaGfxStateModifierList* modifiers =
        c->getModifiers() && c->getModifiers()->getCount() > 0 ? c->getModifiers() : nullptr;

    int index = c->getCachedIndex();
    // -1 marks a description whose index has not been looked up yet. The index found is stored in
    // it, so later updates skip the search by name.
    if (index == -1) {
        index = getShaderConstantIndex(c->getNameRef());
        c->setCachedIndex(index);
        kaReportDetail("Cached index not found for state %s", c->getName());
    }
    kaVCConstant* constant = record(index);
    // A missing record, or one of kind NONE (never set), sends nothing and leaves its stamps as
    // they are.
    if (!constant || constant->_kind == KA_VC_CONSTANT_NONE) return;

    unsigned int size = 0;
    int* stamps = stampsFor(vertexShader, constant->_kind, size);
    if (!stamps) return;
    // Only the registers the device has: those beyond the array are neither sent nor stamped.
    const unsigned int registers = base < size ? std::min(count, size - base) : 0;
    if (registers == 0) return;
    // Record index 3 with change count 5 gives the stamp 0x30005.
    const int stamp = static_cast<int>((static_cast<unsigned int>(index) << 16) | constant->_changeCount);
    if (onlyChanged) {
        bool current = true;
        // The first register whose stamp differs ends the check, and the whole constant is sent
        // again.
        for (unsigned int r = 0; r < registers && current; ++r) current = stamps[base + r] == stamp;
        if (current) return;
    }

    switch (constant->_kind) {
    case KA_VC_CONSTANT_BOOL: {
        // A bool record holds at most 16 ints, so no more are read from it.
        const unsigned int n = std::min(registers, kRecordBools);
        if (vertexShader) context->setVertexShaderConstantBool(static_cast<int>(base), constant->_ints, n);
        else context->setPixelShaderConstantBool(static_cast<int>(base), constant->_ints, n);
        break;
    }
    case KA_VC_CONSTANT_BOOL_ARRAY: {
        const kaIntList* list = static_cast<const kaIntList*>(constant->_list);
        const unsigned int listCount = list ? static_cast<unsigned int>(list->getCount()) : 0;
        const unsigned int first = c->getElementIndex();
        // An empty list, or a first element past its end, sends nothing, but the registers are
        // still stamped below.
        if (listCount == 0 || first >= listCount) break;
        const unsigned int n = std::min(std::min(listCount, elementCount) * elementSize, registers);
        // With 10 entries, 4 elements of size 1, 4 registers and first element 8: n is 4, but only
        // 2 entries remain, so 2 are sent.
        const unsigned int sent = std::min(n, listCount - first);
        const int* data = list->getArray() + first;
        if (vertexShader) context->setVertexShaderConstantBool(static_cast<int>(base), data, sent);
        else context->setPixelShaderConstantBool(static_cast<int>(base), data, sent);
        break;
    }
    case KA_VC_CONSTANT_INTEGER: {
        const kaVec4i* data = reinterpret_cast<const kaVec4i*>(constant->_ints);
        // An integer record holds four int4 registers at most.
        const unsigned int n = std::min(registers, kRecordRegisters);
        if (vertexShader) context->setVertexShaderConstantVec4i(static_cast<int>(base), data, n);
        else context->setPixelShaderConstantVec4i(static_cast<int>(base), data, n);
        break;
    }
    case KA_VC_CONSTANT_VECTOR:
    case KA_VC_CONSTANT_MATRIX:
        // A single vector or matrix is read from its record, which holds at most four registers.
        sendFloats(context, vertexShader, base, registers, reinterpret_cast<const kaVec4f*>(constant->_floats),
                   kRecordRegisters, constant->_kind == KA_VC_CONSTANT_MATRIX, modifiers);
        break;
    case KA_VC_CONSTANT_VECTOR_ARRAY: {
        const kaVec4fList* list = static_cast<const kaVec4fList*>(constant->_list);
        const unsigned int listCount = list ? static_cast<unsigned int>(list->getCount()) : 0;
        const unsigned int first = c->getElementIndex();
        if (listCount == 0 || first >= listCount) break;
        // No more registers than the list has entries. The source holds only the entries from the
        // first element on.
        sendFloats(context, vertexShader, base, std::min(listCount, registers), list->getArray() + first,
                   listCount - first, false, modifiers);
        break;
    }
    case KA_VC_CONSTANT_MATRIX_ARRAY: {
        const kaMatrix44fList* list = static_cast<const kaMatrix44fList*>(constant->_list);
        const unsigned int listCount = list ? static_cast<unsigned int>(list->getCount()) : 0;
        const unsigned int first = c->getElementIndex();
        if (listCount == 0 || first >= listCount) break;
        // Each matrix fills four registers: 3 matrices starting at element 1 leave 8 registers to
        // read.
        sendFloats(context, vertexShader, base, std::min(4 * listCount, registers),
                   reinterpret_cast<const kaVec4f*>(list->getArray() + first), 4 * (listCount - first), true,
                   modifiers);
        break;
    }
    default:
        break;
    }
    // Every register of the constant now stands for this value, also those a short list left alone.
    for (unsigned int r = 0; r < registers; ++r) stamps[base + r] = stamp;
}

void kaDxShaderConstantHelper::sendFloats(kaDxContextServices* context, bool vertexShader, unsigned int base,
                                          unsigned int registers, const kaVec4f* source, unsigned int available,
                                          bool matrices, const kaGfxStateModifierList* modifiers)
{
    const unsigned int n = std::min(registers, available);
    if (n == 0) return;
    const kaVec4f* data = source;
    if (modifiers) {
        // The scratch copy holds exactly what is sent (whole matrices for the matrix form).
        if (matrices) {
            // Rounded up to whole matrices: 6 registers need 2 matrices, and the 2 rows past the
            // data stay zero.
            const int matrixCount = static_cast<int>((n + 3) / 4);
            // When the scratch list is missing or cannot take the count, nothing is sent, yet
            // updateConstant still stamps the registers.
            if (!_matrixScratch || !_matrixScratch->setCount(matrixCount)) return;
            std::memset(static_cast<void*>(_matrixScratch->getArray()), 0, sizeof(kaMatrix44f) * matrixCount);
            std::memcpy(static_cast<void*>(_matrixScratch->getArray()), source, sizeof(kaVec4f) * n);
            // The modifiers change only the copy, so the stored value stays as it was set.
            applyModifiers(_matrixScratch.getRaw(), modifiers);
            data = reinterpret_cast<const kaVec4f*>(_matrixScratch->getArray());
        } else {
            if (!_vectorScratch || !_vectorScratch->setCount(static_cast<int>(n))) return;
            std::memcpy(static_cast<void*>(_vectorScratch->getArray()), source, sizeof(kaVec4f) * n);
            applyModifiers(_vectorScratch.getRaw(), modifiers);
            data = _vectorScratch->getArray();
        }
    }
    // Registers are sent from base on: n float4 values taken from the source, or from the modified
    // copy.
    if (vertexShader) context->setVertexShaderConstantVec4f(base, data, n);
    else context->setPixelShaderConstantVec4f(base, data, n);
}

} // namespace Gfx
} // namespace Vesk
