#pragma once
// The layout page ("vlayout", "setting/layout.xml"): the saved layouts as rows of a list ("lb_layout", rows from
// "setting/layout_item.xml" with the layout's name and thumbnail), buttons that ask the desk to save a layout
// now (3062, sent with a token; the desk answers at once that it started, and how it went later with that token:
// a layout that could not be saved is told with its reason), to apply the selected one (3063, sent with a token
// the same way: a layout that could not be applied is told) or that delete it, the folder that holds them, the
// switches of automatic saving and loading, and export and import of a backup (3087, posted). The desk does the
// saving, applying, exporting and importing; the page asks and shows. The layout folder may lie on a share that
// does not answer: whether the chosen folder is there, the rows' pictures (a missing thumbnail made from the
// screenshot) and a deleted layout's files are looked at on a thread of its own, and the page shows them when it
// answers.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/layout_folder.h"

namespace ui {
class ImageInfo;
class ListBox;
}

namespace settings {

class setting_wnd;

class layout_page {
 public:
  explicit layout_page(setting_wnd& window) : window_(window) {}
  layout_page(const layout_page&) = delete;
  layout_page& operator=(const layout_page&) = delete;

  // Binds the page; false (nothing bound) without "lb_layout".
  bool build();
  // A row for a saved layout at the end of the list; false without the list or a name.
  bool add_layout_row(const std::wstring& name);
  // The desk saved a layout (3062): its row is appended; nothing while the page is not built.
  void on_layout_saved(const std::wstring& name);
  // How the save of `token` went (frame::kMsgLayoutSaveAnswer): told when it failed. Only the answer of the
  // newest save the page asked for counts, once.
  void on_save_answered(WPARAM token, LRESULT answer);
  // How the apply of `token` went (frame::kMsgLayoutApplyAnswer): told when it failed. Only the answer of the
  // newest apply the page asked for counts, once.
  void on_apply_answered(WPARAM token, LRESULT answer);
  // The folder button: picks a folder and moves the layouts there (layout_folder.h), showing a tip when it
  // refuses or the copy fails.
  layout_folder_change choose_layout_folder();

  // The answer of a look at the layout folder (setting_wnd::kMsgLayoutFolderLooked, wParam its token), posted by
  // the thread that looked: the rows' pictures, and the tip when the chosen folder is away. Only the answer of a
  // look under way counts, once.
  void on_folder_looked(WPARAM token);
  // A look at the layout folder (or a delete) has not answered yet.
  bool looking() const { return !looks_.empty(); }

  ui::ListBox* list() const { return list_; }

 private:
  void save_layout();
  void apply_layout();
  void delete_layout();
  void show_base_folder();
  struct folder_look;
  // Looks on a thread at the pictures of the rows `names` and, when `whether_away`, at the chosen folder; with
  // `remove`, deletes the layouts `names` instead (their files when the chosen folder is there, then their rows).
  void look_at_folder(const std::vector<std::wstring>& names, bool whether_away, bool remove = false);

  setting_wnd& window_;
  ui::ListBox* list_ = nullptr;
  WPARAM pending_save_ = 0;   // the token of the save whose answer is awaited
  WPARAM pending_apply_ = 0;  // the token of the apply whose answer is awaited
  static WPARAM last_token_;  // of the process: a page made again never takes an older page's answer
  std::map<WPARAM, std::shared_ptr<folder_look>> looks_;  // the looks under way, by token
  std::vector<std::shared_ptr<ui::ImageInfo>> pictures_;  // decoded by the looks, held for the rows to paint
};

}  // namespace settings
