// Placeholder: the library frame job is not available yet and always fails.

#include "front/library_frame_job.h"

int16_t convert_library_frame(const char*, const char*, int32_t, int16_t, int16_t) { return 0; }
