// Emitters of the KT40 line code on the record (see ES_KT40Code.h).
#include "ES_KT40Code.h"

namespace {

using Contiguous = ES_KT40BitWriter<false>;
using Blocked = ES_KT40BitWriter<true>;

// The literal mode symbol of the coder's mode-code row.
const ES_KT40CodeEntry& LiteralMode(const ES_KT40LineCoder* coder) {
    // The table is flat with seven mode symbols to a row, so row 0 starts at entry 0 and row 1 at
    // entry 7.
    return ES_KT40ModeCodes[coder->codeRow * 7 + ES_KT40_MODE_LITERAL];
}

// Runs one emission as a unit: a writer is opened on the record, `write` puts its symbols through
// it, and Store ends it. `write` should emit only through `w`, since calling another emitter
// inside it would open a second writer on the same record.
template <class W, class F> void With(ES_KT40LineCoder* coder, F&& write) {
    W w(coder);
    write(w);
    w.Store();
}

// Picks the mode-code row from the sign of `balance`, with a dead band from -8 to 8 in which the
// current row stays, so small swings around zero cost no switch symbols. From row 0, a balance of
// -8 changes nothing, while -9 selects row 1 and emits one switch; only a balance of 9 or more
// then leads back to row 0.
template <bool Block> void UpdateRow(ES_KT40LineCoder* coder, int32_t balance) {
    if (balance >= -8 && balance <= 8) {
        return;
    }
    const int32_t wanted = balance < 0 ? 1 : 0;
    if (wanted == coder->codeRow) {
        return;
    }
    // Later mode symbols are looked up through codeRow, so it must change together with the switch
    // symbol written to the stream.
    coder->codeRow = wanted;
    With<ES_KT40BitWriter<Block>>(coder, [&](auto& w) { w.RowSwitch(wanted); });
}

} // namespace

// Keeps the low eight bits, so 0x1FF is stored as 0xFF. blockPos is the count of bytes held, which
// ES_KT40LineCoder_FinishBlocks passes to the callback.
void ES_KT40PutByte(ES_KT40LineCoder* coder, uint32_t byte) {
    coder->block[coder->blockPos++] = uint8_t(byte);
}

void ES_KT40PutBits(ES_KT40LineCoder* coder, uint32_t value, int32_t count) {
    With<Contiguous>(coder, [&](auto& w) { w.Put(value, count); });
}

void ES_KT40PutModeCode(ES_KT40LineCoder* coder, int32_t column) {
    With<Contiguous>(coder, [&](auto& w) { w.Mode(coder->codeRow, column); });
}

void ES_KT40PutRowSwitch(ES_KT40LineCoder* coder) {
    // The argument is the row being switched to, as in UpdateRow, so the caller sets codeRow
    // before this call.
    With<Contiguous>(coder, [&](auto& w) { w.RowSwitch(coder->codeRow); });
}

void ES_KT40PutRowSwitchBlock(ES_KT40LineCoder* coder) {
    With<Blocked>(coder, [&](auto& w) { w.RowSwitch(coder->codeRow); });
}

void ES_KT40PutRun(ES_KT40LineCoder* coder, int32_t column, int32_t length) {
    With<Contiguous>(coder, [&](auto& w) { w.Run(coder->codeRow, column, length); });
}

// `body` is pasted into the lambda and relies on the names `w`, `mode`, `value` and `reference`.
// The mode symbol is taken from the row in force at the call, so a row update has to come before
// the literal it should affect.
#define KT40_LITERAL_EMITTER(name, writer, body)                                                   \
    void name(ES_KT40LineCoder* coder, const uint8_t* value, const uint8_t* reference) {           \
        const ES_KT40CodeEntry& mode = LiteralMode(coder);                                         \
        With<writer>(coder, [&](auto& w) { body; });                                               \
    }

KT40_LITERAL_EMITTER(ES_KT40PutLiteral1, Contiguous,
                     ES_KT40EmitLiteral(w, mode, value, reference, 1))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral2, Contiguous,
                     ES_KT40EmitLiteral(w, mode, value, reference, 2))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral3, Contiguous,
                     ES_KT40EmitLiteral(w, mode, value, reference, 3))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral4, Contiguous,
                     ES_KT40EmitLiteral(w, mode, value, reference, 4))
KT40_LITERAL_EMITTER(ES_KT40PutTagLiteral2, Contiguous,
                     ES_KT40EmitTagLiteral(w, mode, value, reference, 2))
KT40_LITERAL_EMITTER(ES_KT40PutTagLiteral3, Contiguous,
                     ES_KT40EmitTagLiteral(w, mode, value, reference, 3))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral3Mmx, Contiguous,
                     ES_KT40EmitLiteralPacked(w, mode, value, reference, 3))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral4Mmx, Contiguous,
                     ES_KT40EmitLiteralPacked(w, mode, value, reference, 4))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral1Block, Blocked,
                     ES_KT40EmitLiteral(w, mode, value, reference, 1))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral2Block, Blocked,
                     ES_KT40EmitLiteral(w, mode, value, reference, 2))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral3Block, Blocked,
                     ES_KT40EmitLiteral(w, mode, value, reference, 3))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral4Block, Blocked,
                     ES_KT40EmitLiteral(w, mode, value, reference, 4))
KT40_LITERAL_EMITTER(ES_KT40PutTagLiteral2Block, Blocked,
                     ES_KT40EmitTagLiteral(w, mode, value, reference, 2))
KT40_LITERAL_EMITTER(ES_KT40PutTagLiteral3Block, Blocked,
                     ES_KT40EmitTagLiteral(w, mode, value, reference, 3))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral3MmxBlock, Blocked,
                     ES_KT40EmitLiteralPacked(w, mode, value, reference, 3))
KT40_LITERAL_EMITTER(ES_KT40PutLiteral4MmxBlock, Blocked,
                     ES_KT40EmitLiteralPacked(w, mode, value, reference, 4))

#undef KT40_LITERAL_EMITTER

void ES_KT40LineCoder_UpdateRow(ES_KT40LineCoder* coder, int32_t balance) {
    UpdateRow<false>(coder, balance);
}

void ES_KT40LineCoder_UpdateRowBlock(ES_KT40LineCoder* coder, int32_t balance) {
    // The switch symbol has to go through the same kind of writer as the symbols around it, hence
    // one entry point for each.
    UpdateRow<true>(coder, balance);
}

void ES_KT40PutEndOfData(ES_KT40LineCoder* coder) {
    With<Contiguous>(coder, [](auto& w) { w.EndOfData(); });
}

void ES_KT40PutEndOfDataBlock(ES_KT40LineCoder* coder) {
    With<Blocked>(coder, [](auto& w) { w.EndOfData(); });
}

void ES_KT40LineCoder_FinishBlocks(ES_KT40LineCoder* coder) {
    // The end symbol goes first so that any bytes it adds to the block are part of the final
    // delivery.
    ES_KT40PutEndOfDataBlock(coder);
    if (coder->blockPos > 0 && coder->blockCallback != nullptr) {
        // The callback gets the coder's own buffer, which is refilled from the start afterwards,
        // so it must use or copy the bytes before further output. An empty block is not delivered,
        // and without a callback the bytes and blockPos stay as they are.
        coder->blockCallback(coder->block, coder->blockPos, coder->blockUser);
        coder->blockPos = 0;
    }
}
