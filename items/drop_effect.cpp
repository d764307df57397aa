#include "items/drop_effect.h"

#include "items/drop_blocks.h"
#include "items/shell_helpers.h"
#include "win/com.h"

#include <shlobj.h>

std::optional<DWORD> preferred_drop_effect(IDataObject* data) {
  if (!data) return std::nullopt;
  FORMATETC format{static_cast<CLIPFORMAT>(preferred_drop_effect_format()), nullptr, DVASPECT_CONTENT, -1,
                   TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
  std::optional<DWORD> effect;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    const std::vector<BYTE> block = copy_global(medium.hGlobal);
    DWORD value = 0;
    if (read_block_dword(block.data(), block.size(), value)) effect = value;
  }
  ::ReleaseStgMedium(&medium);
  return effect;
}

DWORD key_state_for_effect(std::optional<DWORD> effect) {
  if (!effect || (*effect & DROPEFFECT_COPY)) return MK_CONTROL;
  return MK_SHIFT;
}

namespace {

std::function<HRESULT(LPCITEMIDLIST, IDropTarget**)>& drop_target_source() {
  static std::function<HRESULT(LPCITEMIDLIST, IDropTarget**)> source;
  return source;
}

}  // namespace

HRESULT drop_target_of_pidl(LPCITEMIDLIST pidl, IDropTarget** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!pidl) return E_FAIL;
  if (drop_target_source()) return drop_target_source()(pidl, out);
  if (ILIsEmpty(pidl)) {  // the desktop itself: its folder's own drop target
    win::com_ptr<IShellFolder> desktop;
    HRESULT hr = ::SHGetDesktopFolder(desktop.GetAddressOf());
    if (FAILED(hr)) return hr;
    return desktop->CreateViewObject(nullptr, IID_IDropTarget, reinterpret_cast<void**>(out));
  }
  win::com_ptr<IShellFolder> parent;
  LPCITEMIDLIST child = nullptr;
  HRESULT hr = ::SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(parent.GetAddressOf()), &child);
  if (FAILED(hr)) return hr;
  return parent->GetUIObjectOf(nullptr, 1, &child, IID_IDropTarget, nullptr, reinterpret_cast<void**>(out));
}

void set_drop_target_source(std::function<HRESULT(LPCITEMIDLIST, IDropTarget**)> source) {
  drop_target_source() = std::move(source);
}
