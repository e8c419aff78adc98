lumivance_bench(colorizer ${CMAKE_CURRENT_LIST_DIR}/colorizer.cpp)
