// A singly linked list of keyed nodes {key, value, data} that the pages and
// dialogs share. New nodes go to the head, so "position n" (counted from
// the first node added) is the node count - 1 - n from the head. The list
// owns its nodes, never their data. Memory comes from the global heap.
#pragma once

#include "win32.h"

// A value of 0xFFFF in a search matches any value.
#define UILIST_ANY_VALUE 0xFFFFu

typedef struct _UILISTNODE {
    DWORD key;   // a setting id or a control id
    DWORD value; // a second key (a page window's id), or 0
    struct _UILISTNODE* next;
    void* data;
} UILISTNODE;

typedef struct _UILIST {
    DWORD count;
    UILISTNODE* head;
} UILIST;

// An empty list; null when out of memory.
UILIST* ui_ListCreate(void);
// A new head node; FALSE without a list or memory.
BOOL ui_ListPush(UILIST* list, DWORD key, DWORD value, void* data);
// The data of the first node with the key and (unless UILIST_ANY_VALUE) the
// value; FALSE when none.
BOOL ui_ListFind(const UILIST* list, DWORD key, DWORD value, void** data);
// Unlinks and frees the first such node; FALSE when none.
BOOL ui_ListRemoveKey(UILIST* list, DWORD key, DWORD value);
// The walk from the head: *data the node's data, *next the following node
// (null at the end). FALSE past the end.
BOOL ui_ListFirst(const UILIST* list, void** data, UILISTNODE** next);
BOOL ui_ListNext(UILISTNODE** next, void** data);
// By position from the first node added; a position at or beyond the count
// fails. ui_ListInsertAt puts the new node at that position; the node that
// held it moves up by one.
BOOL ui_ListGetAt(const UILIST* list, DWORD position, void** data);
BOOL ui_ListRemoveAt(UILIST* list, DWORD position);
BOOL ui_ListInsertAt(UILIST* list, DWORD position, DWORD key, DWORD value, void* data);
// Frees the nodes (not their data) and the header, and clears *list.
void ui_ListFree(UILIST** list);
// The number of nodes; -1 without a list.
int list_Count(const UILIST* list);
