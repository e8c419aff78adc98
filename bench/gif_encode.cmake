# The GIF writer against ImageMagick and gifsicle: bench/gif_encode.sh runs
# this program and the peers on the same inputs.
add_executable(gif_encode_tool gif_encode_tool.cpp)
target_link_libraries(gif_encode_tool PRIVATE lumivance_core)
# The writer's stages in process, our LZW encoder against giflib's.
lumivance_bench(gif_encode gif_encode.cpp gif)
