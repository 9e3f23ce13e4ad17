#pragma once

#include <cstddef>
#include <cstdint>

// Maps private zero pages over [page, page + length) in place of what was
// there, with the raw system call (a sanitizer's mmap wrapper is not for a
// signal handler). Returns whether it did. Each processor's call has its own
// file, which CMake picks.
bool map_zero_pages(std::uintptr_t page, std::size_t length);
