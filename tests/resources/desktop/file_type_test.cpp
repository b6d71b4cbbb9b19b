// The ringtone file type as the desktop sees it once the shipped MIME package is installed:
// "*.ott" is shared with OpenDocument text templates, so the content has to decide.
#include <QByteArray>
#include <QMimeDatabase>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The start of an OTA ringtone: two command parts, the ringing-tone programming command, then
// the sound command.
const QByteArray kOtaRingtone = QByteArray::fromHex("024a3a");
const QByteArray kMidiFile = QByteArray::fromHex("4d546864000000060000000101e0");

QByteArray OpenDocumentTemplate() {
  QByteArray zip = QByteArray::fromHex("504b0304");
  zip.append(26, '\0');  // the rest of the local file header up to the first file's name
  zip.append("mimetypeapplication/vnd.oasis.opendocument.text-template");
  return zip;
}

class DesktopFileType : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QMimeDatabase reads the caches once per process, so one database serves every case.
    data_ = new test_support::TempDir;
    const fs::path packages = data_->path() / "mime" / "packages";
    fs::create_directories(packages);
    fs::copy_file(RINGSMITH_MIME_PACKAGE, packages / "com.fenwright.RingsmithStudio.xml");
    fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml", packages / "freedesktop.org.xml");
    const std::string update = "update-mime-database '" + (data_->path() / "mime").string() + "'";
    ASSERT_EQ(std::system(update.c_str()), 0);
    setenv("XDG_DATA_DIRS", data_->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (data_->path() / "home").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }

  QString TypeOf(const std::string& name, const QByteArray& content) const {
    const fs::path file = data_->path() / name;
    std::ofstream(file, std::ios::binary).write(content.constData(), content.size());
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string())).name();
  }

  static test_support::TempDir* data_;
};

test_support::TempDir* DesktopFileType::data_ = nullptr;

TEST_F(DesktopFileType, ContentDecidesBetweenRingtonesAndDocumentTemplates) {
  struct Case {
    const char* name;
    QByteArray content;
    const char* expected;
  };
  const Case cases[] = {
      {"tune.ott", kOtaRingtone, "application/vnd.nokia.ringing-tone"},
      {"tune.ota", kOtaRingtone, "application/vnd.nokia.ringing-tone"},
      {"TUNE.OTT", kOtaRingtone, "application/vnd.nokia.ringing-tone"},
      {"tune.ota", QByteArray("not a ringtone"), "application/vnd.nokia.ringing-tone"},
      {"letter.ott", OpenDocumentTemplate(), "application/vnd.oasis.opendocument.text-template"},
      {"unknown.ott", QByteArray("neither kind"),
       "application/vnd.oasis.opendocument.text-template"},
      {"tune-without-extension", kOtaRingtone, "application/vnd.nokia.ringing-tone"},
      {"song.mid", kMidiFile, "audio/midi"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeOf(c.name, c.content).toStdString(), c.expected) << c.name;
}

}  // namespace
