#pragma once
// The one place where samples a device delivers in another layout than the owner asked
// for are turned into the owner's: a device that cannot give 24-bit samples packed in
// three bytes, or float, gives them in 32-bit words. Nothing allocates; the caller
// hands in room for both sides.
#include <cstddef>
#include <cstdint>

namespace platform {

// How a device's samples are laid out when they differ from the owner's format.
enum class SampleLayout {
    same,            // the owner's own format: nothing to convert
    s32_to_s24,      // S32_LE words, kept as their upper 24 bits, packed in 3 bytes
    s24_in_32_to_s24,// S24_LE: 24 bits in the low 3 bytes of a 32-bit word, packed in 3 bytes
    s32_to_float,    // S32_LE words as float32, full scale 2^31 = 1.0
};

// Bytes one sample takes as the device delivers it (owner_bytes for `same`).
unsigned device_sample_bytes(SampleLayout layout, unsigned owner_bytes);

// Converts `samples` samples from the device's layout at `in` into the owner's at `out`.
// `in` and `out` must not overlap. `same` copies.
void convert_samples(SampleLayout layout, const void* in, std::size_t samples, void* out,
                     unsigned owner_bytes);

}  // namespace platform
