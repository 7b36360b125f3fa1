// Runs a fuzz target over its seed files (and the empty input), without libFuzzer: what the
// ordinary and the sanitized test suites do with every fuzz target.
//
//   fuzz_<name> <folder or file>...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// A target that must take down what it set up before the process ends defines this.
extern "C" __attribute__((weak)) void VelkoraFuzzCleanup();

namespace {

void runFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(""), 0);
    int seeds = 0;
    for (int a = 1; a < argc; ++a) {
        const std::filesystem::path root(argv[a]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(root)) {
            for (const auto &e : std::filesystem::directory_iterator(root))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.push_back(root);
        }
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            runFile(f);
            ++seeds;
        }
    }
    if (VelkoraFuzzCleanup)
        VelkoraFuzzCleanup();
    std::printf("replayed %d seed(s) and the empty input\n", seeds);
    return seeds > 0 ? 0 : 1;   // a target without seeds is a fault of the tree
}
