// SPDX-License-Identifier: GPL-3.0-or-later
// The open dialog's second filter lists every extension a reader backs, and
// the dialog matches the patterns regardless of case.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QSet>
#include <QTest>
#include <set>

#include "desktop/PictureFileDialog.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

TEST(PictureFilters, APatternAlreadyShownIsNotRepeated) {
    struct Row { const char* filter; const char* shown; };
    const Row rows[] = {
        {" Images Bitmaps (*.BMP)|*.bmp", "Images Bitmaps (*.BMP)"},
        {" Images JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg", "Images JPEG (*.JPG;*.JPEG)"},
        {" Documents PDF|*.pdf", "Documents PDF (*.pdf)"},             // no pattern shown: added
        {" Images (*.PNG)|*.png;*.apng", "Images (*.PNG) (*.png *.apng)"},  // other patterns: both kept
        {"*.gif", "*.gif"},                                            // no description
    };
    for (const Row& r : rows) EXPECT_EQ(QtNameFilter(r.filter).toStdString(), r.shown) << r.filter;
}

TEST(OpenPictureFilters, TheGifEntryFirstThenEveryReadableExtension) {
    const QStringList filters = OpenPictureNameFilters(" Images Compuserve Graphical (*.GIF)|*.gif");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters.at(0), "Images Compuserve Graphical (*.GIF)");
    ASSERT_TRUE(filters.at(1).startsWith(QString::fromUtf8("Toutes les images (")));

    const std::vector<std::string> listed = ReadableExtensions();
    const std::set<std::string> unique(listed.begin(), listed.end());
    EXPECT_EQ(unique.size(), listed.size()) << "an extension is listed twice";
    // Every kind the registry can read, and none of those that refuse.
    const std::set<std::string> expected = {"ico", "bmp", "jpeg", "jpg", "pcx", "png", "tga", "win", "vst",
                                            "vda", "tiff", "tif", "sgi", "scr", "rle", "rgba", "rgb", "psd",
                                            "ppm", "pgm", "pbm", "pdd", "pcc", "icb", "gif", "dib", "bw",
                                            "webp", "avif", "heic", "heif", "hif", "jxl"};
    EXPECT_EQ(unique, expected);
    for (const std::string& ext : expected)
        EXPECT_TRUE(filters.at(1).contains(QString::fromStdString(" *." + ext + " ")) ||
                    filters.at(1).contains(QString::fromStdString("(*." + ext + " ")) ||
                    filters.at(1).contains(QString::fromStdString(" *." + ext + ")")))
            << ext;
}

// What the dialog's file model has done: the folders it has finished
// reading, and how many times it sorted (a new name filter takes effect at
// the model's next sort).
struct TModelWatch {
    explicit TModelWatch(QFileSystemModel* model) : model(model) {
        if (model == nullptr) return;
        QObject::connect(model, &QFileSystemModel::directoryLoaded,
                         [this](const QString& path) { loaded.insert(QFileInfo(path).canonicalFilePath()); });
        QObject::connect(model, &QFileSystemModel::layoutChanged, [this] { ++sorts; });
    }
    QFileSystemModel* model;
    QSet<QString> loaded;
    int sorts = 0;
};

// The names the dialog's file list shows in dir under a filter, once the
// model has read dir and sorted with the filter.
QStringList Listed(TPictureFileDialog& dialog, TModelWatch& watch, const QString& dir, const QString& filter) {
    const int sortsBefore = watch.sorts;
    dialog.selectNameFilter(filter);
    QFileSystemModel* model = watch.model;
    if (model == nullptr) return {};
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (!QTest::qWaitFor([&] { return watch.loaded.contains(canonical) && watch.sorts > sortsBefore; }, 10000))
        ADD_FAILURE() << "the file list did not load " << dir.toStdString();
    const QModelIndex root = model->index(dir);
    QStringList names;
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
    TModelWatch watch(dialog.findChild<QFileSystemModel*>());
    const QStringList filters = OpenPictureNameFilters(" Images Compuserve Graphical (*.GIF)|*.gif");
    dialog.setNameFilters(filters);
    dialog.setDirectory(QString::fromStdString(dir));
    dialog.show();
    EXPECT_EQ(Listed(dialog, watch, QString::fromStdString(dir), filters.at(1)), (QStringList{"PHOTO.PNG", "chat.Gif"}));
    EXPECT_EQ(Listed(dialog, watch, QString::fromStdString(dir), filters.at(0)), QStringList{"chat.Gif"});
    dialog.hide();
}

TEST(SavePictureFilters, SeveralPairsBecomeOneEntryEachAndGiveTheirSuffix) {
    const QStringList filters = QtNameFilters(" WebP (*.webp)|*.webp| JPEG (*.jpg *.jpeg)|*.jpg;*.jpeg");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(QtFilterSuffix(filters.at(0)), "webp");
    EXPECT_EQ(QtFilterSuffix(filters.at(1)), "jpg");
    EXPECT_EQ(QtNameFilters(" Images Bitmaps (*.BMP)|*.bmp"), QStringList{QtNameFilter(" Images Bitmaps (*.BMP)|*.bmp")});
    EXPECT_EQ(QtFilterSuffix("Tous les fichiers (*)"), "");
}

}  // namespace
}  // namespace lumivance
