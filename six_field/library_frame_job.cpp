// The library frame job: binds the colour library, reads the raw frame, has the
// host's picture work (host_library/) develop it on the host's blocks and
// writes the result. The output is touched only at the end.

#include "six_field/library_frame_job.h"

#include <algorithm>
#include <utility>

#include "core/bmp_file.h"
#include "core/huemill_loader.h"
#include "core/library_pipeline.h"
#include "host/files.h"
#include "host/memory.h"
#include "host_library/library_frame_blocks.h"
#include "platform/files.h"

int16_t convert_library_frame(const char* output_path, const char* input_path, int32_t library_raw_size,
                              int16_t white_balance, int16_t half_size) {
    if (output_path == nullptr || input_path == nullptr) return 0;
    // Bind the colour library before anything is opened: without it the job
    // cannot run, and failing here leaves every file as it was.
    const HuemillCalls* huemill = huemill_calls();
    if (huemill == nullptr) return 0;

    HFILE input = OpenFile(input_path, OF_READ);
    if (input == HFILE_ERROR) return 0;
    if (library_raw_size <= 0) {
        _lclose(input);
        return 0;
    }
    // The library reads a whole frame from a pointer that carries no length, so
    // the buffer holds at least one frame even when fewer bytes are read into it.
    const auto raw_size = static_cast<uint32_t>(library_raw_size);
    GlobalBlock raw(std::max(raw_size, static_cast<uint32_t>(HUEM_RAW_FRAME_BYTES)));
    if (!raw) {
        _lclose(input);
        return 0;
    }
    const bool complete = _hread(input, raw.data(), library_raw_size) == library_raw_size;
    _lclose(input);
    if (!complete) return 0;

    GlobalBlock output = develop_library_block(*huemill, std::move(raw), white_balance, half_size);
    if (!output) return 0;
    const uint32_t dib_bytes = library_frame_dib_bytes(half_size != 0);
    return write_bmp_file(output_path, output.bytes(), dib_bytes) ? 1 : 0;
}
