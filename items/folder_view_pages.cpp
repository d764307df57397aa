// Boxes as tab pages: which view shows a box's items, the box record following its element (the selected page,
// a new name from the title or a tab, the roll-up state) and the outer box's title and folder buttons
// following the page shown.
#include <cstdint>
#include <cwchar>

#include "items/folder_view.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace {

std::wstring text_or(const wchar_t* key, const wchar_t* fallback) {
  std::wstring t = lang_text(key);
  return t.empty() ? fallback : t;
}

// The language text used as a format with one string argument.
std::wstring format_one(const std::wstring& format, const std::wstring& arg) {
  const size_t at = format.find(L"%s");
  if (at == std::wstring::npos) return format;
  return format.substr(0, at) + arg + format.substr(at + 2);
}

}  // namespace

LRESULT folder_view::on_new_box_name(UINT, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;  // the element takes the name and the title text as well
  if (!lparam) return 0;
  const wchar_t* name = reinterpret_cast<const wchar_t*>(lparam);
  if (category_ && category_->name() != name) {
    category_->set_name(name);
    post_to_container(frame::kMsgSaveLater);
  }
  const int type = category_type();
  const bool single_folder_tab = type == category_data::type_folder && get_tab_count() == 1;
  if (wparam != XM_TAB_TEXT) {
    // The title of a box with pages was edited: the page shown takes the name, and its tab with it.
    if (type == category_data::type_category || single_folder_tab) return 0;
    const int content = content_box_id();
    if (content == 0 || content == get_id()) return 0;
    x_send_message(content, XM_SET_TEXT, 0, lparam);
    x_send_message(x_get_parent_id(content), XM_SET_CURRENT_TAB_TEXT, 0, lparam);
    return 0;
  }
  // A tab's text was edited: the title of the box that holds the page shows it, while that page is the one shown
  // (a tab named in the background, such as a drive's name arriving, leaves the title to the chosen tab).
  if (type != category_data::type_category && !single_folder_tab) return 0;
  if (auto parent = x_find(get_parent_id()); parent && !has_caption()) {
    const int outer = parent->get_top_level_id();
    if (outer == 0) return 0;
    if (auto box = find_folder_view(outer); box && box->content_box_id() != get_id()) return 0;
    x_send_message(outer, XM_SET_BOX_TEXT, XM_TAB_TEXT, lparam);
  }
  return 0;
}

LRESULT folder_view::on_select_page(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const int page_id = static_cast<int>(wparam);
  if (auto page = find_folder_view(page_id); page && category_) {
    const auto tag = static_cast<std::uint32_t>(page->get_tag());
    if (category_->sel_tab_id() != tag) {
      category_->set_sel_tab_id(tag);
      post_to_container(frame::kMsgSaveLater);
    }
  }
  xbox::on_select_tab(msg, wparam, lparam, handled);  // only that page shows
  handled = true;

  auto outer = has_caption() ? std::static_pointer_cast<folder_view>(shared_from_this())
                             : find_folder_view(get_top_level_id());
  if (!outer) return 0;
  auto shown = find_folder_view(outer->content_box_id());
  if (!shown) return 0;
  shown->update_view_button(shown->list_view() ? 0 : 1);
  const std::wstring name = shown->get_name();
  outer->send_message(XM_SET_BOX_TEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  outer->clear_title_buttons(2);
  if (auto previous = shown->previous_tab_view(); previous && previous->category()) {
    const std::wstring tip =
        format_one(text_or(L"STRID_DESK_FOLDER_RETURN", L"Back to %s"), previous->category()->directory());
    outer->add_title_button(kBtnBack, tip, tip, L"front.png", 2);
  }
  if (auto folder = find_folder_box_ancestor(shown); folder && folder->category()) {
    const std::wstring path = folder->category()->directory();
    outer->add_title_button(kBtnFolder, path, path, L"folder2.png", 2);
  }
  outer->invalidate(nullptr, XPART_FRAME);
  return 0;
}

LRESULT folder_view::on_expand_done(UINT, WPARAM, LPARAM, bool&) {
  if (category_) {
    category_->set_expand(is_expanded());
    post_to_container(frame::kMsgSaveLater);
  }
  return 0;
}
