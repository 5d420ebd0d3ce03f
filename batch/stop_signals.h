// The stop signals of a run: SIGINT and SIGTERM stop it between frames, and a
// second one ends the process at once.
#pragma once

namespace batch {

// The signal that asked the run to stop, or 0.
int stop_signal();
// The descriptor a stop signal writes a byte to, waking the reporting thread; -1: none.
void set_stop_wake_fd(int fd);
// A descriptor that becomes readable once the run is asked to stop, and stays
// so; -1 when none could be made.
int stopped_fd();

}  // namespace batch
