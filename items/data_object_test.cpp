// The data object of items leaving a box: the wrapper around the shell's object, and the shell's object under
// Wine for files of the scratch folder.
#include "items/data_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/drop_blocks.h"
#include "items/shell_helpers.h"
#include "items/shell_pidl.h"
#include "testing/fake_data_object.h"
#include "testing/test_support.h"

namespace {

using test_support::fake_data_object;

FORMATETC hglobal(UINT format) { return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Returns an empty vector both for a failed GetData and for an empty block, so a comparison with
// expected bytes also proves that the call succeeded.
std::vector<BYTE> get_bytes(IDataObject* data, UINT format) {
  FORMATETC fe = hglobal(format);
  STGMEDIUM m{};
  if (FAILED(data->GetData(&fe, &m))) return {};
  std::vector<BYTE> out = copy_global(m.hGlobal);
  ReleaseStgMedium(&m);
  return out;
}

// The formats in the order they are enumerated; empty when the object gives no enumerator.
std::vector<UINT> offered(IDataObject* data) {
  std::vector<UINT> out;
  win::com_ptr<IEnumFORMATETC> e;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, e.GetAddressOf())) || !e) return out;
  FORMATETC f;
  while (e->Next(1, &f, nullptr) == S_OK) out.push_back(f.cfFormat);
  return out;
}

bool has(const std::vector<UINT>& v, UINT x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Runs one wrapper through three behaviours of the fake: it stores, it refuses with E_NOTIMPL, it
// refuses with another error. The order matters, because the call counts are checked before later
// steps add to them, and the checks that nothing is kept must precede the first kept block.
TEST(DataObjectWrapper, PassesCallsOnAndKeepsWhatTheInnerObjectRefuses) {
  const UINT mine = RegisterClipboardFormatW(L"TessarineTestFormat");
  auto* inner = new fake_data_object;
  inner->blocks[CF_TEXT] = {'h', 'i', 0};
  win::com_ptr<IDataObject> wrapper = win::adopt<IDataObject>(DataObjectWrapper::create(inner));
  ASSERT_TRUE(wrapper);
  // One reference is the test's own from `new`, the other is the wrapper's.
  EXPECT_EQ(inner->refs(), 2u);

  win::com_ptr<IDataObjectAsyncCapability> async;
  EXPECT_EQ(wrapper.As(&async), S_OK);
  win::com_ptr<IDropTarget> none;
  // find_interface does not name IDropTarget, so the query falls through to query_more and its
  // default answer.
  EXPECT_EQ(wrapper.As(&none), E_NOINTERFACE);

  // Every call reaches the inner object.
  EXPECT_EQ(get_bytes(wrapper.Get(), CF_TEXT), (std::vector<BYTE>{'h', 'i', 0}));
  FORMATETC text = hglobal(CF_TEXT), out{};
  EXPECT_EQ(wrapper->QueryGetData(&text), S_OK);
  STGMEDIUM m{};
  wrapper->GetDataHere(&text, &m);
  wrapper->GetCanonicalFormatEtc(&text, &out);
  DWORD connection = 0;
  wrapper->DAdvise(&text, 0, nullptr, &connection);
  wrapper->DUnadvise(connection);
  wrapper->EnumDAdvise(nullptr);
  EXPECT_EQ(wrapper->EnumFormatEtc(DATADIR_GET, nullptr), E_NOTIMPL);  // nothing kept: the inner object's answer
  for (const char* call : {"GetData", "QueryGetData", "GetDataHere", "GetCanonicalFormatEtc", "DAdvise", "DUnadvise",
                           "EnumDAdvise", "EnumFormatEtc"}) {
    EXPECT_EQ(inner->calls[call], 1) << call;
  }

  // An inner object that stores: the wrapper keeps nothing of its own.
  DWORD effect = DROPEFFECT_MOVE;
  // The fake still accepts data at this point, so the block has to land in its own map.
  ASSERT_EQ(set_preferred_drop_effect(wrapper.Get(), effect), S_OK);
  EXPECT_EQ(inner->blocks.count(preferred_drop_effect_format()), 1u);
  // The null pointer shows which side answered: with a block kept, the wrapper would return
  // E_POINTER itself instead of passing the call on.
  EXPECT_EQ(wrapper->EnumFormatEtc(DATADIR_GET, nullptr), E_NOTIMPL);

  // One that refuses with E_NOTIMPL: the wrapper keeps the block and offers it.
  inner->set_data_result = E_NOTIMPL;
  const std::vector<BYTE> block{1, 2, 3, 4, 5};
  FORMATETC fe = hglobal(mine);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = global_from_bytes(block.data(), block.size());
  // TRUE hands the block over: the wrapper copies it and then releases the medium, so the test
  // must not free it.
  ASSERT_EQ(wrapper->SetData(&fe, &medium, TRUE), S_OK);
  EXPECT_EQ(inner->blocks.count(mine), 0u);
  EXPECT_EQ(wrapper->QueryGetData(&fe), S_OK);
  EXPECT_EQ(get_bytes(wrapper.Get(), mine), block);
  EXPECT_EQ(get_bytes(wrapper.Get(), mine), block);  // each caller gets its own copy
  const std::vector<UINT> formats = offered(wrapper.Get());
  EXPECT_TRUE(has(formats, mine));
  // Refusals other than "not implemented" stay refusals.
  inner->set_data_result = E_ACCESSDENIED;
  // A new block is needed because the previous one was released by the successful SetData.
  medium.hGlobal = global_from_bytes(block.data(), block.size());
  FORMATETC other = hglobal(RegisterClipboardFormatW(L"TessarineOtherFormat"));
  EXPECT_EQ(wrapper->SetData(&other, &medium, TRUE), E_ACCESSDENIED);
  // A refused SetData leaves the block with its caller, even though TRUE was passed.
  GlobalFree(medium.hGlobal);
  EXPECT_NE(wrapper->QueryGetData(&other), S_OK);

  // Both pointers refer to the same wrapper, so both must be dropped before it is deleted and
  // gives up its reference to the fake.
  async.Reset();
  wrapper.Reset();
  EXPECT_EQ(inner->refs(), 1u);
  inner->Release();
}

// Three real files parsed into PIDLs: 0 and 1 share a folder, 2 lies in another. ole_ is declared
// first, so it is constructed before the PIDLs and destroyed after them.
class ShellDataObject : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_scratch_subdir(L"data");
    other_ = test_support::make_scratch_subdir(L"other");
    for (const std::wstring& p : {dir_ + L"\\one.txt", dir_ + L"\\two.txt", other_ + L"\\three.txt"}) {
      ASSERT_TRUE(test_support::write_file(p, "x"));
      pidls_.emplace_back();
      ASSERT_EQ(SHParseDisplayName(p.c_str(), nullptr, pidls_.back().put(), 0, nullptr), S_OK);
    }
  }
  // Picks items by index. The pointers are borrowed from pidls_ and stay valid for the length of
  // the test.
  std::vector<LPCITEMIDLIST> list(std::initializer_list<int> which) {
    std::vector<LPCITEMIDLIST> out;
    for (int i : which) out.push_back(pidls_[i].get());
    return out;
  }
  win::ole_init ole_;
  std::wstring dir_, other_;
  std::vector<unique_pidl> pidls_;
};

TEST_F(ShellDataObject, CarriesTheFilesAndTransfersAsynchronously) {
  win::com_ptr<IDataObject> data;
  ASSERT_EQ(create_data_object_from_pidls(list({0, 1}), data.GetAddressOf()), S_OK);
  ASSERT_TRUE(data);
  EXPECT_EQ(drop_file_count(data.Get()), 2u);
  const std::vector<BYTE> ids = get_bytes(data.Get(), shell_id_list_format());
  EXPECT_EQ(cida_count(ids.data(), ids.size()), 2u);
  std::vector<std::wstring> names;
  const std::vector<BYTE> files = get_bytes(data.Get(), CF_HDROP);
  ASSERT_TRUE(read_hdrop(files.data(), files.size(), names));
  ASSERT_EQ(names.size(), 2u);
  // Compared without regard to case, so a path that comes back in different case still passes.
  EXPECT_EQ(lstrcmpiW(names[0].c_str(), (dir_ + L"\\one.txt").c_str()), 0);

  win::com_ptr<IDataObjectAsyncCapability> async;
  ASSERT_EQ(data.As(&async), S_OK);
  BOOL flag = FALSE;
  ASSERT_EQ(async->GetAsyncMode(&flag), S_OK);
  EXPECT_TRUE(flag);
  ASSERT_EQ(async->InOperation(&flag), S_OK);
  // Asynchronous mode only says that a transfer may run that way; no operation has started yet.
  EXPECT_FALSE(flag);
  async->StartOperation(nullptr);
  async->InOperation(&flag);
  EXPECT_TRUE(flag);
  async->EndOperation(S_OK, nullptr, DROPEFFECT_COPY);
  async->InOperation(&flag);
  EXPECT_FALSE(flag);

  // What the shell's object refuses to store still reaches a target.
  ASSERT_EQ(set_preferred_drop_effect(data.Get(), DROPEFFECT_MOVE), S_OK);
  const std::vector<BYTE> effect = get_bytes(data.Get(), preferred_drop_effect_format());
  DWORD value = 0;
  ASSERT_TRUE(read_block_dword(effect.data(), effect.size(), value));
  EXPECT_EQ(value, static_cast<DWORD>(DROPEFFECT_MOVE));
  const std::vector<UINT> formats = offered(data.Get());
  // One enumeration must show both the shell's own format and the one added later, so keeping a
  // block may not hide the inner object's list.
  EXPECT_TRUE(has(formats, CF_HDROP));
  EXPECT_TRUE(has(formats, preferred_drop_effect_format()));
}

TEST_F(ShellDataObject, NoObjectForNothingOrForItemsOfSeveralFolders) {
  // A junk non-null value, so the check for null proves that the function clears the output even
  // when it rejects its arguments.
  IDataObject* data = reinterpret_cast<IDataObject*>(1);
  EXPECT_EQ(create_data_object_from_pidls({}, &data), E_INVALIDARG);
  EXPECT_EQ(data, nullptr);
  data = reinterpret_cast<IDataObject*>(1);
  // Items 0 and 2 have different parents, so same_parent rules out the single-folder fallback and
  // the failure stands.
  EXPECT_TRUE(FAILED(create_data_object_from_pidls(list({0, 2}), &data)));
  EXPECT_EQ(data, nullptr);
  win::com_ptr<IDataObject> one;
  EXPECT_EQ(create_data_object_from_pidls(list({2}), one.GetAddressOf()), S_OK);
  EXPECT_EQ(drop_file_count(one.Get()), 1u);
}

TEST_F(ShellDataObject, ADropDescriptionIsCutToItsFields) {
  win::com_ptr<IDataObject> data;
  ASSERT_EQ(create_data_object_from_pidls(list({0}), data.GetAddressOf()), S_OK);
  const std::wstring message(300, L'm');
  ASSERT_EQ(set_drop_description(data.Get(), DROPIMAGE_MOVE, message.c_str(), L"Desktop"), S_OK);
  const std::vector<BYTE> block = get_bytes(data.Get(), drop_description_format());
  // 4 bytes of type plus two fields of 260 two-byte characters: 4 + 520 + 520 = 1044.
  ASSERT_EQ(block.size(), 1044u);
  DROPDESCRIPTION d;
  memcpy(&d, block.data(), sizeof(d));
  EXPECT_EQ(d.type, DROPIMAGE_MOVE);
  // 300 characters go in and 259 come out, which leaves the last of the 260 places for the
  // terminator.
  EXPECT_EQ(std::wstring(d.szMessage), message.substr(0, 259));
  EXPECT_STREQ(d.szInsert, L"Desktop");
  // Without a data object the call fails before any memory is allocated.
  EXPECT_EQ(set_drop_description(nullptr, DROPIMAGE_COPY, L"x", L"y"), E_FAIL);
}

}  // namespace
