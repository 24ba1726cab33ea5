/*
 * Reads a file that a shader text includes into a buffer from the handler's pool and hands it to
 * D3DX. Open first tries the name joined to the folder set as "shaderFilePath" under "Shaders",
 * then the bare name. The file is closed before Open returns, so only the buffer lives on. Close
 * frees that buffer, so each successful Open must be matched by one Close with the pointer Open
 * returned.
 */
#include "dxCommon/kaDxIncludeHandler.h"

#include <basken/kaArkCore.h>
#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <cstdio>

namespace Vesk {
namespace Gfx {

HRESULT kaDxIncludeHandler::Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, UINT* bytes)
{
    if (!name || !data || !bytes) return E_FAIL;
    kaStringRef folder;
    // Without the core or its registry the folder stays empty, and only the bare name is tried.
    kaRegistry* registry = ArkCore_function() ? ArkCore_function()->getRegistry() : nullptr;
    if (registry) {
        const int section = registry->findSection("Shaders");
        if (section >= 0) registry->getValue(section, "shaderFilePath", folder, kaStringRef(""));
    }
    kaSmartPointer<kaFile> file;
    file.adopt(kaFile::instantiateFromPoolTracked(_pool, 16, "Gfx", "kaDxIncludeHandler::Open", __FILE__, __LINE__, 0));
    if (!file) return E_OUTOFMEMORY;
    bool opened = false;
    if (folder.getText() && folder.getText()[0] != '\0') {
        char path[MAX_INCLUDE_PATH];
        const int length = std::snprintf(path, sizeof(path), "%s/%s", folder.getText(), name);
        if (length < 0 || length >= static_cast<int>(sizeof(path))) {
            // A name that does not fit is not cut short into the name of another file.
            kaReportWarning("Include file path '%s/%s' is too long.", folder.getText(), name);
            return E_FAIL;
        }
        opened = file->open(path, "rb");
    }
    if (!opened) opened = file->open(name, "rb");
    if (!opened) return E_FAIL;
    const long size = file->getFileSize();
    // An empty file still gets a one-byte buffer, so Open returns a pointer that Close can free. A
    // negative size, which is a size that could not be read, leaves the buffer null and is
    // reported as E_OUTOFMEMORY.
    void* buffer = size >= 0 ? kaMemory::kaMallocFromPoolTracked(size > 0 ? static_cast<size_t>(size) : 1, _pool, 16,
                                                                 "Gfx", "shader include", __FILE__, __LINE__, 0)
                             : nullptr;
    if (!buffer) {
        file->close();
        return E_OUTOFMEMORY;
    }
    // The byte count given back is what read returned, which can be less than the file size.
    const size_t read = size > 0 ? file->read(buffer, 1, static_cast<size_t>(size)) : 0;
    file->close();
    *data = buffer;
    *bytes = static_cast<UINT>(read);
    return S_OK;
}

HRESULT kaDxIncludeHandler::Close(const void* data)
{
    if (data) kaMemory::kaFreeTracked(const_cast<void*>(data), 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    return S_OK;
}

} // namespace Gfx
} // namespace Vesk
