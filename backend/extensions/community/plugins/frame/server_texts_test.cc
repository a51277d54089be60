#include "frame/server_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace frame {
namespace {

TEST(ServerTexts, SchemaNumberReadsTheKeywordOfTheNamedProperty) {
  constexpr std::string_view kSchemas =
      R"({"properties":{"context":{"type":"string","maxLength":7},)"
      R"("text":{"type":"string","maxLength":100000},"days":{"minimum":1,"maximum":30},)"
      R"("name":{"type":"string"},"bad":{"maximum":-3}},"maxLength":9})";
  struct Case {
    std::string_view property, keyword;
    std::optional<std::uint64_t> want;
  };
  const Case kCases[] = {
      {"text", "maxLength", 100000},  // not the 7 of "context", which ends in the same name
      {"context", "maxLength", 7},
      {"days", "minimum", 1},
      {"days", "maximum", 30},
      {"days", "imum", std::nullopt},       // a keyword is matched whole
      {"name", "maxLength", std::nullopt},  // not the 9 behind the property's own object
      {"bad", "maximum", std::nullopt},     // no unsigned number
      {"missing", "maxLength", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(schema_number(kSchemas, c.property, c.keyword), c.want)
        << c.property << "." << c.keyword;
  }
}

TEST(ServerTexts, StatesNumberFindsTheValueAsANumberOfItsOwn) {
  struct Case {
    std::string_view text;
    std::uint64_t value;
    bool want;
  };
  const Case kCases[] = {
      {"文本超过 100000 个字符", 100000, true},
      {"文本超过 100000 个字符", 10000, false},  // a part of a longer number is not it
      {"文本超过 100000 个字符", 1000000, false},
      {"1 to 30 days", 30, true},
      {"30", 30, true},
      {"no number", 0, false},
      {"0", 0, true},
      {"18446744073709551615", 18446744073709551615u, true},
      {"18446744073709551616", 0, false},  // too large for 64 bits: not read as a wrapped value
      {"184467440737095516160", 18446744073709551615u, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(states_number(c.text, c.value), c.want) << c.text << " / " << c.value;
  }
}

}  // namespace
}  // namespace frame
