/*
 * Settles a path by its file attributes first and turns to the registry only for plain files. The
 * extension is looked up in a per-object map; on a miss its class and perceived type are read, the
 * candidate keys are probed in order until one has a handler, and the result is stored, yes or no.
 * The map has no lock and its entries are not refreshed, so a handler registered later may go
 * unseen until a new object is made.
 */
#include "items/thumbnail_types.h"

#include <cwctype>

#include "win/registry.h"

namespace {

// The shell's thumbnail handler interfaces, as "ShellEx" sub-keys.
const wchar_t* const kHandlerKeys[] = {
    L"ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}",  // IThumbnailProvider
    L"ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}",  // IExtractImage
};

}  // namespace

std::wstring thumbnail_types::extension_of(const std::wstring& path) {
  const std::size_t dot = path.find_last_of(L'.');
  const std::size_t slash = path.find_last_of(L"\\/");
  // A dot before the last separator belongs to a folder: in C:\a.b\readme the dot is at 4 and the
  // slash at 6, so there is no extension.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || dot + 1 == path.size()) return {};
  std::wstring ext = path.substr(dot);
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext;
}

std::vector<std::wstring> thumbnail_types::handler_keys(const std::wstring& extension, const std::wstring& class_name,
                                                        const std::wstring& perceived_type) {
  // For .txt, txtfile and text: .txt, txtfile, SystemFileAssociations\.txt,
  // SystemFileAssociations\text, *, AllFilesystemObjects. With three empty strings the last two
  // remain.
  std::vector<std::wstring> keys;
  if (!extension.empty()) keys.push_back(extension);
  if (!class_name.empty()) keys.push_back(class_name);
  if (!extension.empty()) keys.push_back(L"SystemFileAssociations\\" + extension);
  if (!perceived_type.empty()) keys.push_back(L"SystemFileAssociations\\" + perceived_type);
  keys.push_back(L"*");
  keys.push_back(L"AllFilesystemObjects");
  return keys;
}

bool thumbnail_types::type_has_handler(const std::wstring& extension) {
  auto known = known_.find(extension);
  if (known != known_.end()) return known->second;
  std::wstring class_name, perceived;
  if (!extension.empty()) {
    win::reg_key type;
    if (type.open(classes_, extension, KEY_READ)) {
      type.query_string(nullptr, class_name);
      type.query_string(L"PerceivedType", perceived);
    }
  }
  bool found = false;
  for (const std::wstring& key : handler_keys(extension, class_name, perceived)) {
    win::reg_key base;
    if (!base.open(classes_, key, KEY_READ)) continue;
    for (const wchar_t* handler : kHandlerKeys) found = found || base.has_subkey(handler);
    if (found) break;
  }
  known_[extension] = found;
  return found;
}

bool thumbnail_types::may_have_thumbnail(const std::wstring& path) {
  if (path.empty()) return false;
  // A virtual item ("::{...}") or anything the file system does not know as a file: the shell decides.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return type_has_handler(extension_of(path));
}
