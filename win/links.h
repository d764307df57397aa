#pragma once
// Directory links (junctions and symbolic links) read without following them: what a path on a local drive leads
// to, found without touching where it leads (a share that does not answer).
#include <optional>
#include <string>

namespace win {

// The target of the link at `path`, as a Win32 path ("C:\\x", "\\\\server\\share\\x"): nullopt when `path` is no
// link (nor there); an empty string for a link whose target cannot be read.
std::optional<std::wstring> link_target(const std::wstring& path);

}  // namespace win
