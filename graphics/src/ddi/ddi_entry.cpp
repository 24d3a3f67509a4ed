// The graphics library's exports. Each is a bracket: the trace log's entry
// line, one worker, the exit line with the result, and the result returned
// unchanged. The library's entry point keeps the module services from
// process attach to process detach.
#include "common/config/trc.h"
#include "common/services/mod.h"
#include "graphics/ddi/ddi.h"
#include "graphics/escape/esc.h"
#include "graphics/font/fnt.h"
#include "graphics/gdi/gdi.h"
#include "graphics/gdi/gdi_text.h"
#include "graphics/job/job.h"
#include "graphics/ddi/pdev.h"

extern "C" {

// Returns TRUE for every reason, so loading is not refused here; thread attach and detach do
// nothing. ddi_EnableDriver calls mod_Init again, on top of this first call.
VAST_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        mod_Init(reinterpret_cast<HMODULE>(instance), nullptr);
    } else if (reason == DLL_PROCESS_DETACH) {
        mod_Shutdown();
    }
    return TRUE;
}

// Found by its exported name, like DrvDisableDriver and DrvQueryDriverInfo; these three are not in
// kFunctions. GDI gets the other Drv entries from the table that this call hands over.
VAST_EXPORT BOOL WINAPI DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    trc_In(u"DrvEnableDriver");
    BOOL result = ddi_EnableDriver(iEngineVersion, cj, pded);
    trc_Out(u"DrvEnableDriver RetValue = %d", result);
    return result;
}

VAST_EXPORT void WINAPI DrvDisableDriver(void) {
    trc_In(u"DrvDisableDriver");
    ddi_DisableDriver();
    trc_Out(u"DrvDisableDriver");
}

// Can be answered before the driver is enabled, because its worker uses nothing that
// ddi_EnableDriver sets up.
VAST_EXPORT BOOL WINAPI DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf,
                                           PDWORD pcbNeeded) {
    trc_In(u"DrvQueryDriverInfo");
    BOOL result = ddi_QueryDriverInfo(dwMode, pBuffer, cbBuf, pcbNeeded);
    trc_Out(u"DrvQueryDriverInfo RetValue = %d", result);
    return result;
}

// The trace settings are loaded before trc_In, so the entry line of this very call already follows
// them. The DHPDEV returned here comes back as an argument of later calls, and the font entries
// cast it to PDEV*.
VAST_EXPORT DHPDEV WINAPI DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                        HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                                        ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                        LPWSTR pwszDeviceName, HANDLE hDriver) {
    // A changed trace setting takes effect with the next device context.
    trc_LoadSettings();
    trc_In(u"DrvEnablePDEV");
    DHPDEV result = ddi_EnablePDEV(pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps, pdevcaps,
                                   cjDevInfo, pdi, hdev, pwszDeviceName, hDriver);
    // The handle is narrowed to match %08X, so a 64-bit process logs only its low half:
    // 0x000001A2B3C4D5E0 appears as 0xB3C4D5E0. The caller still gets the full value.
    trc_Out(u"DrvEnablePDEV RetValue = 0x%08X", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(result)));
    return result;
}

VAST_EXPORT void WINAPI DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    trc_In(u"DrvCompletePDEV");
    ddi_CompletePDEV(dhpdev, hdev);
    trc_Out(u"DrvCompletePDEV");
}

// Gets both contexts at once, because GDI creates the new one before it disables the old. This is
// the point where document state can pass from one to the other.
VAST_EXPORT BOOL WINAPI DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    trc_In(u"DrvResetPDEV");
    BOOL result = ddi_ResetPDEV(dhpdevOld, dhpdevNew);
    trc_Out(u"DrvResetPDEV RetValue = %d", result);
    return result;
}

VAST_EXPORT void WINAPI DrvDisablePDEV(DHPDEV dhpdev) {
    trc_In(u"DrvDisablePDEV");
    ddi_DisablePDEV(dhpdev);
    trc_Out(u"DrvDisablePDEV");
}

VAST_EXPORT HSURF WINAPI DrvEnableSurface(DHPDEV dhpdev) {
    trc_In(u"DrvEnableSurface");
    HSURF result = ddi_EnableSurface(dhpdev);
    trc_Out(u"DrvEnableSurface RetValue = 0x%08X",
            static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(result)));
    return result;
}

// Only the PDEV is passed, not the surface handle, so the worker has to find the surface through
// the PDEV. GDI therefore calls this before DrvDisablePDEV.
VAST_EXPORT void WINAPI DrvDisableSurface(DHPDEV dhpdev) {
    trc_In(u"DrvDisableSurface");
    ddi_DisableSurface(dhpdev);
    trc_Out(u"DrvDisableSurface");
}

// GDI opens a job here, brackets each page with DrvStartPage and DrvSendPage, and closes it with
// DrvEndDoc. The workers depend on GDI for that order; these entries do not check it.
VAST_EXPORT BOOL WINAPI DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    trc_In(u"DrvStartDoc");
    BOOL result = ddi_StartDoc(pso, pwszDocName, dwJobId);
    trc_Out(u"DrvStartDoc RetValue = %d", result);
    return result;
}

VAST_EXPORT BOOL WINAPI DrvStartPage(SURFOBJ* pso) {
    trc_In(u"DrvStartPage");
    BOOL result = ddi_StartPage(pso);
    trc_Out(u"DrvStartPage RetValue = %d", result);
    return result;
}

VAST_EXPORT BOOL WINAPI DrvSendPage(SURFOBJ* pso) {
    trc_In(u"DrvSendPage");
    BOOL result = ddi_SendPage(pso);
    trc_Out(u"DrvSendPage RetValue = %d", result);
    return result;
}

// The flags reach the worker untouched, since ED_ABORTDOC among them tells a cancelled job from a
// finished one.
VAST_EXPORT BOOL WINAPI DrvEndDoc(SURFOBJ* pso, FLONG fl) {
    trc_In(u"DrvEndDoc");
    BOOL result = ddi_EndDoc(pso, fl);
    trc_Out(u"DrvEndDoc RetValue = %d", result);
    return result;
}

// The result is logged as signed, so 0xFFFFFFFF reads as -1 in the trace, while the caller gets
// the unsigned value.
VAST_EXPORT ULONG WINAPI DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                                  PVOID pvOut) {
    trc_In(u"DrvEscape");
    ULONG result = ddi_Escape(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
    trc_Out(u"DrvEscape RetValue = %ld", static_cast<LONG>(result));
    return result;
}

// The three path entries share gdi_DrawPath, and its last argument says which parts apply. A
// stroke passes no fill brush and no fill options.
VAST_EXPORT BOOL WINAPI DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                      BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs,
                                      MIX mix) {
    trc_In(u"DrvStrokePath");
    BOOL result = static_cast<BOOL>(gdi_DrawPath(pso, ppo, pco, pxo, pbo, plineattrs, nullptr,
                                                 pptlBrushOrg, mix, 0, GDI_STROKE));
    trc_Out(u"DrvStrokePath RetValue = %d", result);
    return result;
}

// A fill has no pen, so the transform, the stroke brush and the line attributes are null; GDI_FILL
// tells the worker not to expect them.
VAST_EXPORT BOOL WINAPI DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                    POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    trc_In(u"DrvFillPath");
    BOOL result = static_cast<BOOL>(gdi_DrawPath(pso, ppo, pco, nullptr, nullptr, nullptr, pbo,
                                                 pptlBrushOrg, mix, flOptions, GDI_FILL));
    trc_Out(u"DrvFillPath RetValue = %d", result);
    return result;
}

// One call covers both parts, so the worker sees outline and interior of the path together. The
// fill brush comes after the line attributes in the worker's order, unlike in this signature, and
// the single mix serves the whole call.
VAST_EXPORT BOOL WINAPI DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                             XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                             LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                             POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
    trc_In(u"DrvStrokeAndFillPath");
    BOOL result = static_cast<BOOL>(gdi_DrawPath(pso, ppo, pco, pxo, pboStroke, plineattrs,
                                                 pboFill, pptlBrushOrg, mixFill, flOptions,
                                                 GDI_STROKE_AND_FILL));
    trc_Out(u"DrvStrokeAndFillPath RetValue = %d", result);
    return result;
}

// GDI can call this from inside a drawing entry, when the worker asks for the realized brush. Its
// two trace lines may then stand between the entry and exit lines of that other call.
VAST_EXPORT BOOL WINAPI DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                        SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch) {
    trc_In(u"DrvRealizeBrush");
    BOOL result = gdi_RealizeBrush(pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch);
    trc_Out(u"DrvRealizeBrush RetValue = %d", result);
    return result;
}

// The target surface and rectangle are required. The source may be null, as in a pure pattern
// fill, and is left for the worker to judge. A refused call still writes its exit line, because
// the result starts as FALSE.
VAST_EXPORT BOOL WINAPI DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                  CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                                  POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    trc_In(u"DrvBitBlt");
    BOOL result = FALSE;
    if (!psoTrg || !prclTrg) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        // A bit block transfer does not scale, so the source rectangle is a copy of the target:
        // 10,20 to 110,70 stands for 100 by 50 pixels. Only its size describes the source; the
        // place to read from is pptlSrc.
        RECTL source = *prclTrg;
        result = gdi_BitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, &source, pptlSrc,
                            pptlMask, pbo, pptlBrush, rop4, GDI_BLT_BITBLT, nullptr, 0);
    }
    trc_Out(u"DrvBitBlt RetValue = %d", result);
    return result;
}

VAST_EXPORT BOOL WINAPI DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                    XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
    trc_In(u"DrvCopyBits");
    BOOL result = FALSE;
    // The order of the tests matters. After the null check the source type decides first, so a
    // source that is not a bitmap leads to the white area whatever the type of the target; only
    // then must the target be a device surface.
    if (!psoDest || !psoSrc || !prclDest) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (psoSrc->iType != STYPE_BITMAP) {
        // A device-managed source cannot be read: the area goes white.
        result = EngEraseSurface(psoDest, prclDest, 0xFFFFFFFFu);
    } else if (psoDest->iType != STYPE_DEVICE) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        // As in DrvBitBlt, the copied rectangle gives equal sizes and so no scaling. 0xCCCC is the
        // plain source copy in both halves of the ROP4, which is why mask and brushes can be null.
        RECTL source = *prclDest;
        result = gdi_BitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, &source, pptlSrc,
                            nullptr, nullptr, nullptr, 0xCCCC, GDI_BLT_COPYBITS, nullptr, 0);
    }
    trc_Out(u"DrvCopyBits RetValue = %d", result);
    return result;
}

// The two stretching entries: the source rectangle's top-left is the
// source point.
static BOOL StretchWorker(SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                          XLATEOBJ* xlate, COLORADJUSTMENT* adjustment, POINTL* origin,
                          RECTL* destRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                          BRUSHOBJ* brush, ROP4 rop, DWORD kind) {
    // Tested here once for both entries. They write their exit lines after this returns, so a
    // refusal is traced too.
    if (!dest || !destRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without a source rectangle the point is 0,0, and the null rectangle itself is passed on. The
    // point is a local variable, so its address is good only until gdi_BitBlt returns.
    POINTL at = sourceRect ? POINTL{sourceRect->left, sourceRect->top} : POINTL{0, 0};
    return gdi_BitBlt(dest, source, mask, clip, xlate, destRect, sourceRect, &at, maskPoint, brush,
                      origin, rop, kind, adjustment, mode);
}

// Has no raster operation of its own, so it passes the source copy 0xCCCC and no brush. The kind
// lets the worker tell it from DrvStretchBltROP.
VAST_EXPORT BOOL WINAPI DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                      CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                      POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                      POINTL* pptlMask, ULONG iMode) {
    trc_In(u"DrvStretchBlt");
    BOOL result = StretchWorker(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest,
                                prclSrc, pptlMask, iMode, nullptr, 0xCCCC, GDI_BLT_STRETCHBLT);
    trc_Out(u"DrvStretchBlt RetValue = %d", result);
    return result;
}

// Differs from DrvStretchBlt only in the brush and the operation, which come from the caller and
// can combine pattern, source and target.
VAST_EXPORT BOOL WINAPI DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                         CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                         POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                         POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo,
                                         DWORD rop4) {
    trc_In(u"DrvStretchBltROP");
    BOOL result = StretchWorker(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest,
                                prclSrc, pptlMask, iMode, pbo, rop4, GDI_BLT_STRETCHBLTROP);
    trc_Out(u"DrvStretchBltROP RetValue = %d", result);
    return result;
}

// The string, font and clip objects belong to GDI and last only for this call, so the worker must
// take what it needs before it returns.
VAST_EXPORT BOOL WINAPI DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                   RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                   BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    trc_In(u"DrvTextOut");
    BOOL result = gdi_TextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque,
                              pptlOrg, mix);
    trc_Out(u"DrvTextOut RetValue = %d", result);
    return result;
}

VAST_EXPORT ULONG WINAPI DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) {
    trc_In(u"DrvGetGlyphMode");
    ULONG result = gdi_GetGlyphMode(dhpdev, pfo);
    trc_Out(u"DrvGetGlyphMode RetValue = %ld", static_cast<LONG>(result));
    return result;
}

// A DHPDEV is opaque to GDI; in this library it is the address of a PDEV, and the cast undoes
// that. The three font entries after this one rely on the same.
VAST_EXPORT PIFIMETRICS WINAPI DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace,
                                            ULONG_PTR* pid) {
    trc_In(u"DrvQueryFont");
    PIFIMETRICS result = fnt_QueryFont(reinterpret_cast<PDEV*>(dhpdev), iFile, iFace, pid);
    trc_Out(u"DrvQueryFont RetValue = 0x%08X", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(result)));
    return result;
}

VAST_EXPORT PVOID WINAPI DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode,
                                          ULONG_PTR* pid) {
    trc_In(u"DrvQueryFontTree");
    PVOID result = fnt_QueryFontTree(reinterpret_cast<PDEV*>(dhpdev), iFile, iFace, iMode, pid);
    trc_Out(u"DrvQueryFontTree RetValue = 0x%08X", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(result)));
    return result;
}

// The result is a LONG and no plain success flag: for some modes it is a size, and failure is -1.
// A test for zero would therefore misjudge it.
VAST_EXPORT LONG WINAPI DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg,
                                         GLYPHDATA* pgd, PVOID pv, ULONG cjSize) {
    trc_In(u"DrvQueryFontData");
    LONG result = fnt_QueryFontData(reinterpret_cast<PDEV*>(dhpdev), pfo, iMode, hg, pgd, pv, cjSize);
    trc_Out(u"DrvQueryFontData RetValue = %ld", result);
    return result;
}

// Besides TRUE and FALSE the interface allows -1 for an error, and %d keeps the three apart in the
// trace.
VAST_EXPORT BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg,
                                              PVOID pvWidths, ULONG cGlyphs) {
    trc_In(u"DrvQueryAdvanceWidths");
    BOOL result = fnt_QueryAdvanceWidths(reinterpret_cast<PDEV*>(dhpdev), pfo, iMode, phg, pvWidths,
                                         cGlyphs);
    trc_Out(u"DrvQueryAdvanceWidths RetValue = %d", result);
    return result;
}

} // extern "C"

namespace {

// GDI calls each entry through its own type; the table holds them as the
// generic function pointer (through void (*)(), which converts to any).
template <class F> PFN Fn(F f) {
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

// The hooked functions, in the order GDI is given them.
const DRVFN kFunctions[] = {
    {INDEX_DrvEnablePDEV, Fn(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DrvDisableSurface)},
    {INDEX_DrvBitBlt, Fn(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn(DrvCopyBits)},
    {INDEX_DrvTextOut, Fn(DrvTextOut)},
    {INDEX_DrvQueryFont, Fn(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Fn(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Fn(DrvQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, Fn(DrvQueryAdvanceWidths)},
    {INDEX_DrvSendPage, Fn(DrvSendPage)},
    {INDEX_DrvStrokePath, Fn(DrvStrokePath)},
    {INDEX_DrvFillPath, Fn(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, Fn(DrvRealizeBrush)},
    {INDEX_DrvStartPage, Fn(DrvStartPage)},
    {INDEX_DrvStartDoc, Fn(DrvStartDoc)},
    {INDEX_DrvEscape, Fn(DrvEscape)},
    {INDEX_DrvEndDoc, Fn(DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, Fn(DrvGetGlyphMode)},
    {INDEX_DrvStretchBltROP, Fn(DrvStretchBltROP)},
};

} // namespace

// The count comes from the array's size, so a new entry in kFunctions needs no change here. The
// count is optional. The table is static and stays valid while the library is loaded, so GDI may
// keep the pointer.
const DRVFN* ddi_GetFunctionTable(ULONG* count) {
    if (count) {
        *count = static_cast<ULONG>(sizeof kFunctions / sizeof kFunctions[0]);
    }
    return kFunctions;
}

BOOL ddi_EnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
    // The record holds a pointer: anything under its own size is too old a
    // caller, whose record the table's address would overrun.
    if (engineVersion < DDI_MIN_ENGINE_VERSION || size < sizeof(DRVENABLEDATA) || !data) {
        // A refused call leaves the caller's record untouched: no field is written before all
        // three tests have passed.
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    ULONG count = 0;
    // The field's type is not const although the table is, hence the cast. Nobody may write
    // through this pointer.
    data->pdrvfn = const_cast<DRVFN*>(ddi_GetFunctionTable(&count));
    data->c = count;
    data->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    // The lock is ready before the call reports success, so it exists by the time GDI can use an
    // entry of the table.
    ddi_InitDataFileLock();
    // The driver holds a reference on its module services while enabled.
    mod_Init(mod_GetHandle(), nullptr);
    // The last step decides the result: if the glyph sets cannot be made, the driver counts as not
    // enabled.
    return fnt_InitGlyphSets();
}

// Undoes ddi_EnableDriver. The module's resources go last, after the lock and the glyph sets have
// been given up.
void ddi_DisableDriver(void) {
    ddi_DeleteDataFileLock();
    fnt_FreeGlyphSets();
    mod_ReleaseResources();
}

// Answers the one question it knows, with the DWORD 1 for a driver that runs in user mode. An
// unknown query fails before needed is written.
BOOL ddi_QueryDriverInfo(DWORD query, PVOID buffer, DWORD size, PDWORD needed) {
    if (query != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (needed) {
        *needed = sizeof(DWORD);
    }
    // The needed size is stored before this test, so a caller can ask with a null buffer, get
    // FALSE and the size 4, and call again with enough room.
    if (!buffer || size < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(buffer) = 1;
    return TRUE;
}
