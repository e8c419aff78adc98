lumivance_fuzzer(gif_reader gif_reader.cpp)
