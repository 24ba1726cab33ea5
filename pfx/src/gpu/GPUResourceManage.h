// The managed-resource base of every object of the post-effects library that owns GPU resources (render
// textures and their arrays and pools, the texture utility, the effect stages), and the static registry of
// the objects bound to a device.
//
// Life cycle of an object: construct (reference count 1, unbound) -> InitializeDevice (bind and register,
// derived classes then create their device resources) -> UninitializeDevice (release them, unregister) ->
// ReleaseSystemObjects -> the last Release destroys it. The registry lists the bound objects in binding
// order and remembers the one device they share; it exists only while at least one object is bound.
#pragma once

#include "gpu/GPUReferenceManager.h"
#include "gpu/tinyeffect/tfxarray.h"
#include "gpu/tinyeffect/tfxstring.h"

struct IDirect3DDevice9;

namespace PPFX {

class IGPUDevice;

// The interface of every resource object. The derived classes override all five slots.
class SOLLUNE_API IGPUBaseResourceManage {
public:
    virtual HRESULT InitializeDevice(IGPUDevice* pGPUDevice) = 0;
    virtual HRESULT UninitializeDevice() = 0;
    virtual HRESULT CheckDeviceResources() = 0;
    virtual HRESULT ReleaseSystemObjects() = 0;
    virtual ~IGPUBaseResourceManage() {}
};

// A one-byte flag of every resource object, true after construction. The render-texture pool reads it as
// the share flag of its textures.
class SOLLUNE_API CPermission {
public:
    CPermission() : m_bPermission(true) {}
    bool GetPermission() const { return m_bPermission; }
    void SetPermission(bool bPermission) { m_bPermission = bPermission; }

protected:
    bool m_bPermission;
};

class SOLLUNE_API CGPUBaseResourceManage : public CInheritanceTypedReferenceManager<IGPUBaseResourceManage>,
                                           public CPermission {
public:
    CGPUBaseResourceManage() { SetPermission(true); }
};

class SOLLUNE_API CGPUResourceManage : public CGPUBaseResourceManage {
public:
    // The name becomes "CGPUResourceManage <name>", or "CGPUResourceManage" for a null or empty name.
    explicit CGPUResourceManage(const char* pszInstanceName = nullptr);
    ~CGPUResourceManage() override;
    CGPUResourceManage(const CGPUResourceManage&) = delete;
    CGPUResourceManage& operator=(const CGPUResourceManage&) = delete;

    // Binds and registers. A null device means the one already bound; the same device again is S_OK at once.
    // The registry's refusal (another device's objects are registered) leaves the object unbound.
    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    // Unregisters and unbinds; S_OK without a device.
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override { return S_OK; }
    HRESULT ReleaseSystemObjects() override { return S_OK; }

    // The virtual uninitialise, then the virtual initialise with the device (null: the one bound).
    HRESULT ReinitializeDevice(IGPUDevice* pGPUDevice = nullptr);
    // The virtual uninitialise (when bound) and release of the system objects; the first failure is returned.
    HRESULT UninitializeAll();

    IGPUDevice* GetGPUDevice() const { return m_pGPUDevice; }
    IDirect3DDevice9* GetD3DDevice() const;
    GPUString& RefName() { return m_strName; }
    const GPUString& RefName() const { return m_strName; }
    const char* GetName() const { return m_strName.GetBuffer(); }
    bool IsRegistered() const { return m_bRegistered; }

    // ---- the registry ----
    // The device of the registered objects, null without a registry.
    static IGPUDevice* GetStaticGPUDevice() { return ms_pGPUDevice; }
    // S_OK, also for a null device (nothing is registered then); E_FAIL while objects of another device are
    // registered (a warning and a failed check, nothing changes).
    static HRESULT RegisterStaticGPUDevice(CGPUResourceManage* pResource, IGPUDevice* pGPUDevice);
    // The remaining registration count. An object the registry does not hold is reported and not counted.
    static int32_t UnregisterStaticGPUDevice(CGPUResourceManage* pResource);
    static int32_t GetRegisteredGPUResourceArrayCount();
    // The registered object at a position of the registry (binding order), null outside it.
    static CGPUResourceManage* GetRegisteredGPUResource(int32_t i);
    static int32_t GetNumGPUResourceReferenced();
    // Lists the registered objects: level 0 trace, 1 message, 2 warning, 3 error lines, 4 and above nothing.
    static int32_t DumpRegisteredGPUResources(int iLevel);
    // Test support: forgets the registry (its array is freed; the objects are not touched).
    static void ResetRegistry();

protected:
    // Sets m_strName to "<class>" or "<class> <name>".
    void SetInstanceName(const char* pszClassName, const char* pszInstanceName);

    GPUString m_strName;
    IGPUDevice* m_pGPUDevice; // not reference-counted
    bool m_bRegistered;

private:
    static void CheckRegistryCount();

    static CTfxArray<CGPUResourceManage*>* ms_papRegisteredGPUResource;
    static IGPUDevice* ms_pGPUDevice;
    static int32_t ms_refCountGPUDevice;
};

} // namespace PPFX
