// The engine's error table: one number one meaning, a text for each, and
// every error the engine raises named from the table.
#include "1_base/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "vellumo/ocr.h"

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The argument text of every throw_error call in a source, with its line.
std::vector<std::pair<int, std::string>> raised_arguments(const std::string& source) {
  std::vector<std::pair<int, std::string>> out;
  const std::string call = "throw_error(";
  for (size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
    // Skip names that merely end in throw_error and the comments that speak of it.
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
      continue;
    const size_t line_start = source.rfind('\n', at) + 1;
    if (source.substr(line_start, at - line_start).find("//") != std::string::npos) continue;
    size_t i = at + call.size();
    int depth = 1;
    std::string arg;
    for (; i < source.size() && depth > 0; ++i) {
      if (source[i] == '(') ++depth;
      if (source[i] == ')' && --depth == 0) break;
      arg += source[i];
    }
    const int line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + at, '\n'));
    out.emplace_back(line, arg);
  }
  return out;
}

TEST(ErrorTable, OneNumberOneMeaningEachWithItsText) {
  std::set<int> numbers;
  std::set<std::string> names, texts;
  int previous = 0;
  for (int i = 0; i < engine_error_count(); ++i) {
    const EngineErrorEntry& e = engine_error_table()[i];
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(numbers.insert(e.code).second) << "number " << e.code << " twice";
    EXPECT_TRUE(names.insert(e.name).second);
    EXPECT_TRUE(texts.insert(e.text).second) << "text twice: " << e.text;
    EXPECT_GT(e.code, previous) << "the table runs in number order";
    EXPECT_GE(e.code, 1000);
    EXPECT_LE(e.code, 9999);
    EXPECT_GE(std::string(e.text).size(), 10u);
    EXPECT_STREQ(engine_error_text(e.code), e.text);
    EXPECT_STREQ(ocr_error_text(e.code), e.text);
    previous = e.code;
  }
  EXPECT_EQ(engine_error_text(0), nullptr);
  EXPECT_EQ(engine_error_text(15), nullptr);
  EXPECT_EQ(engine_error_text(1900), nullptr);
}

TEST(ErrorTable, HeapDamageAndMissingMemoryAreTwoNumbers) {
  // 1902 means no memory for a work table; a damaged heap has its own number.
  EXPECT_EQ(kErrNoMemory, 1902);
  EXPECT_NE(kErrHeapDamaged, kErrNoMemory);
  EXPECT_NE(std::string(engine_error_text(kErrHeapDamaged)), engine_error_text(kErrNoMemory));
  engine_range_base();
  int outside = 0;
  EXPECT_EQ(run_guarded([&] { return static_cast<int>(engine_offset_of(&outside)); }),
            kErrHeapDamaged);
  EXPECT_EQ(engine_last_error(), kErrHeapDamaged);
  engine_clear_last_error();
  EXPECT_EQ(engine_last_error(), 0);
}

TEST(ErrorTable, EveryRaisedNumberIsNamedFromTheTable) {
  std::set<std::string> names;
  for (int i = 0; i < engine_error_count(); ++i) names.insert(engine_error_table()[i].name);
  const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  const std::regex literal("(^|[^A-Za-z0-9_])[0-9]");
  int calls = 0;
  std::set<std::string> used;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VELLUMO_ENGINE_DIR)) {
    const std::string ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string rel = std::filesystem::relative(entry.path(), VELLUMO_ENGINE_DIR);
    if (rel == "1_base/errors.h") continue;
    const std::string source = slurp(entry.path());
    // A cast would let a number the table does not hold through.
    EXPECT_EQ(source.find("<EngineErrorCode>"), std::string::npos) << rel << " casts to an error code";
    if (rel == "1_base/error.h" || rel == "1_base/error.cpp") continue;
    for (const auto& [line, arg] : raised_arguments(source)) {
      ++calls;
      SCOPED_TRACE(rel + ":" + std::to_string(line) + ": throw_error(" + arg + ")");
      EXPECT_FALSE(std::regex_search(arg, literal)) << "a bare number";
      for (auto it = std::sregex_iterator(arg.begin(), arg.end(), identifier);
           it != std::sregex_iterator(); ++it) {
        const std::string name = it->str();
        if (name.rfind("kErr", 0) != 0) continue;  // a condition or a forwarded code
        EXPECT_TRUE(names.count(name)) << name << " is not in the table";
        used.insert(name);
      }
    }
  }
  // The scan found the engine's raises (about a hundred and twenty).
  EXPECT_GT(calls, 100);
  EXPECT_GT(used.size(), 60u);
}

}  // namespace
