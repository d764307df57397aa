/*
 * Looks up a folder's title on that folder's own lane and passes it to the caller's callback,
 * using the shell when no lookup was given.
 */
#include "desk/folder_titles.h"

#include <objbase.h>

#include "items/category_data.h"

namespace desk {

namespace {

std::wstring shell_title(const std::wstring& folder) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring title = folder_display_name(folder);
  // S_FALSE is a success too and must be balanced; a failed CoInitializeEx must not be.
  if (SUCCEEDED(com)) ::CoUninitialize();
  return title;
}

}  // namespace

bool folder_titles::ask(const std::wstring& folder, done_fn done) {
  const ui_jobs::ticket asked = jobs_.post<std::wstring>(
      folder_lanes::lane_of_folder(folder),
      [folder, lookup = lookup_](const ui_jobs::stop_token&) { return lookup ? lookup(folder) : shell_title(folder); },
      [done = std::move(done)](std::wstring&& title) {
        if (done) done(title);
      });
  return asked != 0;
}

}  // namespace desk
