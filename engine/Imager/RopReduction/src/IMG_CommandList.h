// The ordered list of recorded commands: a singly linked list whose entries
// come 128 to a block. The list holds plain pointers: appending takes no
// reference and destroying the list releases no command (its owners take and
// drop references themselves). Entries are never given back one by one: an
// unlinked entry stays used until the whole list is cleared or destroyed.
#pragma once

#include <cstdint>

#include "IMG_Command.h"

inline constexpr int IMG_COMMAND_LIST_BLOCK_ENTRIES = 128;

struct IMG_CommandListItem {
    IMG_CommandListItem* next;
    IMG_Command* command;
};

struct IMG_CommandListItemPool {
    IMG_CommandListItemPool* next;
    IMG_CommandListItem items[IMG_COMMAND_LIST_BLOCK_ENTRIES];
    int32_t used;
};

struct IMG_CommandList {
    IMG_JobContext* context;
    IMG_CommandListItem* first;
    IMG_CommandListItem* last;
    IMG_CommandListItemPool* blocks; // head of the chain of item blocks
    uint32_t count;
};

// A cursor over a list that survives removing its current entry. Iterators
// cloned from one another form a chain and hear of removals made through
// any of them.
struct IMG_CommandListIterator {
    IMG_JobContext* context;
    IMG_CommandList* list;
    IMG_CommandListItem* previous;
    IMG_CommandListItem* current;
    IMG_CommandListItem* nextOfRemoved; // what followed a current entry removed here
    IMG_CommandListIterator* chainHead;
    IMG_CommandListIterator* chainPrevious;
    IMG_CommandListIterator* chainNext;
};

// A place in a list; no entry means past the end.
struct IMG_CommandListPosition {
    IMG_CommandList* list;
    IMG_CommandListItem* entry;
};

struct IMG_CommandPredicate;
typedef int (*IMG_CommandPredicateTest)(IMG_CommandPredicate* predicate, IMG_Command* command,
                                        uint8_t* found);
struct IMG_CommandPredicate {
    void* context;
    IMG_CommandPredicateTest Test;
    IMG_CommandPredicate** members; // any-of predicates only
    int32_t memberCount;
};

IMG_CommandList* IMG_CommandList_Create(IMG_JobContext* context);
int IMG_CommandList_Destroy(IMG_CommandList* list);
bool IMG_CommandList_IsValid(const IMG_CommandList* list);
int IMG_CommandList_Append(IMG_CommandList* list, IMG_Command* command);
// Empties the list and gives back all its entries at once (one block is
// kept for the next appends). No command is released. Only while no
// iterator or position is inside the list.
int IMG_CommandList_Clear(IMG_CommandList* list);
IMG_CommandListItem* IMG_CommandList_AllocItem(IMG_CommandList* list);
int IMG_CommandList_Last(IMG_CommandList* list, IMG_Command** command);
int IMG_CommandList_First(IMG_CommandList* list, IMG_Command** command);
int IMG_CommandList_IsEmpty(IMG_CommandList* list, uint8_t* empty);
int IMG_CommandList_RemoveFirst(IMG_CommandList* list, IMG_Command** command);
// Unlinks the last entry (its command in *command, none for an empty list);
// no command is released. Only while no iterator is inside the list.
int IMG_CommandList_RemoveLast(IMG_CommandList* list, IMG_Command** command);
// Same length, and pair by pair the same record or equal by the first
// list's command's Compare.
int IMG_CommandList_IsEqual(IMG_CommandList* a, IMG_CommandList* b, uint8_t* equal);
// The first entry from `from` up to (not including) `to` whose command the
// predicate finds; a result without entry when none does.
int IMG_CommandList_Find(IMG_CommandList* list, const IMG_CommandListPosition* from,
                         const IMG_CommandListPosition* to, IMG_CommandPredicate* predicate,
                         IMG_CommandListPosition* found);

int IMG_CommandListPosition_SetList(IMG_CommandListPosition* position, IMG_CommandList* list);
// Puts the command into the position's entry; the command it held (none
// without entry). References are not touched.
IMG_Command* IMG_CommandListPosition_ReplaceCommand(IMG_CommandListPosition* position,
                                                    IMG_Command* command);
// Position walking.
inline void IMG_CommandListPosition_Begin(IMG_CommandListPosition* p, IMG_CommandList* list) {
    p->list = list;
    p->entry = list != nullptr ? list->first : nullptr;
}
inline void IMG_CommandListPosition_Next(IMG_CommandListPosition* p) {
    p->entry = p->entry != nullptr ? p->entry->next : nullptr;
}
inline bool IMG_CommandListPosition_IsEnd(const IMG_CommandListPosition* p) {
    return p->entry == nullptr;
}
inline IMG_Command* IMG_CommandListPosition_Command(const IMG_CommandListPosition* p) {
    return p->entry != nullptr ? p->entry->command : nullptr;
}
inline bool IMG_CommandListPosition_Differ(const IMG_CommandListPosition* a,
                                           const IMG_CommandListPosition* b) {
    return a->entry != b->entry;
}

int IMG_CommandListIterator_Init(IMG_CommandListIterator* iterator, IMG_JobContext* context,
                                 IMG_CommandList* list);
int IMG_CommandListIterator_Begin(IMG_CommandListIterator* iterator);
bool IMG_CommandListIterator_IsEnd(const IMG_CommandListIterator* iterator);
IMG_Command* IMG_CommandListIterator_Command(const IMG_CommandListIterator* iterator);
int IMG_CommandListIterator_Next(IMG_CommandListIterator* iterator);
// Unlinks the current entry (the command is not released).
int IMG_CommandListIterator_Remove(IMG_CommandListIterator* iterator);
int IMG_CommandListIterator_Clone(IMG_CommandListIterator* copy,
                                  const IMG_CommandListIterator* source);
int IMG_CommandListIterator_Unlink(IMG_CommandListIterator* iterator);

// Asks each member in turn; found at the first that finds the command.
int IMG_CommandPredicate_InitAnyOf(IMG_CommandPredicate* predicate, void* context,
                                   IMG_CommandPredicate** members, int32_t count);
