// SPDX-License-Identifier: GPL-3.0-or-later
// TQuickReportImage: the one-page A4 report through which a picture is
// printed. Never shown on screen.
#pragma once

#include <memory>

#include "imaging/QRImageAdapter.h"

namespace lumivance {

class TDesktopServices;

inline constexpr const char* kReportTitle = " Aperçu avant impression";

class TQuickReportImage {
public:
    explicit TQuickReportImage(TDesktopServices& services);

    // The printable image, 640 × 960 screen pixels at 20.37 mm from the paper's corner.
    TQRImageAdapter QRImage1;

    // Prints the page at once on the current printer (nothing without one).
    void Print();

private:
    TDesktopServices& services_;
};

}  // namespace lumivance
