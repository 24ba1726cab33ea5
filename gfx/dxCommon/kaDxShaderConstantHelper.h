#ifndef GFX_DXCOMMON_KADXSHADERCONSTANTHELPER_H
#define GFX_DXCOMMON_KADXSHADERCONSTANTHELPER_H

// kaDxShaderConstantHelper: the Direct3D class of the named shader-constant store (the class an
// abstract kaShaderConstantHelper is made as). Besides the store it sends a shader's constants to the
// device registers, only where they changed.
//
// For every hardware register it keeps a stamp of what it last sent there: (constant index << 16) |
// the constant's change counter, 0 for nothing sent yet. Six stamp arrays, made at activation: float
// registers of the vertex and of the pixel shader (as many as the device has vertex-shader
// constants, 16 when it reports none) and the 16 int and 16 bool registers of each.
//
// updateShaderConstants walks a shader's constant list: each description names a store entry (by
// its object name; the index is cached in the description) and the registers it feeds. Entries never
// set are skipped; with onlyChanged, a constant whose registers all hold its stamp is skipped too.
// Otherwise its value (through its state modifiers, applied to a scratch copy) goes to the device
// through the context's raw register setters and its registers are stamped, also those an empty or
// short array sent nothing to.
//
// What stays within bounds: registers beyond the stamp arrays are neither sent nor stamped (the
// device has no such registers, and it refuses a call that reaches past its last one); a single value
// is never read past its record (a vector or matrix record holds at most four registers); an array
// value is never read past the end of its list; the scratch copies stay within the scratch list.

#include <kaGfx/kaShaderConstantHelper.h>

#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

class kaDxContextServices;
class kaGfxShaderConstant;

class DRAVIK_API kaDxShaderConstantHelper : public kaShaderConstantHelper {
    KA_DECLARE_CLASS(kaDxShaderConstantHelper, kaShaderConstantHelper)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, hwVertexFloatConstants)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, hwPixelFloatConstants)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, hwVertexIntConstants)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, hwPixelIntConstants)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, hwVertexBoolConstants)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, hwPixelBoolConstants)

public:
    // Int and bool registers of each shader stage.
    enum { NUM_INT_REGISTERS = 16, NUM_BOOL_REGISTERS = 16 };

    kaDxShaderConstantHelper();

    void activate(kaVisualContext* context) override;
    void deactivate() override;
    void updateShaderConstants(bool vertexShader, kaGfxShaderConstantList* constants, bool onlyChanged) override;

    // Float registers tracked per stage (0 while not active).
    int getNumFloatRegisters() const { return _numFloatRegisters; }
    // The stamp a register holds (0 for a register outside the arrays or while not active). kind is a
    // KA_VC_CONSTANT_KIND: bool kinds read the bool stamps, the integer kind the int stamps, the rest
    // the float stamps.
    int getRegisterStamp(bool vertexShader, int kind, unsigned int registerIndex) const;

private:
    // Frees the six stamp arrays.
    void deactivateStamps();
    // The stamp array of a kind and stage, and its size (null for kind 0).
    int* stampsFor(bool vertexShader, int kind, unsigned int& size) const;
    void updateConstant(kaDxContextServices* context, bool vertexShader, kaGfxShaderConstant* description,
                        bool onlyChanged);
    // Sends float4 registers from a vector or matrix record or list, through the scratch copy when the
    // description has modifiers. available: registers the source holds from its first one.
    void sendFloats(kaDxContextServices* context, bool vertexShader, unsigned int base, unsigned int registers,
                    const kaVec4f* source, unsigned int available, bool matrices,
                    const kaGfxStateModifierList* modifiers);

    int* _hwVertexFloatConstants;
    int* _hwPixelFloatConstants;
    int* _hwVertexIntConstants;
    int* _hwPixelIntConstants;
    int* _hwVertexBoolConstants;
    int* _hwPixelBoolConstants;
    int _numFloatRegisters;
};

} // namespace Gfx
} // namespace Vesk

#endif
