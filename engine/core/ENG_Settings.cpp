#include "ENG_Settings.h"

void ENG_DefaultFormatterSettings(ES_EdgeSinkSettings* settings) {
    if (settings == nullptr) {
        return;
    }
    *settings = ES_EdgeSinkSettings{};
    settings->sinkType = 0;
    settings->encoderType = 1;
    settings->layout = 0;
    settings->first = {8, 0xFF, {2, 4, 2, 1}};
    settings->second = {8, 0xFF, {2, 4, 2, 1}};
    settings->host = nullptr;
    settings->resourceIndex = 0;
}
