#include "call_arguments.h"

#include <gtest/gtest.h>

#include <map>

namespace mcp_call {
namespace {

TEST(CallArguments, BuildsTheArgumentsObject) {
  const std::map<std::string, std::string> kFiles = {
      {"note.md", "# A\n- [ ] \"t\"\n"},
      {"latin1.txt", "caf\xE9"},
  };
  const FileReader read_file = [&](const std::string& path) -> std::optional<std::string> {
    const auto it = kFiles.find(path);
    if (it == kFiles.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::vector<std::string> pairs;
    std::string json, error;
  };
  const Case kCases[] = {
      {{}, "{}", ""},
      {{"days=7", "topic=线性代数"}, R"({"days":7,"topic":"线性代数"})", ""},
      {{"n=-3", "zero=0", "lead=007", "frac=1.5", "big=123456789012345678901"},
       R"({"n":-3,"zero":0,"lead":"007","frac":"1.5","big":"123456789012345678901"})", ""},
      {{"empty="}, R"({"empty":""})", ""},
      {{"eq=a=b"}, R"({"eq":"a=b"})", ""},
      {{"text=@note.md"}, R"({"text":"# A\n- [ ] \"t\"\n"})", ""},
      {{"_quillfen.selection=@note.md", "_quillfen.cursor=3"},
       R"({"_quillfen":{"selection":"# A\n- [ ] \"t\"\n","cursor":3}})", ""},
      {{"a.b.c=x", "a.d=1"}, R"({"a":{"b":{"c":"x"},"d":1}})", ""},
      {{"novalue"}, "", "not a key=value pair: novalue"},
      {{"=x"}, "", "not a key=value pair: =x"},
      {{"a..b=1"}, "", "empty name in key: a..b"},
      {{"a=1", "a=2"}, "", "key given twice: a"},
      {{"a=1", "a.b=2"}, "", "key given twice: a.b"},
      {{"text=@missing.md"}, "", "cannot read missing.md"},
      {{"text=@latin1.txt"}, "", "latin1.txt is not UTF-8 text"},
  };
  for (const Case& c : kCases) {
    const ArgumentsResult result = build_arguments(c.pairs, read_file);
    EXPECT_EQ(result.json, c.json) << testing::PrintToString(c.pairs);
    EXPECT_EQ(result.error, c.error) << testing::PrintToString(c.pairs);
  }
}

}  // namespace
}  // namespace mcp_call
