// The command list (see IMG_CommandList.h).
#include "IMG_CommandList.h"

namespace {

// Keeps commands in insertion order as linked entries carved out of blocks, and lets cursors walk
// the list while entries are being unlinked. Append draws an entry from AllocItem and ties it to
// the tail; the remove functions only unlink, so memory goes back in Clear or Destroy. The int
// functions answer 0 or -1 and deliver their result through an out parameter, so an empty list is
// a success with a null command. Iterators joined by Clone tell each other about removals, and one
// must be taken out with Unlink before its storage goes away.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandList";

// The members write straight into the caller's found byte, so the first nonzero answer ends the
// loop. Order matters for failures too: a null or failing member answers -1 even if a later one
// would have matched. With no members the answer is 0 and nothing is found.
int AnyOfTest(IMG_CommandPredicate* predicate, IMG_Command* command, uint8_t* found) {
    if (predicate == nullptr || found == nullptr) {
        return -1;
    }
    *found = 0;
    for (int32_t i = 0; i < predicate->memberCount; ++i) {
        IMG_CommandPredicate* member = predicate->members[i];
        if (member == nullptr || member->Test == nullptr ||
            member->Test(member, command, found) != 0) {
            return -1;
        }
        if (*found) {
            return 0;
        }
    }
    return 0;
}

} // namespace

IMG_CommandList* IMG_CommandList_Create(IMG_JobContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    auto* list = static_cast<IMG_CommandList*>(IMG_Command_AllocObject(
        context, sizeof(IMG_CommandList), "IMG_CommandList", kModule, __LINE__));
    if (list == nullptr) {
        return nullptr;
    }
    *list = IMG_CommandList{context, nullptr, nullptr, nullptr, 0};
    return list;
}

// Compares the two ends with the count and does not walk the entries, so it takes constant time. A
// count of 0 needs both ends null and any other count needs both set; code that unlinks the final
// entry must therefore clear both ends, or the next call refuses the list.
bool IMG_CommandList_IsValid(const IMG_CommandList* list) {
    if (list == nullptr || list->context == nullptr) {
        return false;
    }
    return list->count == 0 ? list->first == nullptr && list->last == nullptr
                            : list->first != nullptr && list->last != nullptr;
}

int IMG_CommandList_Destroy(IMG_CommandList* list) {
    if (!IMG_CommandList_IsValid(list)) {
        return -1;
    }
    SYS_JobMemory* memory = list->context->jobMemory;
    for (IMG_CommandListItemPool* block = list->blocks; block != nullptr;) {
        // The link lives inside the block, so it is read before the block is freed.
        IMG_CommandListItemPool* next = block->next;
        SYS_Free(memory, block);
        block = next;
    }
    SYS_Free(memory, list);
    return 0;
}

int IMG_CommandList_Clear(IMG_CommandList* list) {
    if (!IMG_CommandList_IsValid(list)) {
        return -1;
    }
    // The head block is the one kept; the older ones behind it go back to the job memory.
    IMG_CommandListItemPool* kept = list->blocks;
    if (kept != nullptr) {
        SYS_JobMemory* memory = list->context->jobMemory;
        for (IMG_CommandListItemPool* block = kept->next; block != nullptr;) {
            IMG_CommandListItemPool* next = block->next;
            SYS_Free(memory, block);
            block = next;
        }
        kept->next = nullptr;
        // Resetting the fill level is enough to reuse the block: AllocItem blanks each entry as it
        // hands it out.
        kept->used = 0;
    }
    list->first = list->last = nullptr;
    list->count = 0;
    return 0;
}

// Hands out an entry that is not yet linked or counted; Append does both. Free entries exist only
// in the head block. When the 129th entry is asked for, the head has used == 128, so a new block
// goes in front and the entry is its items[0]. Entries already given out do not move.
IMG_CommandListItem* IMG_CommandList_AllocItem(IMG_CommandList* list) {
    if (!IMG_CommandList_IsValid(list)) {
        return nullptr;
    }
    IMG_CommandListItemPool* head = list->blocks;
    if (head == nullptr || head->used >= IMG_COMMAND_LIST_BLOCK_ENTRIES) {
        auto* block = static_cast<IMG_CommandListItemPool*>(
            IMG_Command_AllocObject(list->context, sizeof(IMG_CommandListItemPool),
                                    "IMG_CommandListItemPool", kModule, __LINE__));
        if (block == nullptr) {
            return nullptr;
        }
        block->next = head;
        block->used = 0;
        list->blocks = head = block;
    }
    IMG_CommandListItem* item = &head->items[head->used++];
    *item = IMG_CommandListItem{nullptr, nullptr};
    return item;
}

int IMG_CommandList_Append(IMG_CommandList* list, IMG_Command* command) {
    if (!IMG_CommandList_IsValid(list) || command == nullptr) {
        return -1;
    }
    IMG_CommandListItem* item = IMG_CommandList_AllocItem(list);
    if (item == nullptr) {
        return -1;
    }
    item->command = command;
    // No last entry means the list was empty, so the new entry becomes both ends.
    if (list->last != nullptr) {
        list->last->next = item;
    } else {
        list->first = item;
    }
    list->last = item;
    ++list->count;
    return 0;
}

int IMG_CommandList_Last(IMG_CommandList* list, IMG_Command** command) {
    if (!IMG_CommandList_IsValid(list) || command == nullptr) {
        return -1;
    }
    *command = list->last != nullptr ? list->last->command : nullptr;
    return 0;
}

int IMG_CommandList_First(IMG_CommandList* list, IMG_Command** command) {
    if (!IMG_CommandList_IsValid(list) || command == nullptr) {
        return -1;
    }
    *command = list->first != nullptr ? list->first->command : nullptr;
    return 0;
}

int IMG_CommandList_IsEmpty(IMG_CommandList* list, uint8_t* empty) {
    if (!IMG_CommandList_IsValid(list) || empty == nullptr) {
        return -1;
    }
    *empty = list->count == 0;
    return 0;
}

int IMG_CommandList_RemoveFirst(IMG_CommandList* list, IMG_Command** command) {
    if (!IMG_CommandList_IsValid(list) || command == nullptr) {
        return -1;
    }
    *command = nullptr;
    IMG_CommandListItem* first = list->first;
    if (first == nullptr) {
        return 0;
    }
    list->first = first->next;
    // Taking the only entry has to clear last as well, since a count of 0 with a last entry would
    // no longer pass IsValid.
    if (list->first == nullptr) {
        list->last = nullptr;
    }
    --list->count;
    *command = first->command;
    return 0;
}

int IMG_CommandList_RemoveLast(IMG_CommandList* list, IMG_Command** command) {
    if (!IMG_CommandList_IsValid(list) || command == nullptr) {
        return -1;
    }
    *command = nullptr;
    IMG_CommandListItem* last = list->last;
    if (last == nullptr) {
        return 0;
    }
    // Entries have no back link, so the new tail is found by walking from the front, in time
    // proportional to the length. For A, B, C the loop ends with before at B; for a single entry
    // it does not run, before stays null and the list becomes empty.
    IMG_CommandListItem* before = nullptr;
    for (IMG_CommandListItem* i = list->first; i != last; i = i->next) {
        before = i;
    }
    if (before != nullptr) {
        before->next = nullptr;
    } else {
        list->first = nullptr;
    }
    list->last = before;
    --list->count;
    *command = last->command;
    return 0;
}

int IMG_CommandList_IsEqual(IMG_CommandList* a, IMG_CommandList* b, uint8_t* equal) {
    if (!IMG_CommandList_IsValid(a) || !IMG_CommandList_IsValid(b) || equal == nullptr) {
        return -1;
    }
    *equal = 0;
    if (a->count != b->count) {
        return 0;
    }
    for (IMG_CommandListItem *p = a->first, *q = b->first; p != nullptr && q != nullptr;
         p = p->next, q = q->next) {
        // The same record needs no Compare, so a command without that function still equals
        // itself. For two different records a missing or failing Compare ends the call with -1,
        // leaving *equal at 0.
        if (p->command == q->command) {
            continue;
        }
        uint8_t same = 0;
        if (p->command == nullptr || p->command->Compare == nullptr ||
            p->command->Compare(p->command, q->command, &same) != 0) {
            return -1;
        }
        if (!same) {
            return 0;
        }
    }
    *equal = 1;
    return 0;
}

int IMG_CommandList_Find(IMG_CommandList* list, const IMG_CommandListPosition* from,
                         const IMG_CommandListPosition* to, IMG_CommandPredicate* predicate,
                         IMG_CommandListPosition* found) {
    if (!IMG_CommandList_IsValid(list) || from == nullptr || to == nullptr ||
        predicate == nullptr || predicate->Test == nullptr || found == nullptr) {
        return -1;
    }
    *found = IMG_CommandListPosition{from->list, nullptr};
    // A `to` without entry lets the search run to the end of the list, and so does a `to` that
    // cannot be reached from `from`. If both name the same entry nothing is tested.
    for (IMG_CommandListItem* e = from->entry; e != nullptr && e != to->entry; e = e->next) {
        uint8_t hit = 0;
        if (predicate->Test(predicate, e->command, &hit) != 0) {
            return -1;
        }
        if (hit) {
            found->entry = e;
            return 0;
        }
    }
    return 0;
}

int IMG_CommandListPosition_SetList(IMG_CommandListPosition* position, IMG_CommandList* list) {
    if (position == nullptr) {
        return -1;
    }
    position->list = list;
    return 0;
}

// Null comes back both when there is no entry and when the entry held no command; only in the
// second case was the new command stored.
IMG_Command* IMG_CommandListPosition_ReplaceCommand(IMG_CommandListPosition* position,
                                                    IMG_Command* command) {
    if (position == nullptr || position->entry == nullptr) {
        return nullptr;
    }
    IMG_Command* old = position->entry->command;
    position->entry->command = command;
    return old;
}

// Leaves the iterator alone in its own chain and standing nowhere, so it reads as ended until
// Begin is called. A null list is accepted here but refused by Begin.
int IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_JobContext* context,
                                 IMG_CommandList* list) {
    if (it == nullptr) {
        return -1;
    }
    *it = IMG_CommandListIterator{context, list, nullptr, nullptr, nullptr, it, nullptr, nullptr};
    return 0;
}

int IMG_CommandListIterator_Begin(IMG_CommandListIterator* it) {
    if (it == nullptr || it->list == nullptr) {
        return -1;
    }
    it->current = it->list->first;
    it->previous = nullptr;
    it->nextOfRemoved = nullptr;
    return 0;
}

// Right after a removal current is null although the walk goes on, so nextOfRemoved has to be
// empty too. Once the last entry is removed both are null and the walk is over.
bool IMG_CommandListIterator_IsEnd(const IMG_CommandListIterator* it) {
    return it == nullptr || (it->current == nullptr && it->nextOfRemoved == nullptr);
}

IMG_Command* IMG_CommandListIterator_Command(const IMG_CommandListIterator* it) {
    return it != nullptr && it->current != nullptr ? it->current->command : nullptr;
}

int IMG_CommandListIterator_Next(IMG_CommandListIterator* it) {
    if (it == nullptr) {
        return -1;
    }
    if (IMG_CommandListIterator_IsEnd(it)) {
        return 0;
    }
    // After a removal previous already is the entry before the successor, so it stays put. In A,
    // B, C with B removed, previous is A and nextOfRemoved is C; this step makes C current and
    // keeps A as previous.
    if (it->current == nullptr) {
        it->current = it->nextOfRemoved;
        it->nextOfRemoved = nullptr;
    } else {
        it->previous = it->current;
        it->current = it->current->next;
    }
    return 0;
}

int IMG_CommandListIterator_Remove(IMG_CommandListIterator* it) {
    if (it == nullptr || it->list == nullptr) {
        return -1;
    }
    IMG_CommandListItem* removed = it->current;
    // A second Remove without a Next in between finds no current entry and changes nothing.
    if (removed == nullptr) {
        return 0;
    }
    // The other iterators of the chain hear of the removal first.
    IMG_CommandListIterator* head = it->chainHead != nullptr ? it->chainHead : it;
    for (IMG_CommandListIterator* p = head; p != nullptr; p = p->chainNext) {
        if (p == it) {
            continue;
        }
        // An iterator standing just behind the removed entry must step its previous back, or its
        // own later Remove would write the new link into an entry outside the list.
        if (p->previous == removed) {
            p->previous = it->previous;
        }
        // No other iterator of the chain may stand on the entry being removed, or have it as its
        // saved successor; both cases are reported.
        if (p->current == removed) {
            IMG_ReportError(it->context, "Imager Error removing == p->current\n");
        }
        if (p->nextOfRemoved == removed) {
            IMG_ReportError(it->context, "Imager Error removing == p->nextOfRemoved\n");
        }
    }
    IMG_CommandList* list = it->list;
    if (it->previous != nullptr) {
        it->previous->next = removed->next;
    } else {
        list->first = removed->next;
    }
    // When the tail goes, the entry before it takes over; for a single entry that is null,
    // matching the null first.
    if (list->last == removed) {
        list->last = it->previous;
    }
    it->nextOfRemoved = removed->next;
    it->current = nullptr;
    --list->count;
    return 0;
}

// Inserts the copy directly behind its source: cloning X in the chain X, Y gives X, copy, Y. The
// copy's former chain links are overwritten, so it must not be part of another chain. The source
// is const to callers, yet its chainNext is written.
int IMG_CommandListIterator_Clone(IMG_CommandListIterator* copy,
                                  const IMG_CommandListIterator* source) {
    if (copy == nullptr || source == nullptr) {
        return -1;
    }
    *copy = *source;
    auto* src = const_cast<IMG_CommandListIterator*>(source);
    copy->chainHead = source->chainHead != nullptr ? source->chainHead : src;
    copy->chainPrevious = src;
    copy->chainNext = source->chainNext;
    if (source->chainNext != nullptr) {
        source->chainNext->chainPrevious = copy;
    }
    src->chainNext = copy;
    return 0;
}

int IMG_CommandListIterator_Unlink(IMG_CommandListIterator* it) {
    if (it == nullptr) {
        return -1;
    }
    IMG_CommandListIterator* head = it->chainHead;
    if (it->chainPrevious != nullptr) {
        it->chainPrevious->chainNext = it->chainNext;
    }
    if (it->chainNext != nullptr) {
        it->chainNext->chainPrevious = it->chainPrevious;
    }
    // Each iterator stores the head itself, so when the head leaves, the rest must be given a new
    // one; Remove starts its notices there and would otherwise begin at an iterator that has gone.
    if (head == it) {
        // The next iterator heads what is left of the chain.
        IMG_CommandListIterator* newHead = it->chainNext;
        for (IMG_CommandListIterator* p = newHead; p != nullptr; p = p->chainNext) {
            p->chainHead = newHead;
        }
    }
    it->chainHead = it;
    it->chainPrevious = it->chainNext = nullptr;
    return 0;
}

// Stores the member array by pointer, so the array and its predicates must live as long as this
// one. A negative count becomes 0, which makes a predicate that finds nothing.
int IMG_CommandPredicate_InitAnyOf(IMG_CommandPredicate* predicate, void* context,
                                   IMG_CommandPredicate** members, int32_t count) {
    if (predicate == nullptr || (count > 0 && members == nullptr)) {
        return -1;
    }
    *predicate = IMG_CommandPredicate{context, AnyOfTest, members, count > 0 ? count : 0};
    return 0;
}
