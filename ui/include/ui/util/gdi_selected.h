// One GDI object selected into a DC while it lives, then deselected and
// deleted (a null object selects nothing).
#pragma once

#include "win32.h"

class GdiSelected {
  public:
    GdiSelected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object) {
        old_ = object ? SelectObject(dc, object) : nullptr;
    }
    ~GdiSelected() {
        if (old_) {
            SelectObject(dc_, old_);
        }
        if (object_) {
            DeleteObject(object_);
        }
    }
    GdiSelected(const GdiSelected&) = delete;
    GdiSelected& operator=(const GdiSelected&) = delete;
    // The object was made and selected.
    bool ok() const { return object_ != nullptr && old_ != nullptr; }

  private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_ = nullptr;
};
