// Progress lines go to the process's C-level standard output, flushed at once, so that they show
// up whatever the host language does with its own output objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace veldra::progress {

inline void blocks_left(std::int32_t multi_blocks, std::int32_t total) {
    std::printf("\rBlocks left: %d / %d    ", static_cast<int>(multi_blocks), static_cast<int>(total));
    std::fflush(stdout);
}

inline void rows_solved(std::int32_t solved, std::int32_t total) {
    std::printf("\rRows solved: %d / %d    ", static_cast<int>(solved), static_cast<int>(total));
    std::fflush(stdout);
}

inline void newline() {
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void forward_announcement(std::int32_t blocks) {
    std::printf("Performing forward elimination on %d blocks...\n", static_cast<int>(blocks));
    std::fflush(stdout);
}

// What a pass tells its caller of how far it is: report(phase, done, total), with done
// counting up to total within each phase. The default tells no one and costs nothing.
struct NoReport {
    void operator()(const char*, std::size_t, std::size_t) const {}
};

inline void backward_announcement(std::int32_t rows) {
    std::printf("\nPerforming back substitution on %d rows...\n", static_cast<int>(rows));
    std::fflush(stdout);
}

} // namespace veldra::progress
