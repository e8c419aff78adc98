// SPDX-License-Identifier: GPL-3.0-or-later
// TProposForm: the about window: the banner over a framed band, credit
// lines on a backdrop of file icons, a fading line that cycles for the whole
// run, and links to the web site and the mail address.
#pragma once

#include "windows/SideWindow.h"

class QLabel;

namespace lumivance {

class TAsUrlLabel;
class TLabelBorder;
class TPictureControl;
class TTextFader;

inline constexpr const char* kWebCaption = "lumivance.example.org";
inline constexpr const char* kWebUrl = "https://lumivance.example.org/";
inline constexpr const char* kAboutMailCaption = "lumivance@example.org";
inline constexpr const char* kAboutMailUrl = "mailto:lumivance@example.org";

class TProposForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TProposForm(TDesktopServices& services, QWidget* parent = nullptr);

    // Back to front.
    TPictureControl* Image1;  // the backdrop
    QLabel* Label2;           // third credit line
    QLabel* Label1;           // "E mail :"
    TAsUrlLabel* AsUrlLabel2;  // the mail link
    TAsUrlLabel* AsUrlLabel3;  // the web link
    QLabel* Label4;           // "Site Web :"
    QLabel* Label5;           // second credit line
    QLabel* Label6;           // first credit line
    TLabelBorder* LabelBorder1;
    TPictureControl* Image3;  // the banner
    TTextFader* TextFader1;
};

// The nine lines of the fading line, in order.
QStringList AboutFaderLines();

}  // namespace lumivance
