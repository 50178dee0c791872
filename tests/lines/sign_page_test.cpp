// Signs through the whole line post-processing of a batch: dots read as
// records of their own end up in their letters.
#include <gtest/gtest.h>

#include <string>

#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "6_lines/postprocess.h"
#include "7_lexicon/word_postfix.h"
#include "page_fixture.h"

namespace {

class SignPage : public PageFixture {
 protected:
  void TearDown() override {
    char_class_table = char_class_builtin;
    PageFixture::TearDown();
  }

  // A record at column x of the line on baseline y_ + 30.
  CharRecord& put(int code, int x, int top_offset, int width, int height, uint16_t flags = 0) {
    x_ = x;
    CharRecord& r = add(code, flags, width);
    r.top = static_cast<int16_t>(y_ + top_offset);
    r.height = static_cast<int16_t>(height);
    return r;
  }

  // Runs the line passes over the whole buffer as the final batch; the
  // codes of each line up to its line end, lines ended by '|'.
  std::string post_process() {
    CharBufferModule& b = char_buffer_state();
    b.first_unflushed = b.char_count;
    b.line_metrics = static_cast<LineMetrics*>(engine_alloc(
        line_metrics_capacity(), sizeof(LineMetrics), kAllocLargeBlock, page_list()));
    EXPECT_NE(b.line_metrics, nullptr);
    postprocess_lines(1, &word_postfix_driver);
    std::string out;
    bool tail = false;
    for (int i = 0; i < b.char_count; ++i) {
      const CharRecord& r = b.char_buffer[i];
      if (r.code == kCodeNewline) {
        out += '|';
        tail = false;
        continue;
      }
      if (tail) continue;
      if (r.code < 128) {
        out += static_cast<char>(r.code);
      } else {
        out += '<';
        out += std::to_string(r.code);
        out += '>';
      }
      if (r.line_flags & kLineEnd) tail = true;
    }
    return out;
  }
};

TEST_F(SignPage, DotsOverAVowelMakeItsDiaeresisLetter) {
  struct Case {
    int language;
    char vowel;
    int letter;  // the composed code
  };
  for (const Case& c : {Case{kLanguageGerman, 'a', 161}, Case{kLanguageSwedish, 'o', 209}}) {
    SCOPED_TRACE(c.language);
    TearDown();
    SetUp();
    engine_state().language_bits = c.language;
    put('B', 100, 0, 20, 30);
    put('.', 127, 2, 5, 5);
    put(c.vowel, 124, 10, 20, 20);
    put('.', 136, 2, 5, 5);
    put('r', 148, 10, 16, 20);
    end_line();
    EXPECT_EQ(post_process(), "B<" + std::to_string(c.letter) + ">r|");
  }
}

TEST_F(SignPage, DotOverAnIStrokeReadAsLMakesAnI) {
  engine_state().language_bits = kLanguageEnglish;
  put('h', 100, 0, 16, 30);
  put('l', 122, 8, 6, 22);
  put('.', 122, 0, 6, 5);
  put('t', 134, 4, 12, 26);
  end_line();
  EXPECT_EQ(post_process(), "hit|");
}

}  // namespace
