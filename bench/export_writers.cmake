# TIFF, PCX and TGA export of a 4000 × 3000 photographic picture next to a
# memcpy of the same picture.
lumivance_bench(export_writers ${CMAKE_CURRENT_LIST_DIR}/export_writers.cpp)
