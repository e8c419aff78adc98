lumivance_bench(gif_painter_stop ${CMAKE_CURRENT_LIST_DIR}/gif_painter_stop.cpp)
