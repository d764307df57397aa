/*
 * Fills the general page's controls from the stored settings and ties them to handlers that pass
 * each change on at once, to the settings object or to the desk. build() comes first, since it
 * finds the service box that the later steps set. A tick on that box starts a separate process and
 * a window timer; each timer tick runs check_service_copy(), which returns at once until the
 * process has ended, then sets the box from the real state and tells a failure.
 */
#include "settings/general_page.h"

#include <cstdint>

#include "frame/private_messages.h"
#include "frame/scenter.h"
#include "frame/startup.h"
#include "settings/page_binding.h"
#include "settings/setting_services.h"
#include "settings/setting_wnd.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace settings {

namespace {

// The skin's font of the language list (global.xml).
constexpr wchar_t kLanguageFont[] = L"lang_12";

// The comparison is ordinal, so it does not depend on the user's locale: "JA" equals "ja"
// everywhere.
bool same_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

// The order matters: the combo is filled in it and language_index() returns positions in it, so
// both must keep using this one list.
const std::vector<language_entry>& ui_languages() {
  static const std::vector<language_entry> list = {
      {L"zh-CN", L"Chinese (Simplified) / \u7B80\u4F53\u4E2D\u6587"},
      {L"en-US", L"English"},
      {L"ja", L"Japanese / \u65E5\u672C\u8A9E"},
      {L"zh-Hant", L"Chinese (Traditional) / \u7E41\u9AD4\u4E2D\u6587"},
  };
  return list;
}

// The whole name must match: "ZH-cn" gives 0, while "en" or "fr-FR" gives -1.
int language_index(const std::wstring& stored) {
  const auto& list = ui_languages();
  for (size_t i = 0; i < list.size(); ++i)
    if (same_ignoring_case(stored, list[i].code)) return static_cast<int>(i);
  return -1;
}

const wchar_t* service_failure_text(DWORD exit_code) {
  switch (exit_code) {
    case frame::exit_ok: return nullptr;
    case frame::exit_service_outside_program_files: return L"STRID_DESK_SERVICE_OUTSIDE_PROGRAM_FILES";
    case frame::exit_service_path_too_long: return L"STRID_DESK_SERVICE_PATH_TOO_LONG";
    case frame::exit_service_denied: return L"STRID_DESK_SERVICE_DENIED";
    case frame::exit_service_unprotected: return L"STRID_DESK_SERVICE_UNPROTECTED";
    // Also takes codes the program never chose, such as 0xC0000005 from a copy that crashed.
    default: return L"STRID_DESK_SERVICE_FAILED";
  }
}

bool general_page::build() {
  // The handlers below capture this shared pointer by value, so the settings object lives as long
  // as they do.
  std::shared_ptr<frame::sgeneral> general = frame::scenter::instance().general();
  if (!general) return false;
  setting_wnd& w = window_;
  // The desk is looked up at each call, so a missing one is skipped. Handlers store the value
  // before calling this, so a desk that reads the setting on the message finds the new one.
  auto tell_desk = [&w](UINT message) {
    if (HWND desk = w.desk_hwnd()) ::SendMessageW(desk, message, 0, 0);
  };
  auto relaunch_tip = [&w] { w.show_tip(text_of(L"STRID_DESK_TIPS_RELAUNCH").c_str()); };

  bind_check(w, L"cb_boot", general->boot_enabled(), [general](bool on) { general->set_boot(on); });
  const bool service_there = general->schedule_enabled();
  service_box_ = bind_check(w, L"cb_boot_scheduler", service_there, [this](bool on) { on_service_switch(on); });
  // The refusal is asked for only when the service is absent; an installed one keeps its switch
  // enabled.
  if (service_box_ && !service_there) {
    const wchar_t* why = nullptr;
    switch (general->schedule_refusal()) {
      case frame::service_refusal::outside_program_files: why = L"STRID_DESK_SERVICE_OUTSIDE_PROGRAM_FILES"; break;
      case frame::service_refusal::path_too_long: why = L"STRID_DESK_SERVICE_PATH_TOO_LONG"; break;
      case frame::service_refusal::none: break;
    }
    if (why) {
      // Ticking could only fail: the switch is off limits, and says why.
      service_box_->SetEnabled(false);
      service_box_->SetToolTipText(text_of(why));
      if (ui::Control* note = w.FindControl(L"lb_service_note")) {
        note->SetText(text_of(why));
        note->SetVisible(true);
      }
    }
  }

  if (auto* combo = find_as<ui::Combo>(w, L"cb_lang")) {
    // The names are written in their own letters too: entries and box in a face that has them.
    combo->SetFont(kLanguageFont);
    for (const language_entry& lang : ui_languages()) {
      ui::ListContainerElement* entry = make_combo_entry(lang.label, lang.code, 28);
      entry->SetFont(kLanguageFont);
      combo->Add(entry);
    }
    // Selected before the handler is attached, so showing the stored language neither stores it
    // again nor shows the relaunch tip. A language outside the list gives -1 and leaves no entry
    // selected.
    combo->SelectItem(language_index(general->lang()), false);
    combo->GetListBox()->AttachSelect([this, combo](const ui::EventArgs&) {
      on_language(*combo);
      return true;
    });
  }

  bind_check(w, L"cb_auto_expand", general->auto_expand(), [general, tell_desk](bool on) {
    general->set_auto_expand(on);
    tell_desk(frame::kMsgAutoExpand);
  });
  bind_check(w, L"cb_auto_tab", general->auto_tab(), [general, tell_desk](bool on) {
    general->set_auto_tab(on);
    tell_desk(frame::kMsgAutoTab);
  });
  bind_check(w, L"cb_internal_files", general->internal_files(),
             [general](bool on) { general->set_internal_files(on); });

  // The double-click switch belongs to the desk: the box asks it for the state and asks it to flip the switch.
  if (auto* box = find_as<ui::CheckBox>(w, L"cb_hide_icon")) {
    // Stays 0 when there is no desk, which shows the box unticked.
    std::uint32_t on = 0;
    if (HWND desk = w.desk_hwnd()) frame::send_with_pointer(desk, frame::kMsgDoubleClickSwitch, 0, &on);
    // Only the low byte of the answer counts: 0x101 shows the box ticked, 0x100 unticked.
    box->Selected((on & 0xFF) != 0, false);
    // One handler serves both directions, because the message carries no state: wparam 1 asks for
    // a flip, where 0 above asked for the state. The box must therefore start out equal to the
    // desk's state.
    auto flip = [&w](const ui::EventArgs&) {
      if (HWND desk = w.desk_hwnd()) win::send_own(desk, frame::kMsgDoubleClickSwitch, 1, 0);
      return true;
    };
    box->AttachSelect(flip);
    box->AttachUnSelect(flip);
  }

  bind_check(w, L"cb_dynamic_wallpaper", general->dynamic_wallpaper(),
             [general](bool on) { general->set_dynamic_wallpaper(on); });

  if (auto* box = find_as<ui::CheckBox>(w, L"cb_d2d")) {
    // Without Direct2D the box is hidden and left unbound, so its stored value cannot be changed
    // from here.
    if (setting_services().d2d_available()) {
      box->SetVisible(true);
      bind_check(w, L"cb_d2d", general->d2d(), [general, relaunch_tip](bool on) {
        general->set_d2d(on);
        relaunch_tip();
      });
    } else {
      box->SetVisible(false);
    }
  }
  return true;
}

void general_page::on_language(ui::Combo& combo) {
  // The entry's data id is the language code given when the combo was filled, not the label shown.
  if (ui::Control* entry = combo.GetListBox()->GetCurSelItem())
    frame::scenter::instance().general()->set_lang(entry->GetDataID());
  window_.show_tip(text_of(L"STRID_DESK_TIPS_RELAUNCH").c_str());
}

void general_page::on_service_switch(bool on) {
  HANDLE process = nullptr;
  const bool started = frame::scenter::instance().general()->set_schedule(on, &process);
  // The box has already changed when this runs, so the old state is !on. It is set without events;
  // otherwise this handler would run again and ask for elevation a second time.
  if (!started) {
    // Refused elevation, or the copy could not be started: the switch stays as it was.
    if (service_box_) service_box_->Selected(!on, false);
    window_.show_tip(text_of(L"STRID_DESK_SERVICE_NOT_STARTED").c_str());
    return;
  }
  // The page owns the process handle from here on; service_copy_running() is true while it is
  // held.
  service_copy_.reset(process);
  if (service_copy_ && window_.GetHWND())
    win::start_timer(window_.GetHWND(), setting_wnd::kServiceTimer, setting_wnd::kServicePollMs);
}

void general_page::check_service_copy() {
  // A zero timeout only polls, so the window's thread is not blocked; WAIT_TIMEOUT means the copy
  // is still running and the timer goes on.
  if (service_copy_ && ::WaitForSingleObject(service_copy_.get(), 0) == WAIT_TIMEOUT) return;
  // Stopped before the check for a handle, so that a tick with no copy to watch ends the timer
  // too.
  if (window_.GetHWND()) win::stop_timer(window_.GetHWND(), setting_wnd::kServiceTimer);
  if (!service_copy_) return;
  DWORD exit_code = frame::exit_ok;
  if (!::GetExitCodeProcess(service_copy_.get(), &exit_code)) exit_code = frame::exit_ok;  // not a process: unknown
  service_copy_.reset();
  // Whatever the copy did, the box now says whether the service is there, and a failure says why.
  if (service_box_) service_box_->Selected(frame::scenter::instance().general()->schedule_enabled(), false);
  // exit_ok gives null, so success, or an exit code that could not be read, shows no tip.
  if (const wchar_t* why = service_failure_text(exit_code)) window_.show_tip(text_of(why).c_str());
}

}  // namespace settings
