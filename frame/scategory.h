#pragma once
// Category rules: the ordered list that decides, by extension list and keywords, which category box a desktop
// item goes to. The list is read from HKEY_CURRENT_USER\Software\Tessarine\setting\category at start, edited in
// memory, and written back whole by save().
//
// Registry layout: one sub-key per rule named by its position ("%08d") with the values id, exts, keywords,
// title, tag, arrangeid, open. A save first writes the whole list into the sibling key "category.saving" and
// marks it complete, then rewrites "category" and drops the sibling; a load finds a complete sibling left by an
// interrupted save and takes the list from there, so an interruption never loses rules. A list the user emptied
// (or one stored empty) is stored as an empty key and loads empty; the default rules are made only when there is no
// key at all. A list never loaded is never saved.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "frame/settings_group.h"

namespace frame {

struct category_rule {
  int id = 0;                  // 1001..1006 built in, 1100 on for later rules
  std::wstring title;          // never empty
  std::wstring tag;            // "__catg_<id>_" when none was given
  std::wstring exts;           // ";"-separated: "\" stands for folders, "*" for everything
  std::vector<std::wstring> exts_list;
  std::wstring keywords;       // ";"-separated, compared with the name without extension; "*" any name
  std::vector<std::wstring> keywords_list;
  int arrangeid = 0;           // the category (box) that receives matching items
  int open = 1;                // zero: matching items stay where they are

  bool operator==(const category_rule&) const = default;
};

// The rule ids used in this process: every id a rule was added with or that was handed out. Ids are handed out
// from 1100 upwards and never twice.
class category_ids {
 public:
  static category_ids& process();

  // A free id, now used; 0 when 901 or more ids are in use.
  int next_free();
  void insert(int id) { used_.insert(static_cast<std::uint32_t>(id)); }
  bool contains(int id) const { return used_.count(static_cast<std::uint32_t>(id)) != 0; }
  std::size_t size() const { return used_.size(); }

 private:
  std::set<std::uint32_t> used_;
  int counter_ = 1100;
};

class scategory : public settings_group {
 public:
  static constexpr wchar_t kId[] = L"id";
  static constexpr wchar_t kExts[] = L"exts";
  static constexpr wchar_t kKeywords[] = L"keywords";
  static constexpr wchar_t kTitle[] = L"title";
  static constexpr wchar_t kTag[] = L"tag";
  static constexpr wchar_t kArrangeId[] = L"arrangeid";
  static constexpr wchar_t kOpen[] = L"open";
  static constexpr wchar_t kComplete[] = L"complete";  // value of the staging key once it holds the whole list

  explicit scategory(category_ids& ids = category_ids::process());

  // Language texts of the default rule titles ("STRID_DESK_SHORTCUT" ...). Until one is installed, or when it
  // gives an empty text, English titles are used.
  using text_source = std::function<std::wstring(const std::wstring& key)>;
  static void set_text_source(text_source source);

  // The key an interrupted save may have left ("...\setting\category.saving").
  std::wstring staging_key_path() const { return key_path() + L".saving"; }

  // Adds a rule at the end, replacing a rule with the same id. id 0 takes a free id, arrangeid 0 the rule's
  // id, an empty tag "__catg_<id>_"; the title is trimmed (trimmed_title), exts are normalised
  // (normalised_exts). Returns the id, or 0 when nothing was added (no title left, a negative id, or no free id).
  int add_rule(int id, int arrangeid, const std::wstring& tag, const std::wstring& title, const std::wstring& exts,
               const std::wstring& keywords, int open);
  bool remove_rule(int id);
  // One place up or down; the first rule moved up goes to the end, the last moved down to the front.
  bool move_rule(int id, bool up);
  void set_arrange_id(int id, int value);
  void set_open(int id, int value);
  // False (nothing changed) when no rule has the id or the title is blank (empty or only white space); the
  // title is stored trimmed.
  bool set_title(int id, const std::wstring& text);
  // Empty or only white space: not a title a rule may have.
  static bool blank_title(const std::wstring& text);
  // White space (the no-break and CJK spaces too) dropped at both ends.
  static std::wstring trimmed_title(const std::wstring& text);
  // The rules the last load() or from_json() left out (no title left, or no free id), counted once: the count
  // is reset by taking it.
  std::size_t take_left_out();
  // The extension list as typed, normalised as every load reads it back: false (nothing changed) for a list of
  // dots alone, which would read back empty and catch every item, or when no rule has the id.
  bool set_exts(int id, const std::wstring& text);
  // Trailing dots dropped, unless the list is dots alone (kept: it must never read back wider than it was).
  static std::wstring normalised_exts(const std::wstring& text);
  // A non-empty text of dots alone.
  static bool dots_only(const std::wstring& text);
  void set_keywords(int id, const std::wstring& text);
  // The rule's title or tag; null when no rule has the id. Valid until the rule changes.
  const wchar_t* title_of(int id) const;
  const wchar_t* tag_of(int id) const;
  const wchar_t* exts_of(int id) const;
  void clear() {
    rules_.clear();
    emptied_ = true;
  }
  void reset_defaults();
  void copy_to(std::list<category_rule>& other) const;
  const std::list<category_rule>& rules() const { return rules_; }

  // The category of a file or folder: the first rule that matches decides. Returns its arrangeid and sets
  // `out_id` to its id when it is open; 0 when it is closed or nothing matches (out_id untouched). Empty
  // entries of a list ("a;;b", a stray ";") match nothing.
  // The entry's kind (a folder or not) comes from the caller, from facts read elsewhere: a match never asks the
  // disk.
  int match(const std::wstring& path, bool is_folder, int& out_id) const;

  // A free id (0 when none); see category_ids.
  int next_free_id() { return ids_.next_free(); }

  void load();
  void save() const;

  // Appends one object per rule to `array` (made an array when it is not one).
  bool to_json(Json::Value& array) const;
  // Replaces the rules by those of an array and saves; keeps the old rules when the array yields none.
  bool from_json(const Json::Value& value);

  // ";"-split as the rules keep it: pieces before and between ";" even when empty, a last empty piece dropped.
  static std::vector<std::wstring> split(const std::wstring& text);

 private:
  struct stored_rule;
  void legacy_defaults(int id, int& open, std::wstring& exts, std::wstring& keywords) const;
  void normalize_order();
  std::list<category_rule>::iterator find(int id);
  std::list<category_rule>::const_iterator find(int id) const;
  bool read_rules(const std::wstring& key, bool need_complete, std::vector<stored_rule>& out) const;
  void write_rules(const std::wstring& key) const;

  std::list<category_rule> rules_;
  // The list is empty because the user emptied it (or it was stored empty), not because nothing was loaded yet:
  // only then does a save store the empty list.
  bool emptied_ = false;
  std::size_t left_out_ = 0;
  category_ids& ids_;
};

}  // namespace frame
