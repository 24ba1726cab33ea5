// The graphics library's entry: initialiser, class registration in the library's order, the platform
// classes that instantiating the abstract classes gives, the library object for the core's loader, and
// the registration for object files. It stands above every back end: it is the one place that names
// them all.
#include <kaGfx/kaGfxReflection.h>

#include "kaGfxProcessState.h"

#include <kaGfx/kaAlignedLists.h>
#include <kaGfx/kaAssetTexture.h>
#include <kaGfx/kaCapabilityManager.h>
#include <kaGfx/kaClut.h>
#include <kaGfx/kaContextExtensions.h>
#include <kaGfx/kaDdsLoader.h>
#include <kaGfx/kaDxCommonVertexArray2.h>
#include <kaGfx/kaDxCommonVertexStream.h>
#include <kaGfx/kaDxVertexDeclaration.h>
#include <kaGfx/kaGfxHandlePools.h>
#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageConverter.h>
#include <kaGfx/kaImageConverters.h>
#include <kaGfx/kaImageInfo.h>
#include <kaGfx/kaImageLoader.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaMatrix44fPointerList.h>
#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaShaderConstantHelper.h>
#include <kaGfx/kaSpriteArray2.h>
#include <kaGfx/kaTextureLoader.h>
#include <kaGfx/kaTextureLoaderTxb.h>
#include <kaGfx/kaTextureManager.h>
#include <kaGfx/kaTgaLoader.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray1_1.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexArray2Helper.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVertexStream.h>
#include <kaGfx/kaVisualContext.h>

#include "dxCommon/kaD3DXMacroList.h"
#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "dxCommon/kaDxCommonAssetTexture.h"
#include "dxCommon/kaDxCommonIndexArray.h"
#include "dxCommon/kaDxCommonTextureLoaderImage.h"
#include "dxCommon/kaDxCommonTextureLoaderTxb.h"
#include "dxCommon/kaDxDevice.h"
#include "dxCommon/kaDxImage.h"
#include "dxCommon/kaDxImageConvert.h"
#include "dxCommon/kaDxShaderConstantHelper.h"
#include "dxCommon/kaDxTextureHelper.h"
#include "wii/kaWiiAssetTexture.h"
#include "wii/kaWiiContextExtensions.h"
#include "wii/kaWiiImage.h"
#include "wii/kaWiiImageConvert.h"
#include "wii/kaWiiIndexArray.h"
#include "wii/kaWiiLongList.h"
#include "wii/kaWiiSpriteArray2.h"
#include "wii/kaWiiVertexArray1_1.h"
#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"
#include "wii/kaWiiVisualContext.h"
#include "win32DX/index.h"
#include "win32DX/kaDxContextExtensions.h"
#include "win32DX/kaDxVertexArray2.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/kaDxVisualContext.h"
#include "win32DX/vertex.h"
#include "win32DX9/kaDx9AssetTexture.h"
#include "win32DX9/kaDx9ContextExtensions.h"
#include "win32DX9/kaDx9Image.h"
#include "win32DX9/kaDx9IndexArray.h"
#include "win32DX9/kaDx9SpriteArray2.h"
#include "win32DX9/kaDx9TextureManager.h"
#include "win32DX9/kaDx9VertexArray1_1.h"
#include "win32DX9/kaDx9VertexArray2.h"
#include "win32DX9/kaDx9VertexStream.h"
#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include <basken/kaCoreRegistration.h>
#include <basken/kaLibrary.h>
#include <corvale/kaMathReflection.h>

namespace Vesk {

namespace {

// A class of the library in its place in the registration order. A class that is not part of the
// library yet keeps its place with a null register function; it gets one when it is built.
struct kaGfxClassEntry {
    // The class name, stringised from the identifier given to KA_GFX_CLASS or
    // KA_GFX_CLASS_NOT_BUILT, so it always matches its table line; registerAll reads only the
    // function beside it.
    const char* name;
    // Called with no arguments to register the class. It is null for a class listed with
    // KA_GFX_CLASS_NOT_BUILT, and registerAll passes over a null entry instead of calling it, so
    // the classes after it keep their order.
    kaArkRegisterFunction arkRegister;
};

// The tables are kept one class a line.
// clang-format off
#define KA_GFX_CLASS(T) {#T, &Gfx::T::arkRegister}
// Gives an entry with the name but no function, so a class can sit in its final place before its
// arkRegister exists; switching it to KA_GFX_CLASS later changes nothing else in the order. Both
// macros are undefined right after the tables, so they don't reach the rest of the file.
#define KA_GFX_CLASS_NOT_BUILT(T) {#T, nullptr}

// Registered by the library initialiser, before any other class of the library.
const kaGfxClassEntry gInitClasses[] = {
    KA_GFX_CLASS(kaBlendEquationExt),
    KA_GFX_CLASS(kaDecalExt),
    KA_GFX_CLASS(kaDisableExt),
    KA_GFX_CLASS(kaExternalImageEntry),
    KA_GFX_CLASS(kaLineWidthExt),
    KA_GFX_CLASS(kaMultiTextureExt),
    KA_GFX_CLASS(kaScissorExt),
    KA_GFX_CLASS(kaUserUCodeExt),
};

// Every class of the library, in registration order (a class registers its parent first).
const kaGfxClassEntry gClasses[] = {
    // Direct3D classes
    KA_GFX_CLASS(kaDxBlendEquationExt),
    KA_GFX_CLASS(kaDxCommonAssetLoaderHelper),
    KA_GFX_CLASS(kaDxCommonAssetTexture),
    KA_GFX_CLASS(kaRenderDestinationHandlePool),
    KA_GFX_CLASS(kaDxCommonIndexArray),
    KA_GFX_CLASS(kaDxCommonTextureLoaderImage),
    KA_GFX_CLASS(kaDxCommonTextureLoaderTxb),
    KA_GFX_CLASS(kaDxCommonVertexArray2),
    KA_GFX_CLASS(kaDxCommonVertexStream),
    KA_GFX_CLASS(kaDxVertexElementList),
    KA_GFX_CLASS(kaDxDevice),
    KA_GFX_CLASS(kaDxDeviceResetFunctionList),
    KA_GFX_CLASS(kaDxImage),
    KA_GFX_CLASS(kaDxImageConvert),
    KA_GFX_CLASS(kaDxImageUtils),
    KA_GFX_CLASS(kaDxShaderConstantHelper),
    KA_GFX_CLASS(kaD3DXMacroList),
    KA_GFX_CLASS(kaDxTextureHelper),
    KA_GFX_CLASS(kaTextureHandlePool),
    KA_GFX_CLASS(kaDx9AssetTexture),
    KA_GFX_CLASS(kaDx9DecalExt),
    KA_GFX_CLASS(kaDx9DisableExt),
    KA_GFX_CLASS(kaDx9Image),
    KA_GFX_CLASS(kaDx9IndexArray),
    KA_GFX_CLASS(kaDx9MultiTextureExt),
    KA_GFX_CLASS(kaDx9SpriteArray2),
    KA_GFX_CLASS(kaDx9TextureManager),
    KA_GFX_CLASS(kaDx9VertexArray1_1),
    KA_GFX_CLASS(kaDx9VertexArray2),
    KA_GFX_CLASS(kaDx9VertexStream),
    KA_GFX_CLASS(kaDx9VisualContext),
    KA_GFX_CLASS(kaDxDisableExt),
    KA_GFX_CLASS(kaDxIndexArray),
    KA_GFX_CLASS(kaInternalLightObjHandlePool),
    KA_GFX_CLASS(kaDxMultiTextureExt),
    KA_GFX_CLASS(kaDxVertexArray1_1),
    KA_GFX_CLASS(kaNonRefCountedDxVertexStreamList),
    KA_GFX_CLASS(kaNonRefCountedDxVertexArray2List),
    KA_GFX_CLASS(kaDxVertexArray2List),
    KA_GFX_CLASS(kaDxVertexArray2),
    KA_GFX_CLASS(kaDxVertexStream),
    KA_GFX_CLASS(kaIntVertexDeclarationHashTable),
    KA_GFX_CLASS(kaDxVisualContext),
    KA_GFX_CLASS(kaDxIndexArrayList),
    KA_GFX_CLASS(kaDxVertexArrayList),
    KA_GFX_CLASS(kaPixelShaderHandlePool),
    KA_GFX_CLASS(kaVertexShaderHandlePool),
    // Wii classes
    KA_GFX_CLASS(kaWiiAssetTexture),
    KA_GFX_CLASS(kaWiiBlendEquationExt),
    KA_GFX_CLASS(kaWiiImage),
    KA_GFX_CLASS(kaWiiImageConvert),
    KA_GFX_CLASS(kaWiiImageUtils),
    KA_GFX_CLASS(kaWiiIndexArray),
    KA_GFX_CLASS(kaWiiMultiTextureExt),
    KA_GFX_CLASS(kaWiiSDKWrapper),
    KA_GFX_CLASS(kaWiiScissorExt),
    KA_GFX_CLASS(kaWiiSpriteArray2),
    KA_GFX_CLASS(kaWiiTextureManager),
    KA_GFX_CLASS(kaWiiVertexArray1_1),
    KA_GFX_CLASS(kaWiiLongList),
    KA_GFX_CLASS(kaWiiCompiledStream),
    KA_GFX_CLASS(kaWiiVertexStream),
    KA_GFX_CLASS(kaWiiVertexArray2),
    KA_GFX_CLASS(kaWiiVisualContext),
    // Image files
    KA_GFX_CLASS(kaDdsLoader),
    KA_GFX_CLASS(kaPngLoader),
    KA_GFX_CLASS(kaPngSaver),
    KA_GFX_CLASS(kaTgaLoader),
    KA_GFX_CLASS(kaTgaSaver),
    // Common classes
    KA_GFX_CLASS(kaAssetTexture),
    KA_GFX_CLASS(kaBlendEquationExt),
    KA_GFX_CLASS(kaCapabilityManager),
    KA_GFX_CLASS(kaClut),
    KA_GFX_CLASS(kaDecalExt),
    KA_GFX_CLASS(kaDisableExt),
    KA_GFX_CLASS(kaExternalImageEntry),
    KA_GFX_CLASS(kaFileCapabilityManager),
    KA_GFX_CLASS(kaGamecubeCapabilityManager),
    KA_GFX_CLASS(kaGenericCapabilityManager),
    KA_GFX_CLASS(kaTrackedElementList),
    KA_GFX_CLASS(kaTrackedElementMetaField),
    KA_GFX_CLASS(kaGfxShaderConstantList),
    KA_GFX_CLASS(kaGfxShaderConstant),
    KA_GFX_CLASS(kaGfxStateModifierList),
    KA_GFX_CLASS(kaGfxShaderDefineList),
    KA_GFX_CLASS(kaGfxShaderDefine),
    KA_GFX_CLASS(kaTextureSamplerSourceList),
    KA_GFX_CLASS(kaTextureSamplerSource),
    KA_GFX_CLASS(kaImageList),
    KA_GFX_CLASS(kaMemoryImage),
    KA_GFX_CLASS(kaImage),
    KA_GFX_CLASS(kaImageConverterTileRgba_5553_16_GAMECUBE),
    KA_GFX_CLASS(kaImageConverterTileX_4_PSX2),
    KA_GFX_CLASS(kaImageConverterTileX_8_PSX2),
    KA_GFX_CLASS(kaImageConverterTileX_4),
    KA_GFX_CLASS(kaImageConverterTileX_8),
    KA_GFX_CLASS(kaImageConverterRgba_128f),
    KA_GFX_CLASS(kaImageConverterRgb_565_16),
    KA_GFX_CLASS(kaImageConverterRgba_4444_16),
    KA_GFX_CLASS(kaImageConverterRgba_5551_16),
    KA_GFX_CLASS(kaImageConverterRgba_Dxn),
    KA_GFX_CLASS(kaImageConverterRgba_Dxt5),
    KA_GFX_CLASS(kaImageConverterRgba_Dxt3),
    KA_GFX_CLASS(kaImageConverterRgba_Dxt1),
    KA_GFX_CLASS(kaImageConverterRgb_888_24),
    KA_GFX_CLASS(kaImageConverterA_8),
    KA_GFX_CLASS(kaImageConverterL_8),
    KA_GFX_CLASS(kaImageConverterLa_44_8),
    KA_GFX_CLASS(kaImageConverterLa_88_16),
    KA_GFX_CLASS(kaImageConverterX_4),
    KA_GFX_CLASS(kaImageConverterX_8),
    KA_GFX_CLASS(kaImageConverterRgba_8888_32),
    KA_GFX_CLASS(kaImageConverterList),
    KA_GFX_CLASS(kaImageConverter),
    KA_GFX_CLASS(kaImageConverterHelper),
    KA_GFX_CLASS(kaImageConverterInfo),
    KA_GFX_CLASS(kaImageInfo),
    KA_GFX_CLASS(kaImageRefResolver),
    KA_GFX_CLASS(kaImageSaver),
    KA_GFX_CLASS(kaImageLoader),
    KA_GFX_CLASS(kaImageConvert),
    KA_GFX_CLASS(kaImageUtils),
    KA_GFX_CLASS(kaIndexArray),
    KA_GFX_CLASS(kaLineWidthExt),
    KA_GFX_CLASS(kaMultiTextureExt),
    KA_GFX_CLASS(kaPS3CapabilityManager),
    KA_GFX_CLASS(kaPSPCapabilityManager),
    KA_GFX_CLASS(kaPrimLengthArray),
    KA_GFX_CLASS(kaPrimLengthArray1_1),
    KA_GFX_CLASS(kaPsx2CapabilityManager),
    KA_GFX_CLASS(kaScissorExt),
    KA_GFX_CLASS(kaShaderConstantHelper),
    KA_GFX_CLASS(kaVCConstantHandlePool),
    KA_GFX_CLASS(kaSpriteArray2List),
    KA_GFX_CLASS(kaSpriteArray2),
    KA_GFX_CLASS(kaTextureLoader),
    KA_GFX_CLASS(kaTextureLoaderImage),
    KA_GFX_CLASS(kaTextureLoaderPng),
    KA_GFX_CLASS(kaTextureLoaderTga),
    KA_GFX_CLASS(kaTextureLoaderTxb),
    KA_GFX_CLASS(kaTextureManager),
    KA_GFX_CLASS(kaUserUCodeExt),
    KA_GFX_CLASS(kaVertexArrayList),
    KA_GFX_CLASS(kaVertexArray),
    KA_GFX_CLASS(kaVertexArray1_1),
    KA_GFX_CLASS(kaVertexArray2List),
    KA_GFX_CLASS(kaVertexArray2),
    KA_GFX_CLASS(kaUnsignedCharAlignedList),
    KA_GFX_CLASS(kaUnsignedIntAlignedList),
    KA_GFX_CLASS(kaVertexArray2Helper),
    KA_GFX_CLASS(kaVertexDataList),
    KA_GFX_CLASS(kaVertexData),
    KA_GFX_CLASS(kaVertexStream),
    KA_GFX_CLASS(kaVisualContextList),
    KA_GFX_CLASS(kaVisualContext),
    KA_GFX_CLASS(kaMatrix44fPointerList),
    KA_GFX_CLASS(kaVisualContextCapabilityManager),
    KA_GFX_CLASS(kaWiiCapabilityManager),
    KA_GFX_CLASS(kaXboxCapabilityManager),
    KA_GFX_CLASS(kaXenonCapabilityManager),
};

#undef KA_GFX_CLASS
#undef KA_GFX_CLASS_NOT_BUILT

// The platform class that instantiating each class gives (a class marked KA_GFX_PLATFORM_PROXY has
// its row here): the Direct3D 9 back end's classes.
#define KA_GFX_PLATFORM(Abstract, Proxy) KA_GFX_PROXY_ROW(Gfx::Abstract, Gfx::Proxy)
// Handed whole to kaGfxSetProxyTable by _dravik_Init: 30 rows, each pairing a class with the class
// instantiated in its place. Two classes may share a target: kaVertexArray and kaVertexArray1_1
// both give kaDx9VertexArray1_1, and kaTextureLoader and kaTextureLoaderImage both give
// kaDxCommonTextureLoaderImage. The second group gives the in-between Direct3D classes their own
// rows, so instantiating kaDxImage directly also yields kaDx9Image. kaVertexStream's row names
// kaDxVertexStream, which has its own row further down.
const Gfx::kaGfxProxyRow gProxies[] = {
    KA_GFX_PLATFORM(kaVisualContext, kaDx9VisualContext),
    KA_GFX_PLATFORM(kaImage, kaDx9Image),
    KA_GFX_PLATFORM(kaIndexArray, kaDx9IndexArray),
    KA_GFX_PLATFORM(kaVertexArray, kaDx9VertexArray1_1),
    KA_GFX_PLATFORM(kaVertexArray1_1, kaDx9VertexArray1_1),
    KA_GFX_PLATFORM(kaVertexArray2, kaDx9VertexArray2),
    KA_GFX_PLATFORM(kaVertexStream, kaDxVertexStream),
    KA_GFX_PLATFORM(kaSpriteArray2, kaDx9SpriteArray2),
    KA_GFX_PLATFORM(kaTextureManager, kaDx9TextureManager),
    KA_GFX_PLATFORM(kaAssetTexture, kaDx9AssetTexture),
    KA_GFX_PLATFORM(kaPrimLengthArray, kaPrimLengthArray1_1),
    KA_GFX_PLATFORM(kaMultiTextureExt, kaDx9MultiTextureExt),
    KA_GFX_PLATFORM(kaDisableExt, kaDx9DisableExt),
    KA_GFX_PLATFORM(kaDecalExt, kaDx9DecalExt),
    KA_GFX_PLATFORM(kaBlendEquationExt, kaDxBlendEquationExt),
    KA_GFX_PLATFORM(kaImageConvert, kaDxImageConvert),
    KA_GFX_PLATFORM(kaShaderConstantHelper, kaDxShaderConstantHelper),
    KA_GFX_PLATFORM(kaTextureLoader, kaDxCommonTextureLoaderImage),
    KA_GFX_PLATFORM(kaTextureLoaderImage, kaDxCommonTextureLoaderImage),
    KA_GFX_PLATFORM(kaTextureLoaderTxb, kaDxCommonTextureLoaderTxb),
    // Between the classes above and their Direct3D 9 classes
    KA_GFX_PLATFORM(kaDxImage, kaDx9Image),
    KA_GFX_PLATFORM(kaDxIndexArray, kaDx9IndexArray),
    KA_GFX_PLATFORM(kaDxVertexArray1_1, kaDx9VertexArray1_1),
    KA_GFX_PLATFORM(kaDxCommonVertexArray2, kaDx9VertexArray2),
    KA_GFX_PLATFORM(kaDxVertexArray2, kaDx9VertexArray2),
    KA_GFX_PLATFORM(kaDxCommonVertexStream, kaDx9VertexStream),
    KA_GFX_PLATFORM(kaDxVertexStream, kaDx9VertexStream),
    KA_GFX_PLATFORM(kaDxVisualContext, kaDx9VisualContext),
    KA_GFX_PLATFORM(kaDxDisableExt, kaDx9DisableExt),
    KA_GFX_PLATFORM(kaDxMultiTextureExt, kaDx9MultiTextureExt),
};
#undef KA_GFX_PLATFORM

// clang-format on

template <size_t N>
void registerAll(const kaGfxClassEntry (&table)[N])
{
    // The template parameter takes the size from the array type, so a caller passes only the
    // table, and a row added to either table is walked with no count to update. Entries run
    // strictly top to bottom, which keeps the parent-first order the tables are written in.
    for (const kaGfxClassEntry& entry : table) {
        // Skipping a null function keeps the walk going past a class listed as not built.
        if (entry.arkRegister) entry.arkRegister();
    }
}

// One flag for the whole process, in an unnamed namespace so only this file touches it.
// _dravik_Init sets it and kaGfxForgetInitialisation clears it; because it starts false, the first
// call of the initialiser always does its work.
bool gDravikInitialized = false;

} // namespace

// Installs the proxy table, then registers the eight classes of gInitClasses, once per process
// until the flag is cleared. It does not register gClasses; dravik_arkRegister does that, and the
// library entry and kaArkRegisterForKABFiles call it.
void _dravik_Init()
{
    // A repeat call, including the nested one a registering class makes, returns here with nothing
    // redone. After kaGfxForgetInitialisation, the next call installs the table and registers the
    // eight classes again.
    if (gDravikInitialized) return;
    // Set first: the classes registered here call back into the initialiser.
    gDravikInitialized = true;
    // The row count is the array's byte size divided by one row's size, 30 here, cast to int for
    // the setter. The table goes in before any register function of the library runs.
    Gfx::kaGfxSetProxyTable(gProxies, static_cast<int>(sizeof(gProxies) / sizeof(gProxies[0])));
    // All eight classes are listed again in gClasses, so a later dravik_arkRegister calls their
    // register functions a second time.
    registerAll(gInitClasses);
}

namespace Gfx {

// Only the flag is cleared: the proxy table and every registration already made stay as they are
// until the next _dravik_Init installs and registers them again.
void kaGfxForgetInitialisation()
{
    gDravikInitialized = false;
}

} // namespace Gfx

// Registers the full gClasses table on each call, with no once-flag of its own. It is the function
// the library entry below hands to the core's loader, and the last step of
// kaArkRegisterForKABFiles. It does not install the proxy table; only _dravik_Init does.
void dravik_arkRegister()
{
    // The Direct3D, Wii, image-file and common groups go in that order, as the table lists them.
    registerAll(gClasses);
}

namespace Gfx {

// Registers the core library's classes, then the math library's, then this library's, for loading
// object files; all three calls are made every time this function runs.
void kaArkRegisterForKABFiles()
{
    // The core and math registrations come first because dravik_arkRegister does not make them
    // itself.
    Core::kaArkRegisterForKABFiles();
    Math::kaArkRegisterForKABFiles();
    dravik_arkRegister();
}

} // namespace Gfx
} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(DRAVIK_API, &Vesk::dravik_arkRegister)
