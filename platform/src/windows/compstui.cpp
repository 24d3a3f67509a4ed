// The common property-sheet UI ("compstui.dll", the platform library
// itself): groups of PROPSHEETUI functions, the pages they add, the sheet
// they run and the results their pages report (win32/compstui.h).
//
// Sound behaviour: every handle a caller hands back (a group for
// pfnComPropSheet, a page or group for CPSFUNC_SET_RESULT) is looked up in
// the handle table, so a stale or foreign one answers -1 instead of being
// followed; a page compstui refuses is destroyed, never leaked.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "windows/windows_internal.h"
#include "win32/compstui.h"
#include "win32/error.h"
#include "win32/propsheet.h"

namespace vast::platform::windows {
namespace {

// Runs one property sheet per call of CommonPropertySheetUIW, with a Run on that call's stack
// holding the groups and pages. t_run publishes the Run before the root function gets its INIT
// call, because that function calls back into ComPropSheet to add pages and child groups. Once
// INIT succeeds with at least one page, the header is filled and PropertySheetW shows the pages,
// while SET_RESULT calls climb the parent links. DestroyAll then says goodbye to the groups, and
// the outer Run is put back.
handles::Kind CpsKind() {
    static const handles::Kind k = handles::RegisterKind("compstui handle");
    return k;
}

struct Group;

// A page or a group, as compstui hands them out.
struct CpsItem : handles::Object {
    // Borrowed: the Run owns the group, and DestroyAll closes the handles before the Run goes
    // away.
    Group* group = nullptr; // a page's group, or the group itself
    // Null marks a group's handle; ComPropSheet relies on this to refuse a page as its caller.
    HPROPSHEETPAGE page = nullptr;
};

// The function gets the address of `info` on every call, so what it writes there, such as Result,
// lasts from one call to the next.
struct Group {
    PFNPROPSHEETUI fn = nullptr;
    PROPSHEETUI_INFO info{};
    Group* parent = nullptr;
    HANDLE handle = nullptr;
};

// pages, pageHandles and pageGroups grow together: index i means the same page in all three.
struct Run {
    std::vector<std::unique_ptr<Group>> groups; // in the order they were added
    std::vector<HPROPSHEETPAGE> pages;
    std::vector<HANDLE> pageHandles;
    std::vector<Group*> pageGroups;
    UINT startPage = 0;
};

// Testing state of the calling thread.
struct Steering {
    unsigned refuseAt = 0; // the n-th page add from now is refused
    std::u16string title;
    HINSTANCE module = nullptr;
};

Steering& Steer() {
    static thread_local Steering s;
    return s;
}

SandboxReset s_reset([] { Steer() = Steering{}; });

// The innermost run on this thread. A nested sheet saves and restores it; while it is null,
// ComPropSheet answers -1.
thread_local Run* t_run = nullptr;

// Keeps the thread's last error unchanged by the lookup, since CommonPropertySheetUIW reads that
// error when a run fails.
std::shared_ptr<CpsItem> Item(HANDLE h) {
    DWORD saved = GetLastError();
    auto item = handles::Get<CpsItem>(h, CpsKind());
    SetLastError(saved);
    return item;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT Function, LPARAM lParam1,
                               LPARAM lParam2);

// Only registers the group; the caller sends INIT afterwards. The returned pointer survives growth
// of `groups`, because the vector holds unique_ptrs.
Group* AddGroup(Run& run, PFNPROPSHEETUI fn, LPARAM lParamInit, Group* parent) {
    auto g = std::make_unique<Group>();
    g->fn = fn;
    g->parent = parent;
    g->info.cbSize = sizeof(PROPSHEETUI_INFO);
    g->info.Version = PROPSHEETUI_INFO_VERSION;
    g->info.Flags = PSUIINFO_UNICODE;
    g->info.pfnComPropSheet = ComPropSheet;
    g->info.lParamInit = lParamInit;
    auto item = std::make_shared<CpsItem>();
    item->group = g.get();
    g->handle = handles::Insert(CpsKind(), item);
    g->info.hComPropSheet = g->handle;
    run.groups.push_back(std::move(g));
    return run.groups.back().get();
}

// INIT and SET_RESULT callers take an answer below 1 as a refusal or a stop; the answers to
// GET_INFO_HEADER and DESTROY are ignored.
LONG Call(Group& g, WORD reason, LPARAM lp) {
    g.info.Reason = reason;
    return g.fn(&g.info, lp);
}

// Takes ownership of `page` even when it answers 0, so callers must not touch the page after a
// refusal.
LONG_PTR AddPage(Run& run, Group* g, HPROPSHEETPAGE page) {
    Steering& st = Steer();
    bool refused = false;
    if (st.refuseAt) {
        // Counts down once per add: from 2, the first add leaves 1 and passes, the second reaches
        // 0 and is refused, and later adds pass again.
        refused = --st.refuseAt == 0;
    }
    // The limit covers the pages of all groups in the run together.
    if (refused || run.pages.size() >= MAXPROPPAGES) {
        DestroyPropertySheetPage(page);
        return 0;
    }
    auto item = std::make_shared<CpsItem>();
    item->group = g;
    item->page = page;
    HANDLE h = handles::Insert(CpsKind(), item);
    if (!h) {
        DestroyPropertySheetPage(page);
        return 0;
    }
    run.pages.push_back(page);
    run.pageHandles.push_back(h);
    run.pageGroups.push_back(g);
    return reinterpret_cast<LONG_PTR>(h);
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT Function, LPARAM lParam1,
                               LPARAM lParam2) {
    Run* run = t_run;
    auto self = Item(hComPropSheet);
    if (!run || !self || self->page) {
        return -1;
    }
    Group* g = self->group;
    switch (Function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE:
        if (!lParam1) {
            return 0;
        }
        return AddPage(*run, g, reinterpret_cast<HPROPSHEETPAGE>(lParam1));
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        HPROPSHEETPAGE page =
            CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
        return page ? AddPage(*run, g, page) : 0;
    }
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
        auto fn = reinterpret_cast<PFNPROPSHEETUI>(lParam1);
        if (!fn) {
            return 0;
        }
        // The child is registered before its INIT so that it can already add pages through its own
        // handle. It stays in the run even if INIT fails, and so still receives DESTROY.
        Group* child = AddGroup(*run, fn, lParam2, g);
        if (Call(*child, PROPSHEETUI_REASON_INIT, lParam2) < 1) {
            return 0;
        }
        return reinterpret_cast<LONG_PTR>(child->handle);
    }
    case CPSFUNC_GET_PAGECOUNT:
        return LONG_PTR(run->pages.size());
    case CPSFUNC_SET_HSTARTPAGE:
        for (size_t i = 0; i < run->pageHandles.size(); ++i) {
            if (run->pageHandles[i] == reinterpret_cast<HANDLE>(lParam1)) {
                // The index into pageHandles is also the index into `pages`, so it can serve as
                // nStartPage.
                run->startPage = UINT(i);
                return 1;
            }
        }
        return 0;
    case CPSFUNC_SET_RESULT: {
        // The page's group (or the caller's, for null) and every group above
        // it hear of the result, the nearest first, until one answers < 1.
        Group* from = g;
        HANDLE which = reinterpret_cast<HANDLE>(lParam1);
        if (which) {
            auto item = Item(which);
            if (!item) {
                return -1;
            }
            from = item->group;
        }
        // One struct serves the whole climb, so a change made by a lower group is seen by those
        // above.
        SETRESULT_INFO sr{sizeof(SETRESULT_INFO), 0, which ? which : g->handle, LRESULT(lParam2)};
        LONG_PTR called = 0;
        for (Group* at = from; at; at = at->parent) {
            // Counts the group that stops the climb too: if a child answers 1 and the root 0, the
            // result is 2.
            ++called;
            if (Call(*at, PROPSHEETUI_REASON_SET_RESULT, LPARAM(&sr)) < 1) {
                break;
            }
        }
        return called;
    }
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
}

void DestroyAll(Run& run, LPARAM how) {
    // Parents are added before their children, so going backwards destroys children first. Handles
    // are closed only after the last DESTROY call, so they still resolve during it.
    for (auto it = run.groups.rbegin(); it != run.groups.rend(); ++it) {
        Call(**it, PROPSHEETUI_REASON_DESTROY, how);
    }
    for (HANDLE h : run.pageHandles) {
        handles::Close(h, CpsKind());
    }
    for (auto& g : run.groups) {
        handles::Close(g->handle, CpsKind());
    }
}

} // namespace
} // namespace vast::platform::windows

using namespace vast::platform::windows;

namespace vast::testing {

void RefuseCommonSheetPage(unsigned n) {
    Steer().refuseAt = n;
}

void SetCommonSheetFrame(std::u16string title, HINSTANCE module) {
    Steer().title = std::move(title);
    Steer().module = module;
}

} // namespace vast::testing

LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                   LPDWORD pResult) {
    if (!pfnPropSheetUI) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    Run run;
    Run* outer = t_run;
    t_run = &run;
    Group* root = AddGroup(run, pfnPropSheetUI, lParam, nullptr);
    LONG answer = ERR_CPSUI_GETLASTERROR;
    // A successful INIT that added no page counts as failure too.
    if (Call(*root, PROPSHEETUI_REASON_INIT, lParam) < 1 || run.pages.empty()) {
        // PropertySheetW never received these pages, so they must be destroyed here.
        for (HPROPSHEETPAGE p : run.pages) {
            DestroyPropertySheetPage(p);
        }
        DestroyAll(run, 0);
        t_run = outer;
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_INVALID_FUNCTION);
        }
        return ERR_CPSUI_GETLASTERROR;
    }
    PROPSHEETUI_INFO_HEADER hdr{};
    hdr.cbSize = sizeof hdr;
    hdr.hWndParent = hWndOwner;
    Call(*root, PROPSHEETUI_REASON_GET_INFO_HEADER, LPARAM(&hdr));
    std::u16string title = hdr.pTitle ? std::u16string(hdr.pTitle) : u"";
    // "Printer" becomes "Printer Properties" unless the exact flag is set. A title from Steer()
    // replaces the result afterwards and gets no suffix.
    if ((hdr.Flags & PSUIHDRF_PROPTITLE) && !(hdr.Flags & PSUIHDRF_EXACT_PTITLE)) {
        title += u" Properties";
    }
    if (!Steer().title.empty()) {
        title = Steer().title;
    }
    PROPSHEETHEADERW sh{};
    sh.dwSize = sizeof sh;
    sh.dwFlags = (hdr.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0;
    sh.hwndParent = hdr.hWndParent ? hdr.hWndParent : hWndOwner;
    sh.hInstance = Steer().module ? Steer().module : hdr.hInst;
    // Points into `title`, which must stay alive and unchanged until PropertySheetW returns.
    sh.pszCaption = title.c_str();
    sh.nPages = UINT(run.pages.size());
    sh.nStartPage = run.startPage;
    sh.phpage = run.pages.data();
    // The sheet takes the pages and destroys them when it closes.
    INT_PTR r = PropertySheetW(&sh);
    DestroyAll(run, 1);
    t_run = outer;
    if (r < 0) {
        return ERR_CPSUI_GETLASTERROR;
    }
    // Read after DESTROY, so a Result written during that call still counts. The group lives as
    // long as `run`.
    if (pResult) {
        *pResult = DWORD(root->info.Result);
    }
    // The reboot and restart codes are positive as well, so they must be tested before the general
    // r > 0 case.
    answer = r == ID_PSREBOOTSYSTEM     ? CPSUI_REBOOTSYSTEM
             : r == ID_PSRESTARTWINDOWS ? CPSUI_RESTARTWINDOWS
             : r > 0                    ? CPSUI_OK
                                        : CPSUI_CANCEL;
    return answer;
}
