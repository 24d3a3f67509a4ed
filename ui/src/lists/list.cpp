// The keyed node list. The count is kept in the header and checked against
// every position before the walk, so a position never runs off the chain.
#include "ui/lists/list.h"

namespace {

// UILIST_ANY_VALUE as the wanted value matches on the key alone, so a stored value equal to it
// cannot be searched for exactly.
bool Matches(const UILISTNODE* node, DWORD key, DWORD value) {
    return node->key == key && (value == UILIST_ANY_VALUE || node->value == value);
}

// The link that points at the node of a position counted from the first
// node added (the head is position count - 1).
UILISTNODE** LinkAt(UILIST* list, DWORD position) {
    // Callers must have checked position < count, because the unsigned subtraction would wrap
    // otherwise. With count 3, position 2 takes no steps and yields the head link, and position 0
    // takes two and yields the link to the oldest node.
    UILISTNODE** link = &list->head;
    for (DWORD steps = list->count - 1 - position; steps > 0 && *link; --steps) {
        link = &(*link)->next;
    }
    // Returning the link rather than the node lets callers unlink or splice without tracking a
    // previous node.
    return link;
}

} // namespace

// GPTR zeroes the block, which is already a valid empty list: null head, count 0.
UILIST* ui_ListCreate(void) {
    return static_cast<UILIST*>(GlobalAlloc(GPTR, sizeof(UILIST)));
}

BOOL ui_ListPush(UILIST* list, DWORD key, DWORD value, void* data) {
    if (!list) {
        return FALSE;
    }
    auto* node = static_cast<UILISTNODE*>(GlobalAlloc(GPTR, sizeof(UILISTNODE)));
    if (!node) {
        return FALSE;
    }
    *node = UILISTNODE{key, value, list->head, data};
    // Adding at the head leaves the positions of older nodes unchanged; the new node gets the old
    // count as its position.
    list->head = node;
    ++list->count;
    return TRUE;
}

BOOL ui_ListFind(const UILIST* list, DWORD key, DWORD value, void** data) {
    if (!list) {
        return FALSE;
    }
    // The walk runs from newest to oldest, so with duplicate keys the latest push wins.
    for (const UILISTNODE* node = list->head; node; node = node->next) {
        if (Matches(node, key, value)) {
            if (data) {
                *data = node->data;
            }
            return TRUE;
        }
    }
    return FALSE;
}

BOOL ui_ListRemoveKey(UILIST* list, DWORD key, DWORD value) {
    if (!list) {
        return FALSE;
    }
    // Walking links instead of nodes makes removing the head the same as removing any other node.
    // Just the newest match goes, and its data pointer is not freed.
    for (UILISTNODE** link = &list->head; *link; link = &(*link)->next) {
        if (Matches(*link, key, value)) {
            UILISTNODE* node = *link;
            *link = node->next;
            GlobalFree(node);
            --list->count;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL ui_ListFirst(const UILIST* list, void** data, UILISTNODE** next) {
    if (!list || !list->head) {
        return FALSE;
    }
    if (data) {
        *data = list->head->data;
    }
    if (next) {
        *next = list->head->next;
    }
    return TRUE;
}

// The cursor moves on before the return, so the caller may remove the node just delivered, but not
// the one the cursor now points at.
BOOL ui_ListNext(UILISTNODE** next, void** data) {
    if (!next || !*next) {
        return FALSE;
    }
    if (data) {
        *data = (*next)->data;
    }
    *next = (*next)->next;
    return TRUE;
}

BOOL ui_ListGetAt(const UILIST* list, DWORD position, void** data) {
    if (!list || position >= list->count) {
        return FALSE;
    }
    // The cast only serves LinkAt's signature; nothing is written through the link here.
    UILISTNODE* node = *LinkAt(const_cast<UILIST*>(list), position);
    if (!node) {
        return FALSE;
    }
    if (data) {
        *data = node->data;
    }
    return TRUE;
}

BOOL ui_ListRemoveAt(UILIST* list, DWORD position) {
    if (!list || position >= list->count) {
        return FALSE;
    }
    UILISTNODE** link = LinkAt(list, position);
    UILISTNODE* node = *link;
    if (!node) {
        return FALSE;
    }
    *link = node->next;
    GlobalFree(node);
    --list->count;
    return TRUE;
}

BOOL ui_ListInsertAt(UILIST* list, DWORD position, DWORD key, DWORD value, void* data) {
    if (!list || position >= list->count) {
        return FALSE;
    }
    // The new node goes after (nearer the tail than) the node now at the
    // position, which moves one up.
    UILISTNODE** link = LinkAt(list, position);
    if (!*link) {
        return FALSE;
    }
    // With count 3 and position 1, the new node lands between positions 1 and 0 and becomes
    // position 1 itself. An empty list has no valid position, so its first node must come from
    // ui_ListPush.
    link = &(*link)->next;
    auto* node = static_cast<UILISTNODE*>(GlobalAlloc(GPTR, sizeof(UILISTNODE)));
    if (!node) {
        return FALSE;
    }
    *node = UILISTNODE{key, value, *link, data};
    *link = node;
    ++list->count;
    return TRUE;
}

void ui_ListFree(UILIST** list) {
    if (!list || !*list) {
        return;
    }
    for (UILISTNODE* node = (*list)->head; node;) {
        // The successor is read before the node is freed. The data pointers stay the caller's to
        // release.
        UILISTNODE* next = node->next;
        GlobalFree(node);
        node = next;
    }
    GlobalFree(*list);
    *list = nullptr;
}

int list_Count(const UILIST* list) {
    return list ? int(list->count) : -1;
}
