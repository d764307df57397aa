#pragma once
// Language texts while a test runs: every text id stands for its own text, so a tip shows which text it is.
#include <string>

#include "xlib/xservices.h"
#include "xlib/xtip.h"

namespace test_support {

class id_texts : public xservices_default {
 public:
  id_texts() { x_set_services(this); }
  ~id_texts() override { x_set_services(nullptr); }
  std::wstring text(const std::wstring& key) override { return key; }
};

// The text of the last tip since the tip window was destroyed (get_xtips().destroy_tip()); empty: none.
inline std::wstring shown_tip() {
  auto e = get_xtips().element();
  return e ? e->get_name() : std::wstring();
}

}  // namespace test_support
