/*
 * Reads the effect a data object asks for out of global memory and maps it to the mouse and key
 * flags of a simulated paste.
 */
#include "items/drop_effect.h"

#include "items/drop_blocks.h"
#include "items/shell_helpers.h"

std::optional<DWORD> preferred_drop_effect(IDataObject* data, bool* unreadable) {
  if (unreadable) *unreadable = false;
  if (!data) return std::nullopt;
  FORMATETC format{static_cast<CLIPFORMAT>(preferred_drop_effect_format()), nullptr, DVASPECT_CONTENT, -1,
                   TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (const HRESULT hr = data->GetData(&format, &medium); FAILED(hr)) {
    // Only a clipboard that could not be opened counts as unreadable; other failures simply mean
    // no value.
    if (unreadable) *unreadable = hr == CLIPBRD_E_CANT_OPEN;
    return std::nullopt;
  }
  std::optional<DWORD> effect;
  // After a successful GetData the medium is released whatever its type, so nothing returns early
  // from here.
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    const std::vector<BYTE> block = copy_global(medium.hGlobal);
    DWORD value = 0;
    if (read_block_dword(block.data(), block.size(), value)) effect = value;
  }
  ::ReleaseStgMedium(&medium);
  return effect;
}

DWORD key_state_for_effect(std::optional<DWORD> effect) {
  // Only a cut moves: a link, no effect at all or anything mixed is taken as a copy.
  if (effect && *effect == DROPEFFECT_MOVE) return MK_SHIFT;
  return MK_CONTROL;
}

DWORD paste_key_state(bool shortcut, std::optional<DWORD> preferred) {
  // A shortcut ignores the preferred effect: 8 | 4 | 1 = 13, against 5 for a cut and 9 for a copy.
  return (shortcut ? MK_CONTROL | MK_SHIFT : key_state_for_effect(preferred)) | MK_LBUTTON;
}
