// Times build_decode_table, which every run pays before it looks at its
// command line. The first call is the one a run makes, with the table's
// pages not yet touched; the second shows the decoding work alone.
#include <chrono>
#include <cstdio>

#include "decoder/decode_table.h"

int main() {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    build_decode_table();
    const auto t1 = clock::now();
    build_decode_table();
    const auto t2 = clock::now();
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%.4f %.4f\n", ms(t1 - t0), ms(t2 - t1));
}
