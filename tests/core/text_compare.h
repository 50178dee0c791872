// Comparing what the engine read with the text that was drawn: lines,
// edit distance and a line-by-line difference for failure messages.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The text as lines: CR LF or LF ends, trailing blanks and empty lines dropped.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

inline int edit_distance(const std::string& a, const std::string& b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The source and the reading, line by line, a mark on lines that differ.
inline std::string line_diff(const std::vector<std::string>& source, const std::vector<std::string>& read) {
  std::string out;
  for (size_t i = 0; i < std::max(source.size(), read.size()); ++i) {
    const std::string s = i < source.size() ? source[i] : "";
    const std::string r = i < read.size() ? read[i] : "";
    out += (s == r ? "  = " : "  - ") + s + "\n";
    if (s != r) out += "  + " + r + "\n";
  }
  return out;
}
