// Font-and-size classes of a page.
//
// The page table has 40 slots: slot 0 is the page default, classes 1..38
// are those the font-class passes find. A character record's `font_class`
// indexes it. The table is taken for every page with the page's other
// tables; the font-class passes clear it at the page's first batch.
#pragma once

#include <cstdint>

struct FontClass {
  int16_t samples;
  int16_t cap_height;
  int16_t x_height;
  int16_t pitch;  // fixed pitch in pixels when positive
  int16_t pitch_alt;
  int16_t cap_samples;
  int16_t x_samples;
  int16_t style_samples;
  int16_t slant_samples;
  int16_t dot_samples;
  int16_t comma_samples;
  int16_t quote_samples;
  int16_t O_samples;
  int16_t zero_samples;
  int16_t I_samples;
  int16_t l_samples;
  int16_t one_samples;
  int16_t S_samples;
  int16_t five_samples;
  uint16_t I_detail;
  uint16_t l_detail;
  uint16_t one_detail;
  uint8_t ink_percent;
  uint8_t dot_width;
  uint8_t comma_height;
  uint8_t quote_height;
  uint8_t o_aspect;
  uint8_t zero_aspect;
  uint8_t S_detail_hi;
  uint8_t five_detail_hi;
  int8_t S_detail_lo;
  int8_t five_detail_lo;
  int8_t style_code;
  int8_t style_vote;
  int8_t small_caps;
  uint8_t comma_detail;
};

constexpr int kFontClassSlots = 40;

// The page table and the number of classes in use.
struct FontClassTable {
  FontClass* font_classes = nullptr;
  int font_class_count = 0;
};
FontClassTable& font_class_table();

// Takes a cleared page table from the page list for a recognition pass;
// slot 0 is the page default. Null when the heap is short.
FontClass* font_classes_page_init();
