// SPDX-License-Identifier: GPL-3.0-or-later
// TInformationForm: the main window's processed picture beside the facts of
// the last chosen file: name, folder, format, modification date, width,
// height and size. The main window fills it and shows it; the window itself
// only displays and closes.
#pragma once

#include "imaging/Metadata.h"

#include <QDate>
#include <cstdint>
#include <string>

#include "imaging/ImageAdapter.h"
#include "windows/SideWindow.h"

class QLabel;

namespace lumivance {

class TImageHost;
class TPicture;

inline constexpr const char* kMsgInvalidDate = "Argument incorrect pour l'encodage de date";

// The format name shown for an extension (dot included); each format has
// exactly a lower-case and an upper-case spelling. Null for anything else.
const char* FormatNameOfExtension(const std::string& extension);

// The size in bytes of whatever the name designates on disk (a file's full
// 64-bit size; 0 for a folder or for nothing at all).
int64_t FileSizeByName(const std::string& fileName);
// The local date of the file's last change. EConvertError kMsgInvalidDate
// when it cannot be read (the file is gone).
QDate FileDateByName(const std::string& fileName);

class TInformationForm : public TSideWindow {
    Q_OBJECT
public:
    explicit TInformationForm(TDesktopServices& services, QWidget* parent = nullptr);
    ~TInformationForm() override;

    // Fills the pane and the labels from the processed picture and the last
    // chosen file, and the photo's lines from the metadata the file was
    // opened with. A date that cannot be read fails last, after every other
    // label was written.
    void Fill(const TPicture& processed, const std::string& fileName, const TPictureMetadata& metadata = {});

    TImageAdapter Image1;
    QWidget* Panel1;
    QLabel *Label15, *Label3, *Label16, *Label17, *Label18, *Label20, *Label21;
    QLabel *LabelNOM, *LabelREPERTOIRE, *LabelFORMAT, *LabelDATE, *LabelLARGEUR, *LabelHAUTEUR, *LabelTAILLE;
    // The photo's lines: camera, date taken, EXIF orientation, colour
    // profile, location.
    QLabel *LabelAppareilTitre, *LabelPriseTitre, *LabelOrientationTitre, *LabelProfilTitre, *LabelPositionTitre;
    QLabel *LabelAPPAREIL, *LabelPRISE, *LabelORIENTATION, *LabelPROFIL, *LabelPOSITION;

    TImageHost* Image1Host() const { return image1Host_; }

private:
    TImageHost* image1Host_ = nullptr;
};

}  // namespace lumivance
