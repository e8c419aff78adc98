# PNG export next to the libdeflate PNG writer, libpng and zlib's deflate alone.
find_package(PNG REQUIRED)
lumivance_bench(png_export png_export.cpp PNG::PNG ZLIB::ZLIB lumivance_png_deflate_peer)
