# PNG export next to libpng and to zlib's deflate alone over the same rows.
find_package(PNG REQUIRED)
lumivance_bench(png_export png_export.cpp PNG::PNG ZLIB::ZLIB)
