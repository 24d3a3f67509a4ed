// The pending-image queue: images the colour library converts in groups
// wait here, in drawing order, each with its engine image block, its rows
// and a copy of its clip (GDI's clip object is gone when they are drawn).
// Before any other drawing and at every page end the queue is flushed: the
// colour library converts the images, then they are drawn in order. The
// image temporary file, the encoders' scratch file, lives beside it.
#include <cstring>

#include "graphics/color/clr.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/gdi/gdi.h"
#include "graphics/image/img.h"

namespace {

void FreeNode(IMAGENODE* node, BOOL freeData, BOOL freeClip) {
    if (freeData && node->data) {
        if (node->locked) {
            GlobalUnlock(node->data);
        }
        GlobalFree(node->data);
        node->data = nullptr;
        node->locked = nullptr;
    }
    if (freeClip) {
        gdi_FreeSavedClip(&node->clip);
    }
    if (node->block) {
        GlobalFree(node->block);
    }
    GlobalFree(node);
}

} // namespace

// --- The queue and its temporary file

int gdi_CreateImageQueue(IMAGETMPFILE** file, IMAGEQUEUE** queue, DWORD /*flag*/,
                         HMODULE resources) {
    if (!file || !queue) {
        return -1;
    }
    *file = nullptr;
    *queue = nullptr;
    auto* record = static_cast<IMAGETMPFILE*>(GlobalAlloc(GPTR, sizeof(IMAGETMPFILE)));
    if (!record) {
        return -2;
    }
    // Older temporary files are cleaned when the job's output opens.
    if (tmp_Init(&record->file, FALSE, resources) != 0) {
        GlobalFree(record);
        return -1;
    }
    record->encoderMode = 1;
    auto* head = static_cast<IMAGEQUEUE*>(GlobalAlloc(GPTR, sizeof(IMAGEQUEUE)));
    if (!head) {
        GlobalFree(record);
        return -2;
    }
    *file = record;
    *queue = head;
    return 0;
}

void gdi_FreeImageQueue(IMAGETMPFILE* file, IMAGEQUEUE* queue) {
    if (file) {
        if (tmp_IsOpen(&file->file) == 1 || file->file.file != INVALID_HANDLE_VALUE) {
            tmp_Delete(&file->file);
        }
        GlobalFree(file);
    }
    if (queue) {
        gdi_QueueClear(queue);
        GlobalFree(queue);
    }
}

// --- Nodes

IMAGENODE* gdi_QueueAppend(IMAGEQUEUE* queue) {
    if (!queue) {
        return nullptr;
    }
    auto* node = static_cast<IMAGENODE*>(GlobalAlloc(GPTR, sizeof(IMAGENODE)));
    if (!node) {
        return nullptr;
    }
    node->previous = queue->last;
    if (queue->last) {
        queue->last->next = node;
    } else {
        queue->first = node;
    }
    queue->last = node;
    ++queue->count;
    return node;
}

int gdi_QueuePeek(IMAGEQUEUE* queue, int which, IMAGENODE** node) {
    if (!queue || !node) {
        return -1;
    }
    *node = which ? queue->first : queue->last;
    return *node ? 0 : 1;
}

int gdi_QueueNext(IMAGEQUEUE* queue, IMAGENODE** node) {
    if (!queue || !node || !*node) {
        return -1;
    }
    *node = (*node)->next;
    return *node ? 0 : 1;
}

int gdi_QueueRemove(IMAGEQUEUE* queue, IMAGENODE* node, BOOL freeData, BOOL freeClip) {
    if (!queue || !node || (node != queue->first && node != queue->last)) {
        return -1;
    }
    if (node == queue->first) {
        queue->first = node->next;
    }
    if (node == queue->last) {
        queue->last = node->previous;
    }
    if (node->next) {
        node->next->previous = node->previous;
    }
    if (node->previous) {
        node->previous->next = node->next;
    }
    --queue->count;
    FreeNode(node, freeData, freeClip);
    return 0;
}

void gdi_QueueClear(IMAGEQUEUE* queue) {
    if (!queue) {
        return;
    }
    while (queue->first) {
        gdi_QueueRemove(queue, queue->first, TRUE, TRUE);
    }
}

int gdi_GetNodeClip(const IMAGENODE* node, SAVEDCLIP* clip) {
    if (!node || !clip) {
        return -1;
    }
    *clip = node->clip;
    return 0;
}

int gdi_SetNodeClip(IMAGENODE* node, const SAVEDCLIP* clip) {
    if (!node || !clip) {
        return -1;
    }
    node->clip = *clip;
    return 0;
}

int gdi_GetNodeBlock(const IMAGENODE* node, ENGIMAGEHEADER* block) {
    if (!node || !node->block || !block) {
        return -1;
    }
    *block = *node->block;
    return 0;
}

int gdi_SetNodeBlock(IMAGENODE* node, const ENGIMAGEHEADER* block) {
    if (!node || !block) {
        return -1;
    }
    if (!node->block) {
        node->block = static_cast<ENGIMAGEHEADER*>(GlobalAlloc(GPTR, sizeof(ENGIMAGEHEADER)));
        if (!node->block) {
            return -1;
        }
    }
    *node->block = *block;
    return 0;
}

int gdi_LockNodeData(IMAGENODE* node, BYTE** pointer, HGLOBAL* handle) {
    if (!node || !node->data || !pointer || !handle) {
        return -1;
    }
    if (!node->locked) {
        node->locked = static_cast<BYTE*>(GlobalLock(node->data));
        if (!node->locked) {
            return -1;
        }
    }
    *pointer = node->locked;
    *handle = node->data;
    return 0;
}

int gdi_SetNodeData(IMAGENODE* node, BYTE* /*pointer*/, HGLOBAL handle) {
    if (!node || !handle || (node->data && node->data != handle)) {
        return -1;
    }
    if (node->locked || !node->data) {
        // The caller's lock (or the node's own) ends here.
        GlobalUnlock(handle);
    }
    node->data = handle;
    node->locked = nullptr;
    return 0;
}

int gdi_GetQueueGroup(IMAGEQUEUE* queue, IMAGEGROUP* group) {
    if (!queue || !group) {
        return -1;
    }
    std::memcpy(group, queue->group, sizeof queue->group);
    return 0;
}

int gdi_SetQueueGroup(IMAGEQUEUE* queue, const IMAGEGROUP* group) {
    if (!queue || !group) {
        return -1;
    }
    std::memcpy(queue->group, group, sizeof queue->group);
    return 0;
}
static_assert(sizeof(IMAGEGROUP) == sizeof(IMAGEQUEUE{}.group));

// --- Queueing and flushing

int gdi_QueueImage(IMAGEQUEUE* queue, const ENGIMAGEHEADER* block, const RECTL* bounds,
                   CLIPOBJ* clip, BYTE** data, HGLOBAL* handle) {
    if (!queue || !block || !bounds || !data || !handle || !*handle) {
        return -1;
    }
    // A transfer without a clip object is drawn unclipped: it waits with a
    // trivial clip.
    CLIPOBJ trivial{};
    trivial.iDComplexity = DC_TRIVIAL;
    SAVEDCLIP saved{};
    if (gdi_SaveClip(&saved, clip ? clip : &trivial, bounds) != 0) {
        return -1;
    }
    IMAGENODE* node = gdi_QueueAppend(queue);
    if (!node) {
        gdi_FreeSavedClip(&saved);
        return -2;
    }
    if (gdi_SetNodeClip(node, &saved) != 0 || gdi_SetNodeBlock(node, block) != 0 ||
        gdi_SetNodeData(node, *data, *handle) != 0) {
        // The node goes without the caller's data, which stays the caller's.
        node->data = nullptr;
        gdi_QueueRemove(queue, node, FALSE, TRUE);
        return -1;
    }
    *data = nullptr;
    *handle = nullptr;
    return 0;
}

int gdi_FlushImages(PDEV* p, DWORD mode) {
    if (!p) {
        return -1;
    }
    IMAGEQUEUE* queue = p->imageQueue;
    if (!queue) {
        return 0; // no document: nothing can wait
    }
    if (clr_ConvertQueuedImages(p->colorCtx, queue, mode) == 0 && gdi_EmitQueuedImages(p) == 0) {
        return 0;
    }
    gdi_QueueClear(queue);
    return -1;
}

int gdi_EmitQueuedImages(PDEV* p) {
    if (!p || !p->imageQueue || !p->drawState) {
        return -1;
    }
    IMAGEQUEUE* queue = p->imageQueue;
    DRAWSTATE* s = p->drawState;
    bool encodeFailed = false;
    IMAGENODE* node = nullptr;
    while (gdi_QueuePeek(queue, GDI_QUEUE_FIRST, &node) == 0) {
        SAVEDCLIP clip{};
        ENGIMAGEHEADER block{};
        BYTE* data = nullptr;
        HGLOBAL handle = nullptr;
        if (gdi_GetNodeClip(node, &clip) != 0 || gdi_GetNodeBlock(node, &block) != 0 ||
            gdi_LockNodeData(node, &data, &handle) != 0) {
            return -1;
        }
        // Queued images are always drawn with source copy.
        if (dst_SetRopMode(s, 2, 0xCC) != 0 ||
            gdi_ApplyClip(p, &clip.clip, &clip.bounds, &clip) != 1) {
            return -1;
        }
        const int sent = gdi_SendImage(p, &block, data, nullptr, 0, !encodeFailed);
        if (sent == IMG_FAILED) {
            // The read-back overwrote the rows: the image is lost, the
            // ones after it go out unencoded and the flush fails.
            encodeFailed = true;
        } else if (sent != 0) {
            return -1;
        }
        gdi_QueueRemove(queue, node, TRUE, TRUE);
    }
    return encodeFailed ? -1 : 0;
}
