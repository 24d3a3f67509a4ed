// The page protocol of the ES filters (see ES_FilterSupport.h).
#include "ES_FilterSupport.h"

namespace {

ES_FilterPage* Page(ES_Stage* s) {
    // Valid only while the stage is the first member of ES_FilterPage, and the page the first
    // member of the filter's record, so that all share one address.
    return reinterpret_cast<ES_FilterPage*>(s);
}

int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord* record) {
    ES_FilterPage* p = Page(s);
    // Selector 3 gives sets[0], selector 0 gives sets[1]; the pointer leads into the record
    // itself, so it needs no freeing.
    p->chosen = &p->sets[selector != 0 ? 0 : 1];
    ES_Stage* next = p->stage.next;
    return next->StartPage(next, selector, record);
}

int EndPage(ES_Stage* s, int32_t word) {
    ES_FilterPage* p = Page(s);
    p->chosen = nullptr;
    ES_Stage* next = p->stage.next;
    return next->EndPage(next, word);
}

int FinishRaster(ES_Stage* s) {
    ES_FilterPage* p = Page(s);
    // The count is only compared here, so the filter itself must raise it per line. With height 3,
    // both 2 and 4 lines give -1 and the next stage is not told.
    if (p->lines != p->height) {
        return -1;
    }
    ES_Stage* next = p->stage.next;
    return next->FinishRaster(next);
}

} // namespace

void ES_FilterPage_Init(ES_FilterPage* page, int32_t parameter, int32_t inputKind,
                        int32_t firstBits, const ES_PixelFormat* firstFormat, int32_t secondBits,
                        const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                        SYS_OutputMemory* pool) {
    page->stage.next = next;
    page->pool = pool;
    page->store = store;
    page->parameter = parameter;
    page->inputKind = inputKind;
    // Both formats are copied, so neither pointer may be null.
    page->sets[0] = {firstBits, 0, *firstFormat};
    page->sets[1] = {secondBits, 0, *secondFormat};
    page->chosen = nullptr;
}

// StartRaster, PutLine, PutPlanes and Destroy are left for the filter to install.
void ES_FilterPage_SetSlots(ES_Stage* s) {
    s->StartPage = StartPage;
    s->EndPage = EndPage;
    s->FinishRaster = FinishRaster;
    s->GetLine = ES_Stage_ForwardGetLine;
    s->Reserved = ES_Stage_ForwardReserved;
}

void ES_FilterPage_Start(ES_FilterPage* page, int32_t width, int32_t height,
                         const ES_PixelFormat* format) {
    page->format = *format;
    page->width = width;
    page->height = height;
    page->lines = 0;
}

bool ES_FilterPage_LineFits(const ES_FilterPage* page, const ES_Line* line) {
    return ES_LineTiles(line, page->width);
}

int ES_FilterPage_Destroy(ES_FilterPage* page) {
    ES_Stage* next = page->stage.next;
    if (next != nullptr) {
        next->Destroy(next);
    }
    // Must precede the free, since the store pointer is read from the record.
    ES_BandStore_Release(page->store);
    SYS_OutputFree(page->pool, page);
    return 0;
}
