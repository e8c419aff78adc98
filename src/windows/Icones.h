// SPDX-License-Identifier: GPL-3.0-or-later
// TIconForm: makes a Windows icon of the system icon size from the main
// window's processed picture. Three sliders tint it (red, green and blue
// factors out of 255), "Convertir" squeezes it into the icon size for the
// enlarged preview, and "Enregistrer" writes the .ico file.
#pragma once

#include <functional>
#include <string>

#include "codecs/ico/IconWriter.h"
#include "desktop/DesktopServices.h"
#include "imaging/ImageAdapter.h"
#include "windows/SideWindow.h"

class QLabel;

namespace lumivance {

class TBitmap;
class TExTrackBar;
class TImageHost;
class TPicture;
class TPictureControl;

class TIconForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TIconForm(TDesktopServices& services, QWidget* parent = nullptr);
    ~TIconForm() override;

    // Where the window reads the main window's processed picture and its
    // last chosen file name (set once by the program entry).
    std::function<const TPicture*()> ProcessedPicture;
    std::function<std::string()> LastChosenFile;

    // The tinted source and the icon preview.
    TImageAdapter Image1;
    TImageAdapter Image2;
    // " Afficher ", " Convertir ", " Enregistrer ", " Effacer ".
    TPictureControl *Image4, *Image20, *Image18, *Image8;

    QWidget* Panel1;
    QLabel *Label1, *LabelROUGE, *Label5, *LabelVERT, *Label2, *LabelBLEU;
    TExTrackBar *TrackBarROUGE, *TrackBarVERT, *TrackBarBLEU;

    TIconWriter IconWriter1;
    TFileDialogSettings SaveDialogICO;

    void FormCreate();
    void FormActivate() override;
    void FormClose() override;
    void TrackBarBLEUChange(QObject* sender = nullptr);  // shared by the three sliders
    void TrackBarROUGEEnter(QObject* sender = nullptr);
    void TrackBarVERTEnter(QObject* sender = nullptr);
    void TrackBarBLEUEnter(QObject* sender = nullptr);
    void Image4Click(QObject* sender = nullptr);   // show the source again
    void Image20Click(QObject* sender = nullptr);  // make the icon preview
    void Image18Click(QObject* sender = nullptr);  // save the icon
    void Image8Click(QObject* sender = nullptr);   // clear the preview
    void Image2Click(QObject* sender = nullptr);   // toggle the preview's stretching

    // Multiplies each pixel's blue, green and red by the colour's parts out
    // of 255 (integer products, truncating divisions). Both bitmaps become
    // 24-bit and target takes source's size; source and target may be one.
    static void TintBitmap(TBitmap& source, TBitmap& target, TColor colour);

    TImageHost* Image1Host() const { return image1Host_; }
    TImageHost* Image2Host() const { return image2Host_; }

private:
    void createActions();
    void parkFocus();
    void resetSliders();
    bool hasSource() const;
    void makePreview();

    TImageHost* image1Host_ = nullptr;
    TImageHost* image2Host_ = nullptr;
};

}  // namespace lumivance
