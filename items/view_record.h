#pragma once
// view_record: a box view and its child views as plain data, and the JSON of a view,
// {"category": its category record, "folders": [its child views]}, read and written here only: as a tree, as text
// written straight, as text read a part at a time, and into new box views registered with their container.
#include <memory>
#include <vector>

#include "frame/json_doc.h"
#include "items/app_data.h"
#include "items/category_data.h"

class folder_view;

// A view and its child views as plain data, in the form of folder_view::to_json: the record's keys without its
// items, the items as records, the child views. A cache is written from it and read into it off the UI thread.
struct view_record {
  // The two keys of a view's object.
  static constexpr const char* kKeyCategory = "category";
  static constexpr const char* kKeyFolders = "folders";

  // False: a view without a record (written as {"category": {}}), or a value read that was no view.
  bool has_category = false;
  Json::Value category{Json::objectValue};       // every key of the record but its items
  std::vector<app_record> items;
  // Items made from records already, off the UI thread (a cache read ahead): they come before `items`. Never
  // written (a record to save holds `items` only).
  app_list made;
  std::vector<view_record> folders;

  // {"category": ..., "folders": [...]}; always true.
  bool to_json(Json::Value& value) const;
  // The same object written straight as text (byte for byte what to_json's value gives).
  void write_text(frame::json_text_writer& out) const;
  // False when the value is no object (the record stays empty).
  bool from_json(const Json::Value& value);
  // The same read from the text of the value that comes next, a part at a time (each item parsed on its own and
  // dropped, so that no tree of the whole list is made); false when the reader failed (the text must then be
  // parsed whole).
  bool read_text(frame::json_text_reader& in);
};

// Reads views from a view's "folders" array (or one view), registering each with the container `container_id`
// under `parent_id`, parents before their children.
bool load_folder_view_array(const Json::Value& value, std::vector<std::shared_ptr<folder_view>>& out, int parent_id,
                            int container_id);
bool load_folder_view(const Json::Value& value, std::shared_ptr<folder_view>& out, int parent_id, int container_id);
// A category record read from a view's "category" value.
bool load_category(const Json::Value& value, std::shared_ptr<category_data>& out);
