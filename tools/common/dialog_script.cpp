// Dialog and message-box scripts (dialog_script.h).
#include "dialog_script.h"

#include <cstdlib>
#include <sstream>

#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

// The text becomes UTF-8 first; then each line feed turns into a backslash and an n and carriage
// returns are dropped, so a text with CR LF breaks still fills one transcript line.
std::string Quoted(const std::u16string& text) {
    std::string out = "\"";
    for (char c : vast::Utf16ToUtf8(text)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

int BoxAnswer(const std::string& word) {
    static const std::pair<const char*, int> names[] = {
        {"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES},     {"no", IDNO}};
    for (const auto& [name, answer] : names) {
        if (word == name) {
            return answer;
        }
    }
    // A number counts only when strtol consumes the whole word: "12x" stops at the x and gives 0.
    // An overflowing number is clamped to the limit of long, which the range test refuses.
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == 0 && n > 0 && n < 100 ? int(n) : 0;
}

bool SplitDialogScripts(const std::string& text, std::string* sheet, std::vector<Block>* dialogs,
                        std::vector<int>* boxes, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0, opened = 0;
    std::string* into = sheet;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string first, rest;
        words >> first;
        if (first == "dialog" || first == "sheet") {
            // Read wider than a WORD so that 65536 reaches the range test instead of wrapping to 0
            // in the cast below.
            long long id = 0;
            if (into != sheet || !(words >> id) || id < 1 || id > 65535 || (words >> rest)) {
                *error = "line " + std::to_string(number) +
                         (into != sheet ? ": a " + first + " block inside another"
                                        : ": \"" + first + "\" needs a template number");
                return false;
            }
            dialogs->push_back({first == "sheet", WORD(id), std::string()});
            // This points into the vector's last element. It stays valid because another block is
            // pushed only once `into` is back at the sheet; with nested blocks it would dangle
            // when the vector grows.
            into = &dialogs->back().text;
            opened = number;
            *sheet += '\n'; // line numbers of the sheet's script stay true
            continue;
        }
        if (first == "box") {
            std::string answer;
            int n = 0;
            if (!(words >> answer) || !(n = BoxAnswer(answer)) || (words >> rest)) {
                *error = "line " + std::to_string(number) +
                         ": \"box\" needs an answer (ok, cancel, yes, no, ... or a number)";
                return false;
            }
            boxes->push_back(n);
            *into += '\n';
            if (into != sheet) {
                *sheet += '\n';
            }
            continue;
        }
        // Outside a block the word is not consumed here and passes on as an ordinary line of the
        // sheet's script.
        if (first == "end" && into != sheet) {
            into = sheet;
            *sheet += '\n';
            continue;
        }
        *into += line;
        *into += '\n';
        if (into != sheet) {
            *sheet += '\n';
        }
    }
    if (into != sheet) {
        *error = "line " + std::to_string(opened) + ": the " +
                 (dialogs->back().sheet ? "sheet" : "dialog") + " block has no \"end\"";
        return false;
    }
    return true;
}

bool ParseBlocks(const std::vector<Block>& blocks, BlockScripts* scripts, std::string* error) {
    for (const Block& block : blocks) {
        vast::testing::Script steps;
        if (!vast::testing::ParseScript(block.text, steps, error)) {
            *error = (block.sheet ? "sheet " : "dialog ") + std::to_string(block.templ) + ": " +
                     *error;
            return false;
        }
        // The pair keeps the address of the caller's Block, so the vector of blocks must stay
        // alive and unchanged until QueueBlocks has run.
        scripts->emplace_back(&block, std::move(steps));
    }
    return true;
}

void QueueBlocks(BlockScripts* scripts, const std::vector<int>& boxes) {
    for (auto& [block, steps] : *scripts) {
        if (block->sheet) {
            vast::testing::QueueSheetScript(block->templ, std::move(steps));
        } else {
            vast::testing::QueueDialogScript(block->templ, std::move(steps));
        }
    }
    vast::testing::ClearTranscript();
    vast::testing::ClearMessageBoxes();
    for (int answer : boxes) {
        vast::testing::PushMessageBoxAnswer(answer);
    }
}

const char* AnswerName(int answer) {
    switch (answer) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDABORT: return "abort";
    case IDRETRY: return "retry";
    case IDIGNORE: return "ignore";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return nullptr;
    }
}

std::string TranscriptWithBoxes() {
    const std::vector<vast::testing::TranscriptEntry> entries = vast::testing::Transcript();
    const std::vector<vast::testing::MessageBoxRecord> boxes = vast::testing::MessageBoxTranscript();
    std::string out;
    size_t next = 0;
    auto flush = [&](size_t upTo) {
        // `next` carries over between calls, so a box prints once and in order. It waits for the
        // first Step entry at or beyond its transcriptAt: with steps at 0 and 2 and another kind
        // of entry at 1, a box marked 1 prints after entry 2.
        for (; next < boxes.size() && boxes[next].transcriptAt <= upTo; ++next) {
            const vast::testing::MessageBoxRecord& b = boxes[next];
            const char* name = AnswerName(b.answer);
            out += "box " + Quoted(b.caption) + " " + Quoted(b.text) + " -> " +
                   (name ? std::string(name) : std::to_string(b.answer)) + "\n";
        }
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        out += entries[i].text + "\n";
        if (entries[i].kind == vast::testing::TranscriptEntry::Step) {
            flush(i);
        }
    }
    // Prints the boxes that no step claimed, including those of a run without transcript entries.
    flush(SIZE_MAX);
    return out;
}

