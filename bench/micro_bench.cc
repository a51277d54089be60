// Microbenchmarks of the hot paths, in bytes per second of the input they walk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "frame/field_lookup.h"
#include "frame/platform.h"
#include "frame/reply_line.h"
#include "frame/tool_results.h"
#include "frame/utf8_text.h"
#include "learning-pacer/sprint_tool.h"
#include "markdown_corpus.h"
#include "prose-auditor/escaped_markdown.h"
#include "prose-auditor/markdown_analysis.h"
#include "prose-auditor/markdown_tools.h"

namespace {

const std::string& ascii_note() {
  static const std::string note = bench::markdown_note(100000, 1, 0.05);
  return note;
}

const std::string& cjk_note() {
  static const std::string note = bench::markdown_note(100000, 2, 0.9);
  return note;
}

const std::string& note_for(int which) { return which == 0 ? ascii_note() : cjk_note(); }

void label(benchmark::State& state, int which) {
  state.SetLabel(which == 0 ? "ascii-heavy" : which == 1 ? "cjk-heavy" : "cjk-heavy, \\u-escaped");
}

// A request line whose text is the CJK note with every character beyond ASCII written as a `\u`
// escape, as a client that escapes all of them sends it: the texts inspect_markdown decodes
// whole before walking their lines.
std::string u_escaped_call_line() {
  const std::string line = bench::tool_call_line("inspect_markdown", "text", cjk_note());
  std::string out;
  for (std::size_t k = 0; k < line.size();) {
    const auto lead = static_cast<unsigned char>(line[k]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t j = 1; j < length; ++j) c = c << 6 | (line[k + j] & 0x3F);
    if (length == 1 || c > 0xFFFF) {
      out.append(line, k, length);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[c >> shift & 0xF];
    }
    k += length;
  }
  return out;
}

void BM_RawField(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string line = bench::tool_call_line("inspect_markdown", "text", note_for(which));
  for (auto _ : state) benchmark::DoNotOptimize(frame::raw_field(line, "text"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  label(state, which);
}
BENCHMARK(BM_RawField)->Arg(0)->Arg(1);

void BM_RawFieldIdAtTheEnd(benchmark::State& state) {
  // Clients that write the id last (as the MCP SDKs do) make the id lookup walk the whole line.
  std::string line =
      R"({"method":"tools/call","params":{"name":"inspect_markdown","arguments":{"text":)";
  line += frame::json_quote(ascii_note());
  line += R"(}},"jsonrpc":"2.0","id":99})";
  for (auto _ : state) benchmark::DoNotOptimize(frame::raw_field(line, "id"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_RawFieldIdAtTheEnd);

void BM_PingLookups(benchmark::State& state) {
  // What the loop looks up in every request: the id and the method of a short line.
  const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::raw_field(line, "id"));
    benchmark::DoNotOptimize(frame::string_field(line, "method"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PingLookups);

void BM_StringField(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string line = bench::tool_call_line("inspect_markdown", "text", note_for(which));
  for (auto _ : state) benchmark::DoNotOptimize(frame::string_field(line, "text"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  label(state, which);
}
BENCHMARK(BM_StringField)->Arg(0)->Arg(1);

void BM_ValidateUtf8(benchmark::State& state) {
  // What the loop does to every request line before looking into it.
  const int which = static_cast<int>(state.range(0));
  const std::string line = bench::tool_call_line("inspect_markdown", "text", note_for(which));
  for (auto _ : state) benchmark::DoNotOptimize(frame::is_valid_utf8(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  label(state, which);
}
BENCHMARK(BM_ValidateUtf8)->Arg(0)->Arg(1);

void BM_CountScalarValues(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& note = note_for(which);
  for (auto _ : state) benchmark::DoNotOptimize(frame::count_scalar_values(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
  label(state, which);
}
BENCHMARK(BM_CountScalarValues)->Arg(0)->Arg(1);

void BM_AnalyzeMarkdown(benchmark::State& state) {
  // The walk over a decoded text, which inspect_markdown takes only for texts with \u escapes.
  const int which = static_cast<int>(state.range(0));
  const std::string& note = note_for(which);
  for (auto _ : state) benchmark::DoNotOptimize(prose_auditor::analyze_markdown(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
  label(state, which);
}
BENCHMARK(BM_AnalyzeMarkdown)->Arg(0)->Arg(1);

void BM_AnalyzeQuotedMarkdown(benchmark::State& state) {
  // What inspect_markdown does with its text: the one pass over it as it stands in the request,
  // up to its closing quote.
  const int which = static_cast<int>(state.range(0));
  const std::string quoted = frame::json_quote(note_for(which));
  const std::string_view rest = std::string_view(quoted).substr(1);
  for (auto _ : state) benchmark::DoNotOptimize(prose_auditor::analyze_quoted_markdown(rest));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rest.size()));
  label(state, which);
}
BENCHMARK(BM_AnalyzeQuotedMarkdown)->Arg(0)->Arg(1);

void BM_JsonQuote(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& note = note_for(which);
  for (auto _ : state) benchmark::DoNotOptimize(frame::json_quote(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
  label(state, which);
}
BENCHMARK(BM_JsonQuote)->Arg(0)->Arg(1);

void BM_ProseAuditorCallTool(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string line = which == 2
                               ? u_escaped_call_line()
                               : bench::tool_call_line("inspect_markdown", "text", note_for(which));
  for (auto _ : state) benchmark::DoNotOptimize(prose_auditor::call_tool(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  label(state, which);
}
BENCHMARK(BM_ProseAuditorCallTool)->Arg(0)->Arg(1)->Arg(2);

void BM_LearningPacerCallTool(benchmark::State& state) {
  const std::string line =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"build_sprint","arguments":{"topic":"线性代数","days":)" +
      std::to_string(state.range(0)) +
      R"(,"daily_minutes":60,"confidence":3,"weak_points":"特征值与特征向量"}}})";
  for (auto _ : state) benchmark::DoNotOptimize(learning_pacer::call_tool(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_LearningPacerCallTool)->Arg(1)->Arg(30);

void BM_ReplyLineThroughAPipe(benchmark::State& state) {
  // A result reply line of the given length written to a pipe and read back from it: up to
  // 8 KiB the pieces are copied into one write, above that they go to one writev.
  const auto size = static_cast<std::size_t>(state.range(0));
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const std::string result(size - frame::join_reply(frame::result_reply_pieces("1", "")).size(),
                           'x');
  const frame::ReplyPieces reply = frame::result_reply_pieces("1", result);
  std::string back(size, '\0');
  for (auto _ : state) {
    frame::write_reply_line(pipe_ends[1], reply.pieces, reply.count);
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = read(pipe_ends[0], back.data() + got, size - got);
      if (n <= 0) {
        state.SkipWithError("the pipe gave nothing back");
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
// A sprint reply of 10 days is 4161 bytes, of 30 days some 12 KB.
BENCHMARK(BM_ReplyLineThroughAPipe)->Arg(1024)->Arg(4161)->Arg(8192)->Arg(8193)->Arg(12288);

}  // namespace

BENCHMARK_MAIN();
