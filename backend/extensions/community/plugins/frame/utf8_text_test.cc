#include "frame/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "frame/utf8_text_internal.h"

#if defined(__x86_64__)
#include "frame/cpu_features.h"
#endif

namespace frame {
namespace {

using namespace std::string_view_literals;

// Every input here is shorter than 128 bytes, so is_valid_utf8 runs the plain validator on any
// processor. The wide one needs the longer inputs of the tests further down.
TEST(Utf8Text, Validation) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // The NUL case needs the sv suffix: built from a plain literal, the view would end at the NUL
  // and be empty. The literal ending in "a" is split because \xB8a would be read as one hex
  // escape. The cases that begin with eight ASCII bytes put the interesting byte right behind one
  // 8-byte step.
  const Case kCases[] = {
      {"", true},
      {"plain ascii, long enough for the eight-byte path", true},
      {"\0"sv, true},
      {"é中😀\u0085\U0010FFFF", true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},  // stray continuation
      {"abcdefgh\x80", false},
      {"\xE4\xB8", false},  // truncated
      {"\xE4\xB8"
       "a",
       false},
      {"\xF0\x9F\x98", false},
      {"12345678\xF0\x9F\x98\x80", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// Well-formed UTF-8 by the table of well-formed byte sequences in the Unicode Standard.
bool reference_valid(std::string_view bytes) {
  std::size_t i = 0;
  auto in = [&](std::size_t at, unsigned low, unsigned high) {
    return at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= low &&
           static_cast<unsigned char>(bytes[at]) <= high;
  };
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b <= 0x7F) {
      i += 1;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) {
      i += 2;
      continue;
    }
    if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
      continue;
    }
    if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) &&
        in(i + 2, 0x80, 0xBF)) {
      i += 3;
      continue;
    }
    if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
      continue;
    }
    if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
      i += 4;
      continue;
    }
    if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) &&
        in(i + 3, 0x80, 0xBF)) {
      i += 4;
      continue;
    }
    if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
      i += 4;
      continue;
    }
    return false;
  }
  return true;
}

#if defined(__x86_64__)
// The wide forms are chosen, and tested beside the plain ones, only where has_avx2() says so:
// a wrong answer would leave them unused and untested without any other test failing, or run
// them where the processor cannot. glibc's tunables may turn AVX2 off for a run on purpose.
TEST(Utf8Text, WideFormsAreChosenExactlyWhereTheProcessorHasAvx2) {
  const bool processor_has_avx2 = internal::avx2_by_cpuid();
  EXPECT_TRUE(!has_avx2() || processor_has_avx2) << "the wide forms where they cannot run";
  const char* const tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "hwcaps") != nullptr)
    GTEST_SKIP() << "GLIBC_TUNABLES sets the processor's features: " << tunables;
  EXPECT_EQ(has_avx2(), processor_has_avx2);
}
#endif

TEST(Utf8Text, BlockValidationAndCountingAgreeWithTheReference) {
  // Random mixes of ASCII runs, well-formed sequences and broken ones, long enough to cross the
  // 32-byte blocks at every offset.
  const std::string_view kPieces[] = {"a",           "0123456789abcdef0123456789abcdef",
                                      "é",           "中",
                                      "😀",           "\U0010FFFF",
                                      "\uD7FF",      "\uE000",
                                      "\xC2",        "\x80",
                                      "\xBF",        "\xE0\x80",
                                      "\xE0\xA0",    "\xED\xA0",
                                      "\xED\x9F",    "\xF0\x8F",
                                      "\xF0\x90",    "\xF4\x8F",
                                      "\xF4\x90",    "\xF5",
                                      "\xFF",        "\xC0\x80",
                                      "\xC1",        "\xE4\xB8",
                                      "\xF0\x9F\x98"};
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 random(5);
  for (int round = 0; round < 100000; ++round) {
    std::string bytes;
    for (int i = static_cast<int>(random() % 24); i > 0; --i) {
      // The first eight pieces are well-formed and the rest are fragments, so the 8 below must
      // follow any change to that order. Fragments can join into a valid character, as \xC2 and
      // \x80 make U+0080, which is why the reference judges the finished text.
      const std::size_t piece = random() % std::size(kPieces);
      // Mostly well-formed pieces, so that long valid inputs occur too.
      if (piece >= 8 && random() % 4 != 0) continue;
      bytes += kPieces[piece];
    }
    const bool want = reference_valid(bytes);
    ASSERT_EQ(is_valid_utf8(bytes), want) << testing::PrintToString(bytes);
    ASSERT_EQ(internal::is_valid_utf8_plain(bytes), want) << testing::PrintToString(bytes);
    // Counting bytes that are not continuations is defined for broken text too, so both counters
    // are compared on every input, valid or not.
    std::size_t starts = 0;
    for (const char c : bytes) starts += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    ASSERT_EQ(count_scalar_values(bytes), starts) << testing::PrintToString(bytes);
    ASSERT_EQ(internal::count_scalar_values_plain(bytes), starts) << testing::PrintToString(bytes);
  }
}

// The wide validator works in 32-byte blocks from 128 bytes on and hands the rest to the
// plain one, stepping back over a character its last block cut. Every padding from 96 to 160
// puts each kind of character, whole, cut short or broken, across the last block edges.
TEST(Utf8Text, BlockTailAgreesWithThePlainValidator) {
  const std::string_view kEndings[] = {"é",          "中",           "😀",
                                       "\U0010FFFF", "中😀",          "é中😀a",
                                       "\xC3",       "\xE4\xB8",     "\xF0\x9F\x98",
                                       "\x80",       "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                       "中\x80"};
  // With 127 bytes of padding, the é has its lead at the end of the fourth block and the plain
  // check must restart at byte 127. With 125, \xF0\x9F\x98 ends exactly at byte 128: the blocks
  // see no error, and only the step back of three bytes exposes the missing fourth byte.
  for (std::size_t padding = 96; padding <= 160; ++padding) {
    for (const std::string_view ending : kEndings) {
      // An empty suffix leaves a cut character at the end of the text; the others put ASCII where
      // its continuation is due, which is a different error.
      for (const std::string_view after : {""sv, "b"sv, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"sv}) {
        const std::string bytes =
            std::string(padding, 'a') + std::string(ending) + std::string(after);
        const bool want = reference_valid(bytes);
        ASSERT_EQ(internal::is_valid_utf8_plain(bytes), want)
            << padding << " " << testing::PrintToString(ending);
        ASSERT_EQ(is_valid_utf8(bytes), want) << padding << " " << testing::PrintToString(ending);
      }
    }
  }
}

// Seeded random inputs of 128 bytes and more, valid and broken, for the wide paths.
TEST(Utf8Text, LongRandomInputsAgreeWithThePlainForms) {
  const std::string_view kValid[] = {"a", "0123456789abcdef", "é",      "中",
                                     "😀", "\U0010FFFF",       "\uD7FF", "\uE000"};
  const std::string_view kBroken[] = {"\xC2",     "\x80",     "\xE0\x80",    "\xED\xA0",
                                      "\xF0\x8F", "\xF4\x90", "\xF5",        "\xFF",
                                      "\xC0\x80", "\xE4\xB8", "\xF0\x9F\x98"};
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    // Starting at 128 keeps every input long enough for the wide path; the last piece may
    // overshoot the length by up to 15 bytes.
    const std::size_t length = 128 + random() % 400;
    while (bytes.size() < length) bytes += kValid[random() % std::size(kValid)];
    // The position may fall inside a character, so the insertion can also split a well-formed
    // sequence.
    if (round % 2 == 1)
      bytes.insert(random() % bytes.size(), kBroken[random() % std::size(kBroken)]);
    const bool want = reference_valid(bytes);
    ASSERT_EQ(is_valid_utf8(bytes), want) << testing::PrintToString(bytes);
    ASSERT_EQ(internal::is_valid_utf8_plain(bytes), want) << testing::PrintToString(bytes);
    if (want) {
      ASSERT_EQ(count_scalar_values(bytes), internal::count_scalar_values_plain(bytes));
    }
  }
}

TEST(Utf8Text, LongTexts) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "a中é😀";  // 300000 bytes, past many 255-block batches
  // Each 10-byte group holds four characters. The text is exactly 9375 blocks, or 36 full batches
  // and one of 195, with no tail.
  EXPECT_EQ(count_scalar_values(text), 120000u);
  // All ASCII past 8 KiB: every byte lane counts in every block, so a batch of more than 255
  // blocks would overflow them.
  for (const std::size_t length :
       {std::size_t{8160}, std::size_t{8192}, std::size_t{8224}, std::size_t{20000}}) {
    // 8160 bytes are exactly 255 blocks, one full batch; 8192 and 8224 spill one and two blocks
    // into a second, and 20000 needs three.
    EXPECT_EQ(count_scalar_values(std::string(length, 'a')), length) << length;
  }
  EXPECT_TRUE(is_valid_utf8(text));
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{8191}, text.size() - 1}) {
    std::string broken = text;
    // FF occurs nowhere in UTF-8, so the text breaks whichever byte it replaces. The positions
    // include both sides of the first block edge and the very last byte.
    broken[at] = '\xFF';
    EXPECT_FALSE(is_valid_utf8(broken)) << at;
  }
}

TEST(Utf8Text, CountsScalarValues) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  // Nine bytes, six of them continuations, leave three.
  EXPECT_EQ(count_scalar_values("é中😀"), 3u);
}

TEST(Utf8Text, AppendUtf8AtEveryLengthBoundary) {
  // Pairs on either side of each change in encoded length, the two neighbours of the surrogate
  // range, and both ends of the code space.
  const char32_t kCodePoints[] = {0x0,    0x7F,   0x80,   0x7FF,   0x800,
                                  0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  for (const char32_t code_point : kCodePoints) {
    std::string out;
    append_utf8(out, code_point);
    EXPECT_TRUE(is_valid_utf8(out)) << static_cast<unsigned>(code_point);
    EXPECT_EQ(count_scalar_values(out), 1u) << static_cast<unsigned>(code_point);
  }
  std::string out;
  // Pins the exact bytes, E4 B8 AD; the checks above would also pass for a wrong but valid
  // character.
  append_utf8(out, 0x4E2D);
  EXPECT_EQ(out, "中");
}

TEST(Utf8Text, WhiteSpaceIsExactlyTheTwentyFiveCharacters) {
  // The characters with the White_Space property in the UCD's PropList.txt.
  const std::set<char32_t> kWhiteSpace = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                          0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                          0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                          0x2029, 0x202F, 0x205F, 0x3000};
  ASSERT_EQ(kWhiteSpace.size(), 25u);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values, so append_utf8 does not accept them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool space = kWhiteSpace.count(c) != 0;
    std::string encoded;
    append_utf8(encoded, c);
    EXPECT_EQ(leading_white_space_length(encoded), space ? encoded.size() : 0)
        << static_cast<unsigned>(c);
    EXPECT_EQ(trailing_white_space_length("x" + encoded), space ? encoded.size() : 0)
        << static_cast<unsigned>(c);
    // The trimming functions too, including their test of the first or last byte.
    std::string leading = encoded;
    leading += 'x';
    // Bytes 21..7F return from the inline test, while other first bytes, such as control
    // characters, go through the slow loop and must come back unchanged.
    EXPECT_EQ(trim_leading_white_space(leading), space ? "x" : leading) << static_cast<unsigned>(c);
    std::string trailing = "x";
    trailing += encoded;
    EXPECT_EQ(trim_trailing_white_space(trailing), space ? "x" : trailing)
        << static_cast<unsigned>(c);
  }
}

TEST(Utf8Text, Trimming) {
  // Mixes one-, two- and three-byte white space, so the loops must remove a different length at
  // each step and still keep the inner space.
  EXPECT_EQ(trim_white_space(" \t\u3000a b\u00A0\u2028\r\n"), "a b");
  EXPECT_EQ(trim_leading_white_space("\u3000 a "), "a ");
  EXPECT_EQ(trim_trailing_white_space(" a\u205F"), " a");
  // U+200B is E2 80 8B, one past U+200A, the last of its run of spaces.
  EXPECT_EQ(trim_white_space("\u200Ba\u200B"),
            "\u200Ba\u200B");  // zero width space is not white space
  // The leading trim consumes everything, so the trailing trim receives an empty view.
  EXPECT_EQ(trim_white_space("\u3000\u3000"), "");
}

}  // namespace
}  // namespace frame
