// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop tests run inside one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "codecs/RegisterPictureKinds.h"
#include "desktop/FrenchInterface.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    Q_INIT_RESOURCE(lumivance);
    // The windows are tested as the program runs them: in French.
    lumivance::InstallFrenchInterface(app);
    lumivance::RegisterPictureKinds();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
