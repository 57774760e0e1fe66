// Memory functions handed to FLINT and GMP, and the release of FLINT's per-thread caches.
//
// By default FLINT and GMP end the process when an allocation fails. These functions throw
// std::bad_alloc instead, which pybind11 turns into MemoryError. The exception unwinds through
// FLINT's and GMP's C frames (both libraries carry unwind tables): what they had allocated in
// those frames is lost, their per-thread state is left consistent (see keep_mpz_cache), and every
// FlintPoly of the call is still released by its destructor.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include <unistd.h>

#include <flint/flint.h>
#include <gmp.h>

#include "../bindings/exception_storage.hpp"

extern "C" {
// FLINT 2.9's per-thread cache of mpz structs (fmpz/link/fmpz_single.c), exported by libflint.
extern __thread __mpz_struct** mpz_free_arr;
extern __thread ulong mpz_free_num;
extern __thread ulong mpz_free_alloc;
// GMP's own memory functions, exported by libgmp.
void* __gmp_default_allocate(std::size_t);
void* __gmp_default_reallocate(void*, std::size_t, std::size_t);
void __gmp_default_free(void*, std::size_t);
}

namespace veldra::sym {
namespace detail {

// FLINT keeps caches per thread and frees them only when asked to on that thread. This object,
// made on a thread's first FLINT allocation, asks when the thread ends. The main thread keeps its
// caches until the process ends.
struct FlintThreadCaches {
    FlintThreadCaches() = default;
    FlintThreadCaches(const FlintThreadCaches&) = delete;
    FlintThreadCaches& operator=(const FlintThreadCaches&) = delete;
    ~FlintThreadCaches() {
        if (gettid() != getpid()) flint_cleanup();
    }
};

inline void note_flint_thread() { thread_local const FlintThreadCaches caches; }

// FLINT raises the capacity it records for its mpz cache before it grows the array, and it grows
// it also while clearing a coefficient, inside destructors, where nothing may throw. When the
// array cannot grow, the old one is kept and its last cached struct is forgotten (a few bytes that
// are never reused), which leaves room for the struct that FLINT stores next.
inline void* keep_mpz_cache(void* array) {
    if (mpz_free_num == 0) {
        mpz_free_alloc = 0;
        throw std::bad_alloc();
    }
    mpz_free_alloc = mpz_free_num;
    --mpz_free_num;
    return array;
}

inline void* flint_allocate(std::size_t size) {
    note_flint_thread();
    if (void* block = std::malloc(size)) return block;
    // The cache's first array is asked for after its capacity was raised from 0.
    if (mpz_free_arr == nullptr) mpz_free_alloc = 0;
    throw std::bad_alloc();
}

inline void* flint_callocate(std::size_t count, std::size_t size) {
    note_flint_thread();
    if (void* block = std::calloc(count, size)) return block;
    throw std::bad_alloc();
}

inline void* flint_reallocate(void* block, std::size_t size) {
    note_flint_thread();
    if (void* grown = std::realloc(block, size)) return grown;
    if (block == mpz_free_arr) return keep_mpz_cache(block);
    throw std::bad_alloc();
}

inline void flint_release(void* block) { std::free(block); }

inline void* gmp_allocate(std::size_t size) {
    if (void* block = std::malloc(size)) return block;
    throw std::bad_alloc();
}

// FLINT shrinks a coefficient's limbs while clearing it, inside destructors; a shrink that fails
// keeps the larger block, which serves as well.
inline void* gmp_reallocate(void* block, std::size_t old_size, std::size_t new_size) {
    if (void* moved = std::realloc(block, new_size)) return moved;
    if (new_size <= old_size) return block;
    throw std::bad_alloc();
}

inline void gmp_release(void* block, std::size_t) { std::free(block); }

// GMP's memory functions are shared by the whole process: they are replaced only while they are
// GMP's own, whose blocks come from malloc as well, never those that another library installed.
inline void install_gmp_memory_functions() {
    void* (*allocate)(std::size_t) = nullptr;
    void* (*reallocate)(void*, std::size_t, std::size_t) = nullptr;
    void (*release)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(&allocate, &reallocate, &release);
    if (allocate != &__gmp_default_allocate || reallocate != &__gmp_default_reallocate ||
        release != &__gmp_default_free)
        return;
    mp_set_memory_functions(&gmp_allocate, &gmp_reallocate, &gmp_release);
}

} // namespace detail

// Makes failed FLINT and GMP allocations throw std::bad_alloc and readies the importing thread:
// its C++ exception storage and the thread-local storage of FLINT and of this module, which a
// library loaded at run time otherwise gets on first use, from an allocation that may not fail.
inline void install_flint_memory_functions() {
    __flint_set_memory_functions(&detail::flint_allocate, &detail::flint_callocate,
                                 &detail::flint_reallocate, &detail::flint_release);
    detail::install_gmp_memory_functions();
    prepare_exception_storage();
    detail::note_flint_thread();
    const volatile ulong* flint_storage = &mpz_free_num;
    static_cast<void>(*flint_storage);
}

} // namespace veldra::sym
