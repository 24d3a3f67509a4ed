/*
 * Fills the formatter settings block with its defaults, and hands out a constant predictor pair
 * for encoder types 0x2001 and 0x2002, which the caller reads but must not free.
 */
#include "ENG_Settings.h"

void ENG_DefaultFormatterSettings(ES_EdgeSinkSettings* settings) {
    if (settings == nullptr) {
        return;
    }
    *settings = ES_EdgeSinkSettings{};
    // Members not set below keep the defaults from the reset above.
    settings->sinkType = 0;
    settings->encoderType = 1;
    settings->layout = 0;
    settings->first = {8, 0xFF, {2, 4, 2, 1}};
    settings->second = {8, 0xFF, {2, 4, 2, 1}};
    settings->host = nullptr;
    settings->resourceIndex = 0;
}

namespace {
constexpr ES_OVRA2PredictorConfig kDefaultEncoderConfig[2] = {
    {1, 8, {31, 31, 3, 31}, 0x80000000u},
    {1, 1, {31, 31, 3, 31}, 0x80000000u},
};
} // namespace

const ES_OVRA2PredictorConfig* ENG_EncoderParameters(uint32_t encoderType) {
    return encoderType == 0x2001 || encoderType == 0x2002 ? kDefaultEncoderConfig : nullptr;
}
