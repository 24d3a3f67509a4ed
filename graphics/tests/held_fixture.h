// Held pages on the recording engine: a document of numbered pages printed
// through the DDI entry points, read back as the sequence of engine pages
// with the logical pages, trays, colour modes and axes of each.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace vast::testing {

using gdihost::Item;

// One engine page as the recording engine saw it.
struct Sheet {
    int color = 0;     // the page size block's colour word
    int tray = -1;     // the page block's tray code
    int mode = 0;      // the colour block's mode word
    std::string pages; // the logical pages drawn on it, "-" for none
    std::vector<std::vector<float>> axes;
};

class HeldJob : public EngineTest {
  protected:
    // Prints pages 0..n-1, each drawing one rectangle whose left edge is
    // 100 + its number; tweak changes the settings once the document is
    // set up, draw replaces the rectangle.
    void Print(std::vector<Item> items, unsigned pages,
               const std::function<void(PDEV*)>& tweak = nullptr,
               const std::function<void(PDEV*, unsigned)>& draw = nullptr) {
        InstallEngine(engine_);
        PDEV* p = Enable(std::move(items));
        ASSERT_NE(p, nullptr);
        pdev_ = p;
        if (prepare_) {
            prepare_(p);
        }
        DocumentSteps steps;
        steps.started = started_;
        steps.setUp = tweak;
        steps.draw = [&](PDEV* pdev, SURFOBJ* so, unsigned n) {
            if (beforeDrawing_) {
                beforeDrawing_(pdev, so, n);
            }
            if (draw) {
                ASSERT_EQ(job_EnsurePageStarted(pdev), 0) << n;
                draw(pdev, n);
            } else {
                DrawNumbered(pdev, n);
            }
        };
        PrintDocument(p, u"held", pages, steps, &endResult_);
    }

    // A booklet of numbered pages; settings adjusts the job settings as
    // each page is drawn (the order flag is taken as the first page is
    // stored, so a test sets it here).
    void PrintBooklet(unsigned pages, const std::function<void(JOBSETTINGS&)>& settings) {
        Print({{321, ITEMTYPE_INT16, 2}}, pages, nullptr, [&](PDEV* p, unsigned n) {
            settings(p->settings);
            ASSERT_EQ(dst_DrawRectangle(p->drawState, LONG(100 + n), 0, LONG(101 + n), 1), 0);
        });
    }

    std::vector<Sheet> Sheets() {
        std::vector<Sheet> sheets;
        std::istringstream log(Log());
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream in(line);
            std::string call;
            in >> call;
            if (call == "KR_StartPage") {
                sheets.emplace_back();
                std::sscanf(line.c_str(), "KR_StartPage color=%d tray=%d", &sheets.back().color,
                            &sheets.back().tray);
            } else if (sheets.empty()) {
                continue;
            } else if (call == "KR_SetColorParameter") {
                std::sscanf(line.c_str(), "KR_SetColorParameter mode=%d", &sheets.back().mode);
            } else if (call == "KR_DrawRectangle") {
                float x = 0;
                in >> x;
                std::string& pages = sheets.back().pages;
                pages += (pages.empty() ? "" : "+") + std::to_string(int(x) - 100);
            } else if (call == "KR_SetAxis") {
                std::vector<float> m(6);
                for (float& v : m) {
                    in >> v;
                }
                sheets.back().axes.push_back(m);
            }
        }
        return sheets;
    }
    // The pages of every engine page, separated by blanks.
    std::string Order() {
        std::string out;
        for (const Sheet& s : Sheets()) {
            out += (out.empty() ? "" : " ") + (s.pages.empty() ? std::string("-") : s.pages);
        }
        return out;
    }

    // A job written to a file, its copy file's folder and name set in the
    // devmode's extension (before the document starts, which checks them).
    static void WriteToFile(PDEV* p, const std::u16string& folder, const std::u16string& name) {
        for (auto [id, text] : {std::pair{WORD(1829), folder}, std::pair{WORD(338), name}}) {
            LPCWSTR value = text.c_str();
            ASSERT_EQ(item_SetValue(id, &p->devmode, p->devData, ITEMTYPE_STRING,
                                    DWORD((text.size() + 1) * 2), &value),
                      ITEM_OK);
        }
    }

    PDEV* pdev_ = nullptr;
    std::function<void(PDEV*)> prepare_; // runs before each document starts
    std::function<void(PDEV*)> started_; // runs once each document has started
    // Called on each page before its first drawing starts it.
    std::function<void(PDEV*, SURFOBJ*, unsigned)> beforeDrawing_;
    int endResult_ = -2;
    std::string engine_ = "recengine";
};

class CollationJob : public HeldJob {
  protected:
    std::string Model() const override { return "variants/collation"; }
};

class ManualDuplexJob : public HeldJob {
  protected:
    std::string Model() const override { return "variants/manual-duplex"; }
};

} // namespace vast::testing
