/*
 * Stands in for the source of a drag or clipboard transfer. A test fills the block map directly or
 * through SetData, and GetData and QueryGetData answer from that same map, so a stored block can
 * be read back at once. Formats are matched by their clipboard number alone; aspect and index play
 * no part. A free helper builds the bytes of a file list, ready to be put in the map.
 */
#pragma once
// A data object of fixed blocks (format -> bytes) for tests: GetData hands out a copy as global memory,
// QueryGetData answers for the formats it holds, SetData stores a global block or refuses with a chosen result,
// everything else is E_NOTIMPL. Calls are counted by name.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testing/fake_com_object.h"

namespace test_support {

// The reference count is atomic but the two maps have no lock, so calls must not overlap on
// different threads.
class fake_data_object : public fake_com_object<fake_data_object, IDataObject> {
 public:
  std::map<UINT, std::vector<BYTE>> blocks;
  HRESULT set_data_result = S_OK;  // E_NOTIMPL: refuses as Wine's shell data object does
  // Counted on entry, before the arguments are checked, so refused calls count too.
  std::map<std::string, int> calls;

  // IUnknown.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDataObject) return E_NOINTERFACE;
    *out = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }

  // IDataObject.
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    ++calls["GetData"];
    if (!format || !medium) return E_INVALIDARG;
    auto it = blocks.find(format->cfFormat);
    if (it == blocks.end() || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    // An empty block still gets one byte, because a movable allocation of zero bytes yields a
    // discarded block that cannot be locked. The receiver then sees a size of at least 1, not 0.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, it->second.empty() ? 1 : it->second.size());
    if (!g) return E_OUTOFMEMORY;
    if (void* p = GlobalLock(g)) {
      if (!it->second.empty()) memcpy(p, it->second.data(), it->second.size());
      GlobalUnlock(g);
    }
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = g;
    // With no release object, the global block is the caller's to free through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { ++calls["GetDataHere"]; return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    ++calls["QueryGetData"];
    return format && blocks.count(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    ++calls["GetCanonicalFormatEtc"];
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    ++calls["SetData"];
    if (FAILED(set_data_result)) return set_data_result;
    if (!format || !medium || medium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
    std::vector<BYTE>& block = blocks[format->cfFormat];
    // GlobalSize may exceed the size asked for at allocation, so the stored block can carry extra
    // bytes at its end.
    const SIZE_T size = GlobalSize(medium->hGlobal);
    block.resize(size);
    if (const void* p = GlobalLock(medium->hGlobal)) {
      if (size) memcpy(block.data(), p, size);
      GlobalUnlock(medium->hGlobal);
    }
    // Ownership passes only on success: after any refusal above, the caller still has to free the
    // medium.
    if (release) ReleaseStgMedium(medium);
    return S_OK;
  }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { ++calls["EnumFormatEtc"]; return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { ++calls["DAdvise"]; return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { ++calls["DUnadvise"]; return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { ++calls["EnumDAdvise"]; return OLE_E_ADVISENOTSUPPORTED; }
};

// A CF_HDROP block of wide names.
inline std::vector<BYTE> hdrop_block(const std::vector<std::wstring>& names) {
  std::vector<BYTE> out(sizeof(DROPFILES));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  memcpy(out.data(), &header, sizeof(header));
  for (const std::wstring& n : names) {
    const BYTE* p = reinterpret_cast<const BYTE*>(n.c_str());
    // The size plus one takes in each name's terminating zero. An empty name would read as the end
    // of the list.
    out.insert(out.end(), p, p + (n.size() + 1) * sizeof(wchar_t));
  }
  // These two bytes are one more wide zero, which ends the list. A single four-character name
  // gives 20 header bytes + 10 + 2 = 32.
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace test_support
