// Readies the C++ exception machinery of the calling thread.
#pragma once

#include <new>

namespace veldra {

// libstdc++ keeps the state of the exceptions in flight in thread-local storage. A library loaded
// at run time, as an extension module and the libstdc++ it brings are, gets that storage from
// glibc only on the thread's first throw, and should that allocation fail glibc ends the process
// ("cannot allocate memory for thread-local data") instead of letting std::bad_alloc through. One
// exception thrown and caught at import makes the importing thread's storage ready, so that
// exhausted memory there always reaches Python as MemoryError. Other threads get theirs on their
// first exception.
inline void prepare_exception_storage() {
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
}

} // namespace veldra
