#pragma once
// Whether the shell can make a thumbnail of an item. Only a type with a thumbnail handler can have one: a handler
// (IThumbnailProvider, or the older IExtractImage) registered in the "ShellEx" key of the type's extension, its
// class (the extension's default value), the extension's or its perceived type's entry under
// "SystemFileAssociations", or of every file ("*", "AllFilesystemObjects"). The thumbnail pass of an item whose
// type has none is left out: the shell would extract nothing. The answer per extension is read once.
//
// Folders, the shell's virtual items and whatever is not a plain file may always have one (the shell draws a
// folder's thumbnail from its content).
#include <windows.h>

#include <map>
#include <string>
#include <vector>

class thumbnail_types {
 public:
  // The classes read: HKEY_CLASSES_ROOT, or a key that stands in for it (tests).
  explicit thumbnail_types(HKEY classes = HKEY_CLASSES_ROOT) : classes_(classes) {}

  // False only for a plain file whose type has no thumbnail handler. Any thread, one at a time.
  bool may_have_thumbnail(const std::wstring& path);

  // The extension a path's type is read from, lower case with its dot ("" for a name without one).
  static std::wstring extension_of(const std::wstring& path);
  // The keys (under the classes' root) whose "ShellEx" may name a thumbnail handler of a type: its extension,
  // class and perceived type (each may be empty), in the order they are read.
  static std::vector<std::wstring> handler_keys(const std::wstring& extension, const std::wstring& class_name,
                                                const std::wstring& perceived_type);

 private:
  bool type_has_handler(const std::wstring& extension);

  HKEY classes_;
  std::map<std::wstring, bool> known_;  // by extension
};
