#pragma once
// The three hot key labels of the settings window ("lb_tbox_hotkey" 1001 on the quick box page, "lb_peek_hotkey"
// 1002 and "lb_organize_hotkey" 1003 on the advanced page). A label shows its key's text; a mouse button press on
// it opens a hot key edit (HotKeyCtrl) exactly over it, holding the code stored at that moment. When the message
// window took the new key, the window's 3061 rewrites the label (refresh); when it refused it, or the key may not be
// a global hot key at all, the label keeps its text and the page's tip says why. A stored key that is not in force
// (its registration at start or at the quick box's switch-on was refused) shows so on its label when the page is
// built, and the page's tip says why.
#include <windows.h>

#include <string>

#include "frame/hotkey_code.h"

namespace settings {

class setting_wnd;

inline constexpr int kHotkeyQuickId = frame::kHotkeyQuickId;
inline constexpr int kHotkeyPeekId = frame::kHotkeyPeekId;
inline constexpr int kHotkeyOrganizeId = frame::kHotkeyOrganizeId;

// The label of a hot key id; null for another id.
const wchar_t* hotkey_label_name(int id);
// The stored code of a hot key id (configure), 0 for another id.
int stored_hotkey(int id);

// Hands a hot key to the message window (3061, id, code, a marked send; code -1: the stored one again) and
// answers the language id of why it was not taken, or null when it was: no message window, or the reason of the
// answer (hotkey_refusal_text).
const wchar_t* hand_hotkey_to_msg_wnd(int id, LPARAM code);
// The language id of a 3061 answer other than 0: a key no global hot key may have, the program's own other hot
// key (named), another program (E_FAIL), or the system's refusal for another reason.
const wchar_t* hotkey_refusal_text(LRESULT answer);
// Why the message window holds the stored key of `id` not in force (its language id), or null when it is in force,
// not asked for, or there is no message window to ask.
const wchar_t* hotkey_not_in_force(int id);

class hotkey_labels {
 public:
  explicit hotkey_labels(setting_wnd& window) : window_(window) {}
  hotkey_labels(const hotkey_labels&) = delete;
  hotkey_labels& operator=(const hotkey_labels&) = delete;

  // Shows the stored key on the label of `id` and opens the edit on a press; `tip_label` names the page's tip.
  void bind(int id, const wchar_t* tip_label);
  // Rewrites the label of `id` with the text of `code` (marked as not in force when `in_force` is false); nothing
  // when the label's page is not built.
  void refresh(int id, int code, bool in_force = true);

 private:
  void open_edit(int id, const std::wstring& tip_label);

  setting_wnd& window_;
};

}  // namespace settings
