// Plug-ins of the formats this FreeImage build does not read: each only names its format, so that the
// format keeps its usual number and FreeImage answers "cannot load" for such files.
#include "FreeImage.h"
#include "Plugin.h"

// Defines three static procs returning the fixed format, description and extension strings, plus a
// non-static Init function named after NAME that puts those three procs into the Plugin. No other
// proc of the Plugin is set, and the int argument is ignored. NAME only forms the function names,
// while FORMAT is the string reported, so JXR reports "JPEG-XR". DLL_CALLCONV gives every function
// the calling convention FreeImage uses for its plug-in procs.
#define VESK_STUB_PLUGIN(NAME, FORMAT, DESCRIPTION, EXTENSION) \
    static const char* DLL_CALLCONV Format##NAME() \
    { \
        return FORMAT; \
    } \
    static const char* DLL_CALLCONV Description##NAME() \
    { \
        return DESCRIPTION; \
    } \
    static const char* DLL_CALLCONV Extension##NAME() \
    { \
        return EXTENSION; \
    } \
    void DLL_CALLCONV Init##NAME(Plugin* plugin, int) \
    { \
        plugin->format_proc = Format##NAME; \
        plugin->description_proc = Description##NAME; \
        plugin->extension_proc = Extension##NAME; \
    }

// Each extension string is a comma-separated list with no spaces, and several formats give more
// than one extension, such as "tga,targa" for TARGA or the long camera list of RAW.
VESK_STUB_PLUGIN(ICO, "ICO", "Windows Icon", "ico")
VESK_STUB_PLUGIN(JNG, "JNG", "JPEG Network Graphics", "jng")
VESK_STUB_PLUGIN(KOALA, "KOALA", "C64 Koala Graphics", "koa")
VESK_STUB_PLUGIN(IFF, "IFF", "IFF Interleaved Bitmap", "iff,lbm")
VESK_STUB_PLUGIN(MNG, "MNG", "Multiple-image Network Graphics", "mng")
VESK_STUB_PLUGIN(PNM, "PNM", "Portable Network Media", "pbm,pgm,ppm")
VESK_STUB_PLUGIN(PCD, "PCD", "Kodak PhotoCD", "pcd")
VESK_STUB_PLUGIN(PCX, "PCX", "Zsoft Paintbrush", "pcx")
VESK_STUB_PLUGIN(PNG, "PNG", "Portable Network Graphics", "png")
VESK_STUB_PLUGIN(RAS, "RAS", "Sun Raster Image", "ras")
VESK_STUB_PLUGIN(TARGA, "TARGA", "Truevision Targa", "tga,targa")
VESK_STUB_PLUGIN(WBMP, "WBMP", "Wireless Bitmap", "wap,wbmp,wbm")
VESK_STUB_PLUGIN(PSD, "PSD", "Adobe Photoshop", "psd,psb")
VESK_STUB_PLUGIN(CUT, "CUT", "Dr. Halo", "cut")
VESK_STUB_PLUGIN(XBM, "XBM", "X11 Bitmap Format", "xbm")
VESK_STUB_PLUGIN(XPM, "XPM", "X11 Pixmap Format", "xpm")
VESK_STUB_PLUGIN(DDS, "DDS", "DirectX Surface", "dds")
VESK_STUB_PLUGIN(GIF, "GIF", "Graphics Interchange Format", "gif")
VESK_STUB_PLUGIN(HDR, "HDR", "High Dynamic Range Image", "hdr")
VESK_STUB_PLUGIN(G3, "G3", "Raw fax format CCITT G.3", "g3")
VESK_STUB_PLUGIN(SGI, "SGI", "SGI Image Format", "sgi,rgb,rgba,bw")
VESK_STUB_PLUGIN(EXR, "EXR", "ILM OpenEXR", "exr")
VESK_STUB_PLUGIN(J2K, "J2K", "JPEG-2000 codestream", "j2k,j2c")
VESK_STUB_PLUGIN(JP2, "JP2", "JPEG-2000 File Format", "jp2")
VESK_STUB_PLUGIN(PFM, "PFM", "Portable floatmap", "pfm")
VESK_STUB_PLUGIN(PICT, "PICT", "Macintosh PICT", "pct,pict,pic")
VESK_STUB_PLUGIN(RAW, "RAW", "RAW camera image",
                 "3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,mdc,mef,mos,mrw,"
                 "nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,x3f")
VESK_STUB_PLUGIN(WEBP, "WEBP", "Google WebP image format", "webp")
VESK_STUB_PLUGIN(JXR, "JPEG-XR", "JPEG XR image format", "jxr,wdp,hdp")
