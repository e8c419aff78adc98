// SPDX-License-Identifier: GPL-3.0-or-later
// The open dialog's second filter lists every extension a reader backs, and
// the dialog matches the patterns regardless of case.
#include <gtest/gtest.h>

#include <QFileSystemModel>
#include <QListView>
#include <QTest>
#include <set>

#include "desktop/PictureFileDialog.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

TEST(OpenPictureFilters, TheDesignEntryFirstThenEveryReadableExtension) {
    const QStringList filters = OpenPictureNameFilters(" Images Compuserve Graphical (*.GIF)|*.gif");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters.at(0), "Images Compuserve Graphical (*.GIF) (*.gif)");
    ASSERT_TRUE(filters.at(1).startsWith(QString::fromUtf8("Toutes les images (")));

    const std::vector<std::string> listed = ReadableExtensions();
    const std::set<std::string> unique(listed.begin(), listed.end());
    EXPECT_EQ(unique.size(), listed.size()) << "an extension is listed twice";
    // Every kind the registry can read, and none of those that refuse.
    const std::set<std::string> expected = {"ico", "bmp", "jpeg", "jpg", "pcx", "png", "tga", "win", "vst",
                                            "vda", "tiff", "tif", "sgi", "scr", "rle", "rgba", "rgb", "psd",
                                            "ppm", "pgm", "pbm", "pdd", "pcc", "icb", "gif", "dib", "bw",
                                            "webp", "avif"};
    EXPECT_EQ(unique, expected);
    for (const std::string& ext : expected)
        EXPECT_TRUE(filters.at(1).contains(QString::fromStdString(" *." + ext + " ")) ||
                    filters.at(1).contains(QString::fromStdString("(*." + ext + " ")) ||
                    filters.at(1).contains(QString::fromStdString(" *." + ext + ")")))
            << ext;
}

// The names the dialog's file list shows in dir under a filter, once loaded.
QStringList Listed(TPictureFileDialog& dialog, const QString& dir, const QString& filter) {
    dialog.selectNameFilter(filter);
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return {};
    const QModelIndex root = model->index(dir);
    QStringList names;
    // The model fills in the background; wait until the four test files are known.
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(20);
        if (model->rowCount(root) >= 4 || (model->rowCount(root) > 0 && i > 25)) break;
    }
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // Files the filter rejects are hidden, or shown disabled on some styles.
        if (!(model->flags(index) & Qt::ItemIsEnabled)) continue;
        names << model->fileName(index);
    }
    names.sort();
    return names;
}

TEST(OpenPictureFilters, PatternsMatchRegardlessOfCase) {
    const std::string dir = test::MakeTempDir("filters");
    for (const char* name : {"PHOTO.PNG", "chat.Gif", "notes.txt", "dessin.WMF"})
        test::WriteFile(dir + "/" + name, {1, 2, 3});
    TPictureFileDialog dialog(nullptr, QFileDialog::AcceptOpen);
    const QStringList filters = OpenPictureNameFilters(" Images Compuserve Graphical (*.GIF)|*.gif");
    dialog.setNameFilters(filters);
    dialog.setDirectory(QString::fromStdString(dir));
    dialog.show();
    EXPECT_EQ(Listed(dialog, QString::fromStdString(dir), filters.at(1)), (QStringList{"PHOTO.PNG", "chat.Gif"}));
    EXPECT_EQ(Listed(dialog, QString::fromStdString(dir), filters.at(0)), QStringList{"chat.Gif"});
    dialog.hide();
}

}  // namespace
}  // namespace lumivance
