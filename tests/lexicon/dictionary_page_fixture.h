// A page set up as the recognition driver sets it up, with a lexicon
// session holding the built-in dictionary of a chosen language.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "2_records/char_buffer.h"
#include "2_records/code_maps.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_reader.h"
#include "7_lexicon/lexicon_session.h"
#include "lines/page_fixture.h"

class DictionaryPageFixture : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    ASSERT_EQ(code_map_available(), 0);
    char_strings_build();
  }
  void TearDown() override {
    close_dictionary();
    char_strings_free();
    PageFixture::TearDown();
  }

  // Opens the built-in dictionary of `language` (a dictionary block of the
  // test's own in place of the built-in one when `block` is given).
  void open_dictionary(int language, const std::vector<uint8_t>* block = nullptr) {
    close_dictionary();
    ASSERT_EQ(lexicon_session_open(&session_), 0);
    select_language_table(language);
    if (block) lexicon_image_set(block->data(), uint32_t(block->size()));
    EngineHandle* name = lexicon_name_new("builtin", "DCTA");
    ASSERT_EQ(lexicon_open_dictionary(session_, name, &dictionary_, nullptr, 0), 0);
    lexicon_name_free(name);
  }
  void close_dictionary() {
    if (!session_) return;
    lexicon_close_dictionary(session_, dictionary_);
    lexicon_session_close(session_);
    session_ = nullptr;
    dictionary_ = nullptr;
  }

  EngineHandle* session_ = nullptr;
  EngineHandle* dictionary_ = nullptr;
};
