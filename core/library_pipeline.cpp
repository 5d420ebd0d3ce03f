// The library frame's run: every pass of the schedule over a plan, in order.

#include "core/library_pipeline.h"

#include "core/library_schedule.h"

void write_library_picture_header(std::span<uint8_t> picture) {
    BitmapInfoHeader header;
    header.biWidth = kLibraryPictureWidth;
    header.biHeight = kLibraryPictureHeight;
    header.biSizeImage = kLibraryPictureImageBytes;
    write_dib_header(picture, header);
}

void library_develop(LibraryPlan& plan, const HuemillCalls& huemill, std::span<const uint8_t> raw,
                     int16_t white_balance) {
    if (raw.size() < static_cast<size_t>(HUEM_RAW_FRAME_BYTES)) return;
    LibraryRun run{plan, huemill, raw, white_balance};
    for (const LibraryPass& pass : library_schedule()) pass.run(run);
}
