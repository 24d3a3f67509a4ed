// Stored-page replay: the pages the job engine held in the page store are
// played back to the engine, in the order, number and placement that
// copies, collation, reverse order, manual duplex, posters, booklets,
// automatic colour and jobs written to a file ask for.
//
// Every operation returns 0 or -1, with the drawing state's results OR-ed
// in.
#pragma once

#include "graphics/ddi/pdev.h"

// Replay flags: which page records are carried out.
#define REPLAY_PAGE_START 1u
#define REPLAY_SHOW_PAGE  2u
#define REPLAY_END_PAGE   4u
#define REPLAY_AXIS       8u // combined with the given transform
// The page's annotation is left out: the two pages of a booklet side each
// drew theirs in the sheet's axes, where they would lie on top of each
// other; the side shows the annotation of the page that ends it, as an
// N-up sheet shows the one of its last page.
#define REPLAY_NO_ANNOTATION 16u

#define REPLAY_NO_PARTNER 0xFFFFFFFFu
#define REPLAY_KEEP_TRAY  0xFFFFu

// Passes of a manual-duplex replay.
#define REPLAY_PASS_FRONT 1u
#define REPLAY_PASS_BACK  2u
#define REPLAY_PASS_COUNT 4u

// Bytes of command data read at a time.
#define REPLAY_CHUNK 1024u

// One stored page with a colour code and an optional transform of the
// page's own coordinates into a half or tile (null: the recorded axes as
// they are; else the page's first recorded axis, its cell, is taken back
// out first); tray REPLAY_KEEP_TRAY takes the recorded one.
int store_ReplayPages(PDEV* pdev, WORD page, DWORD flags, BYTE colorCode, const float* transform,
                      WORD tray);
// Chooses the page's colour code (with a partner page, the other half of a
// booklet side, for the colours of the whole side), then plays it.
int store_ReplayPage(PDEV* pdev, WORD page, DWORD flags, const float* transform, DWORD partner,
                     DWORD colorMode, WORD tray);
int store_ReplayHeld(PDEV* pdev);
int store_ReplayRange(PDEV* pdev);
int store_ReplayBooklet(PDEV* pdev);
int store_ReplayBookletRange(PDEV* pdev, WORD first, WORD last);
int store_ReplayPoster(PDEV* pdev, WORD page);
// Counts the sheets of a manual-duplex job into the job state's counter;
// -1 always (the count is the result).
int store_CountManualDuplexSheets(PDEV* pdev);
// Plays the single stored page of the automatic colour mode and ends the
// store.
int store_FlushColorPage(PDEV* pdev);
