// The colour-parameter object (see CM_ColorParameter.h).
#include "CM_ColorParameter.h"

#include <cstring>
#include <new>

#include "SYS_Pool.h"

// Makes, refreshes and returns the engine's private copy of a colour-parameter block, kept in
// output memory. Creation zeroes the engine-owned words after copying the block, while an update
// carries their current values across the new one. The pool remembered at creation is the one the
// object goes back to at the end.
CM_ColorParameter* CM_ColorParameter_Create(const KR_ColorParameter* block, SYS_OutputMemory* pool,
                                            void* engineContext) {
    if (block == nullptr || pool == nullptr) {
        return nullptr;
    }
    void* memory = SYS_OutputAlloc(pool, sizeof(CM_ColorParameter));
    if (memory == nullptr) {
        return nullptr;
    }
    // Value-initialising starts the profile, colour-table and axes pointers at null; the block
    // copy below does not reach them.
    auto* object = new (memory) CM_ColorParameter{};
    std::memcpy(&object->block, block, sizeof(KR_ColorParameter));
    // The words that held engine addresses stay 0; the pointers live beside.
    object->block.engine = CM_EngineWords{};
    object->block.profileContext1 = 0;
    object->block.profileContext2 = 0;
    object->pool = pool;
    object->engineContext = engineContext;
    return object;
}

int32_t CM_ColorParameter_Update(CM_ColorParameter* object, const KR_ColorParameter* block) {
    if (object == nullptr || block == nullptr) {
        return -1;
    }
    const CM_EngineWords engine = object->block.engine;
    const uint32_t profile1 = object->block.profileContext1;
    const uint32_t profile2 = object->block.profileContext2;
    // The copy overwrites the engine's words too, hence the saved values; memmove also allows a
    // block that overlaps the object's own.
    std::memmove(&object->block, block, sizeof(KR_ColorParameter));
    object->block.engine = engine;
    object->block.profileContext1 = profile1;
    object->block.profileContext2 = profile2;
    return -1;
}

int32_t CM_ColorParameter_Destroy(CM_ColorParameter* object) {
    if (object == nullptr) {
        return 0;
    }
    SYS_OutputFree(object->pool, object);
    return 0;
}
