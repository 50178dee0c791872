// exif_mutate [--inputs N] [--seed S]
//
// The longer run of the EXIF reader's mutation loop: seeded variants of
// the test's EXIF blocks inside a Leptonica JPEG, each read as Exif Info
// reads a file. Prints the inputs tried, how many still read as EXIF, how
// many broke what a read must leave (a text past its field, an orientation
// out of range, a thumbnail outside its segment) and the inputs a second.
// Built with the sanitizers (-DVELLUMO_SANITIZE=ON -DVELLUMO_BUILD_BENCH=ON)
// a read outside a block ends the run at the input that made it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exif_blocks.h"

int main(int argc, char **argv)
{
    long inputs = 1000000;
    uint32_t seed = 49;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inputs") == 0 && i + 1 < argc) {
            inputs = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: exif_mutate [--inputs N] [--seed S]\n");
            return 2;
        }
    }
    exif_test::ExifMutator mutator(seed);
    long exif = 0;
    long broken = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < inputs; ++i) {
        const exif_test::ReadResult read = exif_test::readExif(mutator.next());
        exif += read.info.isExif;
        const std::string fault = exif_test::brokenInvariant(read.info);
        if (!fault.empty()) {
            if (broken++ < 10)
                std::printf("input %ld: %s\n", i, fault.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("inputs %ld seed %u read as EXIF %ld broken %ld inputs/s %.0f\n", inputs, seed, exif, broken,
                seconds > 0 ? double(inputs) / seconds : 0.0);
    return broken ? 1 : 0;
}
