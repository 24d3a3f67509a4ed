// The KT40 line-coder record: pixel types, tolerance rules, settings and the
// block-mode core (see ES_KT40LineCoder.h).
#include "ES_KT40LineCoder.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "ES_KT40Code.h"

namespace {

// The page header: magic, width, height, then 0x40 plus the tag bits and
// the bits per pixel.
constexpr uint32_t kHeaderMagic = 0xC2C0CFBA;
constexpr uint32_t kHeaderFormat = 0x40;

// Rows wider than this would overflow the 32-bit byte offsets of the slots.
constexpr int32_t kMaxWidth = INT32_MAX / 8 - ES_KT40_SLOT_EXTRA;

// For a positive value, index 0 gives the cap and every later index gives value / 8 divided by the
// index, held to the cap. With the default rule and value 300 the cap is 6300 / 600 = 10 and 300 /
// 8 is 37, so index 1 gives 10, index 5 gives 7 and index 38 gives 0.
int32_t Tolerance(int32_t value, int32_t index, bool linear) {
    const int64_t a = value;
    if (a <= 0) {
        // A negative value is a plain switch: -3 gives 255 for indexes 0 to 2 and 0 from 3 on,
        // while 0 gives 0 for the whole table. The 64-bit copy lets even INT32_MIN be negated.
        return index < -a ? 255 : 0;
    }
    // Both formulas give 20 at 600, so the default rule has no jump there. Values 1 to 14 round to
    // a cap of 0, which makes the whole table 0 and the coding exact.
    int64_t cap = !linear && a < 600 ? (20 * a + 300) / 600 : a / 150 + 16;
    cap = cap > 255 ? 255 : cap;
    const int64_t d = index == 0 ? cap : (a / 8) / index;
    return d < 0 ? 0 : int32_t(d < cap ? d : cap);
}

// Bypasses the block and ignores blockPos, so a word sent while code still waits in the block
// would overtake it. Callers check the callback first; the bytes live on the stack and are valid
// only during the call.
int32_t PutWord(ES_KT40LineCoder* coder, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    return coder->blockCallback(bytes, 4, coder->blockUser);
}

} // namespace

const ES_KT40PixelTypeInfo* ES_KT40GetPixelType(uint32_t type) {
    // source, working, fill, fifth default, order sign, header bits, header tags
    static constexpr ES_KT40PixelTypeInfo kOneByte = {1, 1, 0, 8, 0, 8, 0};
    static constexpr ES_KT40PixelTypeInfo kTwoChannels = {2, 2, 255, 1, 0, 16, 0};
    static constexpr ES_KT40PixelTypeInfo kThreeWidened = {3, 4, 255, 1, 0, 24, 0};
    static constexpr ES_KT40PixelTypeInfo kFour = {4, 4, 255, 1, 0, 32, 0};
    static constexpr ES_KT40PixelTypeInfo kFirstThree = {4, 4, 255, 1, -1, 24, 0};
    // The sign makes LoadPixels start one byte later: source bytes A B C D become B C D 0, where
    // the entry above gives A B C 0.
    static constexpr ES_KT40PixelTypeInfo kLastThree = {4, 4, 255, 1, +1, 24, 0};
    static constexpr ES_KT40PixelTypeInfo kTag2 = {2, 2, 0, 8, 0, 8, 2};
    static constexpr ES_KT40PixelTypeInfo kTag3 = {2, 2, 0, 8, 0, 8, 3};
    switch (type) {
    case 0:
        return &kOneByte;
    case 1:
        return &kTwoChannels;
    case 2:
    case 130:
        return &kThreeWidened;
    case 3:
    case 31:
    case 55:
        return &kFour;
    case 4:
        return &kFirstThree;
    case 5:
        return &kLastThree;
    case 9:
        return &kTag2;
    case 10:
        return &kTag3;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Tolerance rules and settings

int32_t ES_KT40ToleranceDefault(int32_t value, int32_t index, void*) {
    return Tolerance(value, index, false);
}

int32_t ES_KT40ToleranceLinear(int32_t value, int32_t index, void*) {
    return Tolerance(value, index, true);
}

// Rebuilding the table under this rule stores each entry back into itself, so a table set by the
// caller survives BuildToleranceTable.
int32_t ES_KT40ToleranceFromTable(int32_t, int32_t index, void* user) {
    if (user == nullptr) {
        return 0;
    }
    return static_cast<const ES_KT40LineCoder*>(user)->tolerance[index];
}

int32_t ES_KT40LineCoder_SetFifthDistance(ES_KT40LineCoder* coder, int32_t distance) {
    int32_t d = distance < 0 ? 0 : distance > ES_KT40_MAX_FIFTH ? ES_KT40_MAX_FIFTH : distance;
    if (d == 0) {
        const uint32_t t = coder->pixelType;
        // These defaults must agree with fifthDefault in the pixel type entries, which Create
        // uses.
        d = t == 0 || t == 9 || t == 10 ? 8 : 1;
    }
    coder->fifthDistance = d;
    return d;
}

void ES_KT40LineCoder_SetToleranceRule(ES_KT40LineCoder* coder, ES_KT40ToleranceRule rule,
                                       void* user) {
    if (coder == nullptr) {
        return;
    }
    coder->toleranceRule = rule;
    coder->toleranceUser = user;
    ES_KT40LineCoder_BuildToleranceTable(coder);
}

void ES_KT40LineCoder_SetToleranceTable(ES_KT40LineCoder* coder, const uint8_t* table) {
    if (coder == nullptr || table == nullptr) {
        return;
    }
    std::memcpy(coder->tolerance, table, sizeof(coder->tolerance));
    coder->toleranceRule = ES_KT40ToleranceFromTable;
    coder->toleranceUser = coder;
}

void ES_KT40LineCoder_BuildToleranceTable(ES_KT40LineCoder* coder) {
    if (coder == nullptr) {
        return;
    }
    const ES_KT40ToleranceRule rule =
        coder->toleranceRule != nullptr ? coder->toleranceRule : ES_KT40ToleranceDefault;
    for (int32_t i = 0; i < 64; ++i) {
        // Only the low byte is kept, so a rule that returns 256 yields a tolerance of 0.
        coder->tolerance[i] = uint8_t(rule(coder->toleranceValue, i, coder->toleranceUser));
    }
}

// ---------------------------------------------------------------------------
// Block-mode core

ES_KT40LineCoder* ES_KT40LineCoder_Create(int32_t width, int32_t height, int32_t toleranceValue,
                                          uint32_t type) {
    const ES_KT40PixelTypeInfo* info = ES_KT40GetPixelType(type);
    // The encoder table is asked as well, so an accepted type has both an entry and an encoder. A
    // width or height of 0 is allowed.
    if (info == nullptr ||
        ES_KT40LineCoder_SelectBlockEncoder(CPU_GetFeatures(), type) == nullptr || width < 0 ||
        width > kMaxWidth || height < 0) {
        return nullptr;
    }
    // The zeroed record lets Destroy run after a partial allocation, as free accepts null, and
    // starts the line number and run state at 0.
    auto* coder = static_cast<ES_KT40LineCoder*>(std::calloc(1, sizeof(ES_KT40LineCoder)));
    if (coder == nullptr) {
        return nullptr;
    }
    coder->width = width;
    coder->height = height;
    coder->toleranceValue = toleranceValue;
    coder->pixelType = type;
    coder->orderSign = info->orderSign;
    coder->sourceBytes = info->sourceBytes;
    coder->workBytes = info->workBytes;
    coder->fillByte = info->fillByte;
    coder->fifthDistance = info->fifthDefault;
    // Two slots, margins included: width 100 with four working bytes takes 2 * 240 * 4 = 1920
    // bytes.
    const size_t bytes = 2 * size_t(width + ES_KT40_SLOT_EXTRA) * size_t(info->workBytes);
    coder->lineBuffer = static_cast<uint8_t*>(std::malloc(bytes));
    // Zeroed because the encoders clear only the width pixels of a slot, while the diffusion
    // offsets also reach into the margins and, on row 0, into the other slot.
    coder->errorBuffer = static_cast<uint8_t*>(std::calloc(1, bytes));
    coder->block = static_cast<uint8_t*>(std::malloc(ES_KT40_BLOCK_SIZE));
    if (coder->lineBuffer == nullptr || coder->errorBuffer == nullptr || coder->block == nullptr) {
        ES_KT40LineCoder_Destroy(coder);
        return nullptr;
    }
    // Row 0 finds its above candidates in the other slot, so this fill stands in for the missing
    // row.
    std::memset(coder->lineBuffer, int(info->fillByte), bytes);
    // Numbered here as well, so a caller that skips ResetCandidates still
    // codes a valid page.
    ES_KT40LineCoder_InitCandidates(coder);
    // Builds the table at once, so toleranceValue must already be stored.
    ES_KT40LineCoder_SetToleranceRule(coder, ES_KT40ToleranceDefault, nullptr);
    return coder;
}

void ES_KT40LineCoder_Destroy(ES_KT40LineCoder* coder) {
    if (coder == nullptr) {
        return;
    }
    std::free(coder->lineBuffer);
    std::free(coder->errorBuffer);
    std::free(coder->block);
    std::free(coder);
}

void ES_KT40LineCoder_SetBlockCallback(ES_KT40LineCoder* coder, ES_KT40BlockCallback callback,
                                       void* user) {
    if (coder == nullptr) {
        return;
    }
    coder->blockCallback = callback;
    coder->blockUser = user;
}

void ES_KT40LineCoder_WriteHeader(ES_KT40LineCoder* coder) {
    if (coder == nullptr || coder->blockCallback == nullptr) {
        return;
    }
    const ES_KT40PixelTypeInfo* info = ES_KT40GetPixelType(coder->pixelType);
    PutWord(coder, kHeaderMagic);
    PutWord(coder, uint32_t(coder->width));
    PutWord(coder, uint32_t(coder->height));
    // Type 9 gives (0x40 + 2) * 256 + 8 = 0x4208, sent as 00 00 42 08.
    PutWord(coder, (kHeaderFormat + uint32_t(info->headerTags)) * 256 + uint32_t(info->headerBits));
}

// Restores only the candidate numbers and list order; the line number and pending run stay, so
// this does not ready the record for another page.
ES_KT40LineCoder* ES_KT40LineCoder_ResetCandidates(ES_KT40LineCoder* coder) {
    return coder != nullptr ? ES_KT40LineCoder_InitCandidates(coder) : nullptr;
}

void ES_KT40LineCoder_EncodeLine(ES_KT40LineCoder* coder, const uint8_t* row) {
    // Rows beyond the page height are dropped silently.
    if (coder == nullptr || row == nullptr || coder->lineNumber >= coder->height ||
        coder->blockCallback == nullptr) {
        return;
    }
    const ES_KT40LineEncoder encode =
        ES_KT40LineCoder_SelectBlockEncoder(CPU_GetFeatures(), coder->pixelType);
    if (encode != nullptr) {
        encode(coder, row);
    }
}

// The line number is not compared with the height the header states, so the caller must have
// passed every row before.
void ES_KT40LineCoder_Finish(ES_KT40LineCoder* coder) {
    // Without a callback the code could go nowhere: nothing is written.
    if (coder == nullptr || coder->blockCallback == nullptr) {
        return;
    }
    ES_KT40LineCoder_FinishBlocks(coder);
}

int32_t ES_KT40LineCoder_WriteWord(ES_KT40LineCoder* coder, uint32_t value) {
    if (coder == nullptr || coder->blockCallback == nullptr) {
        return -1;
    }
    return PutWord(coder, value);
}
