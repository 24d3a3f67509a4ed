// Constraint evaluation over the rule records of the driver data file and
// the built-in rules.
#include "common/ddd/cst.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "common/services/mem.h"
#include "common/services/os.h"
#include "common/services/str.h"
#include "vast/bytes.h"

namespace {

// Items the paper tests and the built-in rules read.
constexpr WORD kCurrentPaper = 262;
constexpr WORD kPaperFromSize = 267; // item 262 holding this: the paper is item 8
constexpr WORD kCurrentSource = 265;
constexpr WORD kSourceFromDefault = 258; // item 265 holding this: the source is item 13
constexpr DWORD kSourceCapability = 0x10;
constexpr WORD kStampName = 297;
constexpr WORD kLayout = 321;

// ---------------------------------------------------------------------------
// Typed values

// An item's value: a number zero-extended from its type's width, or a text.
struct Val {
    // Selects which field below counts: 6 means text, other codes mean number.
    WORD type = 0;
    DWORD number = 0;
    // Borrowed: a Val does not free its text, so the settings or value record it came from must
    // outlive it.
    LPCWSTR text = nullptr;
};

// Bytes a number of this type takes in storage. Text (6) and unknown codes give 0, which
// LoadNumber treats like the four-byte case.
DWORD Width(WORD type) {
    switch (type) {
    case 2:
    case 3:
        return 2;
    case 8:
        return 1;
    case 1:
    case 4:
    case 5:
    case 7:
    case 10:
        return 4;
    default:
        return 0;
    }
}

// Zero-extends, so the sign is lost here: a type 2 value of -1 comes back as 65535. Ordered
// comparisons therefore go through cst_CompareValues, which restores the sign. For types without a
// width of 1 or 2, p must point at four readable bytes.
DWORD LoadNumber(WORD type, const void* p) {
    switch (Width(type)) {
    case 1:
        return *static_cast<const BYTE*>(p);
    case 2:
        return vast::load_le16(p);
    default:
        return vast::load_le32(p);
    }
}

// The value a value record carries.
Val FromRecord(const CSTVALUE& v) {
    Val out;
    out.type = v.type;
    if (v.type == 6) {
        // A value record holds a pointer to the text pointer, while a DDDVALUE holds the text
        // pointer itself, hence the extra step here. The caller must have checked that v.value is
        // not null.
        out.text = *static_cast<const LPCWSTR*>(v.value);
    } else {
        out.number = LoadNumber(v.type, v.value);
    }
    return out;
}

// Compares two values of the same kind through cst_CompareValues.
WORD Compare(BYTE relation, const Val& current, WORD ruleType, const void* rule) {
    // cst_CompareValues takes raw bytes, so the number is written back in little-endian order. A
    // type of one or two bytes then reads the low part, which is the number itself. A null text
    // passes through and comes back as CST_CMP_MISSING.
    BYTE bytes[4];
    vast::store_le32(bytes, current.number);
    const void* p = current.type == 6 ? static_cast<const void*>(current.text) : bytes;
    return cst_CompareValues(relation, current.type, p, ruleType, rule);
}

// Element i of a rule value (expanded array or single value).
const void* Element(const DDDVALUE& v, WORD i) {
    // A text is one value, not an array. Any index but 0 gives null, which the comparison reports
    // as missing and the callers turn into an error.
    if (v.type == 6) {
        return i == 0 ? v.value : nullptr;
    }
    // Elements are packed at v.size bytes each: element 3 of a two-byte array starts at offset 6.
    return static_cast<const BYTE*>(v.value) + static_cast<size_t>(i) * v.size;
}

DDDQVALUE QueryOf(const Val& v) {
    return v.type == 6 ? ddd_TextValue(v.text) : ddd_NumberValue(v.number);
}

// The four kinds that Severity ranks highest. In mode 1 they decide whether the current settings
// conflict already, before a proposed value is looked at.
bool IsConflict(WORD kind) {
    return kind == 1 || kind == 6 || kind == 7 || kind == 8;
}

// ---------------------------------------------------------------------------
// States

// A zero-filled state gets its lists on their inline room.
void FixState(CSTSTATE* s) {
    // Replaces null pointers only, so a state that already has lists on the heap can pass through
    // here again without losing them.
    if (!s->listA) {
        s->listA = s->roomA;
    }
    if (!s->listB) {
        s->listB = s->roomB;
    }
    if (!s->listC) {
        s->listC = s->roomC;
    }
}

// Overwrites without freeing. Use it on raw memory, or on a state whose heap lists were freed or
// handed over.
void InitState(CSTSTATE* s) {
    std::memset(s, 0, sizeof *s);
    FixState(s);
}

template <size_t N> void FreeList(WORD* list, WORD count, WORD (&room)[N]) {
    // cst_AddId moves a list to the heap when entry N + 1 arrives, so a heap list has a count
    // above N. Both tests must stay in step with that growth rule.
    if (list && list != room && count > N) {
        GlobalFree(list);
    }
}

// Leaves the pointers and counts as they were, so the state must be overwritten, initialized again
// or dropped right after.
void FreeLists(CSTSTATE* s) {
    FreeList(s->listA, s->countA, s->roomA);
    FreeList(s->listB, s->countB, s->roomB);
    FreeList(s->listC, s->countC, s->roomC);
}

// Moves a state's contents into another (whose own lists are freed first).
void MoveState(CSTSTATE* to, CSTSTATE* from) {
    // Moving a state onto itself would free its lists and then empty it.
    if (to == from) {
        return;
    }
    // Must come before the copy, which overwrites the pointers to the heap lists that `to` owns.
    FreeLists(to);
    std::memcpy(to, from, sizeof *to);
    // The plain copy leaves an inline list pointing into the room of `from`. Such pointers are
    // redirected to the same room in `to`; heap pointers stay as they are and change owner.
    auto rebase = [](WORD*& list, WORD* fromRoom, WORD* toRoom) {
        if (list == fromRoom) {
            list = toRoom;
        }
    };
    rebase(to->listA, from->roomA, to->roomA);
    rebase(to->listB, from->roomB, to->roomB);
    rebase(to->listC, from->roomC, to->roomC);
    FixState(to);
    // Emptying the source keeps both states from owning, and later freeing, the same heap blocks.
    InitState(from);
}

// A deep copy; CST_NO_MEMORY leaves `to` empty.
int CopyState(CSTSTATE* to, const CSTSTATE* from) {
    // Whatever `to` held is overwritten, not freed, so it should be raw or empty.
    InitState(to);
    to->kind = from->kind;
    to->paperBits = from->paperBits;
    struct {
        WORD* const* src;
        const WORD* count;
        WORD** dst;
        WORD* dstCount;
        WORD room;
    } lists[] = {{&from->listA, &from->countA, &to->listA, &to->countA, CST_ROOM_A},
                 {&from->listB, &from->countB, &to->listB, &to->countB, CST_ROOM_B},
                 {&from->listC, &from->countC, &to->listC, &to->countC, CST_ROOM_C}};
    // Copying id by id through cst_AddId lets the target pick its inline room or a heap block by
    // itself, so no pointer is shared with the source.
    for (auto& l : lists) {
        for (WORD i = 0; i < *l.count; ++i) {
            if (cst_AddId((*l.src)[i], l.room, l.dst, l.dstCount) != 0) {
                FreeLists(to);
                InitState(to);
                return CST_NO_MEMORY;
            }
        }
    }
    return CST_OK;
}

// ---------------------------------------------------------------------------
// One evaluation

struct Eval {
    int mode;
    HANDLE printer;
    // A copy of the small context struct; the data set and settings it points at are still shared
    // with the caller.
    CSTCONTEXT ctx;
    const CSTVALUE* value; // the item under evaluation; its value null for the current settings
    CSTSTATE* state;       // null when results are applied instead
    WORD** outList;        // null when not asked for
    WORD* outCount;
    // Ids of items already written by cst_MatchTargets. Used when results are applied;
    // cst_Evaluate, which collects them, sets it to null.
    WORD** changed;
    WORD* changedCount;
};

// An item's current value; ITEM_OK or item access's code.
WORD ReadCurrent(const CSTCONTEXT& ctx, WORD funcId, Val* out) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    WORD r = item_GetValue(funcId, ctx.devmode, ctx.devData, &type, &size, &value);
    if (r != ITEM_OK) {
        return r;
    }
    out->type = type;
    if (type == 6) {
        out->text = reinterpret_cast<LPCWSTR>(value);
    } else {
        DWORD w = Width(type);
        // Masks the value to its type's width so stray upper bits cannot spoil a comparison:
        // 0x12345 read as a two-byte item gives 0x2345.
        out->number = static_cast<DWORD>(w == 1 ? value & 0xFF : w == 2 ? value & 0xFFFF : value);
    }
    return ITEM_OK;
}

// The value under evaluation when it is for this item, else the current one.
bool ValueOf(const CSTCONTEXT& ctx, const CSTVALUE* value, WORD funcId, Val* out) {
    // This overlay lets a proposed value be judged before it is written: its own item reads as the
    // proposal, and other items still come from the settings.
    if (value && value->value && value->funcId == funcId) {
        *out = FromRecord(*value);
        return true;
    }
    return ReadCurrent(ctx, funcId, out) == ITEM_OK;
}

void AddOut(Eval& e, WORD funcId) {
    // The out-list has no inline room (0), so it lives on the heap from its first id and is
    // released by HandOut or, after an error, by cst_Evaluate.
    if (e.outList) {
        cst_AddId(funcId, 0, e.outList, e.outCount);
    }
}

void AddInvolved(Eval& e, WORD funcId) {
    // List C records the items a result depends on. On a later evaluation cst_CheckItem looks in
    // it to decide whether changed items matter here.
    if (e.state) {
        cst_AddId(funcId, CST_ROOM_C, &e.state->listC, &e.state->countC);
    }
}

// The current paper (item 262, or 8 when 262 holds 267) with its bits.
bool CurrentPaper(const CSTCONTEXT& ctx, const CSTVALUE* value, WORD* code, WORD* bits) {
    Val v;
    if (!ValueOf(ctx, value, kCurrentPaper, &v)) {
        return false;
    }
    *bits |= CST_BIT_PAPER;
    // Item 8 counts only behind this marker, so a proposed value for item 8 has no effect on the
    // paper while item 262 names a paper directly.
    if (v.number == kPaperFromSize) {
        if (!ValueOf(ctx, value, 8, &v)) {
            return false;
        }
        *bits |= CST_BIT_PAPER_FROM_8;
    }
    *code = static_cast<WORD>(v.number);
    return true;
}

// The current source (item 265, or 13 when 265 holds 258 and the data file
// lacks capability 0x10) with its bits.
bool CurrentSource(const CSTCONTEXT& ctx, const CSTVALUE* value, WORD* key, WORD* bits) {
    Val v;
    if (!ValueOf(ctx, value, kCurrentSource, &v)) {
        return false;
    }
    *bits |= CST_BIT_SOURCE;
    // With the capability present, 258 is not replaced and serves as the source key itself.
    if (v.number == kSourceFromDefault && !ddd_HasCapability(ctx.set, kSourceCapability)) {
        if (!ValueOf(ctx, value, 13, &v)) {
            return false;
        }
        *bits |= CST_BIT_SOURCE_FROM_13;
    }
    *key = static_cast<WORD>(v.number);
    return true;
}

// Both limits are inclusive: in a width range of 900 to 2100, a width of 2100 fits and 2101 is
// outside.
bool Outside(const DDDSIZE& size, WORD minW, WORD minH, WORD maxW, WORD maxH) {
    return size.cx < minW || size.cx > maxW || size.cy < minH || size.cy > maxH;
}

// The current paper's size when it is user-defined: CST_RULE_FIRED with
// the size, CST_RULE_NOT_FIRED for another paper, or CST_RULE_ERROR.
int CurrentUserPaper(const CSTCONTEXT& ctx, const CSTVALUE* value, WORD* bits, DDDSIZE* size) {
    WORD paper = 0;
    if (!CurrentPaper(ctx, value, &paper, bits)) {
        return CST_RULE_ERROR;
    }
    // Papers that are not user-defined are not held against a custom range, so the callers report
    // the rule as not fired instead of failing.
    if (!paper_IsUserDefined(paper)) {
        return CST_RULE_NOT_FIRED;
    }
    return paper_GetSize(&ctx, paper, size) == PAPER_SIZE_OK ? CST_RULE_FIRED : CST_RULE_ERROR;
}

// Relations 7, 8, 10, 11 and 12: the condition holds when the current
// user-defined paper does not fit the custom range of a source.
int cst_TestSourceRange(const CSTCONTEXT& ctx, const CSTVALUE* value, BYTE relation, WORD* bits) {
    // Bits are gathered apart and merged at the end, so a condition that errors or does not fire
    // leaves the caller's bits alone.
    WORD gathered = 0;
    DDDSIZE size = {};
    int paper = CurrentUserPaper(ctx, value, &gathered, &size);
    if (paper != CST_RULE_FIRED) {
        return paper;
    }
    WORD key = 0;
    // Relation 8 takes its source key from item 389; the other relations use the current source.
    if (relation == 8) {
        Val v;
        if (!ValueOf(ctx, value, 389, &v)) {
            return CST_RULE_ERROR;
        }
        key = static_cast<WORD>(v.number);
        gathered |= CST_BIT_389;
    } else if (!CurrentSource(ctx, value, &key, &gathered)) {
        return CST_RULE_ERROR;
    }
    WORD minW = 0, minH = 0, maxW = 0, maxH = 0;
    int r = ddd_GetTrayCustomRange(ctx.set, DDDREC_TYPE_SOURCE, key, &minW, &minH, &maxW, &maxH);
    if (r == PAPER_SIZE_ERROR) {
        return CST_RULE_ERROR;
    }
    // Stays false when the lookup gives neither a range nor an error, so the condition holds for a
    // source without a custom range.
    bool fits = false;
    if (r == PAPER_SIZE_OK) {
        DDDSIZE turned = {size.cy, size.cx};
        bool asIs = !Outside(size, minW, minH, maxW, maxH);
        bool across = !Outside(turned, minW, minH, maxW, maxH);
        // Relation 11 accepts the turned size, 12 either way round, the rest the size as it is.
        // Take widths 100 to 300, heights 100 to 500 and a 400 by 200 paper: it fits only turned,
        // so 7, 8 and 10 fire while 11 and 12 do not.
        fits = relation == 11 ? across : relation == 12 ? asIs || across : asIs;
    }
    if (fits) {
        return CST_RULE_NOT_FIRED;
    }
    *bits |= gathered & (relation == 8 ? 0x0013 : 0x000F);
    return CST_RULE_FIRED;
}

// Relation 9: the current user-defined paper lies outside the size range of
// a size-pair record.
int TestSizePair(const CSTCONTEXT& ctx, const CSTVALUE* value, const DDDCOND* c, const DDDREC* item,
                 WORD* bits) {
    // Key of the size-pair record; 0 stands for none, in which case there is no range to leave and
    // the condition does not hold.
    WORD key = 0;
    bool own = false;
    // When the condition concerns the item being evaluated, its record may be at hand already,
    // which saves a lookup. A feature record serves a condition without a value, an option record
    // one whose value equals its own.
    if (item && value && c->funcId == value->funcId) {
        if ((item->type == DDDREC_TYPE_DEVFEAT || item->type == DDDREC_TYPE_DMFEAT) &&
            !c->value.value) {
            own = true;
            key = reinterpret_cast<const DDDREC_FEATURE*>(item)->refKey;
        } else if (item->type == DDDREC_TYPE_DEVOPTION || item->type == DDDREC_TYPE_DMOPTION) {
            const auto* o = reinterpret_cast<const DDDREC_OPTION*>(item);
            DWORD a = 0, b = 0;
            if (ddd_ValueNumber(&o->value, &a) && ddd_ValueNumber(&c->value, &b) && a == b) {
                own = true;
                key = o->refKey;
            }
        }
    }
    // Otherwise the record is looked up: the option for the condition's number if it has one, else
    // the item's record without a value query.
    if (!own) {
        void* rec = nullptr;
        WORD type = 0;
        DWORD number = 0;
        DDDQVALUE q = ddd_NumberValue(0);
        bool withValue = c->value.value && ddd_ValueNumber(&c->value, &number);
        q.number = number;
        int err = ddd_GetItemRecord(DDD_READ_SHORT, ctx.set->main, ctx.set->chained, c->funcId,
                                    withValue ? &q : nullptr, &type, &rec);
        if (err == DDD_ERR_NOTFOUND) {
            return CST_RULE_NOT_FIRED;
        }
        if (err != DDD_OK) {
            return CST_RULE_ERROR;
        }
        if (type == DDDREC_TYPE_DEVFEAT || type == DDDREC_TYPE_DMFEAT) {
            key = static_cast<DDDREC_FEATURE*>(rec)->refKey;
        } else if (type == DDDREC_TYPE_DEVOPTION || type == DDDREC_TYPE_DMOPTION) {
            key = static_cast<DDDREC_OPTION*>(rec)->refKey;
        }
        // The key has been copied out by now. The last argument depends on the record type found,
        // as it does in cst_CheckItem.
        ddd_FreeRecord(&rec, type == DDDREC_TYPE_HEADER ? 0 : -1);
    }
    if (key == 0) {
        return CST_RULE_NOT_FIRED;
    }
    WORD gathered = 0;
    DDDSIZE size = {};
    int paper = CurrentUserPaper(ctx, value, &gathered, &size);
    if (paper != CST_RULE_FIRED) {
        return paper;
    }
    DDDREC* pair = nullptr;
    // A key that leads to no record is an error here, unlike a key of 0 or an item without a
    // record, which mean not fired.
    if (ddd_ReadRecord(DDD_READ_SHORT, ctx.set->main, ctx.set->chained, DDDREC_TYPE_SIZEPAIR, key,
                       0, &pair) != DDD_OK) {
        return CST_RULE_ERROR;
    }
    const auto* p = reinterpret_cast<const DDDREC_SIZEPAIR*>(pair);
    // Field a holds the lower limits and b the upper ones. The result is computed before the free
    // because p points into the record.
    bool outside = Outside(size, p->a.cx, p->a.cy, p->b.cx, p->b.cy);
    ddd_FreeRecord(reinterpret_cast<void**>(&pair), -1);
    if (!outside) {
        return CST_RULE_NOT_FIRED;
    }
    *bits |= gathered & CST_BIT_PAPER;
    return CST_RULE_FIRED;
}

// ---------------------------------------------------------------------------
// Paper classes

struct ClassRow {
    WORD paperItem;  // 0: the current paper
    WORD sourceType; // 5 or 6
    WORD sourceItem; // 0: the current source; else the item holding the key
    WORD sourceKey;  // a fixed key when sourceItem is 0xFFFF
    WORD gate;       // tested only when this item is not 0 (0: always)
    WORD bits;       // bits kept
    WORD items[4];   // added to list C
};
constexpr WORD kFixed = 0xFFFF;
// clang-format off
constexpr ClassRow kClasses[10] = {
    {},
    {0,   5, 0,      0,   0,    0x000F, {262, 8, 265, 13}},
    {0,   5, 389,    0,   1313, 0x0013, {262, 8, 389}},
    {0,   6, 266,    0,   0,    0x0023, {262, 8, 266}},
    {},  // class 4: the user size against its own paper record
    {410, 5, kFixed, 4,   0,    0x0040, {410}},
    {411, 5, kFixed, 264, 0,    0x0080, {411}},
    {411, 6, 266,    0,   0,    0x00A0, {411, 266}},
    {410, 6, 266,    0,   0,    0x0060, {410, 266}},
    {0,   5, 333,    0,   332,  0x0803, {262, 8, 333}},
};
// clang-format on

WORD ItemBit(WORD funcId) {
    // Items without a bit of their own give 0, so the callers can OR the result in without a test.
    switch (funcId) {
    case 389:
        return CST_BIT_389;
    case 266:
        return CST_BIT_266;
    case 410:
        return CST_BIT_410;
    case 411:
        return CST_BIT_411;
    case 333:
        return CST_BIT_333;
    default:
        return 0;
    }
}

void AddClassItems(Eval& e, int cls) {
    // Keeps the table index in range: a class of 0 means the rule has no paper test. The row of
    // class 4 is empty, so that class adds no items either.
    if (cls < 1 || cls > 9) {
        return;
    }
    for (WORD id : kClasses[cls].items) {
        // Unused places in a row are zero-filled, and 0 is not an item id.
        if (id) {
            AddInvolved(e, id);
        }
    }
}

// Classes 1-3 and 5-9: the rule fires when the class's paper lies outside
// the custom range of the class's source.
int cst_CheckSourceFit(Eval& e, int cls) {
    // The caller sends class 4 to cst_CheckUserSizeFit, as its row holds no data for this path.
    // Class 7, for example, takes the paper from item 411 and the key from item 266, and looks up
    // a type 6 source.
    const ClassRow& row = kClasses[cls];
    Val v;
    // Classes 2 and 9 have a switch, items 1313 and 332. While it is 0 the rule does not fire, and
    // the paper and source are not read.
    if (row.gate) {
        if (!ValueOf(e.ctx, e.value, row.gate, &v)) {
            return CST_RULE_ERROR;
        }
        if (v.number == 0) {
            return CST_RULE_NOT_FIRED;
        }
    }
    WORD gathered = 0;
    WORD paper = 0;
    if (row.paperItem == 0) {
        if (!CurrentPaper(e.ctx, e.value, &paper, &gathered)) {
            return CST_RULE_ERROR;
        }
    } else {
        if (!ValueOf(e.ctx, e.value, row.paperItem, &v)) {
            return CST_RULE_ERROR;
        }
        paper = static_cast<WORD>(v.number);
        gathered |= ItemBit(row.paperItem);
    }
    // Stands as it is for classes 5 and 6, whose keys are fixed at 4 and 264. The others replace
    // it below.
    WORD key = row.sourceKey;
    if (row.sourceItem == 0) {
        if (!CurrentSource(e.ctx, e.value, &key, &gathered)) {
            return CST_RULE_ERROR;
        }
    } else if (row.sourceItem != kFixed) {
        if (!ValueOf(e.ctx, e.value, row.sourceItem, &v)) {
            return CST_RULE_ERROR;
        }
        key = static_cast<WORD>(v.number);
        gathered |= ItemBit(row.sourceItem);
    }
    DDDSIZE size = {};
    if (paper_GetSize(&e.ctx, paper, &size) != PAPER_SIZE_OK) {
        return CST_RULE_ERROR;
    }
    WORD minW = 0, minH = 0, maxW = 0, maxH = 0;
    int r = ddd_GetTrayCustomRange(e.ctx.set, row.sourceType, key, &minW, &minH, &maxW, &maxH);
    if (r == PAPER_SIZE_ERROR) {
        return CST_RULE_ERROR;
    }
    // A source that takes no custom paper fits no size.
    if (r == PAPER_SIZE_OK && !Outside(size, minW, minH, maxW, maxH)) {
        return CST_RULE_NOT_FIRED;
    }
    // Bits gathered on the way count only if the class's row keeps them.
    WORD add = gathered & row.bits;
    // Classes 5 and 6 also mark which of items 407 to 409 hold the fixed key. For class 5, item
    // 408 holding 4 adds CST_BIT_408. Failing to read one of the three fails the whole test.
    if (cls == 5 || cls == 6) {
        const WORD tray[3][2] = {{407, CST_BIT_407}, {408, CST_BIT_408}, {409, CST_BIT_409}};
        for (const auto& t : tray) {
            if (!ValueOf(e.ctx, e.value, t[0], &v)) {
                return CST_RULE_ERROR;
            }
            if (v.number == row.sourceKey) {
                add |= t[1];
            }
        }
    }
    if (e.state) {
        e.state->paperBits |= add;
    }
    return CST_RULE_FIRED;
}

// Class 4: the user-defined paper (items 1883 while item 1887 is set, else
// the current paper) lies outside the range of its own paper record.
int cst_CheckUserSizeFit(Eval& e) {
    Val v;
    WORD paper = 0;
    // Filled only because CurrentPaper needs somewhere to put its bits. Class 4 adds nothing to
    // the state's paper bits.
    WORD bits = 0;
    if (!ValueOf(e.ctx, e.value, 1887, &v)) {
        return CST_RULE_ERROR;
    }
    if (v.number != 0) {
        if (!ValueOf(e.ctx, e.value, 1883, &v)) {
            return CST_RULE_ERROR;
        }
        paper = static_cast<WORD>(v.number);
    } else if (!CurrentPaper(e.ctx, e.value, &paper, &bits)) {
        return CST_RULE_ERROR;
    }
    if (!paper_IsUserDefined(paper)) {
        return CST_RULE_NOT_FIRED;
    }
    DDDSIZE size = {};
    if (paper_GetSize(&e.ctx, paper, &size) != PAPER_SIZE_OK) {
        return CST_RULE_ERROR;
    }
    DDDREC* rec = nullptr;
    int err = ddd_ReadRecord(DDD_READ_SHORT, e.ctx.set->main, e.ctx.set->chained, DDDREC_TYPE_PAPER,
                             paper, 0, &rec);
    if (err == DDD_ERR_NOTFOUND) {
        return CST_RULE_NOT_FIRED; // no range to leave
    }
    if (err != DDD_OK) {
        return CST_RULE_ERROR;
    }
    const auto* p = reinterpret_cast<const DDDREC_PAPER*>(rec);
    // Here the record's size is the lower limit and maxSize the upper one. The comparison has to
    // precede the free, since p points into the record.
    bool outside = Outside(size, p->size.cx, p->size.cy, p->maxSize.cx, p->maxSize.cy);
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    return outside ? CST_RULE_FIRED : CST_RULE_NOT_FIRED;
}

// ---------------------------------------------------------------------------
// Rules

bool SkippedByMode(int mode, WORD flags) {
    // Rules flagged CST_FLAG_MODE3 run in mode 3 and are left out of modes 1 and 2, while mode 3
    // leaves out the rest. Mode 0 and unlisted modes skip nothing.
    switch (mode) {
    case 1:
        return (flags & (CST_FLAG_SKIP_MODE1 | CST_FLAG_MODE3)) != 0;
    case 2:
        return (flags & (CST_FLAG_SKIP_MODE2 | CST_FLAG_MODE3)) != 0;
    case 3:
        return (flags & CST_FLAG_MODE3) == 0;
    default:
        return false;
    }
}

// Whether a completed group counts: in mode 1 none of its items may itself
// be in conflict (kind 1) with the current settings.
int GroupCounts(Eval& e, const std::vector<WORD>& items) {
    // Answers 1 for yes, 0 for no and -1 for a failed evaluation.
    if (e.mode != 1) {
        return 1;
    }
    for (WORD id : items) {
        CSTSTATE s;
        InitState(&s);
        // The nested evaluation runs in mode 0 with no value. In that mode this function returns 1
        // at once and cst_Evaluate makes no first pass, so the recursion ends after one level.
        WORD r = cst_Evaluate(0, e.printer, e.ctx.set, e.ctx.devmode, e.ctx.devData, nullptr, id, 0,
                              nullptr, &s, nullptr, 0);
        WORD kind = s.kind;
        FreeLists(&s);
        if (r != CST_OK) {
            return -1;
        }
        if (kind == 1) {
            return 0;
        }
    }
    return 1;
}

// The conditions of a type 7 rule, group by group.
int cst_TestConditions(Eval& e, DDDREC_RULE* rule, const DDDREC* item, WORD* bits) {
    // Connector 2 links alternatives, 3 and 4 end a group, and other values demand the next
    // condition too. One complete group fires the rule. With connectors 2, 1, 3 the conditions A,
    // B, C mean (A or B) and C. A last group without an ending connector does not complete.
    const DDDCONDLIST& list = rule->conditions;
    std::vector<WORD> collected;
    bool fired = false;
    auto endsGroup = [](BYTE connector) { return connector == 3 || connector == 4; };
    WORD i = 0;
    while (i < list.count) {
        DDDCOND& c = list.items[i];
        // Bits collect across the conditions; CheckRules merges them into the state only if the
        // rule fires.
        int holds = cst_TestCondition(&e.ctx, e.value, &c, item, bits);
        if (holds == 2) {
            return CST_RULE_ERROR;
        }
        bool complete = false;
        if (holds) {
            // The ids that held are kept so that a complete group can be checked by GroupCounts
            // and listed for the caller.
            collected.push_back(c.funcId);
            if (c.connector == 2) {
                // The rest of the chain of alternatives is skipped.
                while (i + 1 < list.count && list.items[i].connector == 2) {
                    ++i;
                }
            }
            // Tested after the skip, so it is the connector of the chain's last member that tells
            // whether the group ends.
            complete = endsGroup(list.items[i].connector);
            ++i;
        } else if (c.connector == 2) {
            ++i; // the next alternative tries
            continue;
        } else {
            // A failed condition that has no alternative left fails its group, so the rest is
            // skipped up to and including the ending connector. In the example above, B failing
            // skips C.
            while (i < list.count && !endsGroup(list.items[i].connector)) {
                ++i;
            }
            ++i;
            collected.clear();
            continue;
        }
        if (!complete) {
            continue;
        }
        int counts = GroupCounts(e, collected);
        if (counts < 0) {
            return CST_RULE_ERROR;
        }
        if (counts) {
            fired = true;
            // Without an out-list one group settles the answer. With one, the remaining groups are
            // still tested so that the items of all groups that count get listed.
            if (!e.outList) {
                return CST_RULE_FIRED;
            }
            for (WORD id : collected) {
                AddOut(e, id);
            }
        }
        collected.clear();
    }
    return fired ? CST_RULE_FIRED : CST_RULE_NOT_FIRED;
}

// One subject value (or none: index 0xFFFF) of a rule.
int TestRule(Eval& e, DDDREC_RULE* rule, WORD subjectIndex, const DDDREC* item, WORD funcId,
             WORD* bits) {
    // A plain rule has no conditions and is decided by its subject value alone.
    const bool type8 = rule->hdr.type == DDDREC_TYPE_RULE8;
    const bool plain = !type8 && rule->conditions.count == 0;
    // Recorded before any test, so a rule that does not fire now still shows which items could
    // make it fire later.
    if (e.state) {
        if (type8) {
            AddInvolved(e, rule->subject.funcId);
        } else {
            for (WORD i = 0; i < rule->conditions.count; ++i) {
                AddInvolved(e, rule->conditions.items[i].funcId);
            }
        }
        AddClassItems(e, CST_CLASS_OF(rule->flags));
    }
    if (subjectIndex != 0xFFFF) {
        // The rule was reached through this item's record, so a subject naming another item is
        // treated as bad data.
        if (rule->subject.funcId != funcId) {
            return CST_RULE_ERROR;
        }
        Val current;
        if (!ValueOf(e.ctx, e.value, funcId, &current)) {
            return CST_RULE_ERROR;
        }
        WORD cmp = Compare(rule->subject.relation, current, rule->subject.value.type,
                           Element(rule->subject.value, subjectIndex));
        if (cmp == CST_CMP_FALSE) {
            return CST_RULE_NOT_FIRED;
        }
        if (cmp != CST_CMP_TRUE) {
            return CST_RULE_ERROR;
        }
    }
    // Returns ahead of the mode test, so the mode flags have no effect on plain rules.
    if (plain) {
        return CST_RULE_PLAIN;
    }
    if (SkippedByMode(e.mode, rule->flags)) {
        return CST_RULE_NOT_FIRED;
    }
    if (type8) {
        int holds = cst_TestCondition(&e.ctx, e.value, &rule->subject, item, bits);
        if (holds == 2) {
            return CST_RULE_ERROR;
        }
        // A type 8 rule states a requirement: it fires when its subject's condition does not hold,
        // the reverse of type 7.
        if (holds) {
            return CST_RULE_NOT_FIRED;
        }
        AddOut(e, rule->subject.funcId);
        return CST_RULE_FIRED;
    }
    return cst_TestConditions(e, rule, item, bits);
}

// The rules of one list of an item record.
WORD CheckRules(Eval& e, BOOL collect, int which, const DDDREC* item) {
    // Points into the item record, which must therefore stay loaded until the loop is done.
    const DDDWORDLIST* rules = nullptr;
    if (item && (item->type == DDDREC_TYPE_DEVFEAT || item->type == DDDREC_TYPE_DMFEAT)) {
        const auto* f = reinterpret_cast<const DDDREC_FEATURE*>(item);
        rules = which == 0 ? &f->rules7 : &f->rules8;
    } else if (item &&
               (item->type == DDDREC_TYPE_DEVOPTION || item->type == DDDREC_TYPE_DMOPTION)) {
        const auto* o = reinterpret_cast<const DDDREC_OPTION*>(item);
        rules = which == 0 ? &o->rules7 : &o->rules8;
    }
    if (!rules) {
        return CST_ERROR;
    }
    const WORD ruleType = which == 0 ? DDDREC_TYPE_RULE7 : DDDREC_TYPE_RULE8;
    const WORD funcId = e.value ? e.value->funcId : 0;
    for (WORD r = 0; r < rules->count; ++r) {
        // An index into the rule records of this type. The same number goes into list A or B when
        // the rule fires.
        WORD position = rules->items[r];
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(DDD_READ_FULL, e.ctx.set->main, e.ctx.set->chained, ruleType,
                                 position, &rec) != DDD_OK) {
            return CST_ERROR;
        }
        auto* rule = reinterpret_cast<DDDREC_RULE*>(rec);
        // The paths out of the loop body from here on must call this, or the rule record leaks.
        auto release = [&rec] { ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1); };
        if (ddd_LoadValueArray(e.ctx.set->main, &rule->subject) != DDD_OK) {
            release();
            return CST_ERROR;
        }
        // The subject values to try: each; none without values (relations 0
        // and 2 try once without one); with a proposed value against several
        // 16-bit values of relation 1, only the equal one.
        const DDDVALUE& sv = rule->subject.value;
        WORD count = sv.value ? sv.count : 0;
        WORD first = 0;
        WORD tryCount = count;
        bool none = false;
        if (count == 0) {
            none = rule->subject.relation == 0 || rule->subject.relation == 2;
            // With any other relation and no values there is nothing to compare, so zero tries are
            // made and the rule cannot fire.
            tryCount = none ? 1 : 0;
        } else if (e.value && e.value->value && count > 1 && Width(sv.type) == 2 &&
                   rule->subject.relation == 1) {
            // For rule values 1, 5 and 9 and a proposed 5, first becomes 1 and one try is made. A
            // proposed 7 matches nothing, so no try is made.
            DWORD proposed = FromRecord(*e.value).number & 0xFFFF;
            tryCount = 0;
            for (WORD i = 0; i < count && tryCount == 0; ++i) {
                if (LoadNumber(sv.type, Element(sv, i)) == proposed) {
                    first = i;
                    tryCount = 1;
                }
            }
        }
        bool fired = false;
        for (WORD t = 0; t < tryCount && !fired; ++t) {
            // Fresh for each try, so bits from a value that did not fire are not carried into the
            // state.
            WORD bits = 0;
            WORD index = none ? 0xFFFF : static_cast<WORD>(first + t);
            int result = TestRule(e, rule, index, item, funcId, &bits);
            // For a rule with a class, matching is not enough: the paper test replaces the result
            // and can still turn it into not fired or an error.
            if (result == CST_RULE_FIRED || result == CST_RULE_PLAIN) {
                int cls = CST_CLASS_OF(rule->flags);
                if (cls >= 1 && cls <= 9) {
                    result = cls == 4 ? cst_CheckUserSizeFit(e) : cst_CheckSourceFit(e, cls);
                }
            }
            if (result == CST_RULE_ERROR) {
                release();
                return CST_ERROR;
            }
            if (result == CST_RULE_FIRED || result == CST_RULE_PLAIN) {
                fired = true;
                if (e.state) {
                    e.state->paperBits |= bits;
                }
            }
        }
        if (fired) {
            // Either the hit is recorded in the state for the caller to judge, or the rule's
            // result values are written to the settings at once.
            if (collect) {
                if (e.state && cst_AddToResult(which, e.state, position) != 0) {
                    release();
                    return CST_NO_MEMORY;
                }
                if (e.state) {
                    e.state->kind = cst_KeepWorse(e.state->kind, rule->flags & CST_FLAG_KIND);
                }
            } else if (cst_MatchTargets(&e.ctx, rule, e.changed, e.changedCount) == CST_ERROR) {
                release();
                return CST_ERROR;
            }
        }
        release();
    }
    return CST_OK;
}

// ---------------------------------------------------------------------------
// Built-in rules

// Reads an item for a built-in rule.
bool Need(const CSTCONTEXT& ctx, WORD funcId, Val* v) {
    // Reads the settings without the overlay of ValueOf. The built-in rules look at the proposed
    // value on their own.
    return ReadCurrent(ctx, funcId, v) == ITEM_OK;
}

bool StampNameSet(const Val& name) {
    return name.type == 6 && name.text && name.text[0];
}

// CST_OK when the item is built in (fired or not), CST_NOT_APPLICABLE when
// it is not, CST_ERROR when an item it needs cannot be read.
WORD cst_CheckSpecial(Eval& e, WORD funcId) {
    const bool current = !e.value || !e.value->value;
    Val proposed;
    if (!current) {
        proposed = FromRecord(*e.value);
    }
    Val layout, name;
    // Raises the state's kind and lists the items to blame. It uses e.state unchecked, so
    // cst_CheckSpecial must run with a state.
    auto fire = [&e](WORD kind, std::initializer_list<WORD> listed) {
        e.state->kind = cst_KeepWorse(e.state->kind, kind);
        for (WORD id : listed) {
            AddOut(e, id);
        }
    };
    switch (funcId) {
    case 8:
        if (!Need(e.ctx, kStampName, &name)) {
            return CST_ERROR;
        }
        // Proposed values 307 to 310, ends included, give kind 3 while a stamp name is set. The
        // current value alone does not raise it.
        if (!current && proposed.number >= 307 && proposed.number <= 310 && StampNameSet(name)) {
            fire(3, {kStampName});
        }
        return CST_OK;
    case kLayout:
        if (!Need(e.ctx, kStampName, &name)) {
            return CST_ERROR;
        }
        if (!current && proposed.number == 1 && StampNameSet(name)) {
            fire(3, {kStampName});
        }
        return CST_OK;
    case 293: {
        WORD cls = 0;
        if (!current && proposed.number == 3 && os_IsNt5(&cls) == 0) {
            fire(1, {});
        }
        return CST_OK;
    }
    case 1284:
        fire(6, {});
        return CST_OK;
    case 1286:
    case 36865:
    case 36866:
    case 36867:
        AddInvolved(e, 296);
        AddInvolved(e, kStampName);
        if (!Need(e.ctx, kLayout, &layout) || !Need(e.ctx, kStampName, &name)) {
            return CST_ERROR;
        }
        if (funcId == 36865) {
            // The layout counts only without a proposed value. Otherwise the number of stamps
            // decides: at STAMP_MAX_COUNT or more the kind is 8. If the count cannot be had,
            // nothing fires.
            WORD stamps = 0;
            if (current && layout.number == 1) {
                fire(1, {296});
            } else if (stamp_Count(e.printer, &stamps, e.ctx.set) == STAMP_OK &&
                       stamps >= STAMP_MAX_COUNT) {
                fire(8, {kStampName});
            }
        } else if (current) {
            bool conflict = layout.number == 1 || !StampNameSet(name);
            // Looked up only when a name is set, so stamp_Find gets a real name. For item 36867
            // any result but STAMP_OK is a conflict.
            if (!conflict && funcId == 36867) {
                conflict = stamp_Find(e.printer, name.text, e.ctx.set) != STAMP_OK;
            }
            if (conflict) {
                fire(1, {296, kStampName});
            }
        }
        return CST_OK;
    case 5186:
        if (current) {
            fire(6, {});
        }
        return CST_OK;
    case 1333:
    case 5138:
        return CST_OK;
    // The values read here are not used. The read only makes the evaluation fail when an item it
    // depends on is unavailable; otherwise the data file's rules decide.
    case 298:
        return Need(e.ctx, kLayout, &layout) && Need(e.ctx, kStampName, &name) ? CST_NOT_APPLICABLE
                                                                               : CST_ERROR;
    case 301:
        return Need(e.ctx, 300, &layout) ? CST_NOT_APPLICABLE : CST_ERROR;
    case 303:
        return Need(e.ctx, 1288, &layout) ? CST_NOT_APPLICABLE : CST_ERROR;
    case 5163:
        return Need(e.ctx, 5186, &layout) ? CST_NOT_APPLICABLE : CST_ERROR;
    default:
        return CST_NOT_APPLICABLE;
    }
}

// The data file's rules of the item: its feature record, or the option
// record of the value.
WORD cst_CheckItem(Eval& e, const WORD* funcIds, const CSTSTATE& input, WORD funcId,
                   int featureFlag) {
    // funcIds is a list ended by 0, and null means no filter. The item is evaluated if it is in
    // the list itself or if its earlier result, kept in input, involved one of the listed items.
    if (funcIds) {
        bool applies = false;
        for (const WORD* p = funcIds; *p && !applies; ++p) {
            applies = *p == funcId;
            for (WORD i = 0; i < input.countC && !applies; ++i) {
                applies = input.listC[i] == *p;
            }
        }
        if (!applies) {
            return CST_NOT_APPLICABLE;
        }
    }
    void* rec = nullptr;
    WORD type = 0;
    DDDQVALUE query = {};
    const DDDQVALUE* q = nullptr;
    if (featureFlag != 1) {
        // Without a proposed value the option of the current value counts;
        // an item without a record has no rules (and maybe no value).
        if (!e.value->value) {
            int err = ddd_GetItemRecord(DDD_READ_SHORT, e.ctx.set->main, e.ctx.set->chained, funcId,
                                        nullptr, &type, &rec);
            if (err == DDD_ERR_NOTFOUND) {
                return CST_NOT_APPLICABLE;
            }
            if (err != DDD_OK) {
                return CST_ERROR;
            }
            // This first read only proves that the item has a record, so that a failing value read
            // further down is a true error.
            ddd_FreeRecord(&rec, type == DDDREC_TYPE_HEADER ? 0 : -1);
        }
        Val v;
        if (!ValueOf(e.ctx, e.value, funcId, &v)) {
            return CST_ERROR;
        }
        query = QueryOf(v);
        q = &query;
    }
    int err = ddd_GetItemRecord(DDD_READ_FULL, e.ctx.set->main, e.ctx.set->chained, funcId, q,
                                &type, &rec);
    if (err == DDD_ERR_NOTFOUND) {
        return CST_NOT_APPLICABLE;
    }
    if (err != DDD_OK) {
        return CST_ERROR;
    }
    // A lookup can return a record of another type than asked for. Such a record has no rule lists
    // to check, and the result stays CST_OK.
    bool wanted = featureFlag == 1 ? type == DDDREC_TYPE_DEVFEAT || type == DDDREC_TYPE_DMFEAT
                                   : type == DDDREC_TYPE_DEVOPTION || type == DDDREC_TYPE_DMOPTION;
    WORD r = CST_OK;
    if (wanted) {
        auto* item = static_cast<const DDDREC*>(rec);
        r = CheckRules(e, TRUE, 0, item);
        if (r == CST_OK) {
            r = CheckRules(e, TRUE, 1, item);
        }
    }
    ddd_FreeRecord(&rec, type == DDDREC_TYPE_HEADER ? 0 : -1);
    return r;
}

// Hands out the out-list: its items, the evaluated item and a terminating 0.
void HandOut(WORD funcId, WORD* list, WORD count, WORD** outList) {
    *outList = nullptr;
    // No listed items means no out-list at all; the evaluated item is not handed out alone.
    if (count == 0) {
        mem_Free(list);
        return;
    }
    // Adds the evaluated item unless it is listed already. Item 8 blamed on 297 gives 297, 8, 0.
    cst_AddId(funcId, 0, &list, &count);
    // GPTR zero-fills the block, so the extra place is the terminator. The caller owns this copy,
    // and the working list is freed below.
    auto* out = static_cast<WORD*>(GlobalAlloc(GPTR, (count + 1) * sizeof(WORD)));
    if (out) {
        std::memcpy(out, list, count * sizeof(WORD));
    }
    GlobalFree(list);
    *outList = out;
}

// Ranks the kinds for cst_KeepWorse. Only the order of the numbers matters, and 0 marks an unknown
// kind, so a new kind needs an entry here to have any effect.
constexpr WORD Severity(WORD kind) {
    switch (kind) {
    case 6:
        return 900;
    case 1:
        return 800;
    case 7:
        return 700;
    case 8:
        return 600;
    case 15:
        return 590;
    case 14:
        return 580;
    case 12:
        return 555;
    case 10:
        return 550;
    case 13:
        return 545;
    case 11:
        return 540;
    case 2:
        return 500;
    case 5:
        return 400;
    case 3:
        return 300;
    case 9:
        return 270;
    case 4:
        return 200;
    case 0:
        return 100;
    default:
        return 0;
    }
}

} // namespace

CSTSTATE* cst_CreateState(void) {
    auto* s = static_cast<CSTSTATE*>(GlobalAlloc(GPTR, sizeof(CSTSTATE)));
    if (s) {
        // Zeroed memory is not enough: the lists must point at the state's own inline rooms. For
        // that reason a state cannot be copied byte by byte.
        InitState(s);
    }
    return s;
}

void cst_FreeState(CSTSTATE* state) {
    if (state) {
        FreeLists(state);
        GlobalFree(state);
    }
}

// Adds an id once; a duplicate counts as success. The list may sit in a caller's inline room, in a
// heap block, or be null. Pass the same inlineRoom each time for one list, because it decides
// whether the block is freed.
int cst_AddId(WORD id, WORD inlineRoom, WORD** list, WORD* count) {
    if (!list || !count) {
        return CST_ERROR;
    }
    for (WORD i = 0; *list && i < *count; ++i) {
        if ((*list)[i] == id) {
            return 0;
        }
    }
    DWORD n = *count;
    // Capacity is worked out from the count instead of being stored. With a room of 4 and a step
    // of 10, counts up to 4 give 4, counts 5 to 14 give 14 and 15 to 24 give 24. The allocation
    // below must grow by the same step.
    DWORD capacity = n <= inlineRoom ? inlineRoom
                                     : inlineRoom + (n - inlineRoom + CST_ROOM_STEP - 1) /
                                                        CST_ROOM_STEP * CST_ROOM_STEP;
    if (n < capacity && *list) {
        (*list)[(*count)++] = id;
        return 0;
    }
    // Counts are WORDs, so growth stops before one could wrap.
    if (n + CST_ROOM_STEP > 0xFFFF) {
        return CST_NO_MEMORY;
    }
    auto* grown = static_cast<WORD*>(GlobalAlloc(GPTR, (n + CST_ROOM_STEP) * sizeof(WORD)));
    if (!grown) {
        return CST_NO_MEMORY;
    }
    if (n) {
        std::memcpy(grown, *list, n * sizeof(WORD));
    }
    // At a count equal to the room, the old list is still the inline one, or null for a room of 0,
    // and must not be freed.
    if (n > inlineRoom) {
        GlobalFree(*list);
    }
    *list = grown;
    grown[(*count)++] = id;
    return 0;
}

int cst_AddToResult(int which, CSTSTATE* state, WORD position) {
    if (!state) {
        return CST_ERROR;
    }
    // Lets callers pass a state that is merely zero-filled.
    FixState(state);
    return which == 0 ? cst_AddId(position, CST_ROOM_A, &state->listA, &state->countA)
                      : cst_AddId(position, CST_ROOM_B, &state->listB, &state->countB);
}

WORD cst_KeepWorse(WORD kind, WORD newKind) {
    WORD incoming = Severity(newKind);
    // An unknown kind cannot replace a known one.
    if (incoming == 0) {
        return kind;
    }
    // A tie keeps the present kind. Starting at 0, kind 3 (300) wins over 100, then 1 (800) over
    // 3, and a later 8 (600) changes nothing.
    return incoming > Severity(kind) ? newKind : kind;
}

// Outcomes other than true and false have codes of their own, so callers can tell a failed
// comparison from one that does not hold.
WORD cst_CompareValues(BYTE relation, WORD type, const void* current, WORD ruleType,
                       const void* ruleValue) {
    if (!current || !ruleValue) {
        return CST_CMP_MISSING;
    }
    // Types must match exactly; even types 2 and 3, both two bytes wide, are not compared with
    // each other.
    if (type != ruleType) {
        return CST_CMP_MISMATCH;
    }
    // Relations 7, 8 and 10 to 12 count as equality here; cst_TestCondition adds their source
    // range test afterwards. Relation 9 compares no values and is refused below.
    bool equalKind =
        relation <= 1 || relation == 7 || relation == 8 || (relation >= 10 && relation <= 12);
    if (relation == 9 || relation > 12) {
        return CST_CMP_INVALID;
    }
    int order = 0; // current against the rule value: -1, 0, 1
    switch (type) {
    case 1:
    case 6: {
        // Flags and texts have no order, so greater and less relations are refused.
        if (!equalKind && relation != 2) {
            return CST_CMP_INVALID;
        }
        bool equal =
            type == 6
                ? str_Equal(static_cast<LPCWSTR>(current), static_cast<LPCWSTR>(ruleValue)) != FALSE
                : (vast::load_le32(current) != 0) == (vast::load_le32(ruleValue) != 0);
        // Here 1 just means different. Flags compare by being zero or not, so 1 and 5 are equal.
        order = equal ? 0 : 1;
        break;
    }
    case 2: {
        // Signed types need the cast: 0xFFFF is -1 here and less than 1, while under type 3 it is
        // 65535 and greater.
        auto a = static_cast<int16_t>(vast::load_le16(current));
        auto b = static_cast<int16_t>(vast::load_le16(ruleValue));
        order = a < b ? -1 : a > b ? 1 : 0;
        break;
    }
    case 4:
    case 10: {
        auto a = static_cast<int32_t>(vast::load_le32(current));
        auto b = static_cast<int32_t>(vast::load_le32(ruleValue));
        order = a < b ? -1 : a > b ? 1 : 0;
        break;
    }
    case 3:
    case 5:
    case 8: {
        DWORD a = LoadNumber(type, current);
        DWORD b = LoadNumber(type, ruleValue);
        order = a < b ? -1 : a > b ? 1 : 0;
        break;
    }
    default:
        return CST_CMP_BADTYPE;
    }
    bool holds = false;
    switch (relation) {
    case 2:
        holds = order != 0;
        break;
    case 3:
        holds = order > 0;
        break;
    case 4:
        holds = order >= 0;
        break;
    case 5:
        holds = order < 0;
        break;
    case 6:
        holds = order <= 0;
        break;
    default:
        holds = order == 0;
        break;
    }
    return holds ? CST_CMP_TRUE : CST_CMP_FALSE;
}

// Returns 1 when the condition holds, 0 when it does not and 2 on an error. The condition is not
// const because its value array may be loaded into it.
int cst_TestCondition(const CSTCONTEXT* context, const CSTVALUE* value, DDDCOND* condition,
                      const DDDREC* item, WORD* bits) {
    if (!context || !context->set || !condition) {
        return 2;
    }
    WORD local = 0;
    WORD* out = bits ? bits : &local;
    // Handled first because this relation works from a size-pair record and needs no value of the
    // condition's item.
    if (condition->relation == 9) {
        int r = TestSizePair(*context, value, condition, item, out);
        return r == CST_RULE_ERROR ? 2 : r == CST_RULE_FIRED ? 1 : 0;
    }
    Val current;
    // Reads the settings, not `value`; the proposed value enters through the size tests of
    // relations 7 to 12.
    WORD read = ReadCurrent(*context, condition->funcId, &current);
    // This code from item access means the condition does not hold; other failures are errors.
    if (read == 1) {
        return 0;
    }
    if (read != ITEM_OK || ddd_LoadValueArray(context->set->main, condition) != DDD_OK) {
        return 2;
    }
    const DDDVALUE& v = condition->value;
    WORD count = v.value ? v.count : 0;
    bool holds = false;
    if (count == 0) {
        // With no values to compare, "not equal" holds and the other relations do not.
        holds = condition->relation == 2;
    } else if (condition->relation == 2) {
        // Relation 2 must hold against all values, the others against at least one. For values 1
        // and 2, a current 3 satisfies relation 2, while a current 2 fails it but satisfies
        // relation 1.
        holds = true;
        for (WORD i = 0; i < count && holds; ++i) {
            WORD cmp = Compare(2, current, v.type, Element(v, i));
            if (cmp != CST_CMP_TRUE && cmp != CST_CMP_FALSE) {
                return 2;
            }
            holds = cmp == CST_CMP_TRUE;
        }
    } else {
        for (WORD i = 0; i < count && !holds; ++i) {
            WORD cmp = Compare(condition->relation, current, v.type, Element(v, i));
            if (cmp != CST_CMP_TRUE && cmp != CST_CMP_FALSE) {
                return 2;
            }
            holds = cmp == CST_CMP_TRUE;
        }
    }
    BYTE rel = condition->relation;
    // An equal value is only the first half for these relations; the paper must also fail to fit
    // the source.
    if (holds && (rel == 7 || rel == 8 || (rel >= 10 && rel <= 12))) {
        int r = cst_TestSourceRange(*context, value, rel, out);
        return r == CST_RULE_ERROR ? 2 : r == CST_RULE_FIRED ? 1 : 0;
    }
    return holds ? 1 : 0;
}

// Swaps a placeholder for the default it stands for: that of the record's own item, or that of the
// paper size item. Returns 0 when done or when there is nothing to swap, and 1 on failure.
WORD cst_ResolvePlaceholder(const CSTCONTEXT* context, CSTVALUE* record) {
    if (!record || !record->value || (record->type != 2 && record->type != 3)) {
        return 0;
    }
    WORD v = vast::load_le16(record->value);
    if (v != FUNCID_RULE_SELF && v != FUNCID_CUR_PAPER) {
        return 0;
    }
    if (!context || !context->set) {
        return 1;
    }
    WORD of = v == FUNCID_RULE_SELF ? record->funcId : FUNCID_PAPER_SIZE;
    void* block = nullptr;
    BYTE type = 0;
    DWORD size = 0;
    if (ddd_GetItemDefault(context->set->main, context->set->chained, of, &block, &type, &size) !=
        DDD_OK) {
        return 1;
    }
    DDDVALUE dv = {type, size, block, FALSE, 1};
    DWORD number = 0;
    bool ok = ddd_ValueNumber(&dv, &number);
    GlobalFree(block);
    if (!ok) {
        return 1;
    }
    // The number goes into the record itself, since the block it came from is freed. After this,
    // value points inside the record, so a copy of the record would still point at the original.
    vast::store_le32(&record->number, number);
    record->value = &record->number;
    return 0;
}

WORD item_SetFromValue(const CSTCONTEXT* context, const CSTVALUE* record) {
    if (!context || !record || !record->value) {
        return 1;
    }
    DWORD size = 0;
    switch (record->type) {
    case 1:
    case 4:
    case 5:
    case 10:
        size = 4;
        break;
    case 2:
    case 3:
        size = 2;
        break;
    case 8:
        size = 1;
        break;
    case 6: {
        LPCWSTR text = *static_cast<const LPCWSTR*>(record->value);
        // The size is in bytes and includes the terminator: a text of two characters gives 3 *
        // sizeof(WCHAR).
        size = (static_cast<DWORD>(str_WLenMax(text, 0x7FFFFFFF)) + 1) * sizeof(WCHAR);
        break;
    }
    default:
        return 1;
    }
    return item_SetValue(record->funcId, context->devmode, context->devData, record->type, size,
                         record->value);
}

WORD cst_MatchTargets(const CSTCONTEXT* context, const DDDREC_RULE* rule, WORD** changed,
                      WORD* changedCount) {
    if (!context || !rule) {
        return CST_ERROR;
    }
    if (rule->results.count == 0) {
        return CST_MATCH_NONE;
    }
    // Results are written one after another with no undo, so an error partway leaves the earlier
    // ones in the settings.
    for (WORD i = 0; i < rule->results.count; ++i) {
        const DDDCOND& r = rule->results.items[i];
        bool listed = false;
        for (WORD k = 0; changed && changedCount && *changed && k < *changedCount; ++k) {
            listed = listed || (*changed)[k] == r.funcId;
        }
        // A rule whose flags are exactly 3 leaves alone items that were changed earlier; other
        // rules overwrite them.
        if (listed && rule->flags == 3) {
            continue;
        }
        CSTVALUE v = {r.funcId, r.value.type, nullptr, 0};
        LPCWSTR text = nullptr;
        if (r.value.type == 6) {
            // A value record wants a pointer to the text pointer, so the local must live until the
            // value is written.
            text = static_cast<LPCWSTR>(r.value.value);
            v.value = &text;
        } else {
            DWORD number = 0;
            if (!ddd_ValueNumber(&r.value, &number)) {
                return CST_ERROR;
            }
            vast::store_le32(&v.number, number);
            v.value = &v.number;
        }
        if (!text && r.value.type == 6) {
            return CST_ERROR;
        }
        if (cst_ResolvePlaceholder(context, &v) != 0 || item_SetFromValue(context, &v) != 0) {
            return CST_ERROR;
        }
        if (changed && changedCount &&
            cst_AddId(r.funcId, CST_ROOM_CHANGED, changed, changedCount) != 0) {
            return CST_ERROR;
        }
    }
    return CST_MATCH_WRITTEN;
}

WORD cst_CheckRules(int mode, BOOL collect, int which, HANDLE printer, const CSTCONTEXT* context,
                    const CSTVALUE* value, CSTSTATE* state, const DDDREC* item, WORD** changed,
                    WORD* changedCount, WORD** outList, WORD* outCount) {
    // Collecting needs a state to collect into; applying works without one.
    if (!context || !context->set || !item || (collect && !state)) {
        return CST_ERROR;
    }
    if (state) {
        FixState(state);
    }
    Eval e = {mode,     printer, *context,    value, state, outList && outCount ? outList : nullptr,
              outCount, changed, changedCount};
    return CheckRules(e, collect, which, item);
}

namespace {
// Relaxed order is enough for a plain counter that guards no other data.
std::atomic<ULONGLONG> g_evaluations{0};
} // namespace

ULONGLONG cst_GetEvaluationCount(void) {
    return g_evaluations.load(std::memory_order_relaxed);
}

WORD cst_Evaluate(int mode, HANDLE printer, DDDSET* set, void* devmode, void* devData,
                  const WORD* funcIds, WORD funcId, WORD type, const void* value, CSTSTATE* state,
                  WORD** outList, int featureFlag) {
    // Counts calls, including nested ones and those refused below for bad arguments.
    g_evaluations.fetch_add(1, std::memory_order_relaxed);
    if (outList) {
        *outList = nullptr;
    }
    if (!set || !devmode || !devData || !state) {
        return CST_ERROR;
    }
    FixState(state);
    // Mode 1 with a value: when the current settings conflict already, that
    // is the answer (with the kind cleared) and the value is not evaluated.
    if (mode == 1 && value) {
        CSTSTATE first;
        // The first pass works on a copy, so that when it finds no conflict the caller's state is
        // still intact for the second.
        if (CopyState(&first, state) != CST_OK) {
            return CST_NO_MEMORY;
        }
        WORD* firstList = nullptr;
        // Passing no value keeps the nested call out of this branch, so it recurses once.
        WORD r = cst_Evaluate(1, printer, set, devmode, devData, funcIds, funcId, type, nullptr,
                              &first, outList ? &firstList : nullptr, featureFlag);
        // If the first pass fails or finds no conflict, its lists are dropped and the proposed
        // value is evaluated as usual.
        if (r == CST_OK && IsConflict(first.kind)) {
            first.kind = CST_KIND_NONE;
            MoveState(state, &first);
            if (outList) {
                *outList = firstList;
            }
            return CST_OK;
        }
        FreeLists(&first);
        mem_Free(firstList);
    }
    CSTSTATE input;
    InitState(&input);
    // Empties the caller's state so results start afresh. The old contents stay in input, both for
    // the funcIds filter and for putting them back.
    MoveState(&input, state);
    CSTVALUE record = {funcId, type, value, 0};
    WORD* list = nullptr;
    WORD listCount = 0;
    Eval e = {mode,       printer, {set, devmode, devData},
              &record,    state,   outList ? &list : nullptr,
              &listCount, nullptr, nullptr};
    WORD result = CST_OK;
    if (!printer) {
        result = CST_ERROR;
    }
    WORD special = CST_NOT_APPLICABLE;
    if (result == CST_OK) {
        // Built-in rules come first, and the data file's rules then add to the same state. An item
        // may have both, and the worse kind remains.
        special = cst_CheckSpecial(e, funcId);
        if (special != CST_OK && special != CST_NOT_APPLICABLE) {
            result = special;
        }
    }
    if (result == CST_OK) {
        WORD item = cst_CheckItem(e, funcIds, input, funcId, featureFlag);
        if (item != CST_OK && item != CST_NOT_APPLICABLE) {
            result = item;
        } else if (item == CST_NOT_APPLICABLE && special == CST_NOT_APPLICABLE) {
            // Neither source of rules applied, so the earlier result is still valid and goes back
            // to the caller. The move leaves input empty, which makes the free below harmless.
            MoveState(state, &input);
        }
    }
    FreeLists(&input);
    if (result != CST_OK) {
        mem_Free(list);
        return result;
    }
    if (outList) {
        HandOut(funcId, list, listCount, outList);
    }
    return CST_OK;
}
