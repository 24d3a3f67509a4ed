// The dialog templates the resource build writes from the page data: every
// page descriptor's template is in the resource file with a caption, every
// control id its page's control set names, and OK and Cancel on a modal
// dialog (the about dialog: OK and its help button).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

#include "sandbox.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/pages.h"
#include "vast/dialog_template.h"

namespace {

// Every descriptor's template is in the resource file with its caption,
// every control id its control set names, and OK and Cancel on a modal
// dialog.
TEST(PageTemplates, EveryDescriptorHasItsTemplate) {
    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    for (DWORD i = 0; i < count; ++i) {
        const PAGEENTRY& e = entries[i];
        const std::string path = vast::testing::LibraryDir() + "/vastres.vrb.5." +
                                 std::to_string(e.desc->templateId) + ".bin";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
        vast::DialogTemplate dialog;
        ASSERT_EQ(vast::ReadDialogTemplate(bytes.data(), bytes.size(), dialog),
                  vast::DialogTemplateError::kNone)
            << path;
        EXPECT_FALSE(dialog.title.empty()) << path;
        std::set<LONG> ids;
        for (const vast::DialogItem& item : dialog.items) {
            ids.insert(LONG(item.id));
        }
        std::vector<LONG> wanted;
        for (DWORD r = 0; r < e.controls->count; ++r) {
            if (e.controls->controls[r].id != CTL_ID_NONE) {
                wanted.push_back(e.controls->controls[r].id);
            }
            if (e.controls->controls[r].labelId != CTL_ID_NONE) {
                wanted.push_back(e.controls->controls[r].labelId);
            }
        }
        for (const LONG* f = e.controls->furtherControls; f && *f != -3; ++f) {
            wanted.push_back(*f);
        }
        // The about dialog (page 8) has OK and a help button of its own,
        // no Cancel.
        if (e.pageClass == PAGE_CLASS_MODAL) {
            wanted.push_back(PAGE_ID_OK);
            if (e.pageIndex != 8) {
                wanted.push_back(PAGE_ID_CANCEL);
            }
        }
        for (LONG id : wanted) {
            EXPECT_EQ(ids.count(id), 1u) << "template " << e.desc->templateId << " control " << id;
        }
    }
}

} // namespace
