lumivance_fuzzer(pcx_reader ${CMAKE_CURRENT_LIST_DIR}/pcx_reader.cpp)
