// The plain and wide forms behind is_valid_utf8 and count_scalar_values, for the dispatch in
// utf8_text.cc and for the tests that hold each pair to the same results.
#ifndef FRAME_UTF8_TEXT_INTERNAL_H_
#define FRAME_UTF8_TEXT_INTERNAL_H_

#include <cstddef>
#include <string_view>

namespace frame::internal {

// Byte by byte, with an 8-byte step over ASCII: the forms every processor runs.
bool is_valid_utf8_plain(std::string_view bytes);
std::size_t count_scalar_values_plain(std::string_view text);

#if defined(__x86_64__)
// 32 bytes at a time; call only where frame::has_avx2() holds.
bool is_valid_utf8_avx2(std::string_view bytes);
std::size_t count_scalar_values_avx2(std::string_view text);
#endif

}  // namespace frame::internal

#endif  // FRAME_UTF8_TEXT_INTERNAL_H_
