// A colour library that exports only one of its two entry points (which one
// the build says), for the loader's test: such a library must not be bound.

#include <cstdint>

extern "C" {

#if ZUVA_ONLY_PROCESSCOLOR
__attribute__((visibility("default"))) int16_t HUEM_PROCESSCOLOR(const uint8_t* /*raw*/, uint8_t* /*picture*/) {
    return 1;
}
#else
__attribute__((visibility("default"))) int16_t HUEM_WHITEBALANCE(uint8_t* /*picture*/, int16_t /*value*/) { return 1; }
#endif

}  // extern "C"
