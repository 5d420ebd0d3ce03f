// Included ahead of every source of the WebAssembly build: the C++ library of
// Debian's emscripten (libc++ 13) lacks std::bit_cast, which the compilers'
// builtin provides as the same operation, constexpr included.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
