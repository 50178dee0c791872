/*
 * Turns a language's word list, given as Unicode scalars, into the writer's input. Each word is
 * mapped to stored bytes, stripped of the punctuation the word check strips, and sorted into a
 * section of suggested words (kind 1) or of check-only words (kind 2). From the letters those
 * sections use, it builds a suggestion rule section (kind 4) and, where the language asks for it,
 * a kind-5 section that lets capitals match lower-case and accented letters. kLanguages maps names
 * to ids, and prepare_words also records each listed word both as code page 1252 bytes and in its
 * stored form.
 */
#include "word_prep.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "1_base/language_bits.h"
#include "7_lexicon/lexicon_charset.h"
#include "codepages.h"
#include "lexicon_tables.h"

namespace {

const std::vector<LanguageConfig> kLanguages = {
    {"english", kLanguageEnglish, 1, false},
    {"french", kLanguageFrench, 3, true},
    {"german", kLanguageGerman, 5, false},
    {"italian", kLanguageItalian, 6, false},
    {"spanish", kLanguageSpanish, 4, false},
    {"portuguese", kLanguagePortuguese, 11, false},
    {"swedish", kLanguageSwedish, 10, false},
    {"danish", kLanguageDanish, 13, false},
    {"norwegian", kLanguageNorwegian, 9, false},
    {"dutch", kLanguageDutch, 7, false},
    {"finnish", kLanguageFinnish, 8, false},
};

// A byte that the table maps to 0 comes out as 0, which in() never matches.
std::string mapped_set(const char* set, const std::array<uint8_t, 512>& table) {
  std::string out;
  for (; *set; ++set) out += char(table[uint8_t(*set)]);
  return out;
}

bool in(const std::string& set, uint8_t c) { return c != 0 && set.find(char(c)) != std::string::npos; }

// True for digits mixed with a few symbols, as long as no symbol repeats back to back: "3/4" and
// "$10.50" pass, "1..2", "a1" and a lone "." fail, and a single symbol such as "+" passes.
bool numeric(const std::string& w) {
  if (w.empty() || w == ".") return false;
  static const std::string kSymbols = "+-=*Xx/%.,:()";
  uint8_t prev = 0;
  for (char ch : w) {
    const uint8_t c = uint8_t(ch);
    if (c >= '0' && c <= '9') {
      prev = 0;
      continue;
    }
    const bool symbol = kSymbols.find(ch) != std::string::npos || c == '$' || c == 0x9C || c == 0xBD || c == 0xBE;
    if (!symbol || c == prev) return false;
    prev = c;
  }
  return true;
}

// True when there is no lower-case letter and some capital after the first character: "USA"
// passes, "Usa" and "U" do not.
bool all_capitals(const std::string& w) {
  bool later_capital = false;
  for (size_t i = 0; i < w.size(); ++i) {
    if (lexicon_is_lower(uint8_t(w[i]))) return false;
    if (i > 0 && lexicon_is_upper(uint8_t(w[i]))) later_capital = true;
  }
  return later_capital;
}

// The punctuation the word check takes off before it looks a word up.
std::string strip_like_check(const std::string& word, int id, const std::string& leading,
                             const std::string& trailing) {
  size_t start = 0, end = word.size();
  for (;;) {
    if (end - start >= 3 && word[start] == '(' && (word[start + 1] == 'c' || word[start + 1] == 'C') &&
        word[start + 2] == ')') {
      start += 3;
      continue;
    }
    if (start < end && in(leading, uint8_t(word[start]))) {
      ++start;
      continue;
    }
    break;
  }
  while (end > start) {
    const uint8_t last = uint8_t(word[end - 1]);
    if (end - start >= 3 && last == ')' && word[end - 3] == '(') {
      end -= 3;
      continue;
    }
    if (!in(trailing, last)) break;
    // A final '.' or '-' stays when the character before it is neither in the trailing set nor '.'
    // or '-'. With '.' in the set, "word.." thus becomes "word." and "etc." keeps its dot.
    if ((last == '.' || last == '-') && end - start >= 2) {
      const uint8_t before = uint8_t(word[end - 2]);
      if (!in(trailing, before) && before != '.' && before != '-') break;
    }
    --end;
  }
  std::string t = word.substr(start, end - start);
  // For language ids 1 and 2, a final 's, or 'S in an all-capital word, is dropped unless the
  // character before the apostrophe is trailing punctuation: "dog's" becomes "dog".
  if ((id == 1 || id == 2) && t.size() >= 3 && t[t.size() - 2] == '\'') {
    const char s = all_capitals(t) ? 'S' : 's';
    if (t.back() == s && !in(trailing, uint8_t(t[t.size() - 3]))) t.resize(t.size() - 2);
  }
  return t;
}

// Words that are not offered as suggestions: with digits or other
// non-letters (apostrophes and hyphens aside) or in capitals throughout.
bool check_only(const std::string& w) {
  for (char ch : w) {
    const uint8_t c = uint8_t(ch);
    if (!lexicon_is_letter(c) && c != '\'' && c != '-') return true;
  }
  return all_capitals(w);
}

// The French capitals match their lower-case letters, and the capital
// vowels also their accented forms; every other character matches itself.
std::map<uint8_t, std::string> unaccented_rules(const std::set<uint8_t>& alphabet) {
  std::map<uint8_t, std::string> rules;
  // Each output is kept once, in the order first added, which is the preference order the writer
  // keeps.
  auto add = [&](uint8_t from, uint8_t to) {
    std::string& outs = rules[from];
    if (outs.find(char(to)) == std::string::npos) outs += char(to);
  };
  for (uint8_t c : alphabet) {
    if (!lexicon_is_upper(c)) add(c, c);
  }
  // Plain letters first, accented ones after.
  std::vector<uint8_t> order(alphabet.begin(), alphabet.end());
  // Comparing (a < 128) puts bytes below 128 first; the stable sort keeps ascending order within
  // each group.
  std::stable_sort(order.begin(), order.end(), [](uint8_t a, uint8_t b) { return (a < 128) > (b < 128); });
  for (uint8_t c : order) {
    if (!lexicon_is_lower(c)) continue;
    const uint8_t capital = lexicon_table_upper(c);
    if (capital != c && lexicon_is_upper(capital)) add(capital, c);
    uint8_t plain = 0;
    switch (c) {
      // These accented lower-case bytes also become outputs of their plain capital, after any
      // plainer letter.
      case 0x81: case 0x96: case 0x97: case 0xA3: plain = 'U'; break;
      case 0x83: case 0x84: case 0x85: case 0xA0: plain = 'A'; break;
      case 0x82: case 0x88: case 0x8A: case 0x89: plain = 'E'; break;
      case 0x8B: case 0x8C: case 0xA1: plain = 'I'; break;
      case 0x93: case 0x94: case 0xA2: plain = 'O'; break;
      case 0xA4: plain = 'N'; break;
      default: break;
    }
    if (plain) add(plain, c);
  }
  // A capital that stands in the dictionary also matches itself.
  for (uint8_t c : alphabet)
    if (lexicon_is_upper(c)) add(c, c);
  return rules;
}

// The suggestion rules: each lower-case letter may stand for a letter that
// sounds alike or differs only by its accent; other characters stand for
// themselves. The letter itself comes first, so that the first path of a
// word through the rules is the word.
std::map<uint8_t, std::string> suggestion_rules(const std::set<uint8_t>& alphabet) {
  // A lower-case letter with a base letter also stands for every other lower-case letter whose
  // base is the same or shares a group with its own, in ascending byte order. With the plain
  // letters a to z as their own bases, 'c' gives "ckqsz".
  static const char* const kGroups[] = {"aeiouy", "ckq", "csz", "bp", "dt", "fvw", "gj", "mn", "xz"};
  std::map<uint8_t, std::string> rules;
  for (uint8_t c : alphabet) {
    std::string outs(1, char(c));
    const uint8_t base = lexicon_base_letter(c);
    if (lexicon_is_lower(c) && base != ' ') {
      for (uint8_t d : alphabet) {
        if (d == c || !lexicon_is_lower(d)) continue;
        const uint8_t bd = lexicon_base_letter(d);
        bool alike = bd == base;
        for (const char* g : kGroups)
          if (strchr(g, base) && strchr(g, bd)) alike = true;
        if (alike) outs += char(d);
      }
    }
    rules[c] = outs;
  }
  return rules;
}

}  // namespace

const std::vector<LanguageConfig>& language_configs() { return kLanguages; }

// Linear search; returns nullptr for an unknown name.
const LanguageConfig* language_by_name(const std::string& name) {
  for (const auto& l : kLanguages)
    if (name == l.name) return &l;
  return nullptr;
}

PreparedWords prepare_words(const LanguageConfig& lang, const std::vector<std::vector<uint32_t>>& words) {
  PreparedWords out;
  const auto table = make_code_table();
  const std::string leading = mapped_set(lexicon_default_leading(lang.id), table);
  const std::string trailing = mapped_set(lexicon_default_trailing(lang.id), table);
  const bool tagged = lexicon_case_tagged(lang.id);

  std::set<std::string> kind1, kind2;
  std::map<std::string, std::string> listed;
  for (const auto& scalars : words) {
    ++out.read;
    std::string external, stored;
    bool ok = !scalars.empty();
    // An empty word, or a scalar with no code page 1252 byte or whose byte the code table maps to
    // 0, counts as no_code_page.
    for (uint32_t u : scalars) {
      const int b = cp1252_from_unicode(u);
      if (b <= 0 || table[size_t(b)] == 0) {
        ok = false;
        break;
      }
      external += char(b);
      stored += char(table[size_t(b)]);
    }
    if (!ok) {
      ++out.no_code_page;
      continue;
    }
    // Stored forms of 50 bytes or more count as too_long.
    if (stored.size() >= 50) {
      ++out.too_long;
      continue;
    }
    std::string t = strip_like_check(stored, lang.id, leading, trailing);
    // A word that strips to nothing, or that looks numeric in a language without case tags, counts
    // as known_anyway and is not stored.
    if (t.empty() || (!tagged && numeric(t))) {
      ++out.known_anyway;
      continue;
    }
    std::set<std::string>& section = check_only(t) ? kind2 : kind1;
    std::string form = t;
    // Case-tagged languages store the word with its first letter lowered plus a tag: a capitalised
    // word only gets '2', a lower-case one both '1' and '2'. "paris" gives "paris1" and "paris2",
    // "Paris" only "paris2".
    if (tagged && lexicon_is_letter(uint8_t(t[0]))) {
      form[0] = char(lexicon_table_lower(uint8_t(t[0])));
      if (lexicon_is_upper(uint8_t(t[0]))) {
        form += '2';
      } else {
        section.insert(form + '2');
        form += '1';
      }
    }
    section.insert(form);
    // When two inputs share the same code page 1252 bytes, emplace keeps the first stored form;
    // the map's order sets the order of out.listed.
    listed.emplace(external, form);
  }

  WriterInput& in = out.input;
  in.language_id = lang.id;
  WriterSection s1;
  s1.kind = 1;
  s1.flags = uint8_t(lang.id == 5 ? 0xEA : 0xE8);
  s1.words.assign(kind1.begin(), kind1.end());
  WriterSection s2;
  s2.kind = 2;
  s2.flags = 0x88;
  s2.words.assign(kind2.begin(), kind2.end());
  std::set<uint8_t> alphabet;
  // The alphabet includes the '1' and '2' tags, so the rules cover them too.
  for (const auto* set : {&kind1, &kind2})
    for (const auto& w : *set)
      for (char c : w) alphabet.insert(uint8_t(c));
  // Section order: kind 5 first when present, then kinds 1, 2 and 4.
  if (lang.unaccented_capitals) {
    WriterSection s5;
    s5.kind = 5;
    s5.flags = 0x12;
    s5.rules = unaccented_rules(alphabet);
    in.sections.push_back(std::move(s5));
  }
  in.sections.push_back(std::move(s1));
  in.sections.push_back(std::move(s2));
  WriterSection s4;
  s4.kind = 4;
  s4.flags = 0x12;
  s4.rules = suggestion_rules(alphabet);
  in.sections.push_back(std::move(s4));
  for (const auto& [external, form] : listed) {
    out.listed.push_back(external);
    out.listed_stored.push_back(form);
  }
  return out;
}
