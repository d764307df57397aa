#include "items/drop_effect.h"

#include <vector>

#include "items/drop_blocks.h"
#include "items/shell_helpers.h"

std::optional<DWORD> preferred_drop_effect(IDataObject* data) {
  if (!data) return std::nullopt;
  FORMATETC format{static_cast<CLIPFORMAT>(preferred_drop_effect_format()), nullptr, DVASPECT_CONTENT, -1,
                   TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
  std::vector<BYTE> block;
  if (medium.tymed == TYMED_HGLOBAL) block = copy_global(medium.hGlobal);
  ::ReleaseStgMedium(&medium);
  DWORD value = 0;
  if (!read_block_dword(block.data(), block.size(), value)) return std::nullopt;
  return value;
}

DWORD paste_key_state(bool shortcut, std::optional<DWORD> preferred) {
  DWORD keys = MK_CONTROL;
  if (shortcut) {
    keys = MK_CONTROL | MK_SHIFT;
  } else if (preferred && !(*preferred & DROPEFFECT_COPY)) {
    keys = MK_SHIFT;
  }
  return keys | MK_LBUTTON;
}
