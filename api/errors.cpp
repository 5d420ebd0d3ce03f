// The words each error code gives the user, and the library's version.

#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {

// Turns each error code into a fixed sentence in static storage, so the view stays valid and
// nobody frees it; the version string is the ZUVA_VERSION macro.
std::string_view describe(Error error) {
    switch (error) {
        case Error::refused_size: return "refused size: the pipeline develops frames with even sides from 2 to 2728";
        case Error::short_input: return "input shorter than the frame";
        case Error::bad_argument: return "argument out of range (white balance lies within -32768 to 32767)";
        case Error::no_colour_library:
            return "colour library not found: libhuemill.so belongs beside the program or in the "
                   "installation's library folder";
        case Error::out_of_memory: return "out of memory";
    }
    // Reached by a value that no case names, such as a cast integer.
    return "unknown error";
}

const char* version() { return ZUVA_VERSION; }

}  // namespace zuvaimg
