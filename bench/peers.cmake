# Peers of the whole-process benchmarks (bench/whole_process.sh): plain C
# programs against giflib, libpng and libjpeg that write the files our
# command-line twin writes.
find_package(PNG REQUIRED)
add_executable(gif_convert_peer peers/gif_convert_peer.c)
target_link_libraries(gif_convert_peer PRIVATE gif PNG::PNG JPEG::JPEG)
