// The PJL job header and trailer handed to the engine as JOBTEXTBLOBs. The
// header's lines come from the attribute walk the interface library shares
// (pjl_walk.h), over a record the PDEV fills.
#pragma once

#include "pjl_attr.h"
#include "pjl_value.h"
#include "pjl_walk.h"
#include "win32.h"

struct _PDEV;

// The job owner: the logged-on user, or for SYSTEM the Winlogon default
// user; -1 when neither is found.
int pjl_GetJobOwner(WCHAR owner[64]);

// The attribute record of the header of copy set or fax destination
// `entry`, from the PDEV: its devmode and device data, document name,
// printer, the document monitor's id, the fax destinations the header
// carries (put in *fax; the record points to it), the side-two start and
// the booklet side count.
void pjl_FillJobAttrCtx(struct _PDEV* pdev, WORD entry, PJLJOBATTRCTX* ctx, PJLFAXSELECT* fax);

// Builds the header (header TRUE) or the trailer and hands it to the
// engine through the drawing state: 0 or -1.
int job_BuildJobText(struct _PDEV* pdev, BOOL header, WORD entry);
