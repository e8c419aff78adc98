lumivance_fuzzer(gif_composer gif_composer.cpp)
