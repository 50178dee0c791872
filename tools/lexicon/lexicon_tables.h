// The lexicon's small data resources, made from their rules and lists:
// the code table (4,101), the confusion pairs (3,128), and the logarithm
// and exponent tables (7,101) and (7,102).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Windows-1252 -> code page 850 (bytes 0-255), then back (256-511).
std::array<uint8_t, 512> make_code_table();
std::vector<uint8_t> make_confusion_pairs();
std::vector<uint8_t> make_log_table();
std::vector<uint8_t> make_exp_table();
