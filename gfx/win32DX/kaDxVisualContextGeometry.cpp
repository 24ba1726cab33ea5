// kaDxVisualContext: geometry bindings, the registered arrays, streams and index arrays with their
// Direct3D buffers around a reset, the geometry settings, and the draw-time state update.
//
// Grouped state (lights, material, matrices, texture stages, shaders, arrays) is only recorded by its
// setters and marked in _dirtyFlags; updateContextState brings the device up to date before every
// draw, in one fixed order: the vertex-shader choice, the dirty groups, skinning on the processor and
// buffer refills, then stream sources and indices.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/index.h"
#include "win32DX/kaDxVertexArray2.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/vertex.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>

#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

namespace Vesk {
namespace Gfx {

// Decides whether arrays get Direct3D vertex buffers; setupGeometry rereads it from the
// "autoVertexBuffers" and "forceVertexBuffers" settings and reports when it ends up false.
bool gForceVertexBuffers = true;

namespace {

// Set from the "dumpVertexArrays" setting in setupGeometry and through setDumpVertexArrays; this
// code only stores and returns it.
bool gDumpVertexArrays = false;

// Initial table size of both declaration caches; the key is its own hash.
const int kDeclarationBuckets = 64;

// The hash function of both declaration caches: an int key is its own hash, so key 70 hashes to
// 70.
unsigned int identityHash(int key)
{
    return static_cast<unsigned int>(key);
}

// Null-tolerant: with no external data semaphore the registration lists are walked and changed
// without locking.
void takeSemaphore(kaSemaphore* semaphore)
{
    if (semaphore) semaphore->take(true);
}

void giveSemaphore(kaSemaphore* semaphore)
{
    if (semaphore) semaphore->give();
}

// Makes one declaration cache with kDeclarationBuckets buckets and identity hashing; gives nullptr
// when the pool returns no table, and the caller adopts whatever comes back.
kaIntVertexDeclarationHashTable* newDeclarationTable()
{
    kaIntVertexDeclarationHashTable* table =
        static_cast<kaIntVertexDeclarationHashTable*>(kaIntVertexDeclarationHashTable::instantiateFromPoolTracked(
            nullptr, 16, "Gfx", "vertex declarations", __FILE__, __LINE__, 0));
    if (!table) return nullptr;
    table->setBucketCount(kDeclarationBuckets);
    table->setHashFunc(&identityHash);
    return table;
}

} // namespace

bool kaDxVisualContext::getDumpVertexArrays()
{
    return gDumpVertexArrays;
}

void kaDxVisualContext::setDumpVertexArrays(bool on)
{
    gDumpVertexArrays = on;
}

// ---------------------------------------------------------------------------
// Group steps

void kaDxVisualContext::initGeometry()
{
    // Clears every stream binding of both kinds before any array is bound.
    for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS; ++stream) {
        _vertexArray[stream] = nullptr;
        _vertexArray2[stream] = nullptr;
    }
    // Starting in kaVertexArray2 mode means the first classic bind through setVertexArray_Dx sets
    // DIRTY_DISCARD_VERTEX_ARRAY2 and leaves that mode.
    _usesVertexArray2 = true;
    // Two separate declaration caches from newDeclarationTable; either may hold null if the pool
    // gave no table.
    _vertexDeclarationTable.adopt(newDeclarationTable());
    _vertexDeclarationTableVA1.adopt(newDeclarationTable());
}

void kaDxVisualContext::setupGeometry()
{
    kaRegistry* settings = ArkCore_function()->getRegistry();
    bool value = true;
    // With "autoVertexBuffers" on (its default is true) vertex buffers are forced on; the
    // "forceVertexBuffers" read that follows uses the current value as its default, so an explicit
    // false there still turns them off.
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "autoVertexBuffers", value, true);
    if (value) gForceVertexBuffers = true;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "forceVertexBuffers", gForceVertexBuffers,
                       gForceVertexBuffers);
    bool disableBlending = false;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "disableVertexShaderBlending", disableBlending, false);
    bool forceBlending = false;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "forceVertexShaderBlending", forceBlending, false);
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "dumpVertexArrays", gDumpVertexArrays, gDumpVertexArrays);
    // The dynamic-buffer default is read back from kaDxVertexArray1_1 first, so an absent setting
    // leaves it as it was.
    bool dynamicBuffers = kaDxVertexArray1_1::getUseDynamicVertexBuffersByDefault();
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "useDynamicVertexBuffersByDefault", dynamicBuffers,
                       dynamicBuffers);
    kaDxVertexArray1_1::setUseDynamicVertexBuffersByDefault(dynamicBuffers);
    bool disableBumpmap = false;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "disableVertexShaderBumpmap", disableBumpmap, false);
    bool forceBumpmap = false;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "forceVertexShaderBumpmap", forceBumpmap, false);
    bool weightedNormals = false;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "enableWeightedNormalsBlending", weightedNormals, false);
    bool onLoad = true;
    // The on-load flags are passed on only when the read returns true; otherwise
    // kaDxVertexArray1_1 and kaDxCommonIndexArray keep their own values.
    if (kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "initVertexBufferOnLoad", onLoad, true)) {
        kaDxVertexArray1_1::setInitVertexBufferOnLoad(onLoad);
    }
    onLoad = true;
    if (kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "initIndexBufferOnLoad", onLoad, true)) {
        kaDxCommonIndexArray::setInitIndexBufferOnLoad(onLoad);
    }

    if (!gForceVertexBuffers) kaReportInfo("Vertex buffers are disabled.");

    // Hardware shader support and a device created for software vertex processing decide below
    // whether shader blending and bumpmapping stay on.
    const int hardwareShaders = getCapability(KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT);
    const bool softwareDevice = (getDxDeviceFlags() & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    if (forceBlending && disableBlending) {
        kaReportNotice("\"forceVertexShaderBlending\" and \"disableVertexShaderBlending\" velmora.ini settings are "
                       "mutually exclusive.  forceVertexShaderBlending will be ignored.");
    }
    // The decision, checked in order: disable wins (reported only when hardware shaders exist);
    // force on a software-processing device keeps it on; otherwise no hardware shader support
    // turns it off, with a report only when forced. Example: force set on a hardware device
    // without shader support gives disabled plus the "not supported" report; the same device with
    // shader support leaves it on.
    if (disableBlending) {
        if (hardwareShaders != 0) kaReportInfo("Vertex blending using vertex shaders has been disabled.");
    } else if (forceBlending && softwareDevice) {
        kaReportInfo("Vertex blending using vertex shaders has been enabled in software mode.");
    } else if (hardwareShaders == 0) {
        disableBlending = true;
        if (forceBlending) {
            kaReportInfo("Vertex blending using vertex shaders is not supported with the current hardware/software "
                         "setup.");
        }
    }
    // The result is stored on kaDxVertexArray1_1 through its static setter, not per array.
    kaDxVertexArray1_1::setDisableVertexShaderBlending(disableBlending);

    // The same three-way decision as for blending, applied to bumpmapping.
    if (forceBumpmap && disableBumpmap) {
        kaReportNotice("\"forceVertexShaderBumpmap\" and \"disableVertexShaderBumpmap\" velmora.ini settings are "
                       "mutually exclusive.  forceVertexShaderBumpmap will be ignored.");
    }
    if (disableBumpmap) {
        if (hardwareShaders != 0) kaReportInfo("Bumpmapping using vertex shaders has been disabled.");
    } else if (forceBumpmap && softwareDevice) {
        kaReportInfo("Bumpmapping using vertex shaders has been enabled in software mode.");
    } else if (hardwareShaders == 0) {
        disableBumpmap = true;
        if (forceBumpmap) {
            kaReportInfo("Bumpmapping using vertex shaders is not supported with the current hardware/software setup.");
        }
    }
    kaDxVertexArray1_1::setDisableVertexShaderBumpmap(disableBumpmap);

    kaDxVertexArray1_1::setWeightedNormalsBlending(weightedNormals);
    // Marks both bindings so the next updateContextState resends stream sources and indices.
    setDirtyFlags(DIRTY_VERTEX_ARRAY | DIRTY_INDEX_ARRAY);
}

void kaDxVisualContext::uninitGeometry()
{
    // Each detach unregisters the object, so the lists shrink.
    while (_registeredVertexArrays && _registeredVertexArrays->getCount() > 0) {
        _registeredVertexArrays->get(0)->setContext_Dx(nullptr);
    }
    while (_registeredVertexStreams && _registeredVertexStreams->getCount() > 0) {
        _registeredVertexStreams->get(0)->setContext_Dx(nullptr);
    }
    while (_registeredIndexArrays && _registeredIndexArrays->getCount() > 0) {
        _registeredIndexArrays->get(0)->setContext_Dx(nullptr);
    }
    // Once every registered object has left, the bindings and saved arrays are dropped and
    // releaseVertexDeclarations runs last.
    for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS; ++stream) {
        _vertexArray[stream] = nullptr;
        _vertexArray2[stream] = nullptr;
    }
    _indexArray = nullptr;
    _savedIndexArray = nullptr;
    _savedVertexArray = nullptr;
    _savedVertexArray2 = nullptr;
    _stripLengthArray = nullptr;
    releaseVertexDeclarations();
}

void kaDxVisualContext::releaseDeviceObjects()
{
    // Frees only the declarations and shaders; the registered objects' buffers go through
    // releaseRegisteredBuffers.
    releaseVertexDeclarations();
    releaseShaderObjects();
}

// ---------------------------------------------------------------------------
// The registered objects' buffers around a device reset

void kaDxVisualContext::releaseRegisteredBuffers()
{
    // The semaphore guards the three registration lists while they are walked.
    takeSemaphore(_externalDataSemaphore);
    for (int i = 0; _registeredVertexArrays && i < _registeredVertexArrays->getCount(); ++i) {
        _registeredVertexArrays->get(i)->releaseVertexBuffer_Dx();
    }
    for (int i = 0; _registeredVertexStreams && i < _registeredVertexStreams->getCount(); ++i) {
        _registeredVertexStreams->get(i)->releaseVertexBuffer_Dx();
    }
    for (int i = 0; _registeredIndexArrays && i < _registeredIndexArrays->getCount(); ++i) {
        kaDxIndexArray* ia = _registeredIndexArrays->get(i);
        // Index arrays are released only when a buffer exists; vertex arrays and streams are asked
        // unconditionally.
        if (ia->indexBufferExists_Dx()) ia->releaseIndexBuffer_Dx();
    }
    giveSemaphore(_externalDataSemaphore);
    // The device that made the buffers made the current declaration and shader too.
    _currentDXVertexDeclaration = nullptr;
    _currentDXVertexShader = nullptr;
    // These four flags make the next draw pick and send a vertex shader and declaration again and
    // rebind streams and indices.
    setDirtyFlags(DIRTY_VERTEX_SHADER | DIRTY_VERTEX_FORMAT | DIRTY_VERTEX_ARRAY | DIRTY_INDEX_ARRAY);
}

void kaDxVisualContext::restoreRegisteredBuffers()
{
    takeSemaphore(_externalDataSemaphore);
    kaReportDetail("Restoring %d vertex buffers.", _registeredVertexArrays ? _registeredVertexArrays->getCount() : 0);
    // The index advances only on success: a failed object is detached, which is relied on to
    // remove it from this list (as uninitGeometry does), so the next object shifts into place i.
    // Example: with three arrays and the second failing, the loop visits 0, 1, then the former
    // third at 1, and ends with two registered.
    for (int i = 0; _registeredVertexArrays && i < _registeredVertexArrays->getCount();) {
        kaDxVertexArray1_1* va = _registeredVertexArrays->get(i);
        if (va->restoreVertexBuffer_Dx()) {
            ++i;
            continue;
        }
        kaReportNotice("Failed to restore vertex buffer with %d vertices.\nThis vertex array will no longer use a "
                       "vertex buffer.",
                       static_cast<int>(va->getCount()));
        // Leaving the context unregisters it; it keeps no pointer to this context.
        giveSemaphore(_externalDataSemaphore);
        va->setContext_Dx(nullptr);
        takeSemaphore(_externalDataSemaphore);
    }
    kaReportDetail("Restoring %d vertex buffers 2.",
                   _registeredVertexStreams ? _registeredVertexStreams->getCount() : 0);
    // Same walk for the streams: a failed stream is detached and the index stays put.
    for (int i = 0; _registeredVertexStreams && i < _registeredVertexStreams->getCount();) {
        kaDxVertexStream* vs = _registeredVertexStreams->get(i);
        if (vs->restoreVertexBuffer_Dx()) {
            ++i;
            continue;
        }
        kaReportNotice("Failed to restore vertex buffer with %d vertices.\nThis vertex array will no longer use a "
                       "vertex buffer.",
                       static_cast<int>(vs->getCount()));
        giveSemaphore(_externalDataSemaphore);
        vs->setContext_Dx(nullptr);
        takeSemaphore(_externalDataSemaphore);
    }
    kaReportDetail("Restoring %d index buffers.", _registeredIndexArrays ? _registeredIndexArrays->getCount() : 0);
    // Same walk for the index arrays, which on failure lose their index buffer use.
    for (int i = 0; _registeredIndexArrays && i < _registeredIndexArrays->getCount();) {
        kaDxIndexArray* ia = _registeredIndexArrays->get(i);
        if (ia->restoreIndexBuffer_Dx()) {
            ++i;
            continue;
        }
        kaReportNotice("Failed to restore index buffer with %d indices.\nThis index array will no longer use an index "
                       "buffer.",
                       static_cast<int>(ia->getCount()));
        giveSemaphore(_externalDataSemaphore);
        ia->setContext_Dx(nullptr);
        takeSemaphore(_externalDataSemaphore);
    }
    giveSemaphore(_externalDataSemaphore);
}

// ---------------------------------------------------------------------------
// Registration lists (no references held: an object unregisters itself before it goes)

void kaDxVisualContext::registerVertexArray(kaDxVertexArray1_1* va)
{
    takeSemaphore(_externalDataSemaphore);
    // Null and duplicate registrations are reported by KA_CHECK and then ignored; the list itself
    // must exist, since it is used without a null test.
    KA_CHECK(va != NULL);
    KA_CHECK(_registeredVertexArrays->find(va) == -1);
    if (va && _registeredVertexArrays->find(va) == -1) _registeredVertexArrays->append(va);
    giveSemaphore(_externalDataSemaphore);
}

void kaDxVisualContext::unregisterVertexArray(kaDxVertexArray1_1* va)
{
    takeSemaphore(_externalDataSemaphore);
    KA_CHECK(va != NULL);
    // Unregistering an object that is not listed, or null, reports an internal error and changes
    // nothing.
    const int index = va ? _registeredVertexArrays->find(va) : -1;
    if (index >= 0) _registeredVertexArrays->remove(index);
    else KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Vertex array not found.");
    giveSemaphore(_externalDataSemaphore);
}

void kaDxVisualContext::registerVertexStream(kaDxVertexStream* vs)
{
    takeSemaphore(_externalDataSemaphore);
    // Same rules as registerVertexArray: null and duplicates are reported and skipped.
    KA_CHECK(vs != NULL);
    KA_CHECK(_registeredVertexStreams->find(vs) == -1);
    if (vs && _registeredVertexStreams->find(vs) == -1) _registeredVertexStreams->append(vs);
    giveSemaphore(_externalDataSemaphore);
}

void kaDxVisualContext::unregisterVertexStream(kaDxVertexStream* vs)
{
    takeSemaphore(_externalDataSemaphore);
    KA_CHECK(vs != NULL);
    const int index = vs ? _registeredVertexStreams->find(vs) : -1;
    if (index >= 0) _registeredVertexStreams->remove(index);
    else KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Vertex Stream not found.");
    giveSemaphore(_externalDataSemaphore);
}

void kaDxVisualContext::registerIndexArray(kaDxIndexArray* ia)
{
    takeSemaphore(_externalDataSemaphore);
    // Same rules for index arrays: null and duplicates are reported and skipped.
    KA_CHECK(ia != NULL);
    KA_CHECK(_registeredIndexArrays->find(ia) == -1);
    if (ia && _registeredIndexArrays->find(ia) == -1) _registeredIndexArrays->append(ia);
    giveSemaphore(_externalDataSemaphore);
}

void kaDxVisualContext::unregisterIndexArray(kaDxIndexArray* ia)
{
    takeSemaphore(_externalDataSemaphore);
    KA_CHECK(ia != NULL);
    const int index = ia ? _registeredIndexArrays->find(ia) : -1;
    if (index >= 0) _registeredIndexArrays->remove(index);
    else KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Index array not found.");
    giveSemaphore(_externalDataSemaphore);
}

// ---------------------------------------------------------------------------
// Bindings

void kaDxVisualContext::setVertexArray(kaVertexArray* array)
{
    // Binds to stream 0 only; the other streams keep their arrays.
    setVertexArray_Dx(array, 0);
}

kaVertexArray* kaDxVisualContext::getVertexArray() const
{
    return _vertexArray[0];
}

void kaDxVisualContext::setVertexArray_Dx(kaVertexArray* array, int stream)
{
    // An out-of-range stream is refused with no change to any binding.
    if (stream < 0 || stream >= MAX_NUM_VERTEX_STREAMS) {
        kaReportError("You cannot assign a DxVertexArray2 above the maximum number of streams.");
        return;
    }
    // A null array is allowed and unbinds the stream; a non-null array of any other class is
    // refused.
    kaDxVertexArray1_1* va = kaDxVertexArray1_1::dynamicCast(array);
    if (array && !va) {
        kaReportError("Only Direct3D vertex arrays can be bound to a Direct3D visual context.");
        return;
    }
    // Switching from kaVertexArray2 bindings to classic arrays marks the kaVertexArray2 bindings
    // for discard, once per switch.
    if (_usesVertexArray2) {
        setDirtyFlags(DIRTY_DISCARD_VERTEX_ARRAY2);
        _usesVertexArray2 = false;
    }
    _vertexArray[stream] = va;
    // A buffer is made here only for an array that has none and belongs to no context; an array
    // owned by another context is bound anyway and reported below.
    if (va && !va->vertexBufferExists_Dx() && !va->getContext_Dx()) va->initVertexBuffer(this);
    setDirtyFlags(DIRTY_VERTEX_ARRAY);
    // Streams above 0 need a video-memory buffer; the array stays bound even when this is
    // reported.
    if (va && stream != 0 && !va->vertexBufferExists_Dx()) {
        kaReportError("Non-video memory vertex buffers can only be used on stream 0.\nSet the usage flag "
                      "KA_GFX_USAGE_DX8_FORCE_VID_MEM_BUFFER to use vertex\narrays with streams greater than 0.");
    }
    if (va && va->getContext_Dx() && va->getContext_Dx() != this) {
        kaReportError(
            "Vertex arrays can not be shared between visual contexts.\nCall kaDxVertexArray1_1::setContext_Dx() "
            "to change the visual context\nfor a given vertex array.");
    }
    // A new binding forgets any saved vertex array.
    _savedVertexArray = nullptr;
    // Only stream 0 updates the flexible-vertex-format word; geometryHasVertexColors_Dx scans
    // these words up to the first zero, so a null or colourless stream-0 array makes that scan
    // stop at once.
    if (stream == 0)
        _currentDXFlexibleVertexFormat[0] = va && va->getVertexFormat().hasVertexColors() ? D3DFVF_DIFFUSE : 0;
}

kaVertexArray* kaDxVisualContext::getVertexArray_Dx(int stream) const
{
    // Out-of-range streams give nullptr without a report.
    return stream >= 0 && stream < MAX_NUM_VERTEX_STREAMS ? _vertexArray[stream].getRaw() : nullptr;
}

void kaDxVisualContext::setVertexArray(kaVertexArray2* array, unsigned int stream)
{
    // The stream is unsigned, so a negative value from a caller wraps to a large one and is
    // refused here.
    if (stream >= MAX_NUM_VERTEX_STREAMS) {
        kaReportError("You cannot assign a DxVertexArray2 above the maximum number of streams.");
        return;
    }
    // Mirror of the switch in setVertexArray_Dx: leaving classic mode marks the classic bindings
    // for discard once; unlike the classic path, no buffer is made here.
    if (!_usesVertexArray2) {
        setDirtyFlags(DIRTY_DISCARD_VERTEX_ARRAY1_1);
        _usesVertexArray2 = true;
    }
    _vertexArray2[stream] = array;
    setDirtyFlags(DIRTY_VERTEX_ARRAY);
    _savedVertexArray2 = nullptr;
}

kaVertexArray2* kaDxVisualContext::getVertexArray(unsigned int stream)
{
    // Reports and returns nullptr past the last stream.
    if (stream >= MAX_NUM_VERTEX_STREAMS) {
        kaReportError("Invalid stream index for a vertex array. Maximum is KA_GFX_MAX_VERTEX_STREAM_DEFAULT");
        return nullptr;
    }
    return _vertexArray2[stream];
}

kaDxVertexArray2* kaDxVisualContext::getVertexArray2_Dx(unsigned int stream) const
{
    // No range check: stream must be below MAX_NUM_VERTEX_STREAMS; the result is null when the
    // bound array is not a kaDxVertexArray2.
    return kaDxVertexArray2::dynamicCast(_vertexArray2[stream].getRaw());
}

kaDxVertexStream* kaDxVisualContext::getVertexStream(unsigned int stream) const
{
    // Same precondition on stream; gives nullptr for an empty binding or a stream of another
    // class.
    kaVertexArray2* array = _vertexArray2[stream];
    return array ? kaDxVertexStream::dynamicCast(array->getVertexStream()) : nullptr;
}

void kaDxVisualContext::setIndexArray(kaIndexArray* array)
{
    // Any index array is stored; only a kaDxIndexArray gets a buffer here and is later passed to
    // SetIndices, other kinds are never sent.
    _indexArray = array;
    kaDxIndexArray* ia = kaDxIndexArray::dynamicCast(array);
    if (ia && !ia->indexBufferExists_Dx() && !ia->getContext_Dx()) ia->initIndexBuffer(this);
    setDirtyFlags(DIRTY_INDEX_ARRAY);
    _savedIndexArray = nullptr;
}

kaIndexArray* kaDxVisualContext::getIndexArray() const
{
    return _indexArray;
}

void kaDxVisualContext::setPrimLengthArray(kaPrimLengthArray* array)
{
    // Only recorded, with no dirty flag; the update below never reads it.
    _stripLengthArray = array;
}

kaPrimLengthArray* kaDxVisualContext::getPrimLengthArray() const
{
    return _stripLengthArray;
}

void kaDxVisualContext::setVertexMask(kaVertexComponentFilter)
{
    // The filter is ignored with a notice, and getVertexMask returns a default-constructed filter
    // whatever was passed here.
    kaReportNotice("setVertexMask is not supported on DirectX/Xbox.");
}

kaVertexComponentFilter kaDxVisualContext::getVertexMask()
{
    return kaVertexComponentFilter();
}

// ---------------------------------------------------------------------------
// Vertex processing mode

void kaDxVisualContext::setSoftwareVertexProcessingState_Dx(bool state)
{
    // Only a device made with mixed vertex processing can switch; other devices keep their mode,
    // and asking a hardware-only device for software gets a notice.
    KA_CHECK(deviceExists_Dx());
    const unsigned int flags = getDxDeviceFlags();
    if (flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        _softwareVertexProcessing = state;
        if (deviceExists_Dx()) {
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetSoftwareVertexProcessing(_softwareVertexProcessing)",
                          getDevice(this)->SetSoftwareVertexProcessing(_softwareVertexProcessing));
        }
        addStatistic(KA_GFX_STATISTIC_STATE_CHANGE_COUNT, 1);
        // Marks the vertex shader for re-selection on the next draw.
        setDirtyFlags(DIRTY_VERTEX_SHADER);
    } else if (state && (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)) {
        kaReportNotice("Software vertex processing is not available because this device was created with the "
                       "D3DCREATE_HARDWARE_VERTEXPROCESSING flag.");
    }
    // Runs in every case, rereading all settings and marking the vertex and index arrays dirty.
    setupGeometry();
}

bool kaDxVisualContext::getSoftwareVertexProcessingState_Dx() const
{
    return _softwareVertexProcessing;
}

// ---------------------------------------------------------------------------
// The draw-time state update

bool kaDxVisualContext::boundDataHasWeights() const
{
    // Only stream 0 is checked: in kaVertexArray2 mode its vertex stream's weight component, in
    // classic mode its format's blend weight count.
    if (_usesVertexArray2) {
        kaDxVertexStream* vs = getVertexStream(0);
        return vs && vs->hasComponent_Dx(kaDxCommonVertexStream::HAS_WEIGHT);
    }
    return _vertexArray[0] && _vertexArray[0]->getVertexFormat().getBlendWeightCount() > 0;
}

void kaDxVisualContext::updateCachedState_Dx()
{
    // Every group but the vertex and index arrays, the two discard bits and the fence.
    const unsigned int groups = 0x14CFFF;
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    bool fixedFunction = true;
    // The choice is made only when some flag is set; with no flags the shader and declaration stay
    // null, newChoice is false, and the early return below keeps the previous _useFixedFunction.
    if (_dirtyFlags != 0) pickVertexShader(shader, declaration, fixedFunction);
    // Arrays of another layout bound since the last draw need their declaration even when no
    // state group is dirty.
    const bool newChoice =
        _dirtyFlags != 0 && (shader != _currentDXVertexShader || declaration != _currentDXVertexDeclaration);
    if (!isAnythingDirty(groups) && !newChoice) return;
    // Resent when the choice differs from the device's current pair or a shader or format flag is
    // set; the pair is stored before updateVertexShader runs.
    if (shader != _currentDXVertexShader || declaration != _currentDXVertexDeclaration ||
        isAnythingDirty(DIRTY_VERTEX_SHADER | DIRTY_VERTEX_FORMAT)) {
        _currentDXVertexShader = shader;
        _currentDXVertexDeclaration = declaration;
        updateVertexShader(fixedFunction);
    }
    // updateLightingState runs first because it may mark DIRTY_MATERIAL (under emulation) and
    // DIRTY_MATRIX_PALETTE (lighting on), which the next three checks then handle in this same
    // pass.
    if (isAnythingDirty(DIRTY_LIGHTING_STATE)) updateLightingState();
    if (isAnythingDirty(DIRTY_MATERIAL | DIRTY_LIGHTS)) updateLightState();
    if (isAnythingDirty(DIRTY_MATRIX_PALETTE)) updateMatrixPalette(fixedFunction);
    if (isAnythingDirty(DIRTY_MATERIAL)) updateMaterial();
    // Diffuse colours are judged on stream 0 alone, from its stream component or its classic FVF
    // flags.
    const bool diffuse = _usesVertexArray2
        ? (getVertexStream(0) && getVertexStream(0)->hasComponent_Dx(kaDxCommonVertexStream::HAS_DIFFUSE))
        : (_vertexArray[0] && (_vertexArray[0]->getFVFFlags_Dx() & D3DFVF_DIFFUSE));
    // Coloured geometry marks groups: under vertex-colour emulation the material and lighting
    // state, otherwise the default pixel pipeline, which the check just below applies on this
    // draw.
    if (diffuse) {
        if (getMaterialVertexColorEmulationState()) setDirtyFlags(DIRTY_MATERIAL | DIRTY_LIGHTING_STATE);
        else setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE);
    }
    if (isAnythingDirty(DIRTY_DEFAULT_PIXEL_PIPELINE | DIRTY_DX_PIXEL_PIPELINE | DIRTY_PIXEL_SHADER)) {
        updatePixelPipeline();
    }
    if (isAnythingDirty(DIRTY_TEXTURE_COORD_SOURCE)) updateTextureCoordSource(fixedFunction);
    if (isAnythingDirty(DIRTY_TEXTURE_STATE)) refreshTextureSamplers();
    // On the fixed-function path the cached and vertex-shader constants are left alone.
    if (!fixedFunction && isAnythingDirty(DIRTY_MATRICES)) updateCachedConstants();
    if (!fixedFunction && isAnythingDirty(DIRTY_SHADER_CONSTANTS | DIRTY_VERTEX_SHADER | 0x3F)) {
        updateVertexShaderConstants();
    }
    // Pixel-shader constants are sent only in the shader pixel-pipeline mode.
    if (getPixelPipelineMode() == KA_GFX_PIXEL_PIPELINE_MODE_SHADER &&
        isAnythingDirty(DIRTY_SHADER_CONSTANTS | DIRTY_PIXEL_SHADER | DIRTY_DX_PIXEL_PIPELINE |
                        DIRTY_DEFAULT_PIXEL_PIPELINE | 0x3F)) {
        updatePixelShaderConstants();
    }
    // Records the path for refreshVertexAndIndexBuffers, then clears only the state groups; the
    // array flags survive for updateContextState.
    _useFixedFunction = fixedFunction;
    clearDirtyFlags(groups);
}

void kaDxVisualContext::updateContextState(int firstVertex, int lastVertex)
{
    // State comes first so _useFixedFunction is current when buffers are refilled, and buffers are
    // refilled before the streams are bound.
    updateCachedState_Dx();
    refreshVertexAndIndexBuffers(firstVertex, lastVertex, _useFixedFunction);
    if (isAnythingDirty(DIRTY_VERTEX_ARRAY | DIRTY_INDEX_ARRAY | DIRTY_DISCARD_VERTEX_ARRAY1_1 |
                        DIRTY_DISCARD_VERTEX_ARRAY2)) {
        updateVertexAndIndexArrays();
    }
    // Clears every flag, including any set during this update, for example by a processing-mode
    // mismatch in updateVertexAndIndexArrays.
    _dirtyFlags = DIRTY_NOTHING;
}

void kaDxVisualContext::refreshVertexAndIndexBuffers(int, int, bool fixedFunction)
{
    // Normals are left out of processor skinning only when lighting is off, the fixed-function
    // path is in use and texture stage 0 takes its coordinates from the vertex.
    const bool normals =
        !(!getLightingState() && fixedFunction && _texCoordSource[0] == KA_GFX_TEXTURE_COORD_SOURCE_VERTEX);
    if (_usesVertexArray2) {
        kaDxVertexStream* vs0 = getVertexStream(0);
        // Processor skinning runs only for weighted stream-0 data with blending on and the stream
        // not blending in its shader.
        if (vs0 && vs0->hasComponent_Dx(kaDxCommonVertexStream::HAS_WEIGHT) && getVertexBlendingState() &&
            !vs0->getVertexShaderBlendingState()) {
            vs0->blendVertices(_blendIndex, static_cast<unsigned int>(_blendMatricesCount), _blendMatrices,
                               _inverseTranspose, normals, normals, normals);
        }
        // Streams are walked up to the first empty binding, so a stream after a gap is not
        // refilled.
        for (int i = 0; i < MAX_NUM_VERTEX_STREAMS && _vertexArray2[i]; ++i) {
            // A binding with no Direct3D stream is skipped but does not end the walk.
            kaDxVertexStream* vs = getVertexStream(i);
            if (!vs) continue;
            if (vs->vertexBufferDirty_Dx() && vs->vertexBufferExists_Dx()) vs->updateVertexBuffer_Dx();
            // After a refill the dirty mark must be gone; streams without a buffer are not
            // checked.
            if (vs->vertexBufferExists_Dx()) KA_CHECK(!getVertexStream(i)->vertexBufferDirty_Dx());
        }
    } else {
        kaDxVertexArray1_1* va0 = _vertexArray[0];
        if (va0 && va0->getVertexFormat().getBlendWeightCount() > 0 && _vertexBlendingEnabled &&
            !va0->getVertexShaderBlendingState_Dx()) {
            va0->blendVertices(_blendIndex, static_cast<unsigned int>(_blendMatricesCount), _blendMatrices,
                               _inverseTranspose, normals);
        }
        // Classic arrays use the same walk up to the first null, and each bound one must end not
        // dirty, buffer or not.
        for (int i = 0; i < MAX_NUM_VERTEX_STREAMS && _vertexArray[i]; ++i) {
            if (_vertexArray[i]->vertexBufferDirty_Dx()) _vertexArray[i]->updateVertexBuffer_Dx();
            KA_CHECK(!_vertexArray[i]->vertexBufferDirty_Dx());
        }
    }
    // Only a kaDxIndexArray has a buffer to refill.
    kaDxIndexArray* ia = kaDxIndexArray::dynamicCast(_indexArray.getRaw());
    if (ia && ia->indexBufferDirty_Dx()) {
        ia->updateIndexBuffer_Dx();
        KA_CHECK(!ia->indexBufferDirty_Dx());
    }
}

void kaDxVisualContext::updateVertexAndIndexArrays()
{
    if (_usesVertexArray2) {
        for (int i = 0; i < MAX_NUM_VERTEX_STREAMS && _vertexArray2[i]; ++i) {
            kaDxVertexStream* vs = getVertexStream(i);
            if (!vs) continue;
            if (vs->vertexBufferExists_Dx()) {
                // A buffer whose software-processing usage flag differs from the current mode is
                // dropped and restored, refilled if dirty, and the arrays are marked.
                const bool bufferSoftware = (vs->getDxVertexBufferUsageFlags() & D3DUSAGE_SOFTWAREPROCESSING) != 0;
                if (bufferSoftware != _softwareVertexProcessing) {
                    if (bufferSoftware) {
                        kaReportDetail("Vertex buffers cannot be used in both software and hardware vertex processing "
                                       "mode.\nSwitching back to Software mode.");
                    } else {
                        kaReportNotice("Vertex buffers cannot be used in both software and hardware vertex processing "
                                       "mode.\nSwitching back to Hardware mode.");
                    }
                    kaReportDetail("This might be a performance warning.");
                    takeSemaphore(_externalDataSemaphore);
                    vs->releaseVertexBuffer_Dx();
                    vs->restoreVertexBuffer_Dx();
                    giveSemaphore(_externalDataSemaphore);
                    if (vs->vertexBufferDirty_Dx() && vs->vertexBufferExists_Dx()) vs->updateVertexBuffer_Dx();
                    setDirtyFlags(DIRTY_VERTEX_ARRAY);
                }
            }
            // Sent for every stream up to the first gap, with or without a buffer.
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetStreamSource( i, vs->getDxVertexBuffer(), 0, vs->getStride())",
                          getDevice(this)->SetStreamSource(i, vs->getDxVertexBuffer(), 0, vs->getStride()));
        }
    } else {
        for (int i = 0; i < MAX_NUM_VERTEX_STREAMS && _vertexArray[i]; ++i) {
            kaDxVertexArray1_1* va = _vertexArray[i];
            // Classic arrays are bound through getDxVertexBuffer with their own stride, whether or
            // not they were given a buffer.
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->SetStreamSource( i, "
                          "static_cast<kaDx9VertexArray1_1*>(va)->getVertexBuffer_Dx9(), 0, va->getStride_Dx())",
                          getDevice(this)->SetStreamSource(i, getDxVertexBuffer(va), 0, va->getStride_Dx()));
        }
    }
    kaDxIndexArray* ia = kaDxIndexArray::dynamicCast(_indexArray.getRaw());
    if (ia) {
        kaCheckDXCall(
            __FILE__, __LINE__,
            "getDevice(this)->SetIndices(static_cast<kaDx9IndexArray*>(_indexArray.cast())->getIndexBuffer_Dx9())",
            getDevice(this)->SetIndices(ia->getDxIndexBuffer()));
    }
}

} // namespace Gfx
} // namespace Vesk
