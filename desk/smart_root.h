#pragma once
// SmartRoot: the root element of the quick box window. It covers the window's client area and holds the quick
// box's content as its only child, kept as large as itself; the window hands the content its messages (the
// private messages of the quick box, the clipboard's changes) through content().
//
// The content is made by the factory the window was given (quick_content_factory); without one it is a plain
// panel with the quick box's title. Either way the content element is named "_name_smart_container_".
#include <windows.h>

#include <functional>
#include <memory>

#include "xlib/xwnd.h"

namespace desk {

// Makes the quick box's content element (not yet created); null makes the plain panel.
using quick_content_factory = std::function<std::shared_ptr<xwnd>()>;

class SmartRoot : public xwnd {
 public:
  static constexpr const wchar_t* kElementName = L"_name_quick_root_";
  static constexpr const wchar_t* kContentName = L"_name_smart_container_";

  explicit SmartRoot(quick_content_factory make_content = nullptr);

  WIN_BEGIN_MSG_MAP(SmartRoot)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create)
    WIN_MESSAGE_HANDLER(WM_SIZE, on_size_root)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

  // The content element; null before WM_CREATE.
  std::shared_ptr<xwnd> content() const { return content_; }

 private:
  LRESULT on_create(UINT, WPARAM, LPARAM, bool&);
  LRESULT on_size_root(UINT, WPARAM, LPARAM, bool&);

  quick_content_factory make_content_;
  std::shared_ptr<xwnd> content_;
  RECT client_rect_{};
};

}  // namespace desk
