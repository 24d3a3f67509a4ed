// A recording test double of the command filter interface. Every one of the
// 58 operations appends {filter name, slot, arguments as text} to a log
// shared by the chain, then passes the call to the filter below (or answers
// a preset result when it is the bottom or forwarding is off). Flush never
// passes down (the chain flush does that); Destroy destroys the filters below
// and deletes the double.
//
// Use it above a filter under test to watch what reaches it, or below one to
// see what the filter sends on.
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "IMG_CommandFilter.h"

namespace vast::testing {

struct RecordedCall {
    std::string filter;
    int slot;
    std::string args;
};

struct RecordingCommandFilter {
    IMG_CommandFilter base; // first: a pointer to the double is a filter pointer
    std::string name;
    std::vector<RecordedCall>* log = nullptr;
    bool forward = true;
    int results[IMG_COMMAND_FILTER_SLOT_COUNT] = {};

    // A double over `below` (may be null), linked as a real filter is.
    static RecordingCommandFilter* Create(IMG_JobContext* context, int32_t pagesStarted,
                                          IMG_CommandFilter* below, std::vector<RecordedCall>* log,
                                          std::string name);
    IMG_CommandFilter* filter() { return &base; }
};

namespace detail {

inline std::string FormatArg(const IMG_Point* p) {
    if (p == nullptr) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "(%g,%g)", p->x, p->y);
    return text;
}
inline std::string FormatArg(IMG_Point* p) {
    return FormatArg(static_cast<const IMG_Point*>(p));
}

template <typename T> std::string FormatArg(T value) {
    char text[64];
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            return "null";
        }
        std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    }
    return text;
}

template <typename... A> std::string FormatArgs(A... args) {
    std::string out;
    ((out += (out.empty() ? "" : ","), out += FormatArg(args)), ...);
    return out;
}

template <int Slot, auto Member, typename F> struct Thunk;

template <int Slot, auto Member, typename... A>
struct Thunk<Slot, Member, int (*)(IMG_CommandFilter*, A...)> {
    static int Call(IMG_CommandFilter* f, A... args) {
        auto* self = reinterpret_cast<RecordingCommandFilter*>(f);
        if (self->log != nullptr) {
            self->log->push_back({self->name, Slot, FormatArgs(args...)});
        }
        if constexpr (Slot == IMG_SLOT_Destroy) {
            IMG_CommandFilter_DestroyNext(f);
            delete self;
            return 0;
        } else if constexpr (Slot == IMG_SLOT_Flush) {
            return self->results[Slot];
        } else {
            IMG_CommandFilter* below = f->below;
            if (self->forward && below != nullptr) {
                return (below->ops.*Member)(below, args...);
            }
            return self->results[Slot];
        }
    }
};

} // namespace detail

inline RecordingCommandFilter* RecordingCommandFilter::Create(IMG_JobContext* context,
                                                              int32_t pagesStarted,
                                                              IMG_CommandFilter* below,
                                                              std::vector<RecordedCall>* log,
                                                              std::string name) {
    auto* self = new RecordingCommandFilter;
    if (IMG_CommandFilter_Init(&self->base, context, pagesStarted, below) != 0) {
        delete self;
        return nullptr;
    }
#define VAST_RECORDING_SLOT(n, member)                                                             \
    self->base.ops.member = detail::Thunk<n, &IMG_CommandFilterOps::member,                        \
                                          decltype(IMG_CommandFilterOps::member)>::Call;
    IMG_COMMAND_FILTER_SLOTS(VAST_RECORDING_SLOT)
#undef VAST_RECORDING_SLOT
    self->name = std::move(name);
    self->log = log;
    return self;
}

} // namespace vast::testing
