#pragma once
// The data object of items that leave a box, by dragging or through the clipboard. It is the shell's own data
// object for those items, so every drop target sees what a drag from a folder window gives it, wrapped in a
// DataObjectWrapper that adds asynchronous transfers (IDataObjectAsyncCapability) and keeps what the shell's
// object refuses to store.
//
// The wrapper passes every IDataObject call to the shell's object. Where that object refuses SetData with
// E_NOTIMPL (Wine's does so for every format), the wrapper keeps a global-memory block itself and offers it in
// GetData, QueryGetData and EnumFormatEtc, so the drop description and "Preferred DropEffect" still reach the
// target; where the shell's object takes the data, the wrapper keeps nothing.
#include <windows.h>
#include <objidl.h>
#include <shldisp.h>
#include <shlobj.h>

#include <vector>

#include "items/com_object.h"
#include "win/com.h"
#include "win/handle.h"

class DataObjectWrapper : public com_object<DataObjectWrapper, IDataObject, IDataObjectAsyncCapability> {
 public:
  // A wrapper (one reference, owned by the caller) around `inner`, which gains a reference.
  static DataObjectWrapper* create(IDataObject* inner);

  void* find_interface(REFIID riid);

  // IDataObject.
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP QueryGetData(FORMATETC* format) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  STDMETHODIMP DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP DUnadvise(DWORD connection) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override;

  // IDataObjectAsyncCapability.
  STDMETHODIMP SetAsyncMode(BOOL async) override;
  STDMETHODIMP GetAsyncMode(BOOL* async) override;
  STDMETHODIMP StartOperation(IBindCtx* context) override;
  STDMETHODIMP InOperation(BOOL* in_operation) override;
  STDMETHODIMP EndOperation(HRESULT result, IBindCtx* context, DWORD effects) override;

 private:
  explicit DataObjectWrapper(IDataObject* inner) : inner_(inner) {}
  friend class com_object<DataObjectWrapper, IDataObject, IDataObjectAsyncCapability>;
  ~DataObjectWrapper() override = default;

  struct kept_block {
    CLIPFORMAT format;
    win::unique_hglobal data;
  };
  const kept_block* kept(const FORMATETC* format) const;

  win::com_ptr<IDataObject> inner_;
  BOOL in_operation_ = FALSE;
  BOOL async_ = FALSE;
  std::vector<kept_block> kept_;
};

// The shell's data object for items (absolute PIDLs), wrapped, in asynchronous mode, with one reference for the
// caller. E_INVALIDARG for an empty list. Where the shell cannot make one object for a list of items, items
// that share one folder get that folder's data object; items of several folders keep the shell's failure.
HRESULT create_data_object_from_pidls(const std::vector<LPCITEMIDLIST>& pidls, IDataObject** out);

// Stores a DROPDESCRIPTION (the message and the insert each cut to 259 characters) as "DropDescription".
HRESULT set_drop_description(IDataObject* data, int image_type, const wchar_t* message, const wchar_t* insert);

// Stores the 4-byte effect as "Preferred DropEffect".
HRESULT set_preferred_drop_effect(IDataObject* data, DWORD effect);

// Movable global memory holding a copy of the bytes; null when it cannot be had.
HGLOBAL global_from_bytes(const void* bytes, size_t length);
