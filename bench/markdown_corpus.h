// Seeded generator of realistic Markdown notes for the benchmarks: headings of varied levels
// (some repeated), paragraphs, task lists, fenced code, and some CJK and accented text.
#ifndef BENCH_MARKDOWN_CORPUS_H_
#define BENCH_MARKDOWN_CORPUS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Returns a note of exactly `characters` Unicode scalar values; the same seed gives the same note.
// `cjk_share` is the rough share of paragraphs written in Chinese (0 to 1).
std::string markdown_note(std::size_t characters, std::uint32_t seed, double cjk_share = 0.2);

// Returns a `tools/call` request line for `tool` with `text` under `key`, and id `id`, its
// members in the order the MCP SDKs write them (the id last).
std::string tool_call_line(const std::string& tool, const std::string& key, const std::string& text,
                           const std::string& id = "1");

}  // namespace bench

#endif  // BENCH_MARKDOWN_CORPUS_H_
