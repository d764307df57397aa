#pragma once
// Test aid: a folder that stands for a link (a junction, a symbolic link, a mount point) to a stick's folder, where
// the system under test cannot make one. Its own entry stays there whatever happens to it (moved away: the stick is
// out, and the link leads nowhere), as a link does; opened, it answers as the folder does. Every other path is the
// system's. Declare it before the container that looks, so that it outlives the container's workers.
#include <windows.h>

#include <string>

#include "items/file_presence.h"

namespace test_support {

class standin_link {
 public:
  explicit standin_link(std::wstring folder) : folder_(std::move(folder)) {
    set_system_path_look([folder = folder_](const std::wstring& path, bool follow) {
      if (!follow && _wcsicmp(path.c_str(), folder.c_str()) == 0) {
        return path_answer{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS};
      }
      return system_path_answer(path, follow);
    });
  }
  ~standin_link() { set_system_path_look(nullptr); }
  standin_link(const standin_link&) = delete;
  standin_link& operator=(const standin_link&) = delete;

 private:
  std::wstring folder_;
};

}  // namespace test_support
