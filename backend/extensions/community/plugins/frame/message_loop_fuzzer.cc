// Fuzzes the whole loop on arbitrary input bytes: every line that carries an id gets exactly one
// reply line, starting with the envelope and that id, up to the first line that is not valid
// UTF-8; nothing is answered after it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/field_lookup.h"
#include "frame/message_loop.h"
#include "frame/tool_results.h"
#include "frame/utf8_text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string echo_tool(std::string_view request_line) {
  return frame::tool_success("{\"bytes\":" + std::to_string(request_line.size()) + "}");
}

constexpr frame::ServerProfile kProfile{R"({"init":1})", R"({"tools":[]})", echo_tool};

// The ids of the lines the loop must answer, in order, as the reader splits the input.
std::vector<std::string> expected_ids(std::string_view input) {
  std::vector<std::string> ids;
  while (!input.empty()) {
    const std::size_t feed = input.find('\n');
    std::string_view line =
        input.substr(0, feed == std::string_view::npos ? input.size() : feed + 1);
    input.remove_prefix(line.size());
    if (!frame::is_valid_utf8(line)) break;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const auto id = frame::raw_field(line, "id")) ids.emplace_back(id->empty() ? "null" : *id);
  }
  return ids;
}

std::string read_all(int fd) {
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int in_fd = memfd_create("fuzz-in", 0);
  const int out_fd = memfd_create("fuzz-out", 0);
  check(in_fd >= 0 && out_fd >= 0);
  check(write(in_fd, data, size) == static_cast<ssize_t>(size));
  lseek(in_fd, 0, SEEK_SET);
  check(frame::serve(in_fd, out_fd, kProfile) == 0);
  const std::string output = read_all(out_fd);
  close(in_fd);
  close(out_fd);

  const std::vector<std::string> ids =
      expected_ids(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view rest = output;
  for (const std::string& id : ids) {
    const std::size_t feed = rest.find('\n');
    check(feed != std::string_view::npos);
    const std::string_view reply = rest.substr(0, feed);
    check(reply.starts_with("{\"jsonrpc\":\"2.0\",\"id\":" + id + ","));
    check(reply.ends_with("}"));
    rest.remove_prefix(feed + 1);
  }
  check(rest.empty());
  return 0;
}
