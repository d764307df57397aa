/*
 * Builds the data object for a set of items and lets extra blocks be stored on it.
 * create_data_object_from_pidls obtains an inner object, wraps it and switches on asynchronous
 * mode before the caller sees it. The two setters pack a value into global memory and pass it
 * through SetData, where the wrapper asks the inner object first and falls back to its own kept_
 * list. GetData, QueryGetData and EnumFormatEtc consult that same list. Kept blocks are copied on
 * the way in and again on the way out, so a receiver can free what it gets.
 */
#include "items/data_object.h"

#include <shlguid.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>

#include "items/drop_blocks.h"
#include "items/shell_helpers.h"
#include "items/shell_pidl.h"

namespace {

// An enumeration of a fixed list of formats (without target devices).
class format_list : public com_object<format_list, IEnumFORMATETC> {
 public:
  explicit format_list(std::vector<FORMATETC> formats, size_t at = 0) : formats_(std::move(formats)), at_(at) {}
  void* find_interface(REFIID riid) { return riid == IID_IEnumFORMATETC ? static_cast<IEnumFORMATETC*>(this) : nullptr; }

  // Hands out what is left from the shared position at_ and reports a short read with S_FALSE.
  // With 3 formats and at_ at 2, Next(2) writes one entry, sets fetched to 1 and leaves at_ at 3.
  STDMETHODIMP Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < formats_.size(); ++n, ++at_) out[n] = formats_[at_];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    at_ = std::min(formats_.size(), at_ + count);
    return at_ < formats_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }
  // The clone gets its own copy of the list and starts at the current position, not at the
  // beginning. Its first reference belongs to the caller.
  STDMETHODIMP Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = new format_list(formats_, at_);
    return S_OK;
  }

 private:
  std::vector<FORMATETC> formats_;
  size_t at_;
};

HGLOBAL copy_of(HGLOBAL global) {
  const std::vector<BYTE> bytes = copy_global(global);
  return global_from_bytes(bytes.data(), bytes.size());
}

// Compares the parents by cutting the last ID off clones, because ILRemoveLastID changes the list
// in place and these belong to the caller. The vector must not be empty, as the first entry is
// read unchecked; a single item counts as sharing its folder.
bool same_parent(const std::vector<LPCITEMIDLIST>& pidls) {
  unique_pidl first(ILClone(pidls[0]));
  if (!first || !ILRemoveLastID(first.get())) return false;
  for (size_t i = 1; i < pidls.size(); ++i) {
    unique_pidl parent(ILClone(pidls[i]));
    if (!parent || !ILRemoveLastID(parent.get()) || !ILIsEqual(first.get(), parent.get())) return false;
  }
  return true;
}

// The data object of items that share one folder, from that folder.
HRESULT data_object_of_one_folder(const std::vector<LPCITEMIDLIST>& pidls, IDataObject** out) {
  win::com_ptr<IShellFolder> folder;
  LPCITEMIDLIST child = nullptr;
  // Binds only the first item's parent. The other items are taken to lie in it too, which is why
  // same_parent has to hold before this is called.
  HRESULT hr = ::SHBindToParent(pidls[0], IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()), &child);
  if (FAILED(hr)) return hr;
  std::vector<LPCITEMIDLIST> children;
  // These point into the caller's PIDLs: nothing here is to be freed, and they last only as long
  // as the full lists do.
  for (LPCITEMIDLIST p : pidls) children.push_back(ILFindLastID(p));
  return folder->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(), IID_IDataObject, nullptr,
                               reinterpret_cast<void**>(out));
}

HRESULT set_global(IDataObject* data, UINT format, const void* bytes, size_t length) {
  if (!data) return E_FAIL;
  FORMATETC fe{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = global_from_bytes(bytes, length);
  if (!medium.hGlobal) return E_FAIL;
  // TRUE gives the block to the data object, but only if the call succeeds. After a failure it is
  // still ours, hence the free below.
  const HRESULT hr = data->SetData(&fe, &medium, TRUE);
  if (FAILED(hr)) ::GlobalFree(medium.hGlobal);
  return hr;
}

}  // namespace

// ---- DataObjectWrapper ----

DataObjectWrapper* DataObjectWrapper::create(IDataObject* inner) { return inner ? new DataObjectWrapper(inner) : nullptr; }

// The casts matter: with two base interfaces, each has its own address inside the object, and a
// void pointer must carry the right one. IUnknown is answered by the base class, and null here
// ends in E_NOINTERFACE.
void* DataObjectWrapper::find_interface(REFIID riid) {
  if (riid == IID_IDataObject) return static_cast<IDataObject*>(this);
  if (riid == IID_IDataObjectAsyncCapability) return static_cast<IDataObjectAsyncCapability*>(this);
  return nullptr;
}

// Finds a kept block for a request that accepts global memory, possibly among other media:
// TYMED_HGLOBAL | TYMED_ISTREAM matches, TYMED_ISTREAM alone does not. The result points into
// kept_, so a later SetData that adds a block can invalidate it.
const DataObjectWrapper::kept_block* DataObjectWrapper::kept(const FORMATETC* format) const {
  if (!format || !(format->tymed & TYMED_HGLOBAL) || format->dwAspect != DVASPECT_CONTENT) return nullptr;
  for (const kept_block& k : kept_) {
    if (k.format == format->cfFormat) return &k;
  }
  return nullptr;
}

STDMETHODIMP DataObjectWrapper::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (const kept_block* k = kept(format)) {
    if (!medium) return E_INVALIDARG;
    HGLOBAL copy = copy_of(k->data.get());
    if (!copy) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    // With no release object, the receiver's ReleaseStgMedium frees the block itself, which is
    // right because it is a private copy.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  return inner_->GetData(format, medium);
}

STDMETHODIMP DataObjectWrapper::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
  return inner_->GetDataHere(format, medium);
}

STDMETHODIMP DataObjectWrapper::QueryGetData(FORMATETC* format) {
  return kept(format) ? S_OK : inner_->QueryGetData(format);
}

STDMETHODIMP DataObjectWrapper::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  return inner_->GetCanonicalFormatEtc(in, out);
}

STDMETHODIMP DataObjectWrapper::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  // The inner object has the first say. Any answer but E_NOTIMPL, success or failure, is final and
  // goes back unchanged.
  const HRESULT hr = inner_->SetData(format, medium, release);
  if (hr != E_NOTIMPL || !format || !medium || medium->tymed != TYMED_HGLOBAL || !(format->tymed & TYMED_HGLOBAL) ||
      format->dwAspect != DVASPECT_CONTENT) {
    return hr;
  }
  // The inner object stores nothing: keep a copy here (the caller's block is ours to free when it passed it).
  win::unique_hglobal copy(copy_of(medium->hGlobal));
  // The copy is made before the release, so when it fails the medium is untouched and still the
  // caller's.
  if (!copy) return E_OUTOFMEMORY;
  if (release) ::ReleaseStgMedium(medium);
  // A second block of the same format replaces the first, so kept_ holds one entry per format and
  // kept() can stop at its first match.
  for (kept_block& k : kept_) {
    if (k.format == format->cfFormat) {
      k.data = std::move(copy);
      return S_OK;
    }
  }
  kept_.push_back({format->cfFormat, std::move(copy)});
  return S_OK;
}

STDMETHODIMP DataObjectWrapper::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (kept_.empty() || direction != DATADIR_GET) return inner_->EnumFormatEtc(direction, out);
  if (!out) return E_POINTER;
  std::vector<FORMATETC> formats;
  win::com_ptr<IEnumFORMATETC> theirs;
  // An inner object that cannot enumerate is no failure here: the list then holds the kept formats
  // alone.
  if (SUCCEEDED(inner_->EnumFormatEtc(direction, theirs.GetAddressOf())) && theirs) {
    FORMATETC f;
    while (theirs->Next(1, &f, nullptr) == S_OK) {
      // The enumerator's caller owns ptd. It is freed and cleared because format_list copies
      // entries as plain structs in Next and Clone, and would otherwise hand out a dangling
      // pointer.
      if (f.ptd) ::CoTaskMemFree(f.ptd);
      f.ptd = nullptr;
      formats.push_back(f);
    }
  }
  for (const kept_block& k : kept_) {
    const bool listed = std::any_of(formats.begin(), formats.end(), [&](const FORMATETC& f) { return f.cfFormat == k.format; });
    if (!listed) formats.push_back(FORMATETC{k.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
  }
  *out = new format_list(std::move(formats));
  return S_OK;
}

STDMETHODIMP DataObjectWrapper::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) {
  return inner_->DAdvise(format, flags, sink, connection);
}

STDMETHODIMP DataObjectWrapper::DUnadvise(DWORD connection) { return inner_->DUnadvise(connection); }

STDMETHODIMP DataObjectWrapper::EnumDAdvise(IEnumSTATDATA** out) { return inner_->EnumDAdvise(out); }

STDMETHODIMP DataObjectWrapper::SetAsyncMode(BOOL async) {
  async_ = async;
  return S_OK;
}

STDMETHODIMP DataObjectWrapper::GetAsyncMode(BOOL* async) {
  if (!async) return E_POINTER;
  *async = async_;
  return S_OK;
}

STDMETHODIMP DataObjectWrapper::StartOperation(IBindCtx*) {
  in_operation_ = TRUE;
  return S_OK;
}

STDMETHODIMP DataObjectWrapper::InOperation(BOOL* in_operation) {
  if (!in_operation) return E_POINTER;
  *in_operation = in_operation_;
  return S_OK;
}

// The result and effects are ignored: InOperation answers FALSE afterwards whether the transfer
// worked or not. The state is a flag, not a count, so one call ends it however many starts came
// before.
STDMETHODIMP DataObjectWrapper::EndOperation(HRESULT, IBindCtx*, DWORD) {
  in_operation_ = FALSE;
  return S_OK;
}

// ---- Functions ----

HRESULT create_data_object_from_pidls(const std::vector<LPCITEMIDLIST>& pidls, IDataObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Rejects null entries as well as an empty list, since the fallback below reads the first PIDL
  // and cuts IDs off every one.
  if (pidls.empty() || std::find(pidls.begin(), pidls.end(), nullptr) != pidls.end()) return E_INVALIDARG;
  win::com_ptr<IShellItemArray> items;
  HRESULT hr = ::SHCreateShellItemArrayFromIDLists(static_cast<UINT>(pidls.size()),
                                                 const_cast<LPCITEMIDLIST*>(pidls.data()), items.GetAddressOf());
  win::com_ptr<IDataObject> shell;
  if (SUCCEEDED(hr)) {
    hr = items->BindToHandler(nullptr, BHID_DataObject, IID_IDataObject, reinterpret_cast<void**>(shell.GetAddressOf()));
  }
  // A shell without a data object for item arrays: the items' folder gives one when they share it.
  if (hr == E_NOTIMPL && same_parent(pidls)) hr = data_object_of_one_folder(pidls, shell.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // Guards against a success code that came without an object; create would return null for it.
  if (!shell) return E_FAIL;
  // The wrapper holds its own reference to the shell's object, so the local pointer can go at
  // return. On the early returns below, the smart pointers release the wrapper too.
  win::com_ptr<IDataObject> wrapper = win::adopt<IDataObject>(DataObjectWrapper::create(shell.Get()));
  if (!wrapper) return E_OUTOFMEMORY;
  win::com_ptr<IDataObjectAsyncCapability> async;
  hr = wrapper.As(&async);
  if (FAILED(hr)) return hr;
  hr = async->SetAsyncMode(TRUE);
  if (FAILED(hr)) return hr;
  *out = wrapper.Detach();
  return S_OK;
}

HRESULT set_drop_description(IDataObject* data, int image_type, const wchar_t* message, const wchar_t* insert) {
  DROPDESCRIPTION description{};
  description.type = static_cast<DROPIMAGETYPE>(image_type);
  const auto copy_cut = [](wchar_t* field, const wchar_t* text) {
    // Copies at most 259 characters into a field of 260. wcsncpy writes no terminator when the
    // text fills that length, so the next line sets it. Null text leaves the field empty, as the
    // struct starts zeroed.
    if (text) wcsncpy(field, text, MAX_PATH - 1);
    field[MAX_PATH - 1] = L'\0';
  };
  copy_cut(description.szMessage, message);
  copy_cut(description.szInsert, insert);
  return set_global(data, drop_description_format(), &description, sizeof(description));
}

HRESULT set_preferred_drop_effect(IDataObject* data, DWORD effect) {
  return set_global(data, preferred_drop_effect_format(), &effect, sizeof(effect));
}

// The caller owns the returned handle until it passes it on. The memory is movable, so its address
// is valid only between lock and unlock.
HGLOBAL global_from_bytes(const void* bytes, size_t length) {
  HGLOBAL global = ::GlobalAlloc(GMEM_MOVEABLE, length);
  if (!global) return nullptr;
  void* p = ::GlobalLock(global);
  if (!p) {
    ::GlobalFree(global);
    return nullptr;
  }
  if (length && bytes) std::memcpy(p, bytes, length);
  ::GlobalUnlock(global);
  return global;
}
