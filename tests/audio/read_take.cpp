// Reads a take with libsndfile as a player would: prints the frames its header states
// (-1 when unknown, as in a FLAC file cut short), the frames it decodes, and the first
// frame that is not the next of the simulated card's 16-bit stereo ramp (-1 for none).
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f) {
        std::printf("error %s\n", sf_strerror(nullptr));
        return 1;
    }
    if (info.channels != 2) {
        std::printf("error %d channels\n", info.channels);
        return 1;
    }
    std::vector<short> chunk(2 * 4096);
    std::int64_t frames = 0;
    std::int64_t broken = -1;
    for (sf_count_t got; (got = sf_readf_short(f, chunk.data(), 4096)) > 0;) {
        for (sf_count_t i = 0; i < got && broken < 0; ++i) {
            const auto left = static_cast<std::uint16_t>(chunk[2 * i]);
            const auto right = static_cast<std::uint16_t>(chunk[2 * i + 1]);
            const auto k = static_cast<std::uint16_t>(frames + i);
            if (left != k || right != static_cast<std::uint16_t>(k + 32768)) broken = frames + i;
        }
        frames += got;
    }
    sf_close(f);
    std::printf("%lld %lld %lld\n", static_cast<long long>(info.frames == SF_COUNT_MAX ? -1 : info.frames),
                static_cast<long long>(frames), static_cast<long long>(broken));
    return 0;
}
