#pragma once
// Base of the settings tests: every test starts from a profile without the program's keys and Run values,
// also when several tests run in one process.
#include <gtest/gtest.h>

#include "frame/registry.h"

namespace frame {

class fresh_profile : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_delete_tree(HKEY_CURRENT_USER, L"Software\\Tessarine");
    reg_delete_value(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tessarine");
    reg_delete_value(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tessarine-Topbox");
  }
};

}  // namespace frame
