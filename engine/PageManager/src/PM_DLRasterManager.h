// The raster store: the images and patterns that display-list objects paint
// with. Each stored image or pattern is a reference record (PM_DLRasterRef.h)
// in the display-list pool's first-fit memory; an object with raster paint
// holds the record's offset as its paint. Small images keep their pixels in
// memory, larger ones reserve room in one temporary image file per list, up
// to a size limit. The store budgets, per band of 16 lines, how much image
// data the renderer will hold, keeps a small cache of patterns, reduces
// colour patterns of one or two colours to two-colour masks, and saves the
// current image or pattern to temporary files across a fallback.
//
// Results: 0 with or without a reference (without one there was no room: the
// generator renders what it has and asks again), 1 after a report
// ("ERR:%s,%d\n" with the store's path) for a bad record or size.
#pragma once

#include <cstdint>
#include <cstdio>

#include "PM_DLRasterRef.h"
#include "PM_Types.h"
#include "SYS_Pool.h"

// Image bytes the renderer must hold for one band of 16 lines.
struct PM_DLBand {
    int64_t committed;
    int64_t tentative;
    int32_t imageCount;
};

// A record and the link of its list, in one allocation.
struct PM_DLImageEntry {
    PM_DLImageEntry* next;
    PM_DLImageRef ref;
};
struct PM_DLPatternEntry {
    PM_DLPatternEntry* next;
    PM_DLPatternRef ref;
};

inline constexpr int32_t PM_DLRASTER_BAND_HEIGHT = 16;
inline constexpr int32_t PM_DLRASTER_BUDGET_PER_COLUMN = 192; // band budget = width x 192
inline constexpr int64_t PM_DLRASTER_MEMORY_LIMIT = 0x4000;
inline constexpr int64_t PM_DLRASTER_FILE_LIMIT = 0x10000000;
inline constexpr int32_t PM_DLRASTER_CACHE_SIZE = 10; // slots by identity; slot 10 for none

struct PM_DLRasterManager {
    SYS_JobMemory* jobMemory;
    int32_t width; // the generator's size
    int32_t height;
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t bandHeight;
    int64_t bandBudget;
    int32_t bandCount; // (page height + 15) / 16 + 1
    PM_DLBand* bands;  // none outside a page
    int64_t memoryLimit;
    int64_t fileLimit;
    PM_DLImageEntry* images;     // newest first
    PM_DLPatternEntry* patterns; // newest first
    FILE* imageFile;             // none outside a page
    int64_t imageFileSize;       // bytes reserved so far
    PM_DLImageRef savedImage;
    FILE* savedImageFile;
    PM_DLPatternRef savedPattern; // the record's fields with its pixel pointer
    FILE* savedPatternFile;
    PM_DLPatternRef** cache; // 11 slots
    int32_t cacheSize;
    uint8_t* copyBuffer;
    int32_t copyBufferSize;
};

// Report lines of the raster store.
enum PM_DLRasterLine : int {
    PM_RASTER_LINE_START_FILE = 120,
    PM_RASTER_LINE_START_BANDS = 124,
    PM_RASTER_LINE_RESTART_FILE = 130,
    PM_RASTER_LINE_NO_PAGE = 200,
    PM_RASTER_LINE_IMAGE_SIZE = 210,
    PM_RASTER_LINE_IMAGE_POSITION = 214,
    PM_RASTER_LINE_IMAGE_TYPE = 220,
    PM_RASTER_LINE_FILE_LIMIT = 230,
    PM_RASTER_LINE_IMAGE_SEEK = 234,
    PM_RASTER_LINE_PATTERN = 300,
    PM_RASTER_LINE_SAVE_PATTERN = 400,
    PM_RASTER_LINE_RESTORE_PATTERN = 410,
    PM_RASTER_LINE_SAVE_IMAGE = 420,
    PM_RASTER_LINE_SAVE_IMAGE_PATTERN = 424,
    PM_RASTER_LINE_SAVE_IMAGE_TYPE = 428,
    PM_RASTER_LINE_RESTORE_IMAGE = 440,
    PM_RASTER_LINE_RESTORE_IMAGE_TYPE = 444,
    PM_RASTER_LINE_COPY = 460,
};

extern const char* const PM_RASTER_MODULE;

// Palette and pixel bytes of an image type, computed in 64 bits; false for
// an unknown type.
bool PM_DLImageBytes(int32_t type, int64_t sourceWidth, int64_t sourceHeight, int64_t* palette,
                     int64_t* pixels);

PM_DLRasterManager* PM_DLRasterManager_Create(SYS_JobMemory* jobMemory, int32_t width,
                                              int32_t height);
int PM_DLRasterManager_Destroy(PM_DLRasterManager* store);
int PM_DLRasterManager_StartPage(PM_DLRasterManager* store, int32_t width, int32_t height);
int PM_DLRasterManager_Finish(PM_DLRasterManager* store, FILE** imageFile);
int PM_DLRasterManager_EndPage(PM_DLRasterManager* store);
int PM_DLRasterManager_Restart(PM_DLRasterManager* store);
int PM_DLRasterManager_StoreImage(PM_DLRasterManager* store, PM_ImageRecord* record,
                                  PM_DLImageRef** reference, uint8_t code,
                                  PM_DLPatternRef* pattern);
int PM_DLRasterManager_StorePattern(PM_DLRasterManager* store, const PM_Pattern* pattern,
                                    PM_DLPatternRef** reference, uint8_t code);
int PM_DLRasterManager_SaveImage(PM_DLRasterManager* store, const PM_DLImageRef* image);
int PM_DLRasterManager_RestoreImage(PM_DLRasterManager* store, PM_DLImageRef** reference);
int PM_DLRasterManager_SavePattern(PM_DLRasterManager* store, const PM_DLPatternRef* pattern);
int PM_DLRasterManager_RestorePattern(PM_DLRasterManager* store, PM_DLPatternRef** reference);
// Drops a saved image or pattern without restoring it (its file deleted).
void PM_DLRasterManager_DiscardSaved(PM_DLRasterManager* store);
int PM_DLRasterManager_ReducePattern(PM_DLRasterManager* store, PM_DLPatternRef* pattern);
int PM_DLRasterManager_CopyFile(PM_DLRasterManager* store, FILE* destination, FILE* source,
                                int64_t count);
int PM_DLRasterManager_FreeImages(PM_DLRasterManager* store);
int PM_DLRasterManager_FreePatterns(PM_DLRasterManager* store);
