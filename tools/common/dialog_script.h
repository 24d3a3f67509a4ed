// Scripts for the dialogs and message boxes a driver shows: the blocks
// "dialog TEMPLATE" ... "end" and "sheet TEMPLATE" ... "end" and the lines
// "box ANSWER" of sheetdrive's script language, shared by sheetdrive and
// vastprint, and the transcript of what was played, with every message
// box after the step that raised it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vast/platform_testing_windows.h"
#include "win32.h"

// A block of a script for a dialog or a property sheet.
struct Block {
    bool sheet; // "sheet TEMPLATE": a property sheet; else a dialog
    WORD templ;
    std::string text;
};

// The answer a "box" line names (ok, cancel, yes, no, abort, retry, ignore
// or a number of 1 to 99); 0 when it names none.
int BoxAnswer(const std::string& word);

// Takes the "dialog TEMPLATE" and "sheet TEMPLATE" ... "end" blocks and the
// "box" lines out of a script: the script's own lines stay in `sheet` (the
// lines taken out become empty lines, so line numbers stay true), each
// block goes to `dialogs`, each box answer to `boxes`. FALSE with `error`
// ("line 3: ...") for a block without its end, a nested block, a template
// that is no number of 1 to 65535 or a box line without an answer.
bool SplitDialogScripts(const std::string& text, std::string* sheet, std::vector<Block>* dialogs,
                        std::vector<int>* boxes, std::string* error);

// A block with its steps.
using BlockScripts = std::vector<std::pair<const Block*, vast::testing::Script>>;

// Parses the steps of every block into `scripts`; FALSE with `error`
// ("dialog 533: line 2: ...") for the first block that does not parse.
bool ParseBlocks(const std::vector<Block>& blocks, BlockScripts* scripts, std::string* error);

// Queues each block's steps for the dialogs or sheets of its template,
// clears the transcript and the message boxes, and queues the box answers
// in their order.
void QueueBlocks(BlockScripts* scripts, const std::vector<int>& boxes);

// The name of a message box's answer ("ok", ...); null for another number.
const char* AnswerName(int answer);

// The transcript with every message box after the step that raised it:
// box "CAPTION" "TEXT" -> ANSWER (line breaks of the text as \n).
std::string TranscriptWithBoxes();
