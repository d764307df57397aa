#pragma once
// The texts of the notice tip (xtips): one line at most 600 wide, a wider text cut by an ellipsis. Which texts of
// the program's language tables, or texts composed from them, would not fit, in any of its languages. Header
// only: the test programs that use it link xlib and frame.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/ui_start.h"
#include "xlib/xpaint.h"
#include "xlib/xutil.h"
#include "xlib/xtip.h"

namespace test_support {

// The texts a test composes in one language (the program's language table of that language loaded): a label for
// the report and the text the tip would show.
using notice_tip_texts = std::vector<std::pair<std::string, std::wstring>>;

// "LABEL in LANGUAGE: WIDTH" for each composed text too wide for the tip (an empty text counts too). Measured in
// the tip's font and, for the Chinese and Japanese texts, whose letters the system draws from a face of its own,
// also in "Microsoft YaHei UI" at the tip's size (the test prefix has it).
inline std::vector<std::string> notice_tip_texts_cut(const std::function<notice_tip_texts()>& compose) {
  std::vector<std::string> cut;
  auto narrow = [](const std::wstring& w) { return std::string(w.begin(), w.end()); };
  x_init();
  const xfont letters = get_font_by_face(L"Microsoft YaHei UI", XTIP_FONT_SIZE, 100);
  const HFONT fonts[] = {get_font(XTIP_FONT_SIZE, 100), letters.get()};
  for (const wchar_t* language : {L"en-US", L"zh-CN", L"zh-Hant", L"ja"}) {
    if (!frame::init_ui(language)) {
      cut.push_back("no language table " + narrow(language));
      continue;
    }
    const size_t faces = std::wcscmp(language, L"en-US") == 0 ? 1 : 2;
    for (const auto& [label, text] : compose()) {
      int widest = text.empty() ? XTIP_MAX_WIDTH + 1 : 0;
      for (size_t f = 0; f < faces && !text.empty(); ++f) {
        RECT measured{0, 0, 0, 0};
        measure_text(text, fonts[f], DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EDITCONTROL, measured);
        widest = std::max<int>(widest, measured.right - measured.left + 2 * XTIP_PADDING);
      }
      if (widest > XTIP_MAX_WIDTH) cut.push_back(label + " in " + narrow(language) + ": " + std::to_string(widest));
    }
    frame::uninit_ui();
  }
  x_uninit();
  return cut;
}

// "ID in LANGUAGE: WIDTH" for each text of the language tables too wide for the tip (a missing text counts too).
inline std::vector<std::string> notice_tips_cut(const std::vector<const wchar_t*>& ids) {
  return notice_tip_texts_cut([&ids] {
    notice_tip_texts texts;
    for (const wchar_t* id : ids) texts.emplace_back(std::string(id, id + std::wcslen(id)), frame::lang_string(id));
    return texts;
  });
}

}  // namespace test_support
