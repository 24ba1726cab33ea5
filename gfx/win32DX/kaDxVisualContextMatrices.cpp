// kaDxVisualContext: the fifteen matrix stacks, the texture transforms of the stages, the
// vertex-blending switch and the view-matrix hint.
//
// Every change of a stack's top is sent to the device at once (one SetTransform, counted in
// KA_GFX_STATISTIC_TRANSFORM_COUNT), converted from the engine's conventions (right-handed view
// space, depth -1..1, texture translation in row 3) to Direct3D's (left-handed view space, depth
// 0..1, two-coordinate texture translation in row 2) by computeMatrix_Dx. The projection carries
// the handedness flip and sends the view again with the matching flip, so view x projection is the
// engine's product with only the depth range remapped. The model-view stack drives the Direct3D
// world matrix; the view stack (14) holds the identity unless set with setMatrix_Dx. Without a
// device the stacks are kept and nothing is sent.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/kaDxContextExtensions.h"

#include <basken/kaReport.h>
#include <corvale/kaVec3f.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Indexed directly by the KA_GFX_MATRIX_STACK_DX value, so its order must follow that enumeration:
// projection, then the model-view stack sent as the world matrix, then texture stages 0 to 7, then
// the four extra blend world matrices, and the view last.
const D3DTRANSFORMSTATETYPE gTransformTypes[] = {
    D3DTS_PROJECTION, D3DTS_WORLD,          D3DTS_TEXTURE0,       D3DTS_TEXTURE1,       D3DTS_TEXTURE2,
    D3DTS_TEXTURE3,   D3DTS_TEXTURE4,       D3DTS_TEXTURE5,       D3DTS_TEXTURE6,       D3DTS_TEXTURE7,
    D3DTS_WORLD1,     D3DTS_WORLDMATRIX(2), D3DTS_WORLDMATRIX(3), D3DTS_WORLDMATRIX(4), D3DTS_VIEW};

// Maps x and y from -1..1 to 0..1 (sphere maps emulated from camera-space normals).
const kaMatrix44f& textureBiasMatrix()
{
    // Built once, on first use. With 0.5, 0.5 as the translation in row 3, x' = 0.5x + 0.5, so -1
    // gives 0, 0 gives 0.5 and 1 gives 1; z and w pass through unchanged.
    static const kaMatrix44f bias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f,
                                  0.0f, 1.0f);
    return bias;
}

// Accepts projection through view and reports any other value. The public setters rely on this
// check before they cast their KA_GFX_MATRIX_STACK to KA_GFX_MATRIX_STACK_DX.
bool validStack(int stack)
{
    if (stack >= kaDxVisualContext::KA_GFX_MATRIX_STACK_DX_PROJECTION &&
        stack <= kaDxVisualContext::KA_GFX_MATRIX_STACK_DX_VIEW)
        return true;
    kaReportNotice("Invalid matrix stack: %d", stack);
    return false;
}

// A silent range check, unlike validStack: a stage outside 0..MAX_NUM_TEXTURE_STAGES - 1 is
// ignored without a report.
bool validStage(int stage)
{
    return stage >= 0 && stage < kaDxVisualContext::MAX_NUM_TEXTURE_STAGES;
}

} // namespace

// A bad stack gives -1 cast to the enum. setMatrix tests for that value before it touches the
// device.
D3DTRANSFORMSTATETYPE kaDxVisualContext::getTransformType_Dx(KA_GFX_MATRIX_STACK_DX stack)
{
    if (stack < KA_GFX_MATRIX_STACK_DX_PROJECTION || stack > KA_GFX_MATRIX_STACK_DX_VIEW) {
        kaReportError("Invalid matrix stack");
        return static_cast<D3DTRANSFORMSTATETYPE>(-1);
    }
    return gTransformTypes[stack];
}

// Writes the Direct3D form of one stack's top. convertedMatrix must point at storage owned by the
// caller, and the result is written through it. For world stacks the pointer itself is instead
// aimed at source's data, so the caller must use it before that stack changes. zScale is in-out:
// the projection case writes it and the view case reads it. A count of -1 takes the stage's stored
// texture state; 2 forces the two-coordinate layout.
void kaDxVisualContext::computeMatrix_Dx(KA_GFX_MATRIX_STACK_DX stack, D3DMATRIX*& convertedMatrix,
                                         const kaMatrix44f& source, float& zScale, int count) const
{
    if (stack < KA_GFX_MATRIX_STACK_DX_PROJECTION || stack > KA_GFX_MATRIX_STACK_DX_VIEW) {
        kaReportError("Invalid matrix stack: \"%d\".", static_cast<int>(stack));
        return;
    }
    if (!convertedMatrix) {
        kaReportError("kaDxVisualContext::computeMatrix_Dx: convertedMatrix is NULL.\nconvertedMatrix must be a "
                      "non-NULL pointer to a matrix allocated on the stack.");
        return;
    }
    // The memcpy calls and the pointer cast in the world case depend on both types having the same
    // layout; only their sizes are checked here.
    static_assert(sizeof(D3DMATRIX) == sizeof(kaMatrix44f), "matrix layouts");
    switch (stack) {
    case KA_GFX_MATRIX_STACK_DX_PROJECTION: {
        kaMatrix44f m = source;
        // The -1 is handed back so that setMatrix stores it in _projectionZscale. The view then
        // gets the same z flip, which cancels this one in view x projection.
        zScale = -1.0f;
        // Negating row 2 flips the sign of the incoming view-space z; this is the handedness flip.
        for (int c = 0; c < 4; ++c) m(2, c) = -m(2, c);
        // Column 2 becomes the average of columns 2 and 3, so clip z becomes (z + w) / 2. Example:
        // z = -w lands on 0 and z = w lands on w, which turns the depth range -1..1 into 0..1.
        for (int r = 0; r < 4; ++r) m(r, 2) = (m(r, 2) + m(r, 3)) * 0.5f;
        std::memcpy(convertedMatrix, m.getData(), sizeof(D3DMATRIX));
        break;
    }
    case KA_GFX_MATRIX_STACK_DX_WORLD_0:
    case KA_GFX_MATRIX_STACK_DX_WORLD_1:
    case KA_GFX_MATRIX_STACK_DX_WORLD_2:
    case KA_GFX_MATRIX_STACK_DX_WORLD_3:
    case KA_GFX_MATRIX_STACK_DX_WORLD_4:
        // Same layout: handed to Direct3D without a copy.
        convertedMatrix = reinterpret_cast<D3DMATRIX*>(const_cast<float*>(source.getData()));
        break;
    case KA_GFX_MATRIX_STACK_DX_VIEW: {
        kaMatrix44f m = source;
        // Scales view z by zScale. Once a projection has been sent, zScale is -1, which pairs with
        // the row-2 negation in the projection so that the product keeps the engine's sign.
        m.postScale(kaVec3f(1.0f, 1.0f, zScale));
        std::memcpy(convertedMatrix, m.getData(), sizeof(D3DMATRIX));
        break;
    }
    default: {
        // Only the texture stacks reach this case. The first texture stack gives stage 0 and the
        // eighth gives stage 7.
        const int stage = stack - KA_GFX_MATRIX_STACK_DX_TEXTURE_0;
        kaMatrix44f m = source;
        // An emulated sphere map has the bias appended, so camera-space normals in -1..1 become
        // coordinates in 0..1. setTextureMatrixState gives this case a count of 2.
        if (count == -1 && _disableHardwareSphereMapping &&
            _texCoordSource[stage] == KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP) {
            m.postMultiply(textureBiasMatrix());
        } else if (count == 2 || (count == -1 && _textureTransformCount[stage] == 2)) {
            m(0, 2) = m(0, 3);
            m(1, 2) = m(1, 3);
            m(2, 0) = m(3, 0);
            m(2, 1) = m(3, 1);
            m(2, 2) = m(3, 3);
        }
        std::memcpy(convertedMatrix, m.getData(), sizeof(D3DMATRIX));
        break;
    }
    }
}

void kaDxVisualContext::setMatrix(KA_GFX_MATRIX_STACK_DX stack)
{
    KA_CHECK(deviceExists_Dx());
    const D3DTRANSFORMSTATETYPE transformType = getTransformType_Dx(stack);
    KA_CHECK(transformType != -1);
    // A stack is null when its allocation failed in initMatrices.
    if (transformType == static_cast<D3DTRANSFORMSTATETYPE>(-1) || !_matrixStacks[stack]) return;
    const kaMatrix44f& top = _matrixStacks[stack]->getTop();
    // A working copy of _projectionZscale; it is written back only for the projection.
    float zScale = _projectionZscale;
    // Set before the device check, so stack changes made without a device still raise
    // DIRTY_MATRICES.
    setDirtyFlags(DIRTY_MATRICES);
    if (!deviceExists_Dx()) return;
    D3DMATRIX local;
    // Points at local storage. For world stacks, computeMatrix_Dx may aim it at the stack top
    // instead, and that top stays unchanged until SetTransform returns.
    D3DMATRIX* dxMatrix = &local;
    computeMatrix_Dx(stack, dxMatrix, top, zScale, -1);
    addStatistic(KA_GFX_STATISTIC_TRANSFORM_COUNT, 1);
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTransform(transformType, dxMatrix)",
                  getDevice(this)->SetTransform(transformType, dxMatrix));
    // After the projection, the view is sent again so that it picks up the new z flip. The
    // recursion goes only one level, because the view is not the projection.
    if (stack == KA_GFX_MATRIX_STACK_DX_PROJECTION) {
        _projectionZscale = zScale;
        setMatrix(KA_GFX_MATRIX_STACK_DX_VIEW);
    }
}

// Only changes the stack's capacity; nothing is sent to the device.
void kaDxVisualContext::setStackSize(KA_GFX_MATRIX_STACK stack, int size)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    _matrixStacks[stack]->setCapacity(size);
}

int kaDxVisualContext::getStackSize(KA_GFX_MATRIX_STACK stack) const
{
    if (!validStack(stack) || !_matrixStacks[stack]) return 0;
    return _matrixStacks[stack]->getCapacity();
}

void kaDxVisualContext::pushMatrix(KA_GFX_MATRIX_STACK stack)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    // Nothing is sent here, unlike pop and the multiply variants.
    _matrixStacks[stack]->push();
}

void kaDxVisualContext::popMatrix(KA_GFX_MATRIX_STACK stack)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    _matrixStacks[stack]->pop();
    // The top that pop reveals is sent, so the device matches the stack again.
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

void kaDxVisualContext::setMatrix(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    // initMatrices pushes an identity onto each stack, so the empty case is reached only after
    // every entry has been popped. In that case the matrix is pushed, because there is no top to
    // replace.
    if (_matrixStacks[stack]->isEmpty()) _matrixStacks[stack]->push(matrix);
    else _matrixStacks[stack]->setTop(matrix);
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

void kaDxVisualContext::setMatrix_Dx(KA_GFX_MATRIX_STACK_DX stack, const kaMatrix44f& matrix)
{
    // Goes through the same validation as the public setter. setupMatrices uses it to reset the
    // view stack.
    setMatrix(static_cast<KA_GFX_MATRIX_STACK>(stack), matrix);
}

// Each multiply variant changes the top and sends it at once, at the cost of one SetTransform per
// call.
void kaDxVisualContext::pushPreMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    _matrixStacks[stack]->pushPreMultiply(matrix);
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

void kaDxVisualContext::pushPostMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    _matrixStacks[stack]->pushPostMultiply(matrix);
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

void kaDxVisualContext::preMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    _matrixStacks[stack]->preMultiply(matrix);
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

void kaDxVisualContext::postMultiply(KA_GFX_MATRIX_STACK stack, const kaMatrix44f& matrix)
{
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    _matrixStacks[stack]->postMultiply(matrix);
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

const kaMatrix44f* kaDxVisualContext::getMatrix(KA_GFX_MATRIX_STACK stack) const
{
    // The pointer refers to storage inside the stack. It is nullptr for a bad or unallocated
    // stack.
    if (!validStack(stack) || !_matrixStacks[stack]) return nullptr;
    return &_matrixStacks[stack]->getTop();
}

void kaDxVisualContext::getMatrix(KA_GFX_MATRIX_STACK stack, kaMatrix44f& matrix) const
{
    // Leaves matrix untouched when the stack is bad or unallocated.
    if (!validStack(stack) || !_matrixStacks[stack]) return;
    matrix = _matrixStacks[stack]->getTop();
}

// --- Texture transforms ---

unsigned int kaDxVisualContext::getDXTextureTransformFlags(int stage)
{
    // Builds the D3DTSS_TEXTURETRANSFORMFLAGS value from the stored state. Example: a stored count
    // of 2 with PROJECTED gives D3DTTFF_COUNT2 | D3DTTFF_PROJECTED.
    if (!validStage(stage)) return D3DTTFF_DISABLE;
    // An auto-updated stage gets its count even while the texture matrix is off. Only a manual
    // stage with the matrix off sends D3DTTFF_DISABLE.
    if (!(_textureTransformFlags[stage] & AUTO_UPDATE) && !_textureMatrixEnabled[stage]) return D3DTTFF_DISABLE;
    const int count = _textureTransformCount[stage];
    if (!(count >= 0 && count <= 4))
        kaReportInternalError(__FILE__, __LINE__,
                              "_textureTransformCount[stage] >= 0 && _textureTransformCount[stage] <= 4");
    // D3DTTFF_COUNT1..4 are 1..4; a count out of range is sent as 0.
    unsigned int flags = count <= 4 ? static_cast<unsigned int>(count) : 0;
    if (_textureTransformFlags[stage] & PROJECTED) flags |= D3DTTFF_PROJECTED;
    return flags;
}

void kaDxVisualContext::setTextureMatrixState(int stage, bool enable)
{
    KA_CHECK((stage >= 0) && (stage < _maxTexBlendStage));
    KA_CHECK(deviceExists_Dx());
    if (!validStage(stage)) return;
    // The disable extension forces the matrix off, but the flags are still written and the stack
    // is still sent below.
    if (kaDxDisableExt::isDisabled(kaDisableExt::KA_GFX_DISABLE_TEXTUREMATRIX)) enable = false;
    _textureMatrixEnabled[stage] = enable;
    // In auto-update mode the count follows the coordinate source. An emulated sphere map gets 2,
    // for the bias only. Camera-space reflection vectors or positions get 3. Any other source gets
    // 2 with the matrix on and 0 with it off. A manual count from setTextureTransformCount_Dx is
    // left alone.
    if (_textureTransformFlags[stage] & AUTO_UPDATE) {
        const KA_GFX_TEXTURE_COORD_SOURCE source = _texCoordSource[stage];
        if (_disableHardwareSphereMapping && source == KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP)
            _textureTransformCount[stage] = 2;
        else if (source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC ||
                 source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION)
            _textureTransformCount[stage] = 3;
        else _textureTransformCount[stage] = enable ? 2 : 0;
    }
    // The flags are written only when a device exists; the stack below is sent through setMatrix
    // in either case.
    if (deviceExists_Dx()) {
        const DWORD flags = getDXTextureTransformFlags(stage);
        kaCheckDXCall(
            __FILE__, __LINE__, "getDevice(this)->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, flags)",
            getDevice(this)->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, flags));
    }
    // Sent again because computeMatrix_Dx reads the count and the coordinate source, which may
    // have just changed.
    setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(KA_GFX_MATRIX_STACK_DX_TEXTURE_0 + stage));
    setDirtyFlags(DIRTY_TEXTURE_MATRIX_STATE);
}

bool kaDxVisualContext::getTextureMatrixState(int stage) const
{
    return validStage(stage) && _textureMatrixEnabled[stage];
}

void kaDxVisualContext::setTextureTransformCount_Dx(int stage, int count, bool projected)
{
    KA_CHECK((stage >= 0) && (stage < _maxTexBlendStage));
    if (!validStage(stage)) return;
    // The flags are rebuilt from scratch. A call without projected clears PROJECTED, and a count
    // other than -1 clears AUTO_UPDATE.
    _textureTransformFlags[stage] = 0;
    if (projected) _textureTransformFlags[stage] |= PROJECTED;
    if (count == -1) {
        // Auto-update keeps the old count for now; setTextureMatrixState below derives the new
        // one.
        _textureTransformFlags[stage] |= AUTO_UPDATE;
    } else {
        if (count < 0 || count > 4) kaReportError("Texture transform count must be in the range 0..4");
        _textureTransformCount[stage] = static_cast<unsigned char>(count);
    }
    // Reapplies the current enable state, so the count, the device flags and the texture matrix
    // all follow the new settings.
    setTextureMatrixState(stage, _textureMatrixEnabled[stage]);
}

int kaDxVisualContext::getTextureTransformCount_Dx(int stage)
{
    if (!validStage(stage)) return 0;
    // Returns -1 for auto-update, the same value that selects it in setTextureTransformCount_Dx.
    if (_textureTransformFlags[stage] & AUTO_UPDATE) return -1;
    return _textureTransformCount[stage];
}

bool kaDxVisualContext::getTextureProjectionState_Dx(int stage)
{
    return validStage(stage) && (_textureTransformFlags[stage] & PROJECTED) != 0;
}

// --- Vertex blending, view-matrix hint ---

void kaDxVisualContext::setVertexBlendingState(bool enable)
{
    // Nothing is sent to the device here; the three dirty flags are the only record of the change.
    _vertexBlendingEnabled = enable && !kaDxDisableExt::isDisabled(kaDisableExt::KA_GFX_DISABLE_VERTEXBLENDING);
    setDirtyFlags(DIRTY_VERTEX_SHADER | DIRTY_VERTEX_ARRAY | DIRTY_MATRIX_PALETTE);
}

bool kaDxVisualContext::getVertexBlendingState() const
{
    return _vertexBlendingEnabled;
}

void kaDxVisualContext::setViewMatrixHint(const kaMatrix44f& matrix)
{
    // The base class keeps the hint. The shader constants matrix.view and matrix.view.inverse are
    // refreshed from it.
    kaVisualContext::setViewMatrixHint(matrix);
    setMatrixConstant(kaStringRef("matrix.view"), matrix);
    kaMatrix44f inverse;
    inverse.invertAffine(matrix);
    setMatrixConstant(kaStringRef("matrix.view.inverse"), inverse);
}

// --- Life cycle ---

void kaDxVisualContext::initMatrices()
{
    const kaMatrix44f identity;
    for (int stack = 0; stack < NUM_MATRIX_STACKS; ++stack) {
        _matrixStacks[stack].adopt(
            kaMatrixStack::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        // Each allocated stack starts with one entry, so getTop has something to return from the
        // start. A failed allocation leaves the stack null, and every accessor above then skips
        // it.
        if (_matrixStacks[stack]) _matrixStacks[stack]->push(identity);
    }
    // Every stage starts with vertex-supplied coordinates, auto-update on, the matrix off and a
    // count of 0.
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        _texCoordIndex[stage] = 0;
        _texCoordSource[stage] = KA_GFX_TEXTURE_COORD_SOURCE_VERTEX;
        _textureTransformFlags[stage] = AUTO_UPDATE;
        _textureMatrixEnabled[stage] = false;
        _textureTransformCount[stage] = 0;
    }
    // The cached handles are used for the identity writes below instead of the names.
    _cachedMvmNameHandle = getShaderConstantIndex(kaStringRef("matrix.modelview"));
    _cachedProjNameHandle = getShaderConstantIndex(kaStringRef("matrix.projection"));
    _cachedMvpNameHandle = getShaderConstantIndex(kaStringRef("matrix.mvp"));
    _cachedViewInverseNameHandle = getShaderConstantIndex(kaStringRef("matrix.view.inverse"));
    _cachedModelNameHandle = getShaderConstantIndex(kaStringRef("matrix.model"));
    kaSmartPointer<kaVec4fList> blending;
    blending.adopt(kaVec4fList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    // The blending array gets 768 entries before it is bound as matrix.blending. If the allocation
    // failed, a null list is bound. uninitMatrices unbinds it.
    if (blending) blending->setCount(768);
    setVectorArrayConstant(kaStringRef("matrix.blending"), blending);
    setVectorConstant(kaStringRef("constant.blendhelper"), kaVec4f(1.0f, 0.5f, 0.0f, 765.01f));
    setMatrixConstant(_cachedMvmNameHandle, identity);
    setMatrixConstant(_cachedProjNameHandle, identity);
    setMatrixConstant(_cachedMvpNameHandle, identity);
    setMatrixConstant(_cachedViewInverseNameHandle, identity);
    setMatrixConstant(_cachedModelNameHandle, identity);
    kaSmartPointer<kaMatrix44fList> textures;
    textures.adopt(
        kaMatrix44fList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    // If the allocation failed, a null list is bound as matrix.texture.
    if (textures) textures->setCount(8);
    setMatrixArrayConstant(kaStringRef("matrix.texture"), textures);
}

void kaDxVisualContext::setupMatrices()
{
    // Texture states go first, so each stage's count is set before its stack is converted.
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES; ++stage)
        setTextureMatrixState(stage, _textureMatrixEnabled[stage]);
    // The projection must be sent before the view so that the view picks up its z flip. Sending
    // the projection already sends the current view as well.
    setMatrix(KA_GFX_MATRIX_STACK_DX_PROJECTION);
    setMatrix(KA_GFX_MATRIX_STACK_DX_WORLD_0);
    // The view stack is reset to this matrix, replacing its earlier top, and sent with the
    // projection's zScale.
    setMatrix_Dx(KA_GFX_MATRIX_STACK_DX_VIEW, kaMatrix44f());
    // Texture stacks are sent again after the projection. Only stages below _maxTexBlendStage are
    // touched.
    for (int stage = 0; stage < _maxTexBlendStage && stage < MAX_NUM_TEXTURE_STAGES; ++stage)
        setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(KA_GFX_MATRIX_STACK_DX_TEXTURE_0 + stage));
    // The four extra world matrices used for vertex blending.
    for (int stack = KA_GFX_MATRIX_STACK_DX_WORLD_1; stack <= KA_GFX_MATRIX_STACK_DX_WORLD_4; ++stack)
        setMatrix(static_cast<KA_GFX_MATRIX_STACK_DX>(stack));
}

void kaDxVisualContext::uninitMatrices()
{
    // With every stack released, the accessors above return early or give nullptr until
    // initMatrices runs again.
    for (int stack = 0; stack < NUM_MATRIX_STACKS; ++stack) _matrixStacks[stack] = nullptr;
    // Unbinds the array that initMatrices bound.
    setVectorArrayConstant(kaStringRef("matrix.blending"), nullptr);
}

} // namespace Gfx
} // namespace Vesk
