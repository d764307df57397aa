/*
 * Checks stripping and validation with separators, wildcards, line breaks, accented letters, an
 * embedded zero and dots alone.
 */
#include "items/file_name_text.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNameText, TypedOrPastedTextLosesWhatAFileNameCannotHold) {
  EXPECT_EQ(L"ab cd.txt", strip_invalid_file_name_chars(L"a/b c\\d.t:x*t"));
  EXPECT_EQ(L"quoted", strip_invalid_file_name_chars(L"\"quoted\"<>|?"));
  EXPECT_EQ(L"onetwo", strip_invalid_file_name_chars(L"one\r\ntwo\t"));
  EXPECT_EQ(L"Ünïcødé – ok", strip_invalid_file_name_chars(L"Ünïcødé – ok"));
  EXPECT_TRUE(is_valid_file_name_text(L"Ünïcødé – ok"));
  // The explicit length 3 keeps the zero inside the string; without it the text would end at "a".
  EXPECT_FALSE(is_valid_file_name_text(std::wstring(L"a\0b", 3)));
  EXPECT_FALSE(is_valid_file_name_text(L"..."));
}

}  // namespace
