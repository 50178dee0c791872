#include "training.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "char_sources.h"
#include "library_writer.h"
#include "render.h"

namespace {

enum : int {
  kMaxPrototypes = 52,
  kGroups = 16,
  kKeyDecides = 4,  // a key at most this far decides its class alone
  kNeighbours = 16,        // renderings weighed when labelling a sample
  kOwnShareForPlain = 90,  // percent of neighbours of its own character
  kPartnerShare = 10,      // percent that makes a partner part of the set
  kReadShareForSet = 10,   // percent of a prototype's readings that join a partner
  kVerifierBlankRows = 20,
  kGroupMargin = 6,
  kMaxOwnThreshold = 55,
  kMaxMissing = 35,
  kMaxExcess = 38,
  kOwnPercentile = 95,  // of the distances of the pictures a prototype reads
  // The designs of a page lie farther still from every prototype than the
  // other training designs do; without this margin the verifier found no
  // prototype close for whole letters of faces left out of training.
  kUnseenMargin = 16,
};

// Runs body(i) for i in [0, n) on `jobs` threads; results go to slots the
// body owns, so the outcome does not depend on the scheduling.
void parallel_for(int n, int jobs, const std::function<void(int)>& body) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  const int count = std::max(1, std::min(jobs, n));
  for (int t = 0; t < count; ++t)
    threads.emplace_back([&] {
      for (int i = next++; i < n; i = next++) body(i);
    });
  for (std::thread& t : threads) t.join();
}

std::string picture_key(const TemplateRecord& t) {
  return std::string(reinterpret_cast<const char*>(t.bytes), 32);
}

// The design family of a training face, as an index.
int family_of_face(int face) {
  static const std::vector<int> families = [] {
    std::vector<std::string> names;
    std::vector<int> out;
    for (const TrainingFace& f : training_faces()) {
      const auto at = std::find(names.begin(), names.end(), f.family);
      out.push_back(static_cast<int>(at - names.begin()));
      if (at == names.end()) names.push_back(f.family);
    }
    return out;
  }();
  return families[static_cast<size_t>(face)];
}

// ---- rendering ------------------------------------------------------------

struct Degradation {
  int threshold;
  enum Kind { plain, eroded, dilated, noisy } kind;
};
const Degradation degradations[] = {
    {128, Degradation::plain},  {80, Degradation::plain},     {176, Degradation::plain},
    {128, Degradation::eroded}, {128, Degradation::dilated}, {128, Degradation::noisy},
};
// Real glyphs fall anywhere between pixels: four pen positions a quarter
// pixel apart.
const int pen_offsets[] = {0, 16, 32, 48};

// Each face is also drawn unhinted and lightly hinted, narrower and wider,
// and with strokes a little heavier and lighter: the faces of a page differ
// from the training faces in just such ways.
// A face drawn with fewer variations takes the styles marked in brief,
// every second size and two pen positions.
struct TrainingStyle : RenderStyle {
  bool in_brief;
};
const TrainingStyle render_styles[] = {
    {{}, true},
    {{RenderStyle::none}, true},
    {{RenderStyle::light}, false},
    {{RenderStyle::native, 88}, true},
    {{RenderStyle::native, 112}, true},
    {{RenderStyle::native, 100, 4}, false},
    {{RenderStyle::native, 100, -4}, false},
};

// The samples of one class in one face.
std::vector<Sample> render_class_in_face(const ClassSource& source, int face_index,
                                         const FontFace& face, const TrainingOptions& options) {
  std::vector<Sample> out;
  const TrainingFace& info = training_faces()[static_cast<size_t>(face_index)];
  if (source.face_filter && !source.face_filter(info)) return out;
  const CharSource* drawing = nullptr;
  for (const CharSource& d : source.drawings) {
    bool has = true;
    for (uint32_t cp : d.text) has = has && face.has_char(cp);
    if (has) {
      drawing = &d;
      break;
    }
  }
  if (!drawing) return out;
  std::unordered_map<std::string, size_t> seen;
  const bool every = info.every_variation;
  std::vector<int> sizes;
  for (int points = options.min_points; points <= options.max_points; points += every ? 1 : 2)
    sizes.push_back(points);
  sizes.insert(sizes.end(), options.large_points.begin(), options.large_points.end());
  for (int points : sizes) {
    // A quarter pixel is little in a large glyph: those are drawn in brief.
    const bool brief = !every || points > options.max_points;
    for (int offset : pen_offsets)
      for (size_t style = 0; style < std::size(render_styles); ++style) {
        if (brief && (offset % 32 != 0 || !render_styles[style].in_brief)) continue;
        const GreyImage grey = face.render(drawing->text, points, options.dpi, offset,
                                           drawing->overlay, render_styles[style]);
        if (grey.rows == 0) continue;
        const BinaryImage base = binarise(grey, 128);
        const int base_ink = base.ink_count();
        // The other styles vary the design, not the print: their plain
        // picture only.
        const size_t kinds = style == 0 ? std::size(degradations) : 1;
        for (size_t kind = 0; kind < kinds; ++kind) {
          const Degradation& d = degradations[kind];
          BinaryImage image = d.threshold == 128 ? base : binarise(grey, d.threshold);
          if (d.kind == Degradation::eroded) {
            image = erode(image);
            // Thin strokes do not survive erosion; such a picture is no glyph.
            if (image.ink_count() * 100 < base_ink * 45) continue;
            // Nor is one whose hairlines erosion cut through: an M left with
            // a diagonal and a stem taught the library to read the stems of
            // a broken m, or a w beside an i, as M.
            if (ink_pieces(image) > ink_pieces(base)) continue;
          } else if (d.kind == Degradation::dilated) {
            image = dilate(image);
          } else if (d.kind == Degradation::noisy) {
            const uint32_t seed = static_cast<uint32_t>(source.code * 7919 + face_index * 104729 +
                                                        points * 31 + offset);
            image = outline_noise(image, 15, seed);
          }
          GlyphImage glyph;
          if (!cut_glyph(image, &glyph)) continue;
          Sample s{};
          glyph_to_template16(&glyph, &s.picture);
          s.source = source.code;
          s.face = face_index;
          s.weight = 1;
          s.blank_rows = blank_row_percent(image);
          auto [it, fresh] = seen.emplace(picture_key(s.picture), out.size());
          if (fresh)
            out.push_back(s);
          else
            out[it->second].weight += 1;
        }
      }
  }
  return out;
}

// ---- labelling --------------------------------------------------------------

// Sets that hold a code, and the codes they hold with it.
std::vector<int> partners_of(int code) {
  std::vector<int> out;
  for (const TemplateSet& set : template_sets())
    if (std::find(set.members.begin(), set.members.end(), code) != set.members.end())
      for (int m : set.members)
        if (m != code && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  return out;
}

const TemplateSet* smallest_set_holding(const std::vector<int>& codes) {
  const TemplateSet* best = nullptr;
  for (const TemplateSet& set : template_sets()) {
    bool all = true;
    for (int c : codes)
      all = all && std::find(set.members.begin(), set.members.end(), c) != set.members.end();
    if (all && (!best || set.members.size() < best->members.size())) best = &set;
  }
  return best;
}

const TemplateSet* size_only_set_of(int code) {
  for (const TemplateSet& set : template_sets())
    if (std::find(set.size_only.begin(), set.size_only.end(), code) != set.size_only.end())
      return &set;
  return nullptr;
}

// A sample keeps its own code unless the pictures of other faces nearest
// to it are mostly of characters it shares a set with; it then carries the
// smallest set that holds them all.
void label_samples(std::vector<Sample>& samples, int jobs) {
  std::map<int, std::vector<int>> by_source;
  for (int i = 0; i < static_cast<int>(samples.size()); ++i)
    by_source[samples[static_cast<size_t>(i)].source].push_back(i);
  for (Sample& s : samples) s.label = s.source;

  std::vector<int> queries;
  for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
    Sample& s = samples[static_cast<size_t>(i)];
    if (keeps_plain_code(s.source) || s.blank_rows > kVerifierBlankRows) continue;
    if (const TemplateSet* pair = size_only_set_of(s.source)) {
      s.label = pair->code;
      continue;
    }
    if (partners_of(s.source).empty()) continue;
    queries.push_back(i);
  }
  parallel_for(static_cast<int>(queries.size()), jobs, [&](int q) {
    Sample& s = samples[static_cast<size_t>(queries[static_cast<size_t>(q)])];
    std::vector<int> pool_codes = partners_of(s.source);
    pool_codes.push_back(s.source);
    // The nearest pictures of other faces; each weighs at least one
    // rendering, so the kNeighbours nearest are enough.
    std::vector<std::pair<int, int>> near;  // distance, sample: a max-heap
    for (int code : pool_codes) {
      const auto found = by_source.find(code);
      if (found == by_source.end()) continue;
      for (int j : found->second) {
        const Sample& o = samples[static_cast<size_t>(j)];
        if (o.face == s.face) continue;
        const std::pair<int, int> item{template_distance(s.picture, o.picture), j};
        if (near.size() < kNeighbours) {
          near.push_back(item);
          std::push_heap(near.begin(), near.end());
        } else if (item < near.front()) {
          std::pop_heap(near.begin(), near.end());
          near.back() = item;
          std::push_heap(near.begin(), near.end());
        }
      }
    }
    std::sort_heap(near.begin(), near.end());
    std::map<int, int> weight_of;
    int total = 0;
    for (const auto& [d, j] : near) {
      const Sample& o = samples[static_cast<size_t>(j)];
      weight_of[o.source] += o.weight;
      total += o.weight;
      if (total >= kNeighbours) break;
    }
    if (total == 0 || weight_of[s.source] * 100 >= kOwnShareForPlain * total) return;
    std::vector<std::pair<int, int>> partners;  // weight, code
    for (const auto& [code, w] : weight_of)
      if (code != s.source && w * 100 >= kPartnerShare * total) partners.emplace_back(w, code);
    std::sort(partners.rbegin(), partners.rend());
    while (!partners.empty()) {
      std::vector<int> members{s.source};
      for (const auto& p : partners) members.push_back(p.second);
      if (const TemplateSet* set = smallest_set_holding(members)) {
        s.label = set->code;
        return;
      }
      partners.pop_back();
    }
  });
}

// ---- clustering ---------------------------------------------------------------

struct Cluster {
  TemplateRecord centre;
  int weight = 0;
};

// The member with the least weighted distance to the others.
TemplateRecord medoid(const std::vector<const Sample*>& members) {
  long best = -1;
  size_t at = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    long sum = 0;
    for (const Sample* o : members) sum += static_cast<long>(o->weight) * template_distance(members[i]->picture, o->picture);
    if (best < 0 || sum < best) {
      best = sum;
      at = i;
    }
  }
  return members[at]->picture;
}

// Weighted k-medoids: centres start where the weighted squared distance to
// the chosen ones is largest and move to the member nearest to the others.
std::vector<Cluster> cluster_pictures(const std::vector<const Sample*>& items, int k) {
  std::vector<Cluster> out;
  if (items.empty() || k <= 0) return out;
  k = std::min<int>(k, static_cast<int>(items.size()));
  std::vector<TemplateRecord> centres;
  size_t first = 0;
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i]->weight > items[first]->weight) first = i;
  centres.push_back(items[first]->picture);
  std::vector<int> nearest(items.size(), 1 << 20);
  while (static_cast<int>(centres.size()) < k) {
    long best_score = -1;
    size_t best = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const int d = template_distance(items[i]->picture, centres.back());
      nearest[i] = std::min(nearest[i], d);
      const long score = static_cast<long>(items[i]->weight) * nearest[i] * nearest[i];
      if (score > best_score) {
        best_score = score;
        best = i;
      }
    }
    if (best_score <= 0) break;
    centres.push_back(items[best]->picture);
  }
  std::vector<int> owner(items.size(), -1);
  for (int round = 0; round < 12; ++round) {
    bool moved = false;
    for (size_t i = 0; i < items.size(); ++i) {
      int best = 0, best_d = 1 << 20;
      for (size_t c = 0; c < centres.size(); ++c) {
        const int d = template_distance(items[i]->picture, centres[c]);
        if (d < best_d) {
          best_d = d;
          best = static_cast<int>(c);
        }
      }
      if (owner[i] != best) moved = true;
      owner[i] = best;
    }
    if (!moved && round > 0) break;
    for (size_t c = 0; c < centres.size(); ++c) {
      std::vector<const Sample*> members;
      for (size_t i = 0; i < items.size(); ++i)
        if (owner[i] == static_cast<int>(c)) members.push_back(items[i]);
      if (!members.empty()) centres[c] = medoid(members);
    }
  }
  for (size_t c = 0; c < centres.size(); ++c) {
    Cluster cl{centres[c], 0};
    for (size_t i = 0; i < items.size(); ++i)
      if (owner[i] == static_cast<int>(c)) cl.weight += items[i]->weight;
    if (cl.weight > 0) out.push_back(cl);
  }
  return out;
}


// ---- discriminative selection -------------------------------------------------

// The character a code stands for: the second forms of a and g are a and g.
int letter_of(int code) { return code == 155 ? 'a' : code == 156 ? 'g' : code; }

// Whether a prototype carrying `code` reads right for a picture of `source`.
bool reads_as(int code, int source) {
  if (code < 256) return letter_of(code) == letter_of(source);
  for (const TemplateSet& set : template_sets())
    if (set.code == code)
      for (int m : set.members)
        if (letter_of(m) == letter_of(source)) return true;
  return false;
}

// How often a character turns up in text, roughly: letters and digits 4,
// common punctuation and the accented letters 2, the rest 1. Where two
// characters draw alike, the commoner one should keep the shape.
int text_prior(int code) {
  if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
    return 4;
  if (code >= 128 || (code > 32 && std::strchr(".,;:!?'\"()-/&%$", code))) return 2;
  return 1;
}

struct Selection {
  int margin_cap = 16;    // a margin beyond this earns no more
  int rounds = 2;         // selections, each against the library of the one before
  size_t max_candidates = 2500;  // per class, the most rendered pictures first
  int harm_percent = 100;  // weight of what a prototype takes from other characters
  int near_slack = 8;      // how near a wrong class must come to be weighed
  int first_radius = 24;   // see train_library
};

// A template as four words, for the distance kernel below.
struct Words {
  uint64_t w[4];
};
Words words_of(const TemplateRecord& t) {
  Words out;
  std::memcpy(out.w, t.bytes, 32);
  return out;
}

// Distances from one template to many, into out. Built for processors with
// and without a popcount instruction; the loader picks one.
__attribute__((target_clones("popcnt", "default"))) void all_distances(const Words& one,
                                                                       const Words* many, size_t n,
                                                                       uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const int d = __builtin_popcountll(one.w[0] ^ many[i].w[0]) +
                  __builtin_popcountll(one.w[1] ^ many[i].w[1]) +
                  __builtin_popcountll(one.w[2] ^ many[i].w[2]) +
                  __builtin_popcountll(one.w[3] ^ many[i].w[3]);
    out[i] = static_cast<uint8_t>(d > 255 ? 255 : d);
  }
}

// Where every sample lies against the library: its distance to the nearest
// prototype that reads right for it (own) and to the nearest that reads
// wrong (enemy); and for each class, the samples of other characters its
// wrong prototypes come near (within the slack of their own distance).
struct LibraryDistances {
  std::vector<uint8_t> own, enemy;
  std::vector<uint16_t> enemy_class;  // class index of the nearest wrong prototype
  std::vector<uint8_t> next_enemy;    // nearest wrong prototype of any other class
  std::vector<std::vector<size_t>> near_foreign;  // by class index
};

LibraryDistances library_distances(const std::vector<Sample>& samples,
                                   const std::map<int, std::vector<size_t>>& by_source,
                                   const TrainedLibrary& library, int slack, int jobs) {
  std::vector<Words> pictures;
  std::vector<uint16_t> codes;
  std::vector<std::pair<size_t, size_t>> ranges;  // prototypes of each class
  for (const TrainedClass& c : library.classes) {
    const size_t begin = pictures.size();
    for (const TrainedPrototype& p : c.prototypes) {
      pictures.push_back(words_of(p.picture));
      codes.push_back(p.code);
    }
    ranges.push_back({begin, pictures.size()});
  }
  std::vector<int> sources;
  for (const auto& entry : by_source) sources.push_back(entry.first);
  LibraryDistances out;
  out.own.assign(samples.size(), 255);
  out.enemy.assign(samples.size(), 255);
  out.enemy_class.assign(samples.size(), 0);
  out.next_enemy.assign(samples.size(), 255);
  std::vector<std::vector<std::pair<size_t, size_t>>> near(sources.size());  // class, sample
  parallel_for(static_cast<int>(sources.size()), jobs, [&](int k) {
    const int source = sources[static_cast<size_t>(k)];
    std::vector<uint8_t> right(pictures.size());
    for (size_t q = 0; q < pictures.size(); ++q) right[q] = reads_as(codes[q], source);
    std::vector<uint8_t> d(pictures.size());
    std::vector<uint8_t> by_class(ranges.size());
    for (size_t i : by_source.at(source)) {
      all_distances(words_of(samples[i].picture), pictures.data(), pictures.size(), d.data());
      int own = 255, enemy = 255, next = 255;
      size_t enemy_class = 0;
      for (size_t c = 0; c < ranges.size(); ++c) {
        int wrong = 255;
        for (size_t q = ranges[c].first; q < ranges[c].second; ++q) {
          if (right[q])
            own = std::min<int>(own, d[q]);
          else
            wrong = std::min<int>(wrong, d[q]);
        }
        by_class[c] = static_cast<uint8_t>(wrong);
        if (wrong < enemy) {
          next = enemy;
          enemy = wrong;
          enemy_class = c;
        } else if (wrong < next) {
          next = wrong;
        }
      }
      out.own[i] = static_cast<uint8_t>(own);
      out.enemy[i] = static_cast<uint8_t>(enemy);
      out.enemy_class[i] = static_cast<uint16_t>(enemy_class);
      out.next_enemy[i] = static_cast<uint8_t>(next);
      for (size_t c = 0; c < ranges.size(); ++c)
        if (by_class[c] < 255 && by_class[c] < own + slack)
          near[static_cast<size_t>(k)].push_back({c, i});
    }
  });
  out.near_foreign.resize(ranges.size());
  for (const auto& list : near)
    for (const auto& [c, i] : list) out.near_foreign[c].push_back(i);
  return out;
}

// Chooses up to `limit` of the class's pictures as prototypes. Each picture
// of the class earns its weight times min(cap, enemy - distance to its
// nearest chosen prototype), the enemy no farther than `radius`; a picture
// of another character that a chosen prototype comes as near as its own
// right prototype costs what it would lose: its weight times its margin
// (capped). Both are scaled by the characters' text priors. Greedy with
// lazy gains, as suits this facility-location objective.
std::vector<const Sample*> select_class_prototypes(const std::vector<Sample>& samples,
                                                   const std::vector<size_t>& item_index,
                                                   const std::vector<size_t>& foreign,
                                                   const LibraryDistances& where,
                                                   size_t class_index, int radius, int limit,
                                                   const Selection& how) {
  std::vector<size_t> candidates = item_index;
  if (candidates.size() > how.max_candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
      return samples[a].weight > samples[b].weight;
    });
    candidates.resize(how.max_candidates);
  }
  struct Earn {
    int item;
    int profit;
  };
  std::vector<std::vector<Earn>> earns(candidates.size());
  std::vector<std::vector<int>> harms(candidates.size());
  std::vector<Words> item_words, foreign_words;
  for (size_t i : item_index) item_words.push_back(words_of(samples[i].picture));
  for (size_t i : foreign) foreign_words.push_back(words_of(samples[i].picture));
  std::vector<uint8_t> d(std::max(item_index.size(), foreign.size()));
  for (size_t p = 0; p < candidates.size(); ++p) {
    const Words w = words_of(samples[candidates[p]].picture);
    all_distances(w, item_words.data(), item_words.size(), d.data());
    for (size_t i = 0; i < item_index.size(); ++i) {
      const int enemy = std::min<int>(radius, where.enemy[item_index[i]]);
      if (d[i] >= enemy) continue;
      earns[p].push_back({static_cast<int>(i), std::min(how.margin_cap, enemy - d[i])});
    }
    all_distances(w, foreign_words.data(), foreign_words.size(), d.data());
    for (size_t t = 0; t < foreign.size(); ++t)
      if (d[t] <= where.own[foreign[t]]) harms[p].push_back(static_cast<int>(t));
  }
  std::vector<int> have(item_index.size(), 0);
  std::vector<uint8_t> stolen(foreign.size(), 0);
  const long prior = item_index.empty() ? 0 : text_prior(samples[item_index[0]].source);
  // What a foreign picture read right now would lose.
  std::vector<long> foreign_value(foreign.size(), 0);
  for (size_t t = 0; t < foreign.size(); ++t) {
    // Its margin were this class's prototypes not there.
    const size_t f = foreign[t];
    const int enemy = where.enemy_class[f] == class_index ? where.next_enemy[f] : where.enemy[f];
    const int margin = enemy - where.own[f];
    if (margin > 0)
      foreign_value[t] = static_cast<long>(samples[f].weight) * text_prior(samples[f].source) *
                         std::min(how.margin_cap, margin);
  }
  auto gain = [&](size_t p) {
    long g = 0;
    for (const Earn& e : earns[p]) {
      const int now = have[static_cast<size_t>(e.item)];
      if (e.profit > now)
        g += static_cast<long>(samples[item_index[static_cast<size_t>(e.item)]].weight) *
             (e.profit - now);
    }
    g *= prior;
    long harm = 0;
    for (int t : harms[p])
      if (!stolen[static_cast<size_t>(t)]) harm += foreign_value[static_cast<size_t>(t)];
    return g - harm * how.harm_percent / 100;
  };
  std::vector<std::pair<long, int>> heap;
  for (size_t p = 0; p < candidates.size(); ++p) heap.push_back({gain(p), -static_cast<int>(p)});
  std::make_heap(heap.begin(), heap.end());
  std::vector<const Sample*> chosen;
  while (static_cast<int>(chosen.size()) < limit && !heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const auto top = heap.back();
    heap.pop_back();
    const size_t p = static_cast<size_t>(-top.second);
    const long now = gain(p);
    if (now <= 0) continue;
    if (!heap.empty() && now < heap.front().first) {
      heap.push_back({now, top.second});
      std::push_heap(heap.begin(), heap.end());
      continue;
    }
    chosen.push_back(&samples[candidates[p]]);
    for (const Earn& e : earns[p])
      have[static_cast<size_t>(e.item)] = std::max(have[static_cast<size_t>(e.item)], e.profit);
    for (int t : harms[p]) stolen[static_cast<size_t>(t)] = 1;
  }
  return chosen;
}

// ---- labels by what the prototypes read -------------------------------------

// The codes a label stands for.
std::vector<int> members_of(int label) {
  if (label < 256) return {label};
  for (const TemplateSet& set : template_sets())
    if (set.code == label) return set.members;
  return {label};
}

// A prototype that, for the pictures of the other design families, is
// the nearest of the library to many pictures of a character it shares a
// set with carries that set: across designs the two cannot be told apart
// at 16 x 16. Only pictures of characters that share a set are read.
void relabel_by_reading(const std::vector<Sample>& samples, TrainedLibrary& library, int jobs) {
  std::vector<TrainedPrototype*> refs;
  std::vector<int> classes;
  std::vector<Words> pictures;
  std::vector<int> families;
  for (TrainedClass& c : library.classes)
    for (TrainedPrototype& p : c.prototypes) {
      refs.push_back(&p);
      classes.push_back(c.code);
      pictures.push_back(words_of(p.picture));
      families.push_back(p.family);
    }
  std::vector<size_t> readers;
  std::map<int, bool> has_partners;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (s.blank_rows > kVerifierBlankRows || keeps_plain_code(s.source)) continue;
    auto found = has_partners.find(s.source);
    if (found == has_partners.end())
      found = has_partners.emplace(s.source, !partners_of(s.source).empty()).first;
    if (found->second) readers.push_back(i);
  }
  std::vector<int> nearest(readers.size(), -1);
  const int chunks = 64;
  parallel_for(chunks, jobs, [&](int k) {
    std::vector<uint8_t> d(pictures.size());
    for (size_t r = static_cast<size_t>(k); r < readers.size(); r += chunks) {
      const Sample& s = samples[readers[r]];
      all_distances(words_of(s.picture), pictures.data(), pictures.size(), d.data());
      const int family = family_of_face(s.face);
      int best = 256;
      for (size_t q = 0; q < pictures.size(); ++q)
        if (families[q] != family && d[q] < best) {
          best = d[q];
          nearest[r] = static_cast<int>(q);
        }
    }
  });
  std::vector<std::map<int, long>> read(refs.size());  // source -> weight
  for (size_t r = 0; r < readers.size(); ++r)
    if (nearest[r] >= 0)
      read[static_cast<size_t>(nearest[r])][samples[readers[r]].source] += samples[readers[r]].weight;
  for (size_t q = 0; q < refs.size(); ++q) {
    TrainedPrototype& p = *refs[q];
    if (keeps_plain_code(classes[q])) continue;
    long total = 0;
    for (const auto& [source, w] : read[q]) total += w;
    std::vector<int> members = members_of(p.code);
    std::vector<std::pair<long, int>> partners;  // weight, code
    for (const auto& [source, w] : read[q])
      if (std::find(members.begin(), members.end(), source) == members.end() &&
          w * 100 >= kReadShareForSet * total)
        partners.push_back({w, source});
    std::sort(partners.rbegin(), partners.rend());
    for (const auto& partner : partners) {
      std::vector<int> wider = members;
      wider.push_back(partner.second);
      if (const TemplateSet* set = smallest_set_holding(wider)) {
        p.code = static_cast<uint16_t>(set->code);
        members = set->members;
      }
    }
  }
}

// ---- keys, groups and limits ------------------------------------------------------

// The one or two prototypes nearest to all the others (the largest
// distance to the nearer key smallest) go first.
void choose_keys(TrainedClass& c) {
  const int n = static_cast<int>(c.prototypes.size());
  if (n <= 1) {
    c.nkeys = n;
    return;
  }
  int best_i = 0, best_j = 1;
  long best_radius = 1 << 20, best_sum = 1L << 40;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      long radius = 0, sum = 0;
      for (int p = 0; p < n; ++p) {
        const int d = std::min(template_distance(c.prototypes[p].picture, c.prototypes[i].picture),
                               template_distance(c.prototypes[p].picture, c.prototypes[j].picture));
        radius = std::max<long>(radius, d);
        sum += d;
      }
      if (radius < best_radius || (radius == best_radius && sum < best_sum)) {
        best_radius = radius;
        best_sum = sum;
        best_i = i;
        best_j = j;
      }
    }
  std::vector<TrainedPrototype> ordered{c.prototypes[best_i], c.prototypes[best_j]};
  // A glyph within 4 of a key is decided by the key alone, so a prototype
  // that near a key would never be reached.
  for (int p = 0; p < n; ++p)
    if (p != best_i && p != best_j &&
        template_distance(c.prototypes[p].picture, ordered[0].picture) > kKeyDecides &&
        template_distance(c.prototypes[p].picture, ordered[1].picture) > kKeyDecides)
      ordered.push_back(c.prototypes[p]);
  c.prototypes = ordered;
  c.nkeys = 2;
}

int nearest_group(const std::vector<TemplateRecord>& groups, const TemplateRecord& t,
                  int* distance = nullptr) {
  int best = 0, best_d = 257;
  for (size_t g = 0; g < groups.size(); ++g) {
    const int d = template_distance(t, groups[g]);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(g);
    }
  }
  if (distance) *distance = best_d;
  return best;
}

int percentile(std::vector<int> values, int percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = (values.size() * static_cast<size_t>(percent) + 99) / 100;
  if (at > 0) --at;
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

std::vector<Sample> render_samples(const TrainingOptions& options) {
  const auto& sources = class_sources();
  const auto& faces = training_faces();
  const int tasks = static_cast<int>(sources.size() * faces.size());
  std::vector<std::vector<Sample>> results(static_cast<size_t>(tasks));
  std::atomic<bool> missing_face{false};
  // Each task opens its own face: FreeType faces are not shared between
  // threads. Tasks run face-major so a thread keeps its face.
  parallel_for(static_cast<int>(faces.size()), options.jobs, [&](int f) {
    for (const std::string& name : options.held_out)
      if (name == faces[static_cast<size_t>(f)].family ||
          std::strstr(faces[static_cast<size_t>(f)].file, name.c_str()))
        return;
    auto face = FontFace::open(options.font_dir + "/" + faces[static_cast<size_t>(f)].file);
    if (!face) {
      std::fprintf(stderr, "cannot open %s\n", faces[static_cast<size_t>(f)].file);
      missing_face = true;
      return;
    }
    for (size_t s = 0; s < sources.size(); ++s)
      results[static_cast<size_t>(f) * sources.size() + s] =
          render_class_in_face(sources[s], f, *face, options);
  });
  std::vector<Sample> all;
  if (missing_face) return all;
  for (auto& r : results) all.insert(all.end(), r.begin(), r.end());
  return all;
}

TrainedLibrary train_library(std::vector<Sample>& samples, const TrainingOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  auto phase = [&](const char* what) {
    if (options.verbose)
      std::printf("  %.1f s: %s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  what);
  };
  label_samples(samples, options.jobs);
  phase("labelled");

  // Each class holds the pictures of its own character, each prototype
  // carrying the plain code or the set its pictures cannot be told from.
  std::map<int, std::vector<const Sample*>> by_class;
  for (const Sample& s : samples) by_class[s.source].push_back(&s);

  TrainedLibrary library;
  std::vector<int> codes = library_classes();
  library.classes.resize(codes.size());
  for (size_t ci = 0; ci < codes.size(); ++ci) library.classes[ci].code = codes[ci];

  // Prototypes are chosen where they keep each class's pictures away from
  // the wrong prototypes of the other classes, each round against the
  // library of the round before.
  const Selection how;
  std::map<int, std::vector<size_t>> sample_indices;
  for (size_t i = 0; i < samples.size(); ++i) sample_indices[samples[i].source].push_back(i);
  // The first selection has no library to weigh against: a picture then
  // counts as near a prototype within the first radius.
  for (int round = 0; round <= how.rounds; ++round) {
    const LibraryDistances where =
        library_distances(samples, sample_indices, library, how.near_slack, options.jobs);
    phase("library distances");
    parallel_for(static_cast<int>(codes.size()), options.jobs, [&](int ci) {
      TrainedClass& out = library.classes[static_cast<size_t>(ci)];
      const auto found = sample_indices.find(out.code);
      if (found == sample_indices.end()) return;
      const std::vector<const Sample*> chosen =
          select_class_prototypes(samples, found->second,
                                  where.near_foreign[static_cast<size_t>(ci)], where,
                                  static_cast<size_t>(ci), round == 0 ? how.first_radius : 255,
                                  kMaxPrototypes, how);
      if (chosen.empty()) return;
      out.prototypes.clear();
      for (const Sample* s : chosen) {
        TrainedPrototype p;
        p.picture = s->picture;
        p.code = static_cast<uint16_t>(s->label);
        p.family = family_of_face(s->face);
        out.prototypes.push_back(p);
      }
    });
    phase("selected");
  }
  relabel_by_reading(samples, library, options.jobs);
  phase("relabelled");
  for (TrainedClass& c : library.classes) choose_keys(c);
  // Group templates: the prototypes of all classes in 16 clusters.
  std::vector<Sample> prototype_items;
  for (const TrainedClass& c : library.classes)
    for (const TrainedPrototype& p : c.prototypes) prototype_items.push_back({p.picture, 0, 0, 1, 0});
  std::vector<const Sample*> refs;
  for (const Sample& s : prototype_items) refs.push_back(&s);
  for (const Cluster& c : cluster_pictures(refs, kGroups)) library.groups.push_back(c.centre);

  phase("grouped");
  // Group masks and limits from the training samples each prototype wins
  // within its class. The glyphs of a page come from designs the library
  // has never seen and lie farther from every prototype than the training
  // pictures of the prototype's own design: each picture is also given to
  // the nearest right prototype drawn in another design family, and a
  // prototype counts as close, and accepts the edge measures of, what such
  // pictures show it as well.
  parallel_for(static_cast<int>(library.classes.size()), options.jobs, [&](int ci) {
    TrainedClass& c = library.classes[static_cast<size_t>(ci)];
    if (c.prototypes.empty()) return;
    const size_t n = c.prototypes.size();
    std::vector<std::vector<int>> distances(n), other_family(n);
    std::vector<int> most_missing(n, 0), most_excess(n, 0);
    for (TrainedPrototype& p : c.prototypes)
      p.group_mask = static_cast<uint16_t>(0x8000 >> nearest_group(library.groups, p.picture));
    for (const Sample* s : by_class.at(c.code)) {
      const int family = family_of_face(s->face);
      const int weight = std::min(s->weight, 8);
      int best = -1, best_d = 1 << 20, cross = -1, cross_d = 1 << 20;
      for (size_t j = 0; j < n; ++j) {
        const TrainedPrototype& p = c.prototypes[j];
        const int d = template_distance(s->picture, p.picture);
        if (p.code == s->label && d < best_d) {
          best_d = d;
          best = static_cast<int>(j);
        }
        if (p.family != family && reads_as(p.code, s->source) && d < cross_d) {
          cross_d = d;
          cross = static_cast<int>(j);
        }
      }
      if (cross >= 0) {
        for (int w = 0; w < weight; ++w) other_family[static_cast<size_t>(cross)].push_back(cross_d);
        const TemplateEdgeMeasures m =
            template_edge_measures(c.prototypes[static_cast<size_t>(cross)].picture, s->picture);
        int& missing = most_missing[static_cast<size_t>(cross)];
        int& excess = most_excess[static_cast<size_t>(cross)];
        missing = std::max(missing, m.missing);
        excess = std::max(excess, m.excess);
      }
      if (best < 0) continue;
      TrainedPrototype& p = c.prototypes[static_cast<size_t>(best)];
      int group_d = 0;
      nearest_group(library.groups, s->picture, &group_d);
      for (size_t g = 0; g < library.groups.size(); ++g)
        if (template_distance(s->picture, library.groups[g]) <= group_d + kGroupMargin)
          p.group_mask = static_cast<uint16_t>(p.group_mask | (0x8000 >> g));
      const TemplateEdgeMeasures m = template_edge_measures(p.picture, s->picture);
      for (int w = 0; w < weight; ++w) distances[static_cast<size_t>(best)].push_back(best_d);
      most_missing[static_cast<size_t>(best)] = std::max(most_missing[static_cast<size_t>(best)], m.missing);
      most_excess[static_cast<size_t>(best)] = std::max(most_excess[static_cast<size_t>(best)], m.excess);
    }
    for (size_t j = 0; j < n; ++j) {
      TrainedPrototype& p = c.prototypes[j];
      const int own = std::max(percentile(distances[j], kOwnPercentile),
                               percentile(other_family[j], kOwnPercentile)) +
                      kUnseenMargin;
      p.own_threshold = static_cast<uint8_t>(std::min<int>(kMaxOwnThreshold, own));
      p.max_missing = static_cast<uint8_t>(std::min<int>(kMaxMissing, most_missing[j] + 2));
      p.max_excess = static_cast<uint8_t>(std::min<int>(kMaxExcess, most_excess[j] + 2));
    }
  });
  return library;
}

LibraryImage lay_out_library(const TrainedLibrary& library) {
  LibraryImage image;
  TemplateClassEntry entries[256];
  image.bytes = write_template_library(kTemplateSetBuiltin, "Vellumo", library.groups,
                                       library.classes, ByteOrder::big, entries);
  for (int c = 0; c < 256; ++c) {
    image.classes[c][0] = entries[c].first;
    image.classes[c][1] = entries[c].count;
    image.classes[c][2] = entries[c].nkeys;
    image.classes[c][3] = entries[c].key_offset;
  }
  return image;
}
