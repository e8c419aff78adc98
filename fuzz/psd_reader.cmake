lumivance_fuzzer(psd_reader ${CMAKE_CURRENT_LIST_DIR}/psd_reader.cpp)
