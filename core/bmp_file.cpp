// Writes BITMAPFILEHEADER (type BM, size, reserved, offset 54) and the DIB in
// two writes, then commits the replacement of the output file.

#include "core/bmp_file.h"

#include <array>

#include "geometry/dib.h"
#include "host/files.h"
#include "platform/files.h"

bool write_bmp_file(const char* output_path, std::span<const uint8_t> dib, uint32_t dib_bytes) {
    if (output_path == nullptr || dib_bytes > dib.size() || dib_bytes > INT32_MAX - kBmpFileHeaderBytes) return false;
    std::array<uint8_t, kBmpFileHeaderBytes> header{};
    store_le16(&header[0], 0x4D42);
    store_le32(&header[2], dib_bytes + kBmpFileHeaderBytes);
    store_le32(&header[10], kBmpFileHeaderBytes + kDibHeaderBytes);

    HFILE file = OpenFile(output_path, OF_CREATE | OF_WRITE);
    if (file == HFILE_ERROR) return false;
    if (_hwrite(file, header.data(), kBmpFileHeaderBytes) != static_cast<int32_t>(kBmpFileHeaderBytes) ||
        _hwrite(file, dib.data(), static_cast<int32_t>(dib_bytes)) != static_cast<int32_t>(dib_bytes)) {
        _lclose(file);
        return false;
    }
    return host::commit_and_close(file);
}
