# The resampler on a 4000 × 3000 photo (to 800 × 600, each filter, linear
# light, one thread and the pool) next to a memcpy of the source's bytes.
lumivance_bench(resample ${CMAKE_CURRENT_LIST_DIR}/resample.cpp)
