// The byte swap between B, G, R and R, G, B pixels: the readable loop, and the
// call through the kernel table (the fast forms are byte shuffles).

#include "geometry/pixel_order.h"

#include "geometry/kernels.h"

void swap_red_blue_reference(const uint8_t* in, uint8_t* out, size_t pixels) {
    for (size_t c = 0; c < pixels; ++c, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void swap_red_blue(const uint8_t* in, uint8_t* out, size_t pixels) {
    geometry_kernels().swap_red_blue(in, out, pixels);
}
