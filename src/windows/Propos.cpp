// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/Propos.h"

#include <QLabel>

#include "controls/AsUrlLabel.h"
#include "controls/LabelBorder.h"
#include "controls/PictureControl.h"
#include "controls/TextFader.h"
#include "desktop/DesktopServices.h"

namespace lumivance {

namespace {
// The three credits read from top to bottom in the window, at y = 16, 44 and 68.
constexpr const char* kCredit1 = "LUMIVANCE 1.2";
constexpr const char* kCredit2 = "Convertisseur d'images";
constexpr const char* kCredit3 = "Logiciel libre, licence GPL 3";

const QColor kWhite(255, 255, 255);
const QColor kHoverGold(255, 209, 87);
const QColor kCream(255, 248, 179);

// Gives a child label fixed bounds, or bounds fitted to its text when the rectangle has no width.
QLabel* label(QWidget* parent, const char* name, const char* text, const QRect& bounds, const QFont& font,
              const QColor& colour, Qt::Alignment align) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setAlignment(align);
    l->setAutoFillBackground(false);  // transparent
    // The size hint depends on the font and text, so both are set earlier. QRect(74, 204, 0, 0)
    // keeps its corner and takes the hint as its size; QRect(56, 68, 289, 22) is used unchanged.
    l->setGeometry(bounds.width() > 0 ? bounds : QRect(bounds.topLeft(), l->sizeHint()));
    return l;
}

// Builds the look and the address only. Clicking needs the OpenUrl handler, which the constructor
// attaches to both links.
TAsUrlLabel* link(QWidget* parent, const char* name, const QRect& bounds, const char* caption, const char* url,
                  Qt::Alignment align) {
    auto* l = new TAsUrlLabel(parent);
    l->setObjectName(name);
    l->setGeometry(bounds);
    QFont hover = NamedFont("Arial", 16);
    hover.setUnderline(true);
    l->SetNormalLook(NamedFont("Arial", 16), kWhite);
    l->SetHoverLook(hover, kHoverGold);
    l->SetCaption(QString::fromUtf8(caption));
    // Same text as the normal caption, so hovering changes just the colour and the underline.
    l->SetHoverCaption(QString::fromUtf8(caption));
    l->SetUrl(url);
    l->setAlignment(align);
    return l;
}
}  // namespace

// The accented letters and guillemets are UTF-8 in the source, hence the explicit conversion of
// each line.
QStringList AboutFaderLines() {
    return {
        QString::fromUtf8("Ouvrez une image GIF, animée ou non"),
        QString::fromUtf8("Réglez luminosité, contraste et saturation"),
        QString::fromUtf8("Chaque curseur agit aussitôt sur l'image"),
        QString::fromUtf8("« Convertir » fige le réglage dans le volet d'export"),
        QString::fromUtf8("Exportez en BMP, JPEG, PCX, PNG, TGA ou TIFF"),
        QString::fromUtf8("Teintez une icône de 32 × 32 pixels"),
        QString::fromUtf8("Agrandissez l'image sur tout l'écran"),
        QString::fromUtf8("Imprimez-la sur une page A4"),
        QString::fromUtf8("Merci d'utiliser Lumivance !"),
    };
}

TProposForm::TProposForm(TDesktopServices& services, QWidget* parent)
    : TSideWindow(services, QString::fromUtf8(" A propos"), QSize(401, 236), QColor(128, 64, 0), parent) {
    setObjectName("ProposForm");
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    const Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;

    // Created back to front: Qt stacks later children over earlier ones.
    Image1 = new TPictureControl(":/pictures/about-backdrop.svg", QRect(56, 0, 289, 105), this);
    Image1->setObjectName("Image1");
    // Shares the backdrop's left edge and width, 56 and 289, so centring the text centres it on
    // the picture.
    Label2 = label(this, "Label2", kCredit3, QRect(56, 68, 289, 22), NamedFont("Arial", 16), kWhite, centred);
    // No width is given, so the caption fits its text, while the link beside it starts at a fixed
    // x = 135. A longer text or larger font here means moving the link too.
    Label1 = label(this, "Label1", "E mail :", QRect(74, 204, 0, 0), NamedFont("Arial", 16, true), kWhite, topLeft);
    AsUrlLabel2 = link(this, "AsUrlLabel2", QRect(135, 204, 200, 18), kAboutMailCaption, kAboutMailUrl,
                       Qt::AlignLeft | Qt::AlignVCenter);
    AsUrlLabel3 = link(this, "AsUrlLabel3", QRect(143, 184, 206, 18), kWebCaption, kWebUrl, topLeft);
    for (TAsUrlLabel* l : {AsUrlLabel2, AsUrlLabel3})
        l->OpenUrl = [this](const std::string& url) { Dispatch([this, url] { services_.OpenUrl(url); }); };
    Label4 = label(this, "Label4", "Site Web :", QRect(60, 184, 0, 0), NamedFont("Arial", 16, true), kWhite, topLeft);
    // Spans y = 44 to 73 and so overlaps Label2, which starts at 68. Both are transparent, so
    // neither background covers the other's text.
    Label5 = label(this, "Label5", kCredit2, QRect(60, 44, 281, 29), NamedFont("Arial", 21), kCream, centred);
    Label6 = label(this, "Label6", kCredit1, QRect(56, 16, 289, 22), NamedFont("Arial", 16, true), kWhite, centred);

    // Its ends lie outside the window: only its top and bottom lines show.
    LabelBorder1 = new TLabelBorder(this);
    LabelBorder1->setObjectName("LabelBorder1");
    // Runs from x = -28 to 429 in a window 401 wide, which leaves 28 pixels outside on each side.
    // Widening the window by more than that would bring the right end into view.
    LabelBorder1->setGeometry(-28, 120, 457, 56);
    LabelBorder1->Color = QColor(80, 40, 0);
    LabelBorder1->BorderColor = kWhite;

    // Created after the border so that it lies on top. It covers y = 121 to 174 inside the
    // border's 120 to 176, which keeps both lines visible.
    Image3 = new TPictureControl(":/pictures/about-banner.svg", QRect(48, 121, 306, 53), this);
    Image3->setObjectName("Image3");

    TextFader1 = new TTextFader(this);
    TextFader1->setObjectName("TextFader1");
    TextFader1->setGeometry(26, 88, 349, 25);
    TextFader1->setFont(NamedFont("Arial", 13));
    QPalette p = TextFader1->palette();
    p.setColor(QPalette::WindowText, kWhite);
    TextFader1->setPalette(p);
    // The text's area, y = 88 to 113, overlaps the backdrop, which ends at 105, so the picture has
    // to show through.
    TextFader1->Transparent = true;
    TextFader1->LineDelay = 1250;
    TextFader1->FadeDelay = 30;
    TextFader1->FadeStep = 4;
    TextFader1->RepeatCount = 0;
    // The lines, like the delays, step and repeat count, are in place before SetActive() starts
    // the cycle.
    TextFader1->SetLines(AboutFaderLines());
    // Active from the start: it cycles whether the window shows or not.
    TextFader1->SetActive(true);
}

}  // namespace lumivance
