lumivance_fuzzer(tga_reader ${CMAKE_CURRENT_LIST_DIR}/tga_reader.cpp)
