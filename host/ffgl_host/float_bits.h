// A float as its 32 bits and back: FFGL carries floats in the 32-bit value half of an answer,
// and the census records uniforms by their bits so that equal values compare equal.
#pragma once

#include <cstdint>
#include <cstring>

namespace ffhost {

inline uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float BitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace ffhost
