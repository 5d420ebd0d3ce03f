// The process's standard streams and the signals of failed writes.
#pragma once

namespace platform {

// Fills each of the descriptors 0, 1 and 2 that is closed, so that no file
// opened later takes a standard stream's number (and receives what the program
// writes there). The filler is a descriptor no read or write succeeds on (EBADF,
// as on the closed one), so the stream still behaves as closed; /dev/null where
// that cannot be had. Call first in main, before anything is opened. False when
// one could not be filled; the program must then not go on.
bool fill_closed_standard_streams();

// Ignores SIGPIPE and SIGXFSZ for the process: a write to a reader that went
// away, or past the file size limit, then fails with EPIPE or EFBIG and is
// reported like any other failed write instead of ending the process.
void ignore_write_signals();

}  // namespace platform
