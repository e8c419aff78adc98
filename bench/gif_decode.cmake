lumivance_bench(gif_decode gif_decode.cpp gif)
