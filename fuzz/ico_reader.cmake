lumivance_fuzzer(ico_reader ${CMAKE_CURRENT_LIST_DIR}/ico_reader.cpp)
