# SPDX-License-Identifier: GPL-3.0-or-later
# The Qt side: desktop services, controls, the side windows and the main
# window in lumivance_desktop; the program entry in lumivance.
find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Svg PrintSupport)
set(CMAKE_AUTOMOC ON)

# Each Qt layer is a library of its own with its own include root (see
# lumivance_layer): the desktop services see the core, the controls see the
# services, the windows see the controls, and the program entry sees them all.
add_library(lumivance_desktop_services STATIC
  desktop/DesktopServices.cpp
  desktop/FrenchInterface.cpp
  desktop/QtDesktopServices.cpp
  desktop/QtCanvas.cpp
  desktop/PictureFileDialog.cpp
  desktop/HelpViewer.cpp
  desktop/LatestJob.cpp
  desktop/MainThreadPump.cpp
)
lumivance_layer(lumivance_desktop_services desktop)
target_link_libraries(lumivance_desktop_services PUBLIC lumivance_core Qt6::Widgets Qt6::Gui Qt6::Svg Qt6::PrintSupport)

add_library(lumivance_controls STATIC
  controls/ImageHost.cpp
  controls/ExTrackBar.cpp
  controls/AsUrlLabel.cpp
  controls/PictureControl.cpp
  controls/TextFader.cpp
  controls/LabelBorder.cpp
)
lumivance_layer(lumivance_controls controls)
target_link_libraries(lumivance_controls PUBLIC lumivance_desktop_services)

add_library(lumivance_windows STATIC
  windows/SideWindow.cpp
  windows/SsCentre.cpp
  windows/ImpressionImage.cpp
  windows/Informations.cpp
  windows/Propos.cpp
  windows/Zooms.cpp
  windows/Icones.cpp
  windows/Lots.cpp
  windows/ExportOptions.cpp
  windows/OutputControls.cpp
)
lumivance_layer(lumivance_windows windows)
target_link_libraries(lumivance_windows PUBLIC lumivance_controls lumivance_convert lumivance_cli)

add_library(lumivance_app STATIC
  app/HHComp.cpp
  app/Programme.cpp
  app/CommandLine.cpp
  app/SizePrediction.cpp
  app/Lumivance.cpp
)
lumivance_layer(lumivance_app app)
target_link_libraries(lumivance_app PUBLIC lumivance_windows)

# The whole Qt side, for the program and the window tests.
add_library(lumivance_desktop INTERFACE)
target_link_libraries(lumivance_desktop INTERFACE lumivance_app)

# The pictures and help pages travel inside the library (Q_INIT_RESOURCE(lumivance)).
qt_add_resources(lumivance_app lumivance
  PREFIX /
  BASE ${PROJECT_SOURCE_DIR}/resources
  FILES
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-clear.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-refresh.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-cut.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-copy.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-paste.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-print.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-open.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-convert.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-info.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-zoom.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-icon.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-help.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-about.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/cmd-quit.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-bmp.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-jpg.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-pcx.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-png.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-tga.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-tif.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/fmt-gif.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/banner.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/bar.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/lumivance.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/icon-show.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/icon-convert.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/icon-save.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/icon-clear.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/about-backdrop.svg
    ${PROJECT_SOURCE_DIR}/resources/pictures/about-banner.svg
    ${PROJECT_SOURCE_DIR}/resources/help/style.css
    ${PROJECT_SOURCE_DIR}/resources/help/index.html
    ${PROJECT_SOURCE_DIR}/resources/help/ouvrir.html
    ${PROJECT_SOURCE_DIR}/resources/help/reglages.html
    ${PROJECT_SOURCE_DIR}/resources/help/convertir.html
    ${PROJECT_SOURCE_DIR}/resources/help/exporter.html
    ${PROJECT_SOURCE_DIR}/resources/help/presse-papiers.html
    ${PROJECT_SOURCE_DIR}/resources/help/imprimer.html
    ${PROJECT_SOURCE_DIR}/resources/help/informations.html
    ${PROJECT_SOURCE_DIR}/resources/help/agrandir.html
    ${PROJECT_SOURCE_DIR}/resources/help/icones.html
    ${PROJECT_SOURCE_DIR}/resources/help/apropos.html
    ${PROJECT_SOURCE_DIR}/resources/help/ligne-de-commande.html
    ${PROJECT_SOURCE_DIR}/resources/help/comparer.html
    ${PROJECT_SOURCE_DIR}/resources/help/exporter-sous.html
    ${PROJECT_SOURCE_DIR}/resources/help/copier-commande.html
    ${PROJECT_SOURCE_DIR}/resources/help/clavier.html
    ${PROJECT_SOURCE_DIR}/resources/help/lots.html
    ${PROJECT_SOURCE_DIR}/resources/help/gestionnaires.html
    ${PROJECT_SOURCE_DIR}/resources/help/lots-ligne-de-commande.html
    ${PROJECT_SOURCE_DIR}/resources/help/taille-et-noms.html
)

add_executable(lumivance app/main.cpp)
target_link_libraries(lumivance PRIVATE lumivance_desktop)
target_compile_definitions(lumivance PRIVATE LUMIVANCE_VERSION="${PROJECT_VERSION}")

include(GNUInstallDirs)
install(TARGETS lumivance RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumivance/aide)
