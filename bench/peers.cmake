# Peers of the whole-process benchmarks (bench/whole_process.sh): plain C
# programs against giflib, libpng and libjpeg that write the files our
# command-line twin writes, and the same program decoding with wuffs.
find_package(PNG REQUIRED)
add_executable(gif_convert_peer peers/gif_convert_peer.c)
target_link_libraries(gif_convert_peer PRIVATE gif PNG::PNG JPEG::JPEG)

# wuffs' release C file, for benchmarks only: compiled into the peers and
# bench_gif_decode, never into the program. Skipped when the file is absent.
set(LUMIVANCE_WUFFS_C "" CACHE FILEPATH "wuffs release C file (benchmark peer)")
if(NOT LUMIVANCE_WUFFS_C)
  foreach(candidate ${CMAKE_SOURCE_DIR}/../shared/peers/wuffs/wuffs-v0.4.c
                    ${CMAKE_SOURCE_DIR}/../../shared/peers/wuffs/wuffs-v0.4.c)
    if(EXISTS ${candidate})
      set(LUMIVANCE_WUFFS_C ${candidate})
      break()
    endif()
  endforeach()
endif()
if(LUMIVANCE_WUFFS_C AND EXISTS ${LUMIVANCE_WUFFS_C})
  add_library(lumivance_wuffs_peer STATIC peers/wuffs_gif_peer.c)
  target_compile_definitions(lumivance_wuffs_peer PRIVATE LUMIVANCE_WUFFS_C="${LUMIVANCE_WUFFS_C}")
  target_compile_options(lumivance_wuffs_peer PRIVATE -w)
  target_include_directories(lumivance_wuffs_peer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/peers)
  add_executable(gif_convert_peer_wuffs peers/gif_convert_peer.c)
  target_compile_definitions(gif_convert_peer_wuffs PRIVATE LUMIVANCE_WUFFS_PEER)
  target_link_libraries(gif_convert_peer_wuffs PRIVATE lumivance_wuffs_peer PNG::PNG JPEG::JPEG)
else()
  message(STATUS "wuffs release C file not found: the benchmarks run without the wuffs peer")
endif()

# The libdeflate PNG writer (Sub filter, one zlib stream, level 7): a program
# for bench/png_peer.sh and a library for bench_png_export.
add_executable(png_deflate_peer peers/png_deflate_peer.c)
target_link_libraries(png_deflate_peer PRIVATE PkgConfig::DEFLATE)
add_library(lumivance_png_deflate_peer STATIC peers/png_deflate_peer.c)
target_compile_definitions(lumivance_png_deflate_peer PRIVATE PNG_DEFLATE_PEER_NO_MAIN)
target_include_directories(lumivance_png_deflate_peer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/peers)
target_link_libraries(lumivance_png_deflate_peer PRIVATE PkgConfig::DEFLATE)
