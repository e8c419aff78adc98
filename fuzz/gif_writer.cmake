lumivance_fuzzer(gif_writer gif_writer.cpp gif)
