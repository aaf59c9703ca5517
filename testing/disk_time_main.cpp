// nvr_disk_time LOG [FILE]: prints "requests seeks bytes seconds" of the modelled hard-disk time
// of nvr_faulty_fs's request log (request_log.h), for the benchmark scripts.
#include <cstdio>
#include <exception>

#include "request_log.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: nvr_disk_time LOG [FILE]\n");
        return 2;
    }
    try {
        const auto time = nvrtest::modelHardDiskTime(nvrtest::readRequestLog(argv[1]), argc == 3 ? argv[2] : "");
        std::printf("%llu %llu %llu %.6f\n", static_cast<unsigned long long>(time.requests),
                    static_cast<unsigned long long>(time.seeks), static_cast<unsigned long long>(time.bytes),
                    time.seconds);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "nvr_disk_time: %s\n", failure.what());
        return 1;
    }
    return 0;
}
