lumivance_fuzzer(sgi_reader ${CMAKE_CURRENT_LIST_DIR}/sgi_reader.cpp)
