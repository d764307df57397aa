#pragma once
// A smaller size limit for the documents' loads and saves while it lives (a large desktop without making one).
#include <cstddef>

#include "frame/json_doc.h"

namespace frame_test {

class document_size_limit {
 public:
  explicit document_size_limit(std::size_t bytes) { frame::set_max_document_size(bytes); }
  ~document_size_limit() { frame::set_max_document_size(0); }
  document_size_limit(const document_size_limit&) = delete;
  document_size_limit& operator=(const document_size_limit&) = delete;
};

}  // namespace frame_test
