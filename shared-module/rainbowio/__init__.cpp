#include <math.h>

#include "shared-bindings/rainbowio/__init__.h"

// Red to green to blue and back over 256 positions, in single precision.
// Positions wrap every 256, below 0 as well.
int32_t common_hal_rainbowio_colorwheel(float pos) {
    pos -= 256.0f * floorf(pos / 256.0f);
    // Which two channels share the intensity, and the offset into that third.
    float p = pos < 85 ? pos : pos < 170 ? pos - 85 : pos - 170;
    float t = 3 * p;
    int32_t q = t >= 255 ? 255 : t > 0 ? (int32_t)t : 0; // NaN gives 0
    int32_t rising = q;
    int32_t falling = 255 - q;
    if (pos < 85) {
        return falling << 16 | rising << 8;
    }
    if (pos < 170) {
        return falling << 8 | rising;
    }
    return rising << 16 | falling;
}
