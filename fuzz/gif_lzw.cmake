lumivance_fuzzer(gif_lzw gif_lzw.cpp)
