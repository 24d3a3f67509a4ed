#include "LmReplies.h"

#include "LmUtil.h"
#include "LmVariables.h"

void LmResetReplyParser(LmPort* port, LmReplyParser* parser, BOOL dropJobRecord) {
    if (!parser) {
        return;
    }
    LmFree(parser->heldText);
    parser->heldText = nullptr;
    parser->holding = FALSE;
    parser->state = LM_PARSER_BETWEEN;
    parser->row = nullptr;
    parser->skipping = FALSE;
    parser->mode = 0;
    if (dropJobRecord && parser->record) {
        bool used = false;
        if (LmStatusVariable* r = LmLookupVariable("PrintingJobInfo2", port->variables, port)) {
            used = r->data == parser->record;
        }
        for (LmJobInfoRecord* i = port->jobInfo ? port->jobInfo->first : nullptr; i && !used;
             i = i->next) {
            used = i->data == parser->record;
        }
        if (!used) {
            LmFree(parser->record);
        }
        parser->record = nullptr;
        parser->recordSize = 0;
        parser->recordFlags = 0;
    }
}

void LmForgetHeldReply(LmPort* port) {
    LmFree(port->keptLine);
    port->keptLine = nullptr;
    if (port->parser) {
        LmFree(port->parser->heldText);
        port->parser->heldText = nullptr;
        port->parser->holding = FALSE;
    }
}
