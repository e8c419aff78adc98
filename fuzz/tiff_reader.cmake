lumivance_fuzzer(tiff_reader ${CMAKE_CURRENT_LIST_DIR}/tiff_reader.cpp)
