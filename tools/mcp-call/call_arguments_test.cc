#include "call_arguments.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "frame/tool_results.h"
#include "host_system.h"

#if !defined(_WIN32)
#include "frame/testing/scratch_folder.h"
#endif

namespace mcp_call {
namespace {

TEST(CallArguments, BuildsTheArgumentsObject) {
  const std::map<std::string, std::string> kFiles = {
      {"note.md", "# A\n- [ ] \"t\"\n"},
      {"latin1.txt", "caf\xE9"},
  };
  const FileReader read_file = [&](const std::string& path) -> FileText {
    const auto it = kFiles.find(path);
    if (it == kFiles.end()) return {"", "No such file or directory"};
    return {it->second, std::nullopt};
  };
  struct Case {
    std::vector<std::string> pairs;
    std::string json, error;
    bool unreadable_file = false;
  };
  const Case kCases[] = {
      {{}, "{}", ""},
      {{"days=7", "topic=线性代数"}, R"({"days":7,"topic":"线性代数"})", ""},
      {{"n=-3", "zero=0", "lead=007", "frac=1.5", "big=123456789012345678901"},
       R"({"n":-3,"zero":0,"lead":"007","frac":"1.5","big":"123456789012345678901"})",
       ""},
      // Nineteen digits are the most that go as a number; twenty go as a string.
      {{"a=1234567890123456789", "b=-9223372036854775808", "c=12345678901234567890"},
       R"({"a":1234567890123456789,"b":-9223372036854775808,"c":"12345678901234567890"})",
       ""},
      {{"empty="}, R"({"empty":""})", ""},
      {{"eq=a=b"}, R"({"eq":"a=b"})", ""},
      {{"ctl=a\x01\x7f"
        "b"},
       R"({"ctl":"a\u0001\u007fb"})",
       ""},
      {{"text=@note.md"}, R"({"text":"# A\n- [ ] \"t\"\n"})", ""},
      {{"_quillfen.selection=@note.md", "_quillfen.cursor=3"},
       R"({"_quillfen":{"selection":"# A\n- [ ] \"t\"\n","cursor":3}})",
       ""},
      {{"a.b.c=x", "a.d=1"}, R"({"a":{"b":{"c":"x"},"d":1}})", ""},
      // JSON given with := goes as written, big numbers keeping their digits, white space dropped.
      {{"days:=18446744073709551617", "list:=[1, \"a b\",\n true]", "o:={\"k\": null}",
        "s:=\"007\""},
       R"({"days":18446744073709551617,"list":[1,"a b",true],"o":{"k":null},"s":"007"})",
       ""},
      {{"a.b:=[]"}, R"({"a":{"b":[]}})", ""},
      {{"bad:=[1,"}, "", "not valid JSON for bad: [1,"},
      {{"bare:=abc"}, "", "not valid JSON for bare: abc"},
      {{":=1"}, "", "not a key=value or key:=json pair: :=1"},
      {{"novalue"}, "", "not a key=value or key:=json pair: novalue"},
      {{"=x"}, "", "not a key=value or key:=json pair: =x"},
      {{"a..b=1"}, "", "empty name in key: a..b"},
      {{"a=1", "a=2"}, "", "key given twice: a"},
      {{"a=1", "a.b=2"}, "", "key given twice: a.b"},
      {{"text=@missing.md"}, "", "cannot read missing.md: No such file or directory", true},
      {{"text=@latin1.txt"}, "", "latin1.txt is not UTF-8 text"},
      {{"text=caf\xE9"}, "", "the value of text is not UTF-8 text"},
  };
  for (const Case& c : kCases) {
    Arguments arguments;
    const std::optional<Refusal> refused = build_arguments(c.pairs, read_file, arguments);
    EXPECT_EQ(refused ? refused->message : "", c.error) << testing::PrintToString(c.pairs);
    EXPECT_EQ(refused && refused->unreadable_file, c.unreadable_file)
        << testing::PrintToString(c.pairs);
    if (!refused) {
      EXPECT_EQ(arguments.json, c.json) << testing::PrintToString(c.pairs);
    }
  }
}

// A long text is quoted in pieces of 1 MiB: what crosses a piece's end, a character of several
// bytes or one that json_quote escapes as \u00xx, comes out as json_quote writes it whole.
TEST(CallArguments, QuotesALongTextAsAWhole) {
  std::string text(std::size_t{3} << 20, 'a');
  for (std::size_t k = 0; k < text.size(); k += 97) text[k] = k % 2 ? '\n' : '"';
  const std::size_t piece = std::size_t{1} << 20;
  text.replace(piece - 1, 2, "\xC2\x85");          // U+0085, written \u0085
  text.replace(2 * piece - 2, 3, "\xE4\xB8\xAD");  // 中
  text.replace(3 * piece - 5, 4, "\xF0\x9F\x98\x80");
  const FileReader read_file = [&](const std::string&) -> FileText { return {text, std::nullopt}; };
  Arguments arguments;
  ASSERT_FALSE(build_arguments({"t=@long.md"}, read_file, arguments).has_value());
  EXPECT_TRUE(arguments.json == "{\"t\":" + frame::json_quote(text) + "}");
}

// A key that the servers' text search may take for the envelope's or another argument's member
// is sent all the same, with a warning.
TEST(CallArguments, WarnsOfKeysTheServersMayTakeForOthers) {
  struct Case {
    std::vector<std::string> pairs;
    std::vector<std::string> warned;  // the keys named in the warnings, in order
  };
  const Case kCases[] = {
      {{"text=a", "topic=b", "days=3", "_quillfen.selection=x"}, {}},
      {{"_quillfen.id=note-7"}, {"_quillfen.id"}},
      {{"id=1", "method=x", "name=y"}, {"id", "method", "name"}},
      {{"_quillfen.text=a", "meta.days=2", "selection=s"},
       {"_quillfen.text", "meta.days", "selection"}},
      {{"_quillfen:={\"selection\":\"a\",\"id\":\"note-7\"}"}, {"_quillfen.id"}},
      {{"list:=[{\"name\":1}]"}, {"list.name"}},
  };
  const FileReader no_files = [](const std::string&) -> FileText { return {"", "no files here"}; };
  for (const Case& c : kCases) {
    Arguments arguments;
    ASSERT_FALSE(build_arguments(c.pairs, no_files, arguments).has_value())
        << testing::PrintToString(c.pairs);
    ASSERT_EQ(arguments.warnings.size(), c.warned.size())
        << testing::PrintToString(arguments.warnings);
    for (std::size_t k = 0; k < c.warned.size(); ++k) {
      EXPECT_EQ(arguments.warnings[k].rfind("argument key \"" + c.warned[k] + "\":", 0), 0u)
          << arguments.warnings[k];
    }
  }
}

#if !defined(_WIN32)  // POSIX paths and calls; the Windows build reads files in tests/windows
TEST(CallArguments, ReadingFilesGivesTheSystemsReason) {
  EXPECT_EQ(read_file_or_stdin("/nonexistent/note.md").error, "No such file or directory");
  EXPECT_EQ(read_file_or_stdin("/tmp").error, "Is a directory");
  const std::string path = frame_testing::scratch_path("call-arguments-note.md");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "# A\n", 4), 4);
  close(fd);
  const FileText note = read_file_or_stdin(path);
  EXPECT_EQ(note.error, std::nullopt);
  EXPECT_EQ(note.text, "# A\n");
}

// A file is read whole whatever its size against the chunks and the room taken for it: sizes
// about the chunk's, and one that grows past the size it had when it was opened.
TEST(CallArguments, ReadsFilesOfEverySizeWhole) {
  const std::string path = frame_testing::scratch_path("call-arguments-sized.md");
  for (const std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{3} << 20}) {
    std::string text(size, 'a');
    for (std::size_t k = 0; k < size; k += 7) text[k] = static_cast<char>('a' + k % 26);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const FileText file = read_file_or_stdin(path);
    EXPECT_EQ(file.error, std::nullopt) << size;
    EXPECT_TRUE(file.text == text) << size << ": read " << file.text.size() << " bytes";
  }
}

#endif

}  // namespace
}  // namespace mcp_call
