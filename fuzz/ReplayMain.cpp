// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target entry point without libFuzzer: runs every file of the folders
// (or files) given on the command line through LLVMFuzzerTestOneInput.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Replays saved inputs through one linked fuzz target: main walks the arguments and runOne passes
// a file's whole content to LLVMFuzzerTestOneInput. The target's initializer runs first, so limits
// set there hold for the whole replay. A target that aborts ends the process, so the count is
// printed only after a full run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so its address is null when the target defines no initializer, which main tests.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void runOne(const std::filesystem::path& path, int& count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            // Directory iteration has no fixed order; sorting makes runs repeatable.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) runOne(f, count);
        } else if (std::filesystem::exists(p)) {
            runOne(p, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
