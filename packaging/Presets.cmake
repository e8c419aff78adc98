# SPDX-License-Identifier: GPL-3.0-or-later
# Launcher actions that run one of lumivance-convert's built-in presets on
# the chosen files (lumivance-convert --preset NAME), with a desktop
# notification at the end. Everything about them is here: without this
# file's include in Package.cmake the desktop entry has only « Conversion
# par lots » and the helper script is not installed.
#
# Each entry: action id (letters, digits, "-") | preset name.
set(LUMIVANCE_LAUNCHER_PRESETS
  "web|Web"
  "courriel|Courriel"
  "vignettes|Vignettes"
  "impression|Impression"
  "archive|Archive sans perte"
)

set(LUMIVANCE_PRESET_ACTION_IDS "")
set(LUMIVANCE_PRESET_ACTIONS "")
foreach(entry IN LISTS LUMIVANCE_LAUNCHER_PRESETS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 id)
  list(GET parts 1 name)
  string(APPEND LUMIVANCE_PRESET_ACTION_IDS "preset-${id};")
  string(APPEND LUMIVANCE_PRESET_ACTIONS
    "\n[Desktop Action preset-${id}]\nName=Convertir : ${name}\nName[en]=Convert: ${name}\n"
    "Exec=lumivance-preset \"${name}\" %F\n")
endforeach()

install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/lumivance-preset DESTINATION ${CMAKE_INSTALL_BINDIR})
list(APPEND LUMIVANCE_MAN_PAGES lumivance-preset.1)
