# SPDX-License-Identifier: GPL-3.0-or-later
# One slider step on a 4000 × 3000 picture: the render pass plus the paint of
# the 321 × 321 pane through the Qt canvas, next to a memcpy of the picture.
if(TARGET lumivance_desktop)
  # Qt's imported targets are scoped to the folder that found them.
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Svg PrintSupport)
  lumivance_bench(slider_step ${CMAKE_CURRENT_LIST_DIR}/slider_step.cpp lumivance_desktop)
endif()
