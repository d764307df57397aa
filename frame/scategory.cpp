/*
 * Holds the ordered rules that sort desktop items into categories and carries them between memory,
 * the registry and JSON. Stored, imported and default rules all pass through add_rule, which
 * settles title, id, tag and extension text in one place. Matching walks the list from the front
 * and stops at the first rule that fits, so the order of the list is part of its meaning. Edits
 * stay in memory until save() is called, while from_json saves by itself. Saving goes through a
 * staging key that load looks at before the main key.
 */
#include "frame/scategory.h"

#include <cwctype>

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <utility>

#include "frame/json_doc.h"
#include "frame/registry.h"
#include "frame/sgeneral.h"
#include "frame/text_util.h"
#include "win/registry.h"
#include "win/wait_guard.h"

namespace frame {

namespace {

// One source for all scategory objects, built at first use. While it holds no function,
// reset_defaults takes the English titles.
scategory::text_source& texts() {
  static scategory::text_source source;
  return source;
}

struct default_rule {
  int id;
  const wchar_t* title_key;
  const wchar_t* english;
  const wchar_t* tag;
  const wchar_t* exts;
  int open;
};

// The row order becomes the match order. The row with "*" has to stay last, because it would take
// the items of any row placed after it.
const default_rule kDefaults[] = {
    {1001, L"STRID_DESK_SHORTCUT", L"Shortcuts", L"__catg_shortcut_", L".lnk;.url", 0},
    {1002, L"STRID_DESK_DIRECTORY", L"Folders", L"__catg_directory_", L"\\", 1},
    {1003, L"STRID_DESK_FILE", L"Documents", L"__catg_document_",
     L".doc;.docx;.pdf;.xps;.htm;.html;.mht;.mhtml;.txt;.rtf;.xls;.xlsx;.xml;.xmsl;.xlsm;.xlam;.csv;.ppt;.pptx;.pptm",
     1},
    {1005, L"STRID_DESK_PICTURE", L"Pictures", L"__catg_pic_",
     L".bmp;.jpg;.jpeg;.png;.gif;.tif;.tiff;.psd;.ai;.img;.ico;.cur", 1},
    {1004, L"STRID_DESK_ZIP", L"Archives", L"__catg_zip_",
     L".7z;.bz2;.bzip2;.gz;.gzip;.lzh;.lzma;.lzma86;.r00;.rar;.tar;.taz;.tbz;.tbz2;.txz;.xar;.xz;.z;.z01;.zip;.zipx",
     1},
    {1006, L"STRID_DESK_OTHER", L"Others", L"__catg_other_", L"*", 1},
};

std::wstring upper(std::wstring s) {
  if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// Some non-empty entry occurs in `text` (letter case ignored) or matches it as a wildcard pattern.
bool entry_hit(const std::wstring& text, const std::wstring& text_upper, const std::vector<std::wstring>& entries) {
  for (const auto& e : entries) {
    // An empty string is found in every text, so without this skip a stray ";" would make the rule
    // catch everything.
    if (e.empty()) continue;
    // The search is for a part, not for equality: the entry ".doc" also hits the extension
    // ".docx". An entry such as "*" hits through the wildcard comparison instead.
    if (text_upper.find(upper(e)) != std::wstring::npos || wildcard_match(text, e)) return true;
  }
  return false;
}

// Tells a list with something to compare from one that is empty or holds only empty pieces; match
// treats both of the latter as no list.
bool has_entry(const std::vector<std::wstring>& entries) {
  for (const auto& e : entries) {
    if (!e.empty()) return true;
  }
  return false;
}

// Padding with zeros makes the names sort in list order: position 10 gives "00000010", which comes
// after "00000002", whereas "10" would sort before "2". read_rules takes the rules in the order
// the sub-keys are enumerated.
std::wstring sub_key_name(size_t position) {
  wchar_t buf[16];
  swprintf(buf, 16, L"%08u", static_cast<unsigned>(position));
  return buf;
}

}  // namespace

// One rule as the registry holds it.
struct scategory::stored_rule {
  // Zero stands for a missing value here and in arrangeid; add_rule then picks a free id, or uses
  // the rule's own id as arrangeid.
  DWORD id = 0;
  std::wstring exts, keywords, title, tag;
  DWORD arrangeid = 0;
  DWORD open = 1;
  // Separates a missing "open" value from a stored 1; load fills in a rule without it through
  // legacy_defaults.
  bool has_open = false;
};

category_ids& category_ids::process() {
  static category_ids ids;
  return ids;
}

int category_ids::next_free() {
  // 901 is the number of ids from 1100 to 2000. Ids outside that range count as well, so six
  // built-in ids leave 895 to hand out. Below the limit some id in the range is still free, which
  // is what lets the search that follows end.
  if (used_.size() >= 901) return 0;
  int candidate = counter_;
  while (contains(candidate)) candidate = candidate < 2000 ? candidate + 1 : 1100;
  // The counter only moves past ids that are in use, so no free id is left behind it.
  counter_ = candidate + 1;
  insert(candidate);
  return candidate;
}

// Only a reference to the id set is kept, so the set must outlive this object.
scategory::scategory(category_ids& ids) : settings_group(L"category"), ids_(ids) {}

// Acts on every scategory object, but only from its next reset_defaults; titles already in a list
// stay as they are.
void scategory::set_text_source(text_source source) { texts() = std::move(source); }

std::vector<std::wstring> scategory::split(const std::wstring& text) {
  std::vector<std::wstring> pieces;
  // A failed split gives no pieces rather than some of them, and match then sees the list as
  // absent.
  if (!regex_split(text, L";", pieces)) pieces.clear();
  return pieces;
}

// The iterator stays valid while other rules are added, moved or erased, as std::list guarantees;
// move_rule and normalize_order splice with it.
std::list<category_rule>::iterator scategory::find(int id) {
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->id == id) return it;
  }
  return rules_.end();
}

std::list<category_rule>::const_iterator scategory::find(int id) const {
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->id == id) return it;
  }
  return rules_.end();
}

int scategory::add_rule(int id, int arrangeid, const std::wstring& tag, const std::wstring& title,
                        const std::wstring& exts, const std::wstring& keywords, int open) {
  if (id < 0) return 0;
  // A rule without a title would be applied but never shown on the category page.
  const std::wstring shown = trimmed_title(title);
  if (shown.empty()) return 0;
  // The id is taken only after the title has passed, so a rule refused for its title uses none up.
  if (id == 0) {
    id = next_free_id();
    if (id == 0) return 0;  // every id is taken
  }
  category_rule rule;
  rule.id = id;
  rule.arrangeid = arrangeid != 0 ? arrangeid : id;
  rule.title = shown;
  if (tag.empty()) {
    wchar_t buf[32];
    swprintf(buf, 32, L"__catg_%d_", id);
    rule.tag = buf;
  } else {
    rule.tag = tag;
  }
  rule.exts = normalised_exts(exts);
  // Split from the normalised text, so the pieces that match compares agree with the text that is
  // saved.
  rule.exts_list = split(rule.exts);
  rule.keywords = keywords;
  rule.keywords_list = split(keywords);
  rule.open = open;
  // The replacement does not inherit the old place: adding 1002 again to 1001, 1002, 1003 gives
  // 1001, 1003, 1002, which also changes its priority.
  auto old = find(id);
  if (old != rules_.end()) rules_.erase(old);
  rules_.push_back(std::move(rule));
  ids_.insert(id);  // ids that came in from outside are never handed out again
  return id;
}

bool scategory::remove_rule(int id) {
  auto it = find(id);
  if (it == rules_.end()) return false;
  rules_.erase(it);
  // Lets save store the empty list. The id stays in the id set, so a removed rule's id is not
  // handed out to another rule.
  if (rules_.empty()) emptied_ = true;
  return true;
}

bool scategory::move_rule(int id, bool up) {
  auto it = find(id);
  if (it == rules_.end()) return false;
  // splice puts the rule in front of the target, so moving up needs the predecessor, and the end
  // iterator turns the first rule into the last.
  if (up) {
    auto target = it == rules_.begin() ? rules_.end() : std::prev(it);
    rules_.splice(target, rules_, it);
  } else {
    // Moving down means landing in front of the rule after the next one: for A, B, C, moving A
    // targets C and gives B, A, C. A list with one rule stays as it is.
    auto next = std::next(it);
    auto target = next == rules_.end() ? rules_.begin() : std::next(next);
    rules_.splice(target, rules_, it);
  }
  return true;
}

// The value is stored as given. Zero is replaced by the rule's own id only in add_rule, so here
// that happens at the next load after a save.
void scategory::set_arrange_id(int id, int value) {
  if (auto it = find(id); it != rules_.end()) it->arrangeid = value;
}

void scategory::set_open(int id, int value) {
  if (auto it = find(id); it != rules_.end()) it->open = value;
}

bool scategory::set_title(int id, const std::wstring& text) {
  // A rule without a title would not come back at the next load (and take its box binding with it).
  if (blank_title(text)) return false;
  auto it = find(id);
  if (it == rules_.end()) return false;
  it->title = trimmed_title(text);
  return true;
}

namespace {

// iswspace depends on the C locale, so these two characters are named to count as space under any
// locale.
bool title_space(wchar_t c) { return std::iswspace(c) || c == L'\u00A0' || c == L'\u3000'; }  // no-break, CJK

}  // namespace

bool scategory::blank_title(const std::wstring& text) {
  for (wchar_t c : text)
    if (!title_space(c)) return false;
  return true;
}

std::wstring scategory::trimmed_title(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && title_space(text[begin])) ++begin;
  while (end > begin && title_space(text[end - 1])) --end;
  // For " Papers " begin is 1 and end is 7, which gives the six letters. For a blank text begin
  // reaches the end, and substr returns an empty string.
  return text.substr(begin, end - begin);
}

std::size_t scategory::take_left_out() {
  const std::size_t n = left_out_;
  left_out_ = 0;
  return n;
}

// Only the end of the whole text is trimmed, not each entry: ".docx.." becomes ".docx", while
// ".a.;.b." becomes ".a.;.b".
std::wstring scategory::normalised_exts(const std::wstring& text) {
  std::wstring out = text;
  while (!out.empty() && out.back() == L'.') out.pop_back();
  // Dots alone are kept as they are: read back empty, the list would catch every file.
  return out.empty() ? text : out;
}

bool scategory::dots_only(const std::wstring& text) {
  // An empty text is not dots alone, so set_exts still accepts it; the keywords then decide by
  // themselves.
  return !text.empty() && text.find_first_not_of(L'.') == std::wstring::npos;
}

bool scategory::set_exts(int id, const std::wstring& text) {
  if (dots_only(text)) return false;
  auto it = find(id);
  if (it == rules_.end()) return false;
  // Text and pieces must change together: match reads the pieces, save and to_json the text.
  it->exts = normalised_exts(text);
  it->exts_list = split(it->exts);
  return true;
}

void scategory::set_keywords(int id, const std::wstring& text) {
  if (auto it = find(id); it != rules_.end()) {
    it->keywords = text;
    it->keywords_list = split(text);
  }
}

const wchar_t* scategory::title_of(int id) const {
  auto it = find(id);
  return it == rules_.end() ? nullptr : it->title.c_str();
}

const wchar_t* scategory::tag_of(int id) const {
  auto it = find(id);
  return it == rules_.end() ? nullptr : it->tag.c_str();
}

const wchar_t* scategory::exts_of(int id) const {
  auto it = find(id);
  return it == rules_.end() ? nullptr : it->exts.c_str();
}

void scategory::reset_defaults() {
  rules_.clear();
  for (const auto& d : kDefaults) {
    std::wstring title = texts() ? texts()(d.title_key) : std::wstring();
    if (title.empty()) title = d.english;
    // The keyword "*" fits any name, so for the default rules the extension list decides.
    add_rule(d.id, d.id, d.tag, title, d.exts, L"*", d.open);
  }
}

void scategory::copy_to(std::list<category_rule>& other) const {
  if (&other != &rules_) other = rules_;
}

int scategory::match(const std::wstring& path, int& out_id) const {
  // Paths starting with "::" are shell namespace names such as "::{...}" and not files, so no rule
  // applies to them.
  if (path.empty() || path.compare(0, 2, L"::") == 0) return 0;
  win::note_wait("category look", path);
  const DWORD attrs = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a folder if only the directory
  // bit were tested; a path that cannot be read is matched as a file.
  return match(path, attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY), out_id);
}

int scategory::match(const std::wstring& path, bool is_folder, int& out_id) const {
  if (path.empty() || path.compare(0, 2, L"::") == 0) return 0;
  std::wstring trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  // With a trailing separator left on, PathFindFileNameW would return it as part of the name. The
  // length limit of 3 keeps a drive root such as "C:\" whole.
  const std::wstring name = PathFindFileNameW(trimmed.c_str());
  std::wstring stem, ext;
  // A folder's name is not split at a dot: "old.stuff" stays whole for the keywords, and the
  // backslash is the extension that folder rules list.
  if (is_folder) {
    stem = name;
    ext = L"\\";
  } else {
    // The last dot counts: "a.tar.gz" has the extension ".gz", and ".gitignore" is all extension
    // with an empty stem.
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) {
      stem = name;
    } else {
      stem = name.substr(0, dot);
      ext = name.substr(dot);
    }
  }
  const std::wstring stem_upper = upper(stem), ext_upper = upper(ext);
  for (const auto& rule : rules_) {
    const bool has_keywords = has_entry(rule.keywords_list), has_exts = has_entry(rule.exts_list);
    const bool keyword_hit = has_keywords && entry_hit(stem, stem_upper, rule.keywords_list);
    const bool ext_hit = has_exts && entry_hit(ext, ext_upper, rule.exts_list);
    // With entries in both lists both must hit; with entries in one, that one decides. A rule with
    // neither matches nothing.
    const bool matches = (keyword_hit && ext_hit) || (!has_keywords && ext_hit) || (keyword_hit && !has_exts);
    if (!matches) continue;
    // A closed rule ends the search instead of being passed over. With the default rules
    // "Word.lnk" stops at 1001 and is left alone, though "*" in 1006 would take it.
    if (rule.open == 0) return 0;
    out_id = rule.id;
    return rule.arrangeid;
  }
  return 0;
}

// Fills in a rule that carries no "open" value. For the three ids below, the switch comes from the
// general settings and the caller's texts are overwritten; other rules keep their texts and start
// open.
void scategory::legacy_defaults(int id, int& open, std::wstring& exts, std::wstring& keywords) const {
  sgeneral general;
  switch (id) {
    case 1001:
      open = general.lnk_arrange() ? 1 : 0;
      exts = L".lnk;.url";
      keywords = L"*";
      break;
    case 1002:
      open = general.dir_arrange() ? 1 : 0;
      exts = L"\\";
      keywords = L"*";
      break;
    case 1006:
      open = general.other_arrange() ? 1 : 0;
      exts = L"*";
      keywords = L"*";
      break;
    default:
      open = 1;
      break;
  }
}

// Puts 1001 first and 1006 last and leaves the rest in order: 1006, 1002, 1500, 1001 becomes 1001,
// 1002, 1500, 1006. This keeps the catch-all from deciding before more specific rules.
void scategory::normalize_order() {
  if (auto it = find(1001); it != rules_.end()) rules_.splice(rules_.begin(), rules_, it);
  if (auto it = find(1006); it != rules_.end()) rules_.splice(rules_.end(), rules_, it);
}

// True with an empty result means that the key exists without rules, which load must tell apart
// from a missing key. The output is assigned only on success.
bool scategory::read_rules(const std::wstring& key_name, bool need_complete, std::vector<stored_rule>& out) const {
  win::reg_key key;
  if (!key.open(HKEY_CURRENT_USER, key_name, KEY_READ)) return false;
  if (need_complete) {
    DWORD complete = 0;
    if (!key.query_dword(kComplete, complete) || complete != 1) return false;
  }
  std::vector<stored_rule> rules;
  std::wstring sub;
  for (DWORD i = 0; key.enum_subkey(i, sub); ++i) {
    const std::wstring path = key_name + L"\\" + sub;
    stored_rule r;
    reg_read_dword(HKEY_CURRENT_USER, path, kId, r.id);
    // The texts are read whole, however long: a list or title cut or dropped would read back as another rule
    // (extensions read back empty catch every file).
    win::reg_key rule;
    // If the key cannot be opened the texts stay empty, and add_rule later refuses the rule for
    // its missing title.
    if (rule.open(HKEY_CURRENT_USER, path, KEY_READ)) {
      rule.query_string(kExts, r.exts);
      rule.query_string(kKeywords, r.keywords);
      rule.query_string(kTitle, r.title);
      rule.query_string(kTag, r.tag);
    }
    reg_read_dword(HKEY_CURRENT_USER, path, kArrangeId, r.arrangeid);
    r.has_open = reg_read_dword(HKEY_CURRENT_USER, path, kOpen, r.open);
    rules.push_back(std::move(r));
  }
  out = std::move(rules);
  return true;
}

void scategory::load() {
  // Loading changes nothing in the registry: default rules, or a list taken from the staging key,
  // reach the main key only with the next save.
  rules_.clear();
  emptied_ = false;
  left_out_ = 0;
  std::vector<stored_rule> stored;
  // A complete list left by an interrupted save is the newest one, even an empty one.
  bool found = read_rules(staging_key_path(), true, stored);
  if (!found) {
    stored.clear();
    found = read_rules(key_path(), false, stored);
  }
  bool normalize = false;
  // Holds the ids met in this load only. The shared id set would not do, since on a second load it
  // already contains them all and every rule would look like a repeat.
  std::set<int> seen;
  for (auto& r : stored) {
    // A stored id above 0x7FFFFFFF turns negative in this cast, which the range check below relies
    // on.
    int id = static_cast<int>(r.id), open = static_cast<int>(r.open);
    if (!r.has_open) {
      legacy_defaults(id, open, r.exts, r.keywords);
      normalize = true;
    }
    if (id < 0) id = 0;  // out of the id range: a free one
    if (id != 0 && !seen.insert(id).second) id = 0;  // a second rule with this id gets a free one
    if (add_rule(id, static_cast<int>(r.arrangeid), r.tag, r.title, r.exts, r.keywords, open) == 0) ++left_out_;
  }
  if (normalize) normalize_order();
  // The defaults only for a user who never had a list (or whose stored rules are all unusable): a list the user
  // emptied stays empty.
  if (rules_.empty() && (!found || !stored.empty())) reset_defaults();
  // True only when an existing empty list was loaded, so that a later save writes it back as
  // empty.
  emptied_ = rules_.empty();
}

// Expects a key without old rules: numbering starts at 0 again, and sub-keys beyond the new length
// would stay. For an empty list it writes nothing and so creates no key.
void scategory::write_rules(const std::wstring& key_name) const {
  size_t position = 0;
  for (const auto& rule : rules_) {
    const std::wstring path = key_name + L"\\" + sub_key_name(position++);
    reg_write_dword(HKEY_CURRENT_USER, path, kId, static_cast<DWORD>(rule.id));
    reg_write_string(HKEY_CURRENT_USER, path, kExts, rule.exts);
    reg_write_string(HKEY_CURRENT_USER, path, kKeywords, rule.keywords);
    reg_write_string(HKEY_CURRENT_USER, path, kTitle, rule.title);
    reg_write_string(HKEY_CURRENT_USER, path, kTag, rule.tag);
    reg_write_dword(HKEY_CURRENT_USER, path, kArrangeId, static_cast<DWORD>(rule.arrangeid));
    reg_write_dword(HKEY_CURRENT_USER, path, kOpen, static_cast<DWORD>(rule.open));
  }
}

void scategory::save() const {
  // An empty list the user left is stored too (as an empty key); one never loaded is not.
  if (rules_.empty() && !emptied_) return;
  const std::wstring staging = staging_key_path();
  // 1. The whole list into the staging key, marked complete only once it is all there.
  reg_delete_tree(HKEY_CURRENT_USER, staging);
  write_rules(staging);
  // For an empty list this write is also what creates the staging key.
  if (!reg_write_dword(HKEY_CURRENT_USER, staging, kComplete, 1)) return;  // the old list stays in charge
  // 2. The main key rewritten; until this is done a load reads the staging key.
  reg_delete_tree(HKEY_CURRENT_USER, key_path());
  // Created explicitly, because an empty list makes write_rules create nothing, and the next load
  // would take the missing key for a new user and bring the defaults back.
  win::reg_key main;
  if (!main.create(HKEY_CURRENT_USER, key_path())) return;  // the staging key stays in charge
  write_rules(key_path());
  // 3. The staging key dropped, its mark first.
  reg_delete_value(HKEY_CURRENT_USER, staging, kComplete);
  // With the mark already gone, a deletion that stops halfway leaves a partial list that load
  // ignores.
  reg_delete_tree(HKEY_CURRENT_USER, staging);
}

bool scategory::to_json(Json::Value& array) const {
  if (!array.isArray()) array = Json::Value(Json::arrayValue);
  for (const auto& rule : rules_) {
    Json::Value item(Json::objectValue);
    // The casts to unsigned are undone by from_json: an arrangeid of -1 is written as 4294967295
    // and read back as -1.
    uint_to_json(static_cast<std::uint32_t>(rule.id), item["id"]);
    wstring_to_json(rule.exts, item["exts"]);
    wstring_to_json(rule.keywords, item["keywords"]);
    wstring_to_json(rule.title, item["title"]);
    wstring_to_json(rule.tag, item["tag"]);
    uint_to_json(static_cast<std::uint32_t>(rule.arrangeid), item["arrangeid"]);
    uint_to_json(static_cast<std::uint32_t>(rule.open), item["open"]);
    array.append(std::move(item));
  }
  return true;
}

bool scategory::from_json(const Json::Value& value) {
  if (!value.isArray()) return false;
  // Kept so that an array without a usable rule does not cost the user the current list.
  std::list<category_rule> previous = rules_;
  rules_.clear();
  left_out_ = 0;
  bool normalize = false;
  for (const auto& item : value) {
    std::uint32_t id = 0;
    std::wstring exts, keywords, title, tag;
    const Json::Value* m = nullptr;
    // An entry lacking one of the five required members is skipped without being counted in
    // left_out_, which counts only refusals by add_rule.
    if (!((m = find_member(item, "id")) && json_uint(*m, id))) continue;
    if (!((m = find_member(item, "exts")) && json_to_wstring(*m, exts))) continue;
    if (!((m = find_member(item, "keywords")) && json_to_wstring(*m, keywords))) continue;
    if (!((m = find_member(item, "title")) && json_to_wstring(*m, title))) continue;
    if (!((m = find_member(item, "tag")) && json_to_wstring(*m, tag))) continue;
    std::uint32_t arrangeid = 0, open_value = 0;
    // Optional: when it is missing the value stays 0, and add_rule uses the rule's own id.
    if ((m = find_member(item, "arrangeid"))) json_uint(*m, arrangeid);
    int open = 1;
    if ((m = find_member(item, "open")) && json_uint(*m, open_value)) {
      open = static_cast<int>(open_value);
    } else {
      legacy_defaults(static_cast<int>(id), open, exts, keywords);
      normalize = true;
    }
    // An id out of the signed range takes a free one; a repeated id replaces the earlier rule.
    if (add_rule(id > 0x7FFFFFFFu ? 0 : static_cast<int>(id), static_cast<int>(arrangeid), tag, title, exts, keywords,
                 open) == 0) {
      ++left_out_;
    }
  }
  if (normalize) normalize_order();
  // After these two steps the list has rules again, from the earlier list or the defaults, so the
  // save below always has something to write.
  if (rules_.empty()) rules_ = std::move(previous);
  if (rules_.empty()) reset_defaults();
  save();
  return true;
}

}  // namespace frame
