/*
 * Shows that a message reaches the installed presenter with its caption, text and icon unchanged,
 * and standard error when no presenter is installed.
 */
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

TEST(MessageBox, GoesToTheInstalledPresenter) {
  std::string seen;
  // Starts as a different icon, so the last check fails if the presenter never sets it.
  MessageIcon seen_icon = MessageIcon::Error;
  const MessagePresenter previous =
      SetMessagePresenter([&](std::string_view caption, std::string_view text, MessageIcon icon) {
        seen = std::string(caption) + "|" + std::string(text);
        seen_icon = icon;
      });
  ShowMessageBox("Info", "No events.\r\n", MessageIcon::Information);
  // The presenter refers to this test's locals, so it must be replaced before they go away.
  SetMessagePresenter(previous);
  EXPECT_EQ(seen, "Info|No events.\r\n");
  EXPECT_EQ(seen_icon, MessageIcon::Information);
}

TEST(MessageBox, WithoutPresenterGoesToStandardError) {
  SetMessagePresenter({});
  testing::internal::CaptureStderr();
  ShowMessageBox("Ringsmith Studio", "The file could not be read.", MessageIcon::Warning);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Ringsmith Studio"), std::string::npos);
  EXPECT_NE(err.find("The file could not be read."), std::string::npos);
}

}  // namespace
}  // namespace ui
