// Writes value n to key "k<n % keys>" for n = start, start+1, ... and prints n after each
// write has returned, until it is killed. The value is a function of n alone, so a reader can
// tell exactly which write produced what it finds.

#include "state/web_storage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store_writer_values.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER START KEYS\n", argv[0]);
        return 2;
    }
    orvik::WebStorage storage(QString::fromLocal8Bit(argv[1]));
    const long long start = std::atoll(argv[2]);
    const int keys = std::atoi(argv[3]);
    for (long long n = start;; ++n) {
        storage.setItem(orvik::test::writerKey(n, keys), orvik::test::writerValue(n));
        std::printf("%lld\n", n);
        std::fflush(stdout);
    }
}
