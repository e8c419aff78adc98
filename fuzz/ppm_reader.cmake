lumivance_fuzzer(ppm_reader ${CMAKE_CURRENT_LIST_DIR}/ppm_reader.cpp)
