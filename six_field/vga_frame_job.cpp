// Reads one raw VGA frame, develops it through the colour pipeline and writes
// the picture. The output file is touched only once the picture exists.

#include "six_field/vga_frame_job.h"

#include "core/bmp_file.h"
#include "geometry/dib.h"
#include "host/files.h"
#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "platform/files.h"

int16_t convert_vga_frame(const char* output_path, const char* input_path, int16_t half_size) {
    if (output_path == nullptr || input_path == nullptr) return 0;
    HFILE input = OpenFile(input_path, OF_READ);
    if (input == HFILE_ERROR) return 0;
    const int16_t width = half_size == 0 ? 640 : 320;
    const int16_t height = half_size == 0 ? 480 : 240;
    const auto n = static_cast<uint32_t>(width * height);

    GlobalBlock raw(n);
    if (!raw) {
        _lclose(input);
        return 0;
    }
    const bool complete = _hread(input, raw.data(), static_cast<int32_t>(n)) == static_cast<int32_t>(n);
    _lclose(input);
    if (!complete) return 0;

    uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), width, height);
    if (dib == nullptr) return 0;
    // Rows of 640 or 320 pixels need no padding.
    const uint32_t dib_bytes = kDibHeaderBytes + n * 3;
    GlobalBlock picture(std::span<uint8_t>{dib, dib_bytes});
    return write_bmp_file(output_path, picture.bytes(), dib_bytes) ? 1 : 0;
}
