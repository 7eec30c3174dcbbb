#pragma once
// Counts every heap allocation of the process, on every thread. Linking the
// `alloc_count` object library into a test binary replaces the global operator new
// there, and outside the sanitizer builds malloc, calloc and realloc too (for the C
// libraries), so only binaries that ask for it pay for the counting.
namespace test_support {

long allocation_count();

}  // namespace test_support
