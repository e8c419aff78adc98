# The colorizer's neighbourhood and noise effects on a 1920 × 1080 picture
# next to a memcpy of the same bytes.
lumivance_bench(effects ${CMAKE_CURRENT_LIST_DIR}/effects.cpp)
