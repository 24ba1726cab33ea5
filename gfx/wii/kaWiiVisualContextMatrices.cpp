// kaWiiVisualContext: the projection, model-view and eight texture matrix stacks, and the writes of the
// model-view matrix and the projection into the display list.
#include "wii/kaWiiVisualContext.h"

#include "wii/kaWiiDisplayListPackets.h"
#include "wii/kaWiiInternal.h"

#include <corvale/kaVec3f.h>

#include <cmath>

namespace Vesk {
namespace Gfx {

namespace {

// Set at load: the first setMatrix of the process loads every matrix slot once.
bool gFirstMatrix = true;

// Bit masks for the matrix group and the texture-generation-matrix group in _needsValidate;
// updateModes tests the same bit positions.
const unsigned int kMatrices = 1u << kaWiiVisualContext::KA_GFX_MODE_UPDATE_MATRICES;
const unsigned int kTexGenMatrices = 1u << kaWiiVisualContext::KA_GFX_MODE_UPDATE_TEXGEN_MATRICES;

// Relies on TEXTURE_0 .. TEXTURE_7 being contiguous enum values, which getStack also uses to index
// _texMat.
bool isTextureStack(KA_GFX_MATRIX_STACK stack)
{
    return stack >= KA_GFX_MATRIX_STACK_TEXTURE_0 && stack <= KA_GFX_MATRIX_STACK_TEXTURE_7;
}

// The 3 x 4 matrix the transform unit takes: row r, column c = element c x 4 + r (the transpose's rows).
void toRows(const kaMatrix44f& m, float rows[3][4])
{
    // Only the first three rows of the transpose are kept, so the m[c][3] entries are dropped.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) rows[r][c] = m[c][r];
    }
}

// Every position and normal matrix (0, 3, ... 27) and texture matrix (30, 33, ... 57).
void loadEveryMatrixSlot()
{
    // Ten position slots and ten normal slots share the numbers 0..27 at a stride of three, and
    // the ten texture slots run from 30; all of them get identity.
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (uint32_t slot = 0; slot < 30; slot += 3) dlLoadPosMtx(identity, slot);
    for (uint32_t slot = 0; slot < 30; slot += 3) dlLoadNrmMtx(identity, slot);
    for (uint32_t slot = 30; slot < 60; slot += 3) dlLoadTexMtx(identity, slot, KA_WII_TEXMTX_3X4);
}

} // namespace

namespace Wii {

// Re-arms the one-time load, so the next setMatrix loads every matrix slot again.
void resetMatrices()
{
    gFirstMatrix = true;
}

} // namespace Wii

// Gives null for an unknown id and for any texture stack while _texMat is null; every caller in
// this file treats null as a no-op or a zero answer.
kaMatrixStack* kaWiiVisualContext::getStack(KA_GFX_MATRIX_STACK stack) const
{
    if (stack == KA_GFX_MATRIX_STACK_PROJECTION) return _projMat;
    if (stack == KA_GFX_MATRIX_STACK_MODELVIEW) return _mvMat;
    if (isTextureStack(stack) && _texMat) return _texMat[stack - KA_GFX_MATRIX_STACK_TEXTURE_0];
    return nullptr;
}

void kaWiiVisualContext::setStackSize(KA_GFX_MATRIX_STACK stack, int size)
{
    if (kaMatrixStack* matrices = getStack(stack)) matrices->setCapacity(size);
}

// Answers 0 for a stack that getStack cannot resolve.
int kaWiiVisualContext::getStackSize(KA_GFX_MATRIX_STACK stack) const
{
    const kaMatrixStack* matrices = getStack(stack);
    return matrices ? matrices->getCapacity() : 0;
}

void kaWiiVisualContext::pushMatrix(KA_GFX_MATRIX_STACK stack)
{
    if (kaMatrixStack* matrices = getStack(stack)) matrices->push();
}

void kaWiiVisualContext::popMatrix(KA_GFX_MATRIX_STACK stack)
{
    kaMatrixStack* matrices = getStack(stack);
    if (!matrices) return;
    matrices->pop();
    // The dirty bits differ by stack. The projection marks only the matrix group, the model-view
    // marks the matrix and texgen groups plus its own bit, and a texture stack marks texgen plus
    // its own bit. The stack id is used directly as the bit index.
    if (stack == KA_GFX_MATRIX_STACK_PROJECTION) {
        _needsValidate |= kMatrices;
    } else if (stack == KA_GFX_MATRIX_STACK_MODELVIEW) {
        _needsValidate |= kMatrices | kTexGenMatrices;
        _needsValidateMatrices |= 1u << stack;
    } else {
        _needsValidate |= kTexGenMatrices;
        _needsValidateMatrices |= 1u << stack;
    }
}

void kaWiiVisualContext::setMatrix(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    kaMatrixStack* matrices = getStack(stack);
    if (!matrices) return;
    // The first setMatrix after load, or after Wii::resetMatrices, writes identity into every slot
    // before any real matrix is sent.
    if (gFirstMatrix) {
        gFirstMatrix = false;
        loadEveryMatrixSlot();
    }
    // An empty stack gets the matrix pushed as its first entry; otherwise the top is replaced in
    // place and the depth stays the same.
    if (matrices->isEmpty()) {
        matrices->push(matrix);
    } else {
        // Only the model-view skips an unchanged top, returning before markStack so nothing is
        // scheduled; other stacks are marked even when the matrix is equal.
        if (stack == KA_GFX_MATRIX_STACK_MODELVIEW && matrices->getTop() == matrix) return;
        matrices->setTop(matrix);
    }
    markStack(stack, true);
}

void kaWiiVisualContext::pushPreMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    multiply(stack, matrix, true, true, false);
}

void kaWiiVisualContext::pushPostMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    multiply(stack, matrix, true, false, false);
}

void kaWiiVisualContext::preMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    multiply(stack, matrix, false, true, true);
}

void kaWiiVisualContext::postMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    multiply(stack, matrix, false, false, true);
}

// The wrappers pass (push, first) as pushPreMultiply (true, true), pushPostMultiply (true, false),
// preMultiply (false, true) and postMultiply (false, false). Only the non-push forms set
// reportUnknown, so a push on an unknown stack returns silently.
void kaWiiVisualContext::multiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix, bool push, bool first,
                                  bool reportUnknown)
{
    kaMatrixStack* matrices = getStack(stack);
    if (!matrices) {
        if (reportUnknown) kaReportError("ERROR: unknown matrix stack.");
        return;
    }
    if (push && first) {
        matrices->pushPreMultiply(matrix);
    } else if (push) {
        matrices->pushPostMultiply(matrix);
    } else if (first) {
        matrices->preMultiply(matrix);
    } else {
        matrices->postMultiply(matrix);
    }
    // The projection never sets its own stack bit here; every other stack does.
    markStack(stack, stack != KA_GFX_MATRIX_STACK_PROJECTION);
}

void kaWiiVisualContext::markStack(KA_GFX_MATRIX_STACK stack, bool stackBit)
{
    // The model-view and the projection go into the position matrix and the projection; every stack may
    // feed the texture-coordinate matrices.
    if (!isTextureStack(stack)) _needsValidate |= kMatrices;
    _needsValidate |= kTexGenMatrices;
    if (stackBit) _needsValidateMatrices |= 1u << stack;
}

const kaMatrix44f* kaWiiVisualContext::getMatrix(KA_GFX_MATRIX_STACK stack) const
{
    const kaMatrixStack* matrices = getStack(stack);
    if (!matrices || matrices->isEmpty()) return nullptr;
    // Points into the stack's own array at index count - 1, which is the top.
    return &matrices->getArray()[matrices->getCount() - 1];
}

void kaWiiVisualContext::getMatrix(KA_GFX_MATRIX_STACK stack, kaMatrix44f& matrix) const
{
    // The output is left unchanged when there is no top matrix.
    if (const kaMatrix44f* top = getMatrix(stack)) matrix = *top;
}

void kaWiiVisualContext::setTextureMatrixState(int stage, bool enable)
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("stage out of range [0..%d]", MAX_NUM_TEXTURE_STAGES - 1);
        return;
    }
    // Only a real change marks the texgen group.
    if (_bTextureMatrixState[stage] == enable) return;
    _bTextureMatrixState[stage] = enable;
    _needsValidate |= kTexGenMatrices;
}

bool kaWiiVisualContext::getTextureMatrixState(int stage) const
{
    if (stage < 0 || stage >= MAX_NUM_TEXTURE_STAGES) {
        kaReportError("stage out of range [0..%d]", MAX_NUM_TEXTURE_STAGES - 1);
        return false;
    }
    return _bTextureMatrixState[stage];
}

void kaWiiVisualContext::updateMatrices()
{
    _needsValidate &= ~kMatrices;
    const kaMatrix44f* projection = getMatrix(KA_GFX_MATRIX_STACK_PROJECTION);
    const kaMatrix44f* modelView = getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    // A missing stack is replaced by a default-constructed matrix for the arithmetic below, but
    // nothing is written for it.
    kaMatrix44f p = projection ? *projection : kaMatrix44f();
    kaMatrix44f v = modelView ? *modelView : kaMatrix44f();
    const float tx = p[3][0];
    const float ty = p[3][1];
    // The projection maps x to sx*x + tx = sx*(x + tx/sx), so the offset can move into the
    // model-view as a translation of tx/sx. Both offsets must exceed 5e-7. Example: p[0][0] = 2
    // and tx = 0.5 give a model-view x shift of 0.25, and tx becomes 0.
    if (std::fabs(tx) > 5e-7f && std::fabs(ty) > 5e-7f) {
        // An off-centre projection: its x and y offsets travel in the model-view matrix.
        kaMatrix44f offset;
        offset.setTranslation(kaVec3f(tx / p[0][0], ty / p[1][1], 0.0f));
        v.postMultiply(offset);
        p[3][0] = 0.0f;
        p[3][1] = 0.0f;
    }
    if (modelView) {
        float rows[3][4];
        toRows(v, rows);
        dlLoadPosMtx(rows, 0);
    }
    if (projection) {
        float q[4][4];
        // q is p transposed into rows. The depth step then replaces row 2 by (row 2 - row 3) / 2,
        // which sends clip z = -w to -w and z = w to 0.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) q[r][c] = p[c][r];
        }
        // The transform unit's depth range.
        for (int c = 0; c < 4; ++c) q[2][c] = (q[2][c] - q[3][c]) * 0.5f;
        // Element 15 is 0 in a perspective projection; anything within 5e-7 of zero is sent as
        // perspective, and everything else as orthographic.
        const uint32_t type =
            std::fabs(p[3][3]) <= 5e-7f ? KA_WII_PROJECTION_PERSPECTIVE : KA_WII_PROJECTION_ORTHOGRAPHIC;
        dlSetProjection(q, type);
    }
}

} // namespace Gfx
} // namespace Vesk
