// A printed page's record read whole: every attribute of its page record
// in the stream's order, with its type and values, and the flags of its
// code descriptor, as one text that a test compares with the text of the
// record it expects. The expected record is composed from the fields a
// print decides, by the page stream's rules (docs/krnv.md), never read back
// from a job:
//   0x91 the orientation flag, sent inverted for a custom size (code 255)
//        wider than long; 0x92, 0x93 and 0x9B the selector words (the input
//        tray, the output tray, 1 unless the page is a monochrome block);
//   0x94 the paper code: the printer's own A4 is code 2, and every other
//        size goes as 255 with that size; 0x95 the custom size, shorter side
//        first, and 0x96 its unit (2), both 0 for a paper of its own code;
//        0x97 (0, 0);
//   0x98 the duplex side (0 one-sided, 1 front, 2 back); 0x99 the page
//        number; 0x9A and 0xA2 the raster's size; 0x9C 1 (OVRA2); 0x9D the
//        data format (0x8B colour, 9 black and white); 0x9E 2; 0x9F five
//        streams; 0xA0 8 bits; 0xA1 0.
//   Descriptor flags: 0x100, the first plane value (8 on a black and white
//   page, 0 on a colour one) and 0x10000 on a four-component page.
// The job's PJL header and trailer lines of a one-copy document printed one
// page to a sheet on the default model are composed the same way, from the
// header's lines and the job information's keys and page lines.
// Header only: the test program links the krnv reader.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "krnv.h"

namespace vast::testing {

// The paper code the printer knows a paper of this size (0.1 mm) by: A4,
// either way round, is its own code 2 (the page record's default paper);
// it knows no other code, so every other size goes as 255 with the size.
inline constexpr uint32_t kPrinterA4Code = 2;
inline constexpr uint32_t kPaperWithSize = 255;
inline uint32_t PrinterPaperCode(uint32_t width, uint32_t length) {
    const bool a4 = (width == 2100 && length == 2970) || (width == 2970 && length == 2100);
    return a4 ? kPrinterA4Code : kPaperWithSize;
}

// What a print decides of a page's record.
struct PageFields {
    static constexpr uint32_t kBySize = ~0u;
    uint32_t orientation = 0; // the flag as the page asks for it (not yet inverted)
    uint32_t tray = 7;        // input tray code: the tray's number
    uint32_t output = 0;      // output tray
    // paper code (255: a custom size); kBySize: the printer's code of the size
    uint32_t paper = kBySize;
    uint32_t width = 0;       // the paper in 0.1 mm as the page lies
    uint32_t length = 0;
    uint32_t side = 0;   // 0 one-sided, 1 front, 2 back
    uint32_t number = 1; // the page's number in the job
    bool colour = true;
};

// The paper code a page goes with.
inline uint32_t PaperCodeOf(const PageFields& f) {
    return f.paper == PageFields::kBySize ? PrinterPaperCode(f.width, f.length) : f.paper;
}

// The raster at 600 dpi of a paper in 0.1 mm, as the engine sizes it: each
// side rounded to a pixel (half up), the width raised to a multiple of 8.
inline std::pair<uint32_t, uint32_t> RasterAt600(uint32_t width, uint32_t length) {
    const auto px = [](uint32_t tenths) {
        return uint32_t(std::floor(tenths * 600.0 / 254 + 0.5));
    };
    return {(px(width) + 7) / 8 * 8, px(length)};
}

// One attribute as "0xID TYPE v[,v]".
inline std::string AttributeText(uint32_t id, uint32_t type, uint32_t a, uint32_t b = 0) {
    char text[64];
    if (type == 0xC2 || type == 0xC3 || type == 0xC4) {
        std::snprintf(text, sizeof text, "0x%02X 0x%02X %u,%u\n", id, type, a, b);
    } else {
        std::snprintf(text, sizeof text, "0x%02X 0x%02X %u\n", id, type, a);
    }
    return text;
}

// The page as it was printed: its record's attributes and its descriptor's
// flags.
inline std::string PrintedRecord(const krnv::Page& page) {
    std::string text;
    for (const krnv::Attribute& a : page.header.attributes) {
        text += a.type == 0xB1 ? AttributeText(a.id, a.type, a.blockLength)
                               : AttributeText(a.id, a.type, a.values[0], a.values[1]);
    }
    char flags[40];
    std::snprintf(flags, sizeof flags, "descriptor flags 0x%X\n", page.descriptor[1]);
    return text + flags;
}

// The record the page stream's rules give for the fields.
inline std::string ExpectedRecord(const PageFields& f) {
    const uint32_t paper = PaperCodeOf(f);
    const bool custom = paper == kPaperWithSize;
    const uint32_t shorter = f.width < f.length ? f.width : f.length;
    const uint32_t longer = f.width < f.length ? f.length : f.width;
    const auto [w, h] = RasterAt600(f.width, f.length);
    std::string t;
    t += AttributeText(0x91, 0xA1, custom && f.width > f.length ? !f.orientation : f.orientation);
    t += AttributeText(0x92, 0xA1, f.tray);
    t += AttributeText(0x93, 0xA1, f.output);
    t += AttributeText(0x94, 0xA1, paper);
    t += AttributeText(0x95, 0xC2, custom ? shorter : 0, custom ? longer : 0);
    t += AttributeText(0x96, 0xA1, custom ? 2 : 0);
    t += AttributeText(0x97, 0xC3, 0, 0);
    t += AttributeText(0x98, 0xA1, f.side);
    t += AttributeText(0x99, 0xA4, f.number);
    t += AttributeText(0x9A, 0xC4, w, h);
    t += AttributeText(0x9B, 0xA1, 1);
    t += AttributeText(0x9C, 0xA1, 1);
    t += AttributeText(0x9D, 0xA1, f.colour ? 0x8B : 9);
    t += AttributeText(0x9E, 0xA1, 2);
    t += AttributeText(0x9F, 0xA1, 5);
    t += AttributeText(0xA0, 0xA1, 8);
    t += AttributeText(0xA1, 0xA1, 0);
    t += AttributeText(0xA2, 0xC4, w, h);
    char flags[40];
    std::snprintf(flags, sizeof flags, "descriptor flags 0x%X\n",
                  f.colour ? 0x10100u : 0x100u | 8u);
    return t + flags;
}

// The job information's page line of a page: its size, smaller side first
// in millimetres and tenths, marked "*" when it is a custom size; its mode
// (COLOR with its colour count, or MONOCHROME); its input tray's code
// (trays 7, 1, 3, 2 and 4 give 0, 1, 2, 3 and 5); the job's duplex type.
inline std::string ExpectedPageLine(const PageFields& f, const std::string& duplexType) {
    const uint32_t shorter = f.width < f.length ? f.width : f.length;
    const uint32_t longer = f.width < f.length ? f.length : f.width;
    const uint32_t trayCode = f.tray == 7   ? 0
                              : f.tray == 1 ? 1
                              : f.tray == 3 ? 2
                              : f.tray == 2 ? 3
                              : f.tray == 4 ? 5
                                            : 32768;
    char size[48];
    std::snprintf(size, sizeof size, "%s%u.%uX%u.%u", PaperCodeOf(f) == kPaperWithSize ? "*" : "",
                  shorter / 10, shorter % 10, longer / 10, longer % 10);
    return std::string("PAGEINFO=SIZE[") + size + "]:MODE[" +
           (f.colour ? "COLOR]:COLORS[0]" : "MONOCHROME]") + ":INTRAY[" + std::to_string(trayCode) +
           "]:DUPLEX[" + duplexType + "]";
}

// The trailer's lines: the job information of a one-copy print job of
// these pages, each page a sheet side of its own, then the end of the job.
inline std::vector<std::string> ExpectedTrailer(const std::vector<PageFields>& pages,
                                                const std::string& duplexType) {
    const std::string n = std::to_string(pages.size());
    std::vector<std::string> keys = {"VERSION=1.1.0",
                                     "BEGIN",
                                     "PDLTYPE=PDL[KRNV]:VERSION[0.0.0]",
                                     "JOBTYPE=PRINT",
                                     "STOREDJOBTYPE=IMMEDIATE",
                                     "JOBCOPIES=1",
                                     "PAGECOPIES=1",
                                     "DUPLEXTYPE=" + duplexType,
                                     "NUP=1",
                                     "POSTER=1",
                                     "BOOKLETTYPE=TYPE[NOBOOKLET]",
                                     "PAGEORDER=1TON",
                                     "SLIPSHEET=NOSLIPSHEET",
                                     "TONERSAVE=OFF",
                                     "PHYSICALPAGES=" + n,
                                     "LOGICALPAGES=" + n,
                                     "ESTIMATEDSHEETS=" + n,
                                     "PAGEINFOBEGIN"};
    for (const PageFields& f : pages) {
        keys.push_back(ExpectedPageLine(f, duplexType));
    }
    keys.push_back("PAGEINFOEND");
    keys.push_back("END");
    std::vector<std::string> lines;
    for (const std::string& k : keys) {
        lines.push_back((lines.empty() ? "\x1B%-12345X" : "") +
                        std::string("@PJL COMMENT QKJOBINFO ") + k);
    }
    lines.push_back("@PJL EOJ");
    return lines;
}

// The header's lines of a one-copy document: the job mode and code set,
// its date ("MM/DD/YYYY"), time ("HH:MM:SS") and name, one copy, the
// duplex switch and the page language.
inline std::vector<std::string> ExpectedHeader(const std::string& name, const std::string& date,
                                               const std::string& time, bool twoSided) {
    return {"\x1B%-12345X@PJL JOB MODE=PRINTER",
            "@PJL SET STRINGCODESET=UTF8",
            "@PJL COMMENT DATE=" + date,
            "@PJL COMMENT TIME=" + time,
            "@PJL COMMENT DNAME=" + name,
            "@PJL SET QTY=1",
            std::string("@PJL SET DUPLEX=") + (twoSided ? "ON" : "OFF"),
            "@PJL ENTER LANGUAGE=KRNV"};
}

} // namespace vast::testing
