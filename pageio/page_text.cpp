/*
 * Turns a 1-bit page into text through the OCR engine. read_page_text and read_page_in_parts pass
 * the page to read_parts. When the engine reports a full table, read_parts cuts the page with
 * split_page and reads each half in turn, joining the texts top to bottom and counting parts read
 * and failed in PageText. read_rows_text instead streams rows from PageRows into ocr_page_rows
 * through page_rows_feed, which crops each row to the requested width and counts its ink.
 * read_file_page_text streams first and decodes the whole page for a read in parts only when no
 * part was read and a table filled.
 */
#include "page_text.h"

#include <bit>
#include <cstring>
#include <vector>

#include "vellumo/ocr.h"

namespace {

// Big enough for any page: the output tables take about 20 bytes of word
// text and 18 words a line, for at most some 1100 lines; with the spaces
// and line ends decoding adds, that stays well below this.
constexpr int kTextCapacity = 65536;

// One engine call; the engine error behind a failure into `error`.
template <typename Call>
int call_engine(std::vector<char>& text, int& error, Call&& call) {
  // The buffer is reused from call to call, so each call starts from an empty string.
  text[0] = '\0';
  const int status = call();
  // Every status but kOcrStatusOk fetches the engine's error, kOcrStatusNoText included; success
  // leaves 0.
  error = status != kOcrStatusOk ? ocr_page_error() : 0;
  return status;
}

// Reaches page_rows_feed through ocr_page_rows's context pointer; the callback can only return a
// bool, so a decode failure travels out in failed and error.
struct RowFeed {
  PageRows* rows;
  int width;  // the page handed over: the rows' first `width` pixels
  std::vector<uint8_t> row;
  std::string error;
  bool failed = false;
  long long ink = 0;  // set bits handed over
};

// Ink of a row as handed over: the bits past the width are clear.
long long row_ink(const uint8_t* row, int width) {
  long long ink = 0;
  // Counts whole bytes up to the width, so it relies on the bits past the width being clear.
  for (int i = 0; i < (width + 7) / 8; ++i) ink += std::popcount(static_cast<unsigned>(row[i]));
  return ink;
}

bool page_rows_feed(void* context, int, uint8_t* out) {
  auto* feed = static_cast<RowFeed*>(context);
  // When the crop keeps the full width, rows are decoded straight into the engine's buffer with no
  // copy.
  if (feed->width == feed->rows->width()) {
    if (!feed->rows->next(out, feed->error)) feed->failed = true;
    if (!feed->failed) feed->ink += row_ink(out, feed->width);
    return !feed->failed;
  }
  if (!feed->rows->next(feed->row.data(), feed->error)) {
    feed->failed = true;
    return false;
  }
  const int bytes = (feed->width + 7) / 8;
  std::memcpy(out, feed->row.data(), static_cast<size_t>(bytes));
  // Width 100 gives 13 bytes and 4 pixels in the last byte; the mask 0xFF00 >> 4 keeps its top 4
  // bits 0xF0, clearing pixels 100 to 103.
  if (feed->width % 8) out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xFF00 >> (feed->width % 8)));
  // Clears the padding up to the 32-bit row stride; for width 100 that is 16 - 13 = 3 bytes.
  std::memset(out + bytes, 0, static_cast<size_t>((feed->width + 31) / 32 * 4 - bytes));
  feed->ink += row_ink(out, feed->width);
  return true;
}

bool row_is_white(const OcrPageImage& page, int stride, int y) {
  // Rows are bottom-up in memory and set bits are white; bits past the
  // width are white too.
  const uint8_t* row = page.bits.data() + static_cast<size_t>(page.height - 1 - y) * stride;
  for (int i = 0; i < stride; ++i)
    if (row[i] != 0xFF) return false;
  return true;
}

void read_parts(const OcrPageImage& page, const PageReader& read, std::vector<char>& buffer,
                PageText& result) {
  int error = 0;
  const int status = read(page, buffer, error);
  if (status == kOcrStatusNoText) {
    // Read, but without text: a part with nothing to add.
    ++result.parts;
    return;
  }
  if (status == kOcrStatusOk) {
    // Parts are joined with CR LF unless the text so far already ends a line.
    if (!result.text.empty() && result.text.back() != '\n') result.text += "\r\n";
    result.text += buffer.data();
    ++result.parts;
    return;
  }
  OcrPageImage top, bottom;
  // Only a table-full failure is cut; split_page refuses pages under 2 * kLeastPartRows rows,
  // which ends the recursion.
  if (engine_table_full(error) && split_page(page, top, bottom)) {
    read_parts(top, read, buffer, result);
    // The top half is released before the bottom half is read.
    top = OcrPageImage{};
    read_parts(bottom, read, buffer, result);
    return;
  }
  // Only the first failure's status and error are kept; later ones only raise the count.
  if (result.failed++ == 0) {
    result.status = status;
    result.error = error;
  }
}

}  // namespace

bool engine_table_full(int error) { return ocr_error_table_full(error); }

bool split_page(const OcrPageImage& page, OcrPageImage& top, OcrPageImage& bottom) {
  if (page.height < 2 * kLeastPartRows) return false;
  const int stride = (page.width + 31) / 32 * 4;
  const int middle = page.height / 2;
  // The white row nearest the middle, within a quarter of the page.
  int cut = middle;
  // d = 0 tests the middle row. With height 200 the search covers rows 51 to 149, trying below the
  // middle before above, so each part keeps more than a quarter of the rows.
  for (int d = 0; d < page.height / 4; ++d) {
    if (row_is_white(page, stride, middle - d)) {
      cut = middle - d;
      break;
    }
    if (row_is_white(page, stride, middle + d)) {
      cut = middle + d;
      break;
    }
  }
  // Top part: page rows [0, cut), the last in memory; bottom: [cut, height).
  top.width = bottom.width = page.width;
  top.height = cut;
  bottom.height = page.height - cut;
  // Rows lie bottom-up, so the bottom part's rows come first in memory: height 200 cut at 90 with
  // stride 16 puts 110 * 16 = 1760 bytes in the bottom part.
  const size_t bottom_bytes = static_cast<size_t>(bottom.height) * stride;
  bottom.bits.assign(page.bits.begin(), page.bits.begin() + static_cast<long>(bottom_bytes));
  top.bits.assign(page.bits.begin() + static_cast<long>(bottom_bytes), page.bits.end());
  return true;
}

std::string page_failure_cause(const PageText& result) {
  std::string cause;
  // The count prefix appears only when some part was read; the total is the parts read plus those
  // failed.
  if (result.parts > 0)
    cause = std::to_string(result.failed) + " of " + std::to_string(result.parts + result.failed) +
            " parts of the page could not be read: ";
  switch (result.status) {
    case -1: cause += "the engine could not get its memory or set up the job"; break;
    case kOcrStatusPageRefused: cause += "the page could not be taken in"; break;
    case kOcrStatusLayoutFailed: cause += "page layout failed"; break;
    case kOcrStatusTextFailed: cause += result.error ? "the text could not be read" : "the page may lie turned"; break;
    default: cause += "recognition failed"; break;
  }
  cause += " (status " + std::to_string(result.status);
  if (result.error) {
    const char* text = ocr_error_text(result.error);
    cause += ", engine error " + std::to_string(result.error);
    if (text) cause += std::string(": ") + text;
  }
  return cause + ")";
}

int read_engine(const OcrPageImage& page, int language, int layout, std::vector<char>& text, int& error) {
  return call_engine(text, error, [&] {
    return ocr_page(page.width, page.height, language, page.bits.data(), text.data(),
                    static_cast<int>(text.size()), layout);
  });
}

PageText read_page_in_parts(const OcrPageImage& page, const PageReader& read) {
  std::vector<char> buffer(kTextCapacity);
  PageText result;
  OcrPageImage top, bottom;
  if (!split_page(page, top, bottom)) {
    read_parts(page, read, buffer, result);
    return result;
  }
  read_parts(top, read, buffer, result);
  top = OcrPageImage{};
  read_parts(bottom, read, buffer, result);
  return result;
}

bool read_rows_text(PageRows& rows, int width, int height, int language, int layout, PageText& result,
                    std::string& error, long long* ink) {
  result = PageText{};
  // The scratch row takes the rows' full padded width, since the crop width may be narrower.
  RowFeed feed{&rows, width, std::vector<uint8_t>(static_cast<size_t>((rows.width() + 31) / 32 * 4)), {}, false};
  std::vector<char> buffer(kTextCapacity);
  int engine_error = 0;
  const int status = call_engine(buffer, engine_error, [&] {
    return ocr_page_rows(width, height, language, page_rows_feed, &feed, buffer.data(),
                         static_cast<int>(buffer.size()), layout);
  });
  // A decode failure wins over any engine status: no text is kept and the decoder's cause is
  // returned.
  if (feed.failed) {
    error = feed.error;
    return false;
  }
  if (ink) *ink = feed.ink;
  // A page read without text still counts as one part, with empty text.
  if (status == kOcrStatusOk || status == kOcrStatusNoText) {
    result.text = status == kOcrStatusOk ? buffer.data() : "";
    result.parts = 1;
    return true;
  }
  // A failure leaves parts at 0, which read_file_page_text and the road check before reading again
  // in parts.
  result.status = status;
  result.error = engine_error;
  result.failed = 1;
  return true;
}

PageText read_page_text(const OcrPageImage& page, const PageReader& read) {
  std::vector<char> buffer(kTextCapacity);
  PageText result;
  read_parts(page, read, buffer, result);
  return result;
}

bool read_file_page_text(PageFile& file, int index, int language, int layout, PageText& result,
                         std::string& error) {
  std::unique_ptr<PageRows> rows = file.page_rows(index, error);
  if (!rows) return false;
  if (!read_rows_text(*rows, rows->width(), rows->height(), language, layout, result, error)) return false;
  rows.reset();
  if (result.parts == 0 && engine_table_full(result.error)) {
    OcrPageImage page;
    // The rows were already consumed by the first read, so the page is decoded afresh from the
    // file.
    if (!file.read_page(index, page, error)) return false;
    result = read_page_in_parts(page, [&](const OcrPageImage& part, std::vector<char>& text, int& e) {
      return read_engine(part, language, layout, text, e);
    });
  }
  return true;
}

PageText read_page_text(const OcrPageImage& page, int language, int layout) {
  return read_page_text(page, [&](const OcrPageImage& part, std::vector<char>& text, int& error) {
    return read_engine(part, language, layout, text, error);
  });
}
