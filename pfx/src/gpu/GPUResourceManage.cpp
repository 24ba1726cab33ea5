/*
 * Binds resource objects to a device and keeps a process-wide registry of the bound ones.
 * InitializeDevice and UninitializeDevice set m_pGPUDevice and call RegisterStaticGPUDevice and
 * UnregisterStaticGPUDevice. Those append or erase the object in a static array, keep a count
 * equal to its size and remember the one device all entries share. The array is created on the
 * first registration and freed when the count falls to zero. A different device can therefore be
 * bound only after every object of the previous one has unbound.
 */
#include "gpu/GPUResourceManage.h"

#include "gpu/GPUDevice.h"

#include <cstdio>

namespace PPFX {

// Created on the first registration and freed by ResetRegistry; entries are kept in registration
// order and may repeat.
CTfxArray<CGPUResourceManage*>* CGPUResourceManage::ms_papRegisteredGPUResource = nullptr;
IGPUDevice* CGPUResourceManage::ms_pGPUDevice = nullptr;
// Kept equal to the array's size; CheckRegistryCount asserts this on entry to and exit from the
// registry calls.
int32_t CGPUResourceManage::ms_refCountGPUDevice = 0;

CGPUResourceManage::CGPUResourceManage(const char* pszInstanceName) : m_pGPUDevice(nullptr), m_bRegistered(false)
{
    SetInstanceName("CGPUResourceManage", pszInstanceName);
}

CGPUResourceManage::~CGPUResourceManage()
{
    // Derived destructors have run theirs already; this catches objects of the base class itself.
    UninitializeAll();
}

void CGPUResourceManage::SetInstanceName(const char* pszClassName, const char* pszInstanceName)
{
    m_strName = pszClassName;
    if (pszInstanceName && pszInstanceName[0]) {
        m_strName += " ";
        m_strName += pszInstanceName;
    }
}

IDirect3DDevice9* CGPUResourceManage::GetD3DDevice() const
{
    return m_pGPUDevice ? m_pGPUDevice->GetD3DDevice() : nullptr;
}

HRESULT CGPUResourceManage::InitializeDevice(IGPUDevice* pGPUDevice)
{
    if (pGPUDevice == m_pGPUDevice) return S_OK;
    // Example: an object bound to device D that calls InitializeDevice(nullptr) reuses D,
    // unregisters and registers again, which moves it to the end of the registry.
    if (!pGPUDevice) pGPUDevice = m_pGPUDevice;
    PFX_ASSERT(!(m_pGPUDevice && pGPUDevice != m_pGPUDevice));
    IGPUDevice* pPrevious = m_pGPUDevice;
    // Unregistering first keeps one entry per object. It must run while m_pGPUDevice is still set,
    // because UnregisterStaticGPUDevice ignores an object without a device.
    if (pPrevious) UnregisterStaticGPUDevice(this);
    m_pGPUDevice = pGPUDevice;
    const HRESULT hr = RegisterStaticGPUDevice(this, pGPUDevice);
    // On refusal the object ends up unbound and unregistered, since its old entry is already gone.
    if (_FAILED(hr)) m_pGPUDevice = nullptr;
    return hr;
}

HRESULT CGPUResourceManage::UninitializeDevice()
{
    if (!m_pGPUDevice) return S_OK;
    // Runs before m_pGPUDevice is cleared, for the same reason as in InitializeDevice.
    UnregisterStaticGPUDevice(this);
    m_pGPUDevice = nullptr;
    return S_OK;
}

HRESULT CGPUResourceManage::ReinitializeDevice(IGPUDevice* pGPUDevice)
{
    // Read before UninitializeDevice clears m_pGPUDevice. Both calls below are virtual, so derived
    // classes release and recreate their own resources.
    if (!pGPUDevice) pGPUDevice = m_pGPUDevice;
    UninitializeDevice();
    const HRESULT hr = InitializeDevice(pGPUDevice);
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CGPUResourceManage::UninitializeAll()
{
    HRESULT hr;
    if (m_pGPUDevice) {
        hr = UninitializeDevice();
        if (_FAILED(hr)) return hr;
    }
    // When called from the base destructor, these virtual calls reach only the base-class
    // versions.
    hr = ReleaseSystemObjects();
    if (_FAILED(hr)) return hr;
    PFX_ASSERT(!m_bRegistered);
    return S_OK;
}

// ---- the registry ----------------------------------------------------------------------------------------

int32_t CGPUResourceManage::GetRegisteredGPUResourceArrayCount()
{
    return ms_papRegisteredGPUResource ? ms_papRegisteredGPUResource->size() : 0;
}

CGPUResourceManage* CGPUResourceManage::GetRegisteredGPUResource(int32_t i)
{
    return i >= 0 && i < GetRegisteredGPUResourceArrayCount() ? (*ms_papRegisteredGPUResource)[i] : nullptr;
}

void CGPUResourceManage::CheckRegistryCount()
{
    const int32_t nElements = GetRegisteredGPUResourceArrayCount();
    PFX_ASSERT(nElements == ms_refCountGPUDevice);
}

int32_t CGPUResourceManage::GetNumGPUResourceReferenced()
{
    CheckRegistryCount();
    return ms_refCountGPUDevice;
}

HRESULT CGPUResourceManage::RegisterStaticGPUDevice(CGPUResourceManage* pResource, IGPUDevice* pGPUDevice)
{
    CheckRegistryCount();
    // Cross-checks: a remembered device implies at least one entry, and no device implies an empty
    // registry.
    if (ms_pGPUDevice) {
        PFX_ASSERT(ms_refCountGPUDevice > 0);
        PFX_ASSERT(GetRegisteredGPUResourceArrayCount() > 0);
    } else {
        PFX_ASSERT(ms_refCountGPUDevice <= 0);
        PFX_ASSERT(GetRegisteredGPUResourceArrayCount() <= 0);
    }
    // Nothing is registered, and the object's flag is left as it was.
    if (!pGPUDevice || !pResource) return S_OK;

    if (ms_pGPUDevice && ms_pGPUDevice != pGPUDevice) {
        // The registered objects still hold the first device: a second one would leave them untracked.
        char szMessage[1024];
        std::snprintf(szMessage, sizeof(szMessage), "%s%s\t%s%s", "CGPUResourceManage::RegisterStaticGPUDevice():\n",
                      "\tDiffurent device is already registered.\n", pResource->GetName(),
                      " might not call UninitializeDevice().\n");
        PFX_WARNING("%s", szMessage);
        PFX_ASSERT(ms_pGPUDevice == pGPUDevice);
        return E_FAIL;
    }
    if (!ms_pGPUDevice) {
        PFX_ASSERT(!ms_papRegisteredGPUResource);
        ms_papRegisteredGPUResource =
            PFX_NEW("CGPUResourceManage::ms_papRegisteredGPUResource") CTfxArray<CGPUResourceManage*>();
        if (!ms_papRegisteredGPUResource) return E_OUTOFMEMORY;
        ms_pGPUDevice = pGPUDevice;
        ms_refCountGPUDevice = 0;
    }
    PFX_ASSERT(ms_papRegisteredGPUResource);
    // A duplicate only draws a warning and is still appended, so it counts twice and needs two
    // unregistrations.
    if (ms_papRegisteredGPUResource->Find(pResource) >= 0)
        PFX_WARNING("\"%s\" is already registered.\n", pResource->GetName());
    if (!ms_papRegisteredGPUResource->PushBack(pResource)) {
        // Frees the array just created, so that it does not stay empty with a device remembered.
        if (ms_refCountGPUDevice == 0) ResetRegistry();
        return E_OUTOFMEMORY;
    }
    ++ms_refCountGPUDevice;
    pResource->m_bRegistered = true;
    CheckRegistryCount();
    return S_OK;
}

int32_t CGPUResourceManage::UnregisterStaticGPUDevice(CGPUResourceManage* pResource)
{
    CheckRegistryCount();
    if (!pResource || !pResource->m_pGPUDevice) return ms_refCountGPUDevice;
    const int index = ms_papRegisteredGPUResource ? ms_papRegisteredGPUResource->Find(pResource) : -1;
    if (index < 0) {
        // Not ours to count: the registry stays as it is.
        PFX_WARNING("WORN: \"%s\" is not registered.\n", pResource->GetName());
        pResource->m_bRegistered = false;
        return ms_refCountGPUDevice;
    }
    ms_papRegisteredGPUResource->Erase(index);
    --ms_refCountGPUDevice;
    // Stays true while a duplicate entry remains.
    pResource->m_bRegistered = ms_papRegisteredGPUResource->Find(pResource) >= 0;
    CheckRegistryCount();
    // At zero the registry is freed and the device forgotten, so the next registration may bring
    // any device.
    if (ms_refCountGPUDevice <= 0) {
        PFX_ASSERT(ms_papRegisteredGPUResource->size() == 0);
        ResetRegistry();
    }
    return ms_refCountGPUDevice;
}

int32_t CGPUResourceManage::DumpRegisteredGPUResources(int iLevel)
{
    CheckRegistryCount();
    // A level outside 0 to 3, or no registry at all, prints nothing and only returns the count.
    if (!ms_papRegisteredGPUResource || iLevel >= 4 || iLevel < 0) return ms_refCountGPUDevice;
    const int32_t nCount = ms_papRegisteredGPUResource->size();
    if (nCount == 0) return ms_refCountGPUDevice;
    auto write = [iLevel](const char* pszText) {
        switch (iLevel) {
        case 0:
            PFX_TRACE(1, "%s", pszText);
            break;
        case 1:
            PFX_MESSAGE("%s", pszText);
            break;
        case 2:
            PFX_WARNING("%s", pszText);
            break;
        default:
            PFX_ERROR("%s", pszText);
            break;
        }
    };
    char szLine[512];
    std::snprintf(szLine, sizeof(szLine), "%d resources are still registered:\n", static_cast<int>(nCount));
    write(szLine);
    for (int i = 0; i < nCount; ++i) {
        // snprintf cuts lines longer than the buffer; the class printed is always the base class
        // name.
        std::snprintf(szLine, sizeof(szLine), "Class: %s, Instance: %s\n", "CGPUResourceManage",
                      (*ms_papRegisteredGPUResource)[i]->GetName());
        write(szLine);
    }
    return ms_refCountGPUDevice;
}

void CGPUResourceManage::ResetRegistry()
{
    // Objects keep their m_pGPUDevice and m_bRegistered; a later unregistration of any of them
    // only warns.
    PFX_DELETE(ms_papRegisteredGPUResource);
    ms_papRegisteredGPUResource = nullptr;
    ms_pGPUDevice = nullptr;
    ms_refCountGPUDevice = 0;
}

} // namespace PPFX
