// The needle search behind every field lookup: the plain search, which is the contract, and the
// SSE2 search for the first bytes of a line, held to it by the tests.
#ifndef FRAME_FIELD_LOOKUP_INTERNAL_H_
#define FRAME_FIELD_LOOKUP_INTERNAL_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace frame::internal {

// Whether `"key":` starts at `at`; the caller has made sure that it fits.
inline bool needle_at(const char* at, std::string_view key) {
  return at[0] == '"' && at[key.size() + 1] == '"' && at[key.size() + 2] == ':' &&
         std::memcmp(at + 1, key.data(), key.size()) == 0;
}

// Returns the position just behind the first `"key":` in `line` that starts at `from` or later,
// or npos. Quote by quote with memchr, which passes over long texts (whose quotes are escaped
// and few) at its own speed.
std::size_t find_value_start_plain(std::string_view line, std::string_view key,
                                   std::size_t from = 0);

#if defined(__SSE2__)
// Returns what find_value_start_plain gives from 0. The first bytes, where most keys of most
// lines stand, are looked at sixteen positions at a time (field_lookup_sse2.cc), the rest by
// the plain search.
std::size_t find_value_start_sse2(std::string_view line, std::string_view key);
#endif

}  // namespace frame::internal

#endif  // FRAME_FIELD_LOOKUP_INTERNAL_H_
