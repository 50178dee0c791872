// Layout of a compressed word list (LexiconBlock).
//
// All multi-byte numbers are big-endian; offsets count from the start of
// the block. The writer (tools/lexicon) and the reader share these names so
// that the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lexfmt {

// ---- header fields ----------------------------------------------------------
constexpr int kBlockLength = 0;       // 24 bits: header length + body length
constexpr int kCodesPerPlane = 4;     // P = (256 - B9) / 4
constexpr int kHighestPlane = 5;      // always 2
constexpr int kB7 = 7;                // node bytes 1 .. B7-1: one-byte pointers
constexpr int kB8 = 8;                // B7 .. B8-1: two-byte pointers
constexpr int kB9 = 9;                // B8 .. B9-1: three-byte pointers; B9.. letters
constexpr int kTable1 = 10;           // letter -> code
constexpr int kTable2 = 12;           // one-byte pointer targets
constexpr int kTable3 = 14;           // two-byte pointer targets
constexpr int kTable3Length = 16;
constexpr int kHeaderLength = 18;
constexpr int kTable1Descriptor = 20;
constexpr int kPlaneShift = 23;
constexpr int kMarker32 = 32;         // 0x5C in every list
constexpr int kLanguageId = 33;
constexpr int kEscapeCode = 35;
constexpr int kSectionTable = 42;
constexpr int kFirstLetter = 45;
constexpr int kLetterRange = 46;
constexpr int kSectionCount = 47;
constexpr int kFirstLevelTable = 48;
constexpr int kEpsilon = 52;
constexpr int kTable4 = 56;           // code -> letter
constexpr int kSuffixCode = 58;
constexpr int kB7Copy = 59;
constexpr int kTable3Count = 60;
constexpr int kTable3End = 62;
constexpr int kBodyLength = 69;       // 24 bits
constexpr int kNotice = 93;           // free text up to the table-1 descriptor
constexpr int kFixedHeaderBytes = 128;  // the header load reads this much first

constexpr int kMaxSections = 10;
constexpr int kTable1DescriptorBytes = 16;

// ---- section descriptor (36 bytes) -----------------------------------------
constexpr int kSectionBytes = 36;
constexpr int kSecLength = 0;
constexpr int kSecKind = 1;
constexpr int kSecFirstLevel = 2;
constexpr int kSecWidth = 6;          // 4, 8 or 12
constexpr int kSecOptions = 7;        // bit 4: plane shift is an ordinary code
constexpr int kSecLanguage = 18;
constexpr int kSecFlags = 19;
constexpr int kSecListValue = 20;     // 1 or 2
constexpr int kSecFirstCode = 21;
constexpr int kSecEpsilonPair = 22;   // 16 bits: header offset of {count, code}

constexpr uint8_t kSecOptionShiftOrdinary = 0x10;

// Section flags (descriptor byte 19).
constexpr uint8_t kSecFlagSearch = 0x20;  // the "0x20 list": pattern search, verification
constexpr uint8_t kSecFlagSecond = 0x40;
constexpr uint8_t kSecFlagExtra = 0x80;
constexpr uint8_t kSecFlagBit1 = 0x02;

// Section kinds.
enum : int {
  kKindWords = 1,
  kKindWords2 = 2,
  kKindWordsFront = 3,
  kKindSuggest = 4,
  kKindUnaccented = 5,
  kKindSuggestPre = 6,
  kKindSuggestFlagged = 22,
  kKindExtraFirst = 31,
  kKindExtraLast = 36,
};

// ---- letter codes -----------------------------------------------------------
constexpr uint8_t kCodeEnd = 255;           // ends an encoded word
constexpr uint8_t kCodeUnencodable = 252;   // a letter the block cannot encode
constexpr uint8_t kTable1None = 255;        // table-1 value of a letter without code
constexpr int kSlotBytes = 4;               // one dense-table slot: letter + 3-byte pointer
constexpr int kNodeEnd = 0x1;               // flag: a word ends at this node
constexpr int kNodeSibling = 0x2;           // flag: another sibling follows

// ---- big-endian helpers -----------------------------------------------------
inline uint32_t get16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t get24(const uint8_t* p) {
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void put24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}

}  // namespace lexfmt
