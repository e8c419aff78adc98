# The PNG reader on arbitrary bytes, then a save and reload of what it read.
lumivance_fuzzer(png_reader png_reader.cpp)
