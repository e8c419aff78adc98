# SPDX-License-Identifier: GPL-3.0-or-later
# What a Linux desktop needs beside the two programs, and the Debian
# package that carries it all:
#   cmake --build build --target package    (build/lumivance_VERSION_amd64.deb)
# The icons are drawn at build time from the program's own vector icon.
include(GNUInstallDirs)
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
set(LUMIVANCE_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
set(LUMIVANCE_PACKAGE_OUT ${CMAKE_BINARY_DIR}/packaging)

# Every picture type the window reads: the shared MIME database's, then the
# variants lumivance-mime.xml adds. Folders are left to the file managers'
# actions: claiming inode/directory here could make the window the folders' opener.
string(CONCAT LUMIVANCE_MIME_TYPES
  "image/gif;image/bmp;image/jpeg;image/png;image/vnd.zbrush.pcx;image/x-pcx;image/x-tga;image/tiff;"
  "image/vnd.microsoft.icon;image/x-icon;image/x-portable-pixmap;image/x-portable-graymap;"
  "image/x-portable-bitmap;image/x-portable-anymap;image/vnd.adobe.photoshop;image/x-sgi;image/x-rgb;"
  "image/webp;image/avif;image/x-lumivance-pcc;image/x-lumivance-scr;image/x-lumivance-win;"
  "image/x-lumivance-pdd;image/x-lumivance-sgi-rgba;image/x-lumivance-sgi-bw;")

# The launcher actions of the presets, kept apart in their own file.
set(LUMIVANCE_MAN_PAGES lumivance.1 lumivance-convert.1)
set(LUMIVANCE_PRESET_ACTION_IDS "")
set(LUMIVANCE_PRESET_ACTIONS "")
include(${LUMIVANCE_PACKAGING}/Presets.cmake OPTIONAL)

configure_file(${LUMIVANCE_PACKAGING}/lumivance.desktop.in ${LUMIVANCE_PACKAGE_OUT}/lumivance.desktop @ONLY)
install(FILES ${LUMIVANCE_PACKAGE_OUT}/lumivance.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LUMIVANCE_PACKAGING}/lumivance-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME lumivance.xml)
install(FILES ${LUMIVANCE_PACKAGING}/org.example.lumivance.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons at the icon theme's sizes, and the vector one.
set(LUMIVANCE_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/pictures/lumivance.svg)
add_executable(lumivance_render_icon ${LUMIVANCE_PACKAGING}/RenderIcon.cpp)
target_link_libraries(lumivance_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(LUMIVANCE_ICON_FILES "")
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${LUMIVANCE_PACKAGE_OUT}/icons/${size}x${size}/lumivance.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIVANCE_PACKAGE_OUT}/icons/${size}x${size}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:lumivance_render_icon>
            ${LUMIVANCE_ICON_SVG} ${size} ${png}
    DEPENDS lumivance_render_icon ${LUMIVANCE_ICON_SVG}
    COMMENT "Icône ${size} × ${size}" VERBATIM)
  list(APPEND LUMIVANCE_ICON_FILES ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${LUMIVANCE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog, compressed as Debian keeps them (no time stamp).
set(LUMIVANCE_GZIP_FILES "")
foreach(page IN LISTS LUMIVANCE_MAN_PAGES)
  set(gz ${LUMIVANCE_PACKAGE_OUT}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIVANCE_PACKAGE_OUT}/man
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${LUMIVANCE_PACKAGING}/man/${page} ${gz}
    DEPENDS ${LUMIVANCE_PACKAGING}/man/${page} VERBATIM)
  list(APPEND LUMIVANCE_GZIP_FILES ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(changelog ${LUMIVANCE_PACKAGE_OUT}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${LUMIVANCE_PACKAGING}/changelog ${changelog}
  DEPENDS ${LUMIVANCE_PACKAGING}/changelog VERBATIM)
list(APPEND LUMIVANCE_GZIP_FILES ${changelog})
add_custom_target(lumivance_package_files ALL DEPENDS ${LUMIVANCE_ICON_FILES} ${LUMIVANCE_GZIP_FILES})
install(FILES ${changelog} ${LUMIVANCE_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumivance)

# Shell completion: bash loads a command's file by its name, so both names get it.
foreach(name lumivance-convert lumivance)
  install(FILES ${LUMIVANCE_PACKAGING}/completions/lumivance-convert.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${name})
endforeach()
install(FILES ${LUMIVANCE_PACKAGING}/completions/_lumivance-convert
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# « Convertir avec Lumivance » in the file managers. Dolphin, Nemo and Caja
# read system-wide folders; Nautilus's scripts and Thunar's custom actions
# live in each user's folders, so theirs are installed for the user to copy.
set(fm ${LUMIVANCE_PACKAGING}/file-managers)
install(FILES ${fm}/lumivance-convertir.dolphin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME lumivance-convertir.desktop)
install(FILES ${fm}/lumivance-convertir.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
install(FILES ${fm}/lumivance-convertir.caja.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions RENAME lumivance-convertir.desktop)
install(PROGRAMS ${fm}/convertir-avec-lumivance.nautilus
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumivance/nautilus-scripts RENAME "Convertir avec Lumivance")
install(FILES ${fm}/lumivance-convertir.thunar-uca.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/lumivance/thunar
        RENAME uca.xml)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivance)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lumivance <lumivance@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumivance <lumivance@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture converter with live adjustments and batch conversion")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumivance opens a picture, adjusts its luminosity, contrast and saturation
live, and exports it as BMP, JPEG, PCX, PNG, TGA, TIFF, WebP or AVIF. Its
batch window converts whole folders in the background, also from the file
managers' menus, and lumivance-convert does the same from a shell with the
same bytes. The interface is in French.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumivance.example.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the binaries link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the programs open at run time (on the first picture that
# needs them: JPEG, PNG, AVIF, TIFF, HEIF, JPEG XL, WebP, colour profiles
# and the PNG writer's deflate), which dpkg-shlibdeps cannot see; the
# package test checks that every one the programs name is here. The French
# texts of Qt's own dialogs come from its translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libjpeg62-turbo, libpng16-16, libavif15, libtiff6, libheif1, libjxl0.7, libwebp7, libwebpdemux2, libwebpmux3, liblcms2-2, libdeflate0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libnotify-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
