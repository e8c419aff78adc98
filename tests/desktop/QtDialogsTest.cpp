// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt desktop services as a French user meets them: the file dialogs'
// own texts, the preview whichever way a file is chosen (and never a
// freeze on /proc or a FIFO), boxes centred over the main window, the page
// kept as PDF without a printer, the address box, and the help viewer.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ModalHelpers.h"
#include "desktop/HelpViewer.h"
#include "desktop/PictureFileDialog.h"
#include "desktop/QtDesktopServices.h"
#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

using test::WaitUntil;
using test::WhenModalAppears;

QStringList ButtonTexts(QWidget* dialog) {
    QStringList texts;
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons()) texts << b->text();
    return texts;
}

QString LabelText(QWidget* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString("(absent)");
}

struct MainWindow {
    QWidget window;
    TQtDesktopServices services;
    explicit MainWindow(QRect at = QRect(130, 90, 770, 568)) {
        window.setGeometry(at);
        window.show();
        services.SetMainWindow(&window);
    }
};

TEST(FrenchDialogs, FileDialogsSpeakFrench) {
    MainWindow main;
    TFileDialogSettings settings;
    settings.filter = " Images Compuserve Graphical (*.GIF)|*.gif";
    settings.initialDir = test::MakeTempDir("french");
    QStringList openButtons, saveButtons;
    QString nameLabel, typeLabel, lookIn;
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        openButtons = ButtonTexts(d);
        nameLabel = LabelText(d, "fileNameLabel");
        typeLabel = LabelText(d, "fileTypeLabel");
        lookIn = LabelText(d, "lookInLabel");
        d->reject();
    });
    main.services.OpenPictureDialog(settings);
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        saveButtons = ButtonTexts(d);
        d->reject();
    });
    main.services.SavePictureDialog(settings);
    EXPECT_TRUE(openButtons.contains("&Ouvrir")) << openButtons.join('|').toStdString();
    EXPECT_TRUE(openButtons.contains("Annuler")) << openButtons.join('|').toStdString();
    EXPECT_TRUE(saveButtons.contains("&Enregistrer")) << saveButtons.join('|').toStdString();
    EXPECT_EQ(nameLabel, QString::fromUtf8("&Nom de fichier :"));
    EXPECT_EQ(typeLabel, QString::fromUtf8("Fichiers de type :"));
    EXPECT_EQ(lookIn, QString::fromUtf8("Voir dans :"));
}

// The folder dialog and the text box: French, starting where asked, and
// giving back what was chosen or nothing when cancelled.
TEST(FrenchDialogs, FolderDialogAndTextBox) {
    MainWindow main;
    const std::string dir = test::MakeTempDir("dossier");
    ASSERT_EQ(::mkdir((dir + "/sous dossier").c_str(), 0700), 0);
    QString title, lookIn, start;
    QStringList buttons;
    WhenModalAppears<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        buttons = ButtonTexts(d);
        lookIn = LabelText(d, "lookInLabel");
        start = d->directory().absolutePath();
        d->setDirectory(QString::fromStdString(dir + "/sous dossier"));
        QMetaObject::invokeMethod(d, "accept");
    });
    const auto chosen = main.services.ChooseFolderDialog(dir);
    EXPECT_EQ(title, QString::fromUtf8("Choisir un dossier"));
    EXPECT_TRUE(buttons.contains("&Choisir")) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("Annuler")) << buttons.join('|').toStdString();
    EXPECT_EQ(lookIn, QString::fromUtf8("Voir dans :"));
    EXPECT_EQ(start.toStdString(), dir);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir + "/sous dossier");
    WhenModalAppears<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(main.services.ChooseFolderDialog(dir).has_value());

    QString prompt;
    WhenModalAppears<QInputDialog>([&](QInputDialog* d) {
        prompt = d->labelText();
        d->setTextValue(QString::fromUtf8("Été « bleu »"));
        d->accept();
    });
    EXPECT_EQ(main.services.AskText("Titre", "Nom du préréglage :", {}), std::optional<std::string>("Été « bleu »"));
    EXPECT_EQ(prompt, QString::fromUtf8("Nom du préréglage :"));
    WhenModalAppears<QInputDialog>([](QInputDialog* d) { d->reject(); });
    EXPECT_FALSE(main.services.AskText("Titre", "Nom :", "x").has_value());
}

TEST(FileDialogPreview, FollowsTypedNamesAndNeverWaitsOnSpecialFiles) {
    MainWindow main;
    const std::string folder = test::MakeTempDir("typed");
    test::MakeSolidBitmap(8, 8, clRed)->SaveToFile(folder + "/chat.bmp");
    test::MakeSolidBitmap(8, 8, clBlue)->SaveToFile(folder + "/chien.bmp");
    ASSERT_EQ(::mkfifo((folder + "/tube.gif").c_str(), 0600), 0);  // a reader would wait forever
    TFileDialogSettings settings;
    settings.filter = " Images Bitmaps (*.BMP)|*.bmp";
    settings.initialDir = folder;
    struct Typed { QString name; bool picture; };
    std::vector<std::pair<QString, bool>> seen;
    qint64 slowest = 0;
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        const Typed rows[] = {
            {"chat.bmp", true},
            {"chien.bmp", true},                                   // a second name supersedes the first
            {"tube.gif", false},                                   // a FIFO: not opened
            {"/proc/self/status", false},                          // a /proc file: read, not a picture
            {"/proc/kmsg", false},                                 // waits for data when read: never read
            {"/sys/kernel/", false},
            {QString::fromStdString(folder + "/chat.bmp"), true},  // a full name
        };
        for (const Typed& r : rows) {
            QElapsedTimer typing;
            typing.start();
            // A fresh start for each name: Qt's list keeps earlier typed names selected.
            if (auto* list = d->findChild<QAbstractItemView*>("listView")) list->clearSelection();
            edit->clear();
            QTest::keyClicks(edit, r.name);
            slowest = std::max(slowest, typing.elapsed());
            WaitUntil([d] { return !d->Preview()->Loading(); }, 3000);
            seen.emplace_back(d->Preview()->FileName(), d->Preview()->HasPicture());
            EXPECT_EQ(d->Preview()->HasPicture(), r.picture) << r.name.toStdString();
            EXPECT_FALSE(d->Preview()->Loading()) << r.name.toStdString();
        }
        d->reject();
    });
    main.services.OpenPictureDialog(settings);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[1].first.toStdString(), folder + "/chien.bmp");
    EXPECT_LT(slowest, 2000) << "typing a name kept the window busy";
}

// A typed name of another kind than the first filter's: the list does not
// show it, yet « Ouvrir » stays usable and opens it. The filter list keeps a
// sensible width although "Toutes les images" names every extension.
TEST(FileDialogPreview, ATypedFileOfAnyKindOpensAndTheFilterListStaysNarrow) {
    MainWindow main;
    const std::string folder = test::MakeTempDir("typed-kind");
    test::MakeSolidBitmap(8, 8, clRed)->SaveToFile(folder + "/paysage.bmp");
    TFileDialogSettings settings;
    settings.filter = " Images Compuserve Graphical (*.GIF)|*.gif";
    settings.defaultExt = ".gif";
    settings.initialDir = folder;
    int comboWidth = 0, popupWidth = 0;
    QStringList filterTips;
    bool enabledForMissing = true, enabledForTyped = false;
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        auto* combo = d->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(combo, nullptr);
        comboWidth = combo->sizeHint().width();
        combo->showPopup();
        popupWidth = combo->view()->window()->width();
        combo->hidePopup();
        for (int i = 0; i < combo->count(); ++i) filterTips << combo->itemData(i, Qt::ToolTipRole).toString();
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        QPushButton* open = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(open, nullptr);
        QTest::keyClicks(edit, "absent.bmp");
        QTest::qWait(200);
        enabledForMissing = open->isEnabled();
        edit->clear();
        QTest::keyClicks(edit, "paysage.bmp");
        QTest::qWait(300);  // the folder's listing arrives meanwhile
        enabledForTyped = open->isEnabled();
        if (enabledForTyped) QTest::mouseClick(open, Qt::LeftButton);
        else d->reject();
    });
    const auto chosen = main.services.OpenPictureDialog(settings);
    EXPECT_FALSE(enabledForMissing);
    EXPECT_TRUE(enabledForTyped);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, folder + "/paysage.bmp");
    EXPECT_GT(comboWidth, 0);
    EXPECT_LT(comboWidth, 600);
    EXPECT_LT(popupWidth, 800);
    ASSERT_EQ(filterTips.size(), 2);
    EXPECT_TRUE(filterTips[1].startsWith(QString::fromUtf8("Toutes les images (*.")));  // whole in the tooltip
}

TEST(FileDialogPreview, TheIconWindowsSaveDialogIsPlain) {
    MainWindow main;
    TFileDialogSettings settings;
    settings.filter = " Icônes Windows (*.ICO)|*.ico";
    settings.initialDir = test::MakeTempDir("plain");
    settings.preview = false;
    bool plain = false;
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        plain = d->Preview() == nullptr && d->findChild<TPicturePreview*>() == nullptr;
        d->reject();
    });
    main.services.SavePictureDialog(settings);
    EXPECT_TRUE(plain);
}

TEST(FileDialogPreview, IconsAndTypesComeFromTheNameOnly) {
    // A FIFO named like a picture: its type is the picture's, read from the
    // name; looking at its contents would block.
    const std::string folder = test::MakeTempDir("icons");
    ASSERT_EQ(::mkfifo((folder + "/photo.png").c_str(), 0600), 0);
    TNameOnlyIconProvider icons;
    const QFileInfo fifo(QString::fromStdString(folder + "/photo.png"));
    EXPECT_EQ(icons.type(fifo), QMimeDatabase().mimeTypeForName("image/png").comment());
    EXPECT_EQ(icons.type(QFileInfo(QString::fromStdString(folder))), "Dossier");
    EXPECT_FALSE(icons.icon(fifo).isNull());

    // /proc/kmsg is a regular file whose read waits for the next kernel
    // message: asking its icon and type must not read it. The question runs
    // on a thread of its own so that a fault fails here instead of hanging.
    if (::access("/proc/kmsg", R_OK) == 0) {
        auto answered = std::make_shared<std::promise<void>>();
        std::future<void> done = answered->get_future();
        auto provider = std::make_shared<TNameOnlyIconProvider>();
        std::thread([answered, provider] {
            const QFileInfo kmsg("/proc/kmsg");
            (void)provider->icon(kmsg);
            (void)provider->type(kmsg);
            answered->set_value();
        }).detach();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the provider read /proc/kmsg";
    }
}

TEST(Boxes, CentredOverTheMainWindowsFrameWhereverItIs) {
    for (const QRect at : {QRect(130, 90, 770, 568), QRect(0, 0, 771, 569), QRect(400, 300, 300, 120)}) {
        MainWindow main(at);
        for (int kind = 0; kind < 2; ++kind) {
            QRect box;
            WhenModalAppears<QMessageBox>([&](QMessageBox* b) {
                WaitUntil([] { return false; }, 30);  // the box's own placement has run
                box = b->frameGeometry();
                b->done(QMessageBox::No);
            });
            if (kind == 0)
                main.services.ShowConfirmation("Voulez-vous vraiment quitter le programme ?           ");
            else
                main.services.ShowError("Image bitmap incorrecte.");
            const QRect frame = main.window.frameGeometry();
            ASSERT_TRUE(box.isValid());
            // Twice the centres differ by at most one pixel (an odd difference of sizes).
            const QPoint twice = (box.topLeft() * 2 + QPoint(box.width(), box.height())) -
                                 (frame.topLeft() * 2 + QPoint(frame.width(), frame.height()));
            EXPECT_LE(std::abs(twice.x()), 1) << "box " << box.x() << "," << box.y() << " kind " << kind;
            EXPECT_LE(std::abs(twice.y()), 1) << "box " << box.x() << "," << box.y() << " kind " << kind;
        }
    }
    EXPECT_EQ(CentredFrameTopLeft(QRect(100, 50, 770, 568), QSize(300, 121)), QPoint(335, 273));
    EXPECT_EQ(CentredFrameTopLeft(QRect(0, 0, 100, 100), QSize(301, 200)), QPoint(-101, -50));
}

// What a printer in high resolution gives as the page: a PDF printer needs
// no installed printer and lays the page out as a real one does.
TPrinterPage PrintedPage() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(test::MakeTempDir("printer") + "/p.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    return PageOfLayout(printer.pageLayout(), printer.resolution(), printer.logicalDpiX(), printer.logicalDpiY());
}

TEST(NoPrinter, ABoxSaysSoAndTheSamePageCanBeKeptAsPdf) {
    MainWindow main;
    main.services.SetUsePrinters(false);
    const std::string folder = test::MakeTempDir("nopdf");
    const std::string pdf = folder + "/page.pdf";
    std::vector<TPrinterPage> drawn;
    auto draw = [&](TCanvas& canvas, const TPrinterPage& info) {
        drawn.push_back(info);
        canvas.Brush.Color = clBlack;
        canvas.FillRect(TRect{0, 0, info.width / 2, info.height / 2});
    };

    // "Non": nothing drawn, nothing written.
    QString question;
    WhenModalAppears<QMessageBox>([&](QMessageBox* b) {
        question = b->text();
        b->done(QMessageBox::No);
    });
    main.services.PrintPage(" Aperçu avant impression", draw);
    EXPECT_TRUE(question.startsWith(QString::fromUtf8("Aucune imprimante n'est installée."))) << question.toStdString();
    EXPECT_TRUE(drawn.empty());

    // "Oui", then a name in the plain save dialog: one A4 page, the page a printer gets.
    bool plain = false;
    WhenModalAppears<QMessageBox>([&](QMessageBox* b) {
        for (QAbstractButton* button : b->buttons())
            if (button->text() == "&Oui") button->click();
        WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
            plain = d->Preview() == nullptr;
            // Typed as a user would: the full name in the name field.
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(pdf));
            QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
        });
    });
    main.services.PrintPage(" Aperçu avant impression", draw);
    EXPECT_TRUE(plain);
    ASSERT_EQ(drawn.size(), 1u);
    const TPrinterPage printed = PrintedPage();
    EXPECT_EQ(drawn[0].width, printed.width);
    EXPECT_EQ(drawn[0].height, printed.height);
    EXPECT_EQ(drawn[0].pixelsPerInchX, printed.pixelsPerInchX);
    EXPECT_EQ(drawn[0].pixelsPerInchY, printed.pixelsPerInchY);
    EXPECT_NEAR(drawn[0].width / drawn[0].pixelsPerInchX * 25.4, 210, 0.1);   // A4 portrait in millimetres
    EXPECT_NEAR(drawn[0].height / drawn[0].pixelsPerInchY * 25.4, 297, 0.1);
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page[^s]")), 1);
}

TEST(Links, WithoutAHandlerABoxGivesTheAddressToCopy) {
    MainWindow main;
    main.services.SetUrlOpener([](const std::string&) { return false; });
    QString text;
    WhenModalAppears<QMessageBox>([&](QMessageBox* b) {
        text = b->text();
        for (QAbstractButton* button : b->buttons())
            if (button->text() == QString::fromUtf8("&Copier l'adresse")) button->click();
    });
    QGuiApplication::clipboard()->setText("autre chose");
    main.services.OpenUrl("mailto:lumivance@example.org");
    EXPECT_TRUE(text.endsWith("mailto:lumivance@example.org")) << text.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "mailto:lumivance@example.org");

    // A handler that takes the address: no box.
    std::string opened;
    main.services.SetUrlOpener([&](const std::string& url) {
        opened = url;
        return true;
    });
    main.services.OpenUrl("https://example.org/");
    EXPECT_EQ(opened, "https://example.org/");
}

TEST(HelpViewer, IndexFollowsThePageAndHistoryGoesBothWays) {
    THelpViewer viewer;
    viewer.show();
    viewer.ShowIndex();
    EXPECT_EQ(viewer.CurrentTitle(), "Sommaire");
    // Every title fits: the list never needs a horizontal scroll bar.
    EXPECT_FALSE(viewer.Index()->horizontalScrollBar()->isVisible());
    EXPECT_GE(viewer.Index()->viewport()->width(), viewer.Index()->sizeHintForColumn(0));

    // A link of the page: the index follows it.
    emit viewer.Browser()->anchorClicked(QUrl("reglages.html"));
    EXPECT_EQ(viewer.CurrentPage(), "reglages.html");
    EXPECT_EQ(viewer.CurrentTitle(), QString::fromUtf8("Régler luminosité, contraste et saturation"));
    // Clicking the highlighted "Sommaire"-like entry of the current page still shows it.
    auto* first = viewer.Index()->item(0);
    emit viewer.Index()->itemClicked(first);
    EXPECT_EQ(viewer.CurrentPage(), "index.html");
    EXPECT_EQ(viewer.CurrentTitle(), "Sommaire");

    // Alt+Left back, Alt+Right forward, with the index following.
    viewer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    QTest::keyClick(&viewer, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(viewer.CurrentPage(), "reglages.html");
    EXPECT_TRUE(viewer.CanGoForward());
    QTest::keyClick(&viewer, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(viewer.CurrentPage(), "index.html");
    EXPECT_EQ(viewer.CurrentTitle(), "Sommaire");
    auto* back = viewer.findChild<QAbstractButton*>("HelpBack");
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(viewer.CurrentTitle(), QString::fromUtf8("Régler luminosité, contraste et saturation"));

    // Web and mail links leave through the services; Escape closes.
    std::string external;
    viewer.OpenExternalUrl = [&](const std::string& url) { external = url; };
    emit viewer.Browser()->anchorClicked(QUrl("mailto:lumivance@example.org"));
    EXPECT_EQ(external, "mailto:lumivance@example.org");
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer.isVisible());
}

}  // namespace
}  // namespace lumivance

namespace lumivance {
namespace {

// A name holding double quotes is one name: the save dialog writes the name
// it proposes, and a typed name with "~" and quotes opens that very file.
TEST(FileDialogNames, DoubleQuotesStayPartOfTheName) {
    MainWindow main;
    const std::string folder = test::MakeTempDir("quoted-names");
    const QString quoted = QString::fromUtf8("a \"b\" c");
    TFileDialogSettings save;
    save.filter = "Images PNG|*.png";
    save.defaultExt = "png";
    save.initialDir = folder;
    save.fileName = (quoted + ".png").toStdString();
    QString proposed;
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) proposed = edit->text();
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    });
    std::optional<std::string> saved = main.services.SavePictureDialog(save);
    EXPECT_EQ(proposed, quoted + ".png");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, folder + "/a \"b\" c.png");

    // Typed without its extension: the filter's is added to the whole name.
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        d->findChild<QLineEdit*>("fileNameEdit")->setText(quoted);
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    });
    saved = main.services.SavePictureDialog(save);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, folder + "/a \"b\" c.png");

    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(folder));
    test::WriteFile(folder + "/a \"b\" c.gif", {'G', 'I', 'F'});
    TFileDialogSettings open;
    open.filter = "Images GIF|*.gif";
    open.initialDir = "/";
    WhenModalAppears<TPictureFileDialog>([&](TPictureFileDialog* d) {
        d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromUtf8("~/a \"b\" c.gif"));
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    });
    const std::optional<std::string> opened = main.services.OpenPictureDialog(open);
    qputenv("HOME", home);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, folder + "/a \"b\" c.gif");
}

}  // namespace
}  // namespace lumivance
