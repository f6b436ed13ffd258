// The size of the blocks in which the conversation reads its input and
// buffers its output. The program is built with the default; the tests
// build copies of the conversation with blocks of a few bytes, so that
// their short inputs reach every boundary of the buffers.
#pragma once

#include <cstddef>

#ifndef TOBRENZEL_BLOCK_SIZE
#define TOBRENZEL_BLOCK_SIZE (std::size_t{64} * 1024)
#endif

namespace tobrenzel {

inline constexpr std::size_t block_size = TOBRENZEL_BLOCK_SIZE;
static_assert(block_size > 0);

} // namespace tobrenzel
