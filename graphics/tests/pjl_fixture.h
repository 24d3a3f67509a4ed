// The attribute walk over a PDEV as its job header runs it: the record the
// PDEV fills and a walk context of the PDEV's own capabilities (tests turn
// single capabilities on and off there); the job-language library is
// released with the walk.
#pragma once

#include <cstring>

#include "graphics/ddi/pdev.h"
#include "graphics/pjl/pjl.h"

namespace vast::testing {

struct PdevWalk {
    explicit PdevWalk(PDEV* p, WORD entry = 0) {
        pjl_FillJobAttrCtx(p, entry, &job, &fax);
        pjl_BeginWalk(&ctx, p->dddMain, p->dddChained, &job);
        std::memcpy(ctx.capabilities, p->capabilities, sizeof ctx.capabilities);
    }
    ~PdevWalk() { pjl_ReleaseLibrary(&ctx); }
    PdevWalk(const PdevWalk&) = delete;
    PdevWalk& operator=(const PdevWalk&) = delete;

    PJLJOBATTRCTX job{};
    PJLFAXSELECT fax{};
    PJLATTRCTX ctx{};
};

} // namespace vast::testing
