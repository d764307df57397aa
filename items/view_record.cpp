/*
 * Moves a view and its nested child views between JSON and plain records, recursing once for each
 * level of the tree. The writers put the items back among the category's own keys, and the readers
 * take them out, so that the items and the rest of the record are held apart in memory. Reading
 * text gives up on a repeated category, folders or items key, and the caller then falls back on
 * parsing the whole text. The loaders at the end fill live box view and category objects instead,
 * and turn an exception into false.
 */
#include "items/view_record.h"

#include <cstring>
#include <string>
#include <string_view>

#include "items/category_data.h"
#include "items/folder_view.h"

namespace {

// Gives null for a missing key and adds nothing to the value, so the callers can tell an absent
// key from one that holds null.
const Json::Value* find_key(const Json::Value& value, const char* key) {
  return value.find(key, key + std::strlen(key));
}

}  // namespace

bool view_record::to_json(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  Json::Value& cat = value[kKeyCategory];
  cat = Json::Value(Json::objectValue);
  if (has_category) {
    // The copy replaces all that cat held, so the items can only be put in after it.
    cat = category;
    category_data::items_to_json(items, cat);
  }
  Json::Value& children = value[kKeyFolders];
  children = Json::Value(Json::arrayValue);
  children.resize(static_cast<Json::ArrayIndex>(folders.size()));
  // Each child writes into its own slot of the array sized above, which keeps the order of the
  // views.
  for (Json::ArrayIndex i = 0; i < folders.size(); ++i) folders[i].to_json(children[i]);
  return true;
}

void view_record::write_text(frame::json_text_writer& out) const {
  out.begin_object();
  out.key(kKeyCategory);
  out.begin_object();
  if (has_category) {
    // The record's keys with the items in their place among them (the keys ascending, as the tree holds them).
    const std::string_view apps = category_data::kKeyApps;
    // Called from one of two places below, so that the list is written once, even when it is
    // empty.
    auto write_items = [&] {
      out.key(apps);
      out.begin_array();
      for (const app_record& item : items) item.write_text(out);
      out.end_array();
    };
    bool items_written = false;
    if (category.isObject()) {
      for (auto it = category.begin(); it != category.end(); ++it) {
        const char* end = nullptr;
        // The end pointer gives the name's length, so a name with a zero character inside is kept
        // whole.
        const char* begin = it.memberName(&end);
        const std::string_view name(begin, static_cast<std::size_t>(end - begin));
        if (name == apps) continue;  // the items take its place
        // The first key that sorts after the items' key brings the items out just before it; the
        // flag keeps later keys from writing them again.
        if (!items_written && apps < name) {
          write_items();
          items_written = true;
        }
        out.key(name);
        out.value(*it);
      }
    }
    // Reached with the items still unwritten when no key sorts after theirs, or when the category
    // has no keys.
    if (!items_written) write_items();
  }
  out.end_object();
  out.key(kKeyFolders);
  out.begin_array();
  for (const view_record& child : folders) child.write_text(out);
  out.end_array();
  out.end_object();
}

bool view_record::from_json(const Json::Value& value) {
  *this = view_record{};
  if (!value.isObject()) return false;
  // Set for any object, even one without a category key; only a value that is no object leaves it
  // false.
  has_category = true;
  if (const Json::Value* cat = find_key(value, kKeyCategory)) {
    if (cat->isObject()) {
      // The items become records; the rest of the record is copied without them.
      for (auto it = cat->begin(); it != cat->end(); ++it) {
        if (it.name() != category_data::kKeyApps) category[it.name()] = *it;
      }
      category_data::items_from_json(*cat, items);
    } else {
      category = *cat;
    }
  }
  if (const Json::Value* children = find_key(value, kKeyFolders); children && children->isArray()) {
    folders.resize(children->size());
    // A child's result is not looked at: one that is no object stays an empty record and keeps its
    // place in the list.
    for (Json::ArrayIndex i = 0; i < children->size(); ++i) folders[i].from_json((*children)[i]);
  }
  return true;
}

bool view_record::read_text(frame::json_text_reader& in) {
  *this = view_record{};
  if (!in.at_object()) {
    Json::Value value;  // no object: read as from_json reads it
    // A value of another kind is still a successful read here; false is kept for a reader that
    // failed.
    if (!in.read_value(value)) return false;
    from_json(value);
    return true;
  }
  has_category = true;
  in.begin_object();
  std::string name;
  bool seen_category = false;
  bool seen_folders = false;
  while (in.next_key(name)) {
    if (name == kKeyCategory) {
      if (seen_category) return false;  // a key twice: the whole parse decides which one counts
      seen_category = true;
      if (!in.at_object()) {
        if (!in.read_value(category)) return false;
        continue;
      }
      in.begin_object();
      bool seen_items = false;
      std::string key;
      while (in.next_key(key)) {
        if (key != category_data::kKeyApps) {
          Json::Value value;
          if (!in.read_value(value)) return false;
          category[key] = std::move(value);
          continue;
        }
        if (seen_items) return false;
        seen_items = true;
        if (!in.at_array()) {
          Json::Value ignored;  // no list of items
          if (!in.read_value(ignored)) return false;
          continue;
        }
        in.begin_array();
        while (in.next_element()) {
          Json::Value value;
          if (!in.read_value(value)) return false;
          items.emplace_back().from_json(value);
        }
      }
    } else if (name == kKeyFolders) {
      if (seen_folders) return false;
      seen_folders = true;
      if (!in.at_array()) {
        Json::Value ignored;
        if (!in.read_value(ignored)) return false;
        continue;
      }
      in.begin_array();
      while (in.next_element()) {
        // A child that gives up ends the whole read, because the reader then stands in the middle
        // of that child's text.
        if (!folders.emplace_back().read_text(in)) return false;
      }
    } else {
      // A key that is not used still has its value read, or the reader would not come to the next
      // key.
      Json::Value ignored;
      if (!in.read_value(ignored)) return false;
    }
  }
  // The loop ends the same way after the last key and after a reader error, so the reader is asked
  // which it was.
  return !in.failed();
}

bool load_folder_view_array(const Json::Value& value, std::vector<std::shared_ptr<folder_view>>& out, int parent_id,
                            int container_id) {
  try {
    if (!value.isArray()) return false;
    out.resize(value.size());
    // The result for each view is not checked: true means that the value was an array, and out has
    // one slot for each element.
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) load_folder_view(value[i], out[i], parent_id, container_id);
    return true;
  } catch (...) {
    return false;
  }
}

bool load_folder_view(const Json::Value& value, std::shared_ptr<folder_view>& out, int parent_id, int container_id) {
  try {
    // Made before the reading, so out holds an object even when from_json returns false.
    out = std::make_shared<folder_view>();
    return out->from_json(value, parent_id, container_id);
  } catch (...) {
    return false;
  }
}

bool load_category(const Json::Value& value, std::shared_ptr<category_data>& out) {
  try {
    out = std::make_shared<category_data>();
    return out->from_json(value);
  } catch (...) {
    return false;
  }
}
