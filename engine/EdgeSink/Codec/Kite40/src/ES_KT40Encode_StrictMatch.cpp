// The strict-match tool of the KT40 run-and-match steps: the longest exact
// run at a position over the five candidates, walked span by span (a solid
// span costs one comparison), and the neighbourhood the other tools read.
#include "ES_KT40StrictMatch.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_StrictMatch";
constexpr int32_t kLineKind = 449;

} // namespace

int32_t ES_KT40Encode_StrictMatch8(int32_t x, ES_KT40MatchContext* m, int32_t* listIndex,
                                   ES_KT40Neighbourhood* around) {
    return ES_KT40StrictMatchT<1>(x, m, listIndex, around);
}

int32_t ES_KT40Encode_StrictMatch32(int32_t x, ES_KT40MatchContext* m, int32_t* listIndex,
                                    ES_KT40Neighbourhood* around) {
    return ES_KT40StrictMatchT<4>(x, m, listIndex, around);
}

ES_KT40StrictMatchFn ES_KT40Encode_SelectStrictMatch(const ES_PixelFormat* format,
                                                     SYS_OutputMemory* log) {
    switch (format->colourType) {
    case 0:
    case 1:
        return ES_KT40Encode_StrictMatch8;
    case 2:
    case 3:
    case 4:
        return ES_KT40Encode_StrictMatch32;
    default:
        ES_LogMessage(log, "Fatal Error at %s, %d\n", kModule, kLineKind);
        return nullptr;
    }
}
