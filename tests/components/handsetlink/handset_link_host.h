#pragma once
// A host of the HandsetLink component for tests: the library registered in a registry of the
// test's own and created by class identifier, a message queue on the test's thread, a sink that
// writes down every event, and the gammu dummy phone on a fresh folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "handsetlink/handset_link.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_sink.h"
#include "platform/msgqueue/message_queue.h"
#include "tests/support/temp_dir.h"

namespace handsetlink::testing {

// Writes down events as "found:NAME:MIME", "refused:NAME", "progress:D/T", "done:HR",
// "failed:TEXT".
class RecordingSink final : public com::DispatchSink<IHandsetLinkEvents> {
 public:
  com::HRESULT ItemFound(IHandsetItem* item) override;
  com::HRESULT Progress(std::int32_t done, std::int32_t total) override;
  com::HRESULT ListingDone(std::int32_t status) override;
  com::HRESULT TransferFailed(std::int32_t status, com::BSTR description) override;
  com::HRESULT ItemRefused(com::BSTR name, com::BSTR reason) override;

  std::vector<std::string> log;
  std::vector<com::ComPtr<IHandsetItem>> found;
  bool finished = false;  // a listing ended, a transfer completed or failed
};

// Connects a sink to an item's events for the object's life.
class Connection {
 public:
  Connection(com::IUnknown* source, com::IUnknown* sink);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  com::ComPtr<com::IUnknown> point_;
  std::uint32_t cookie_ = 0;
};

std::string Utf8(com::BSTR text);
std::string NameOf(IHandsetItem* item);
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
com::ComPtr<com::IStream> StreamOf(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> StreamBytes(com::IStream* stream);
// A Standard MIDI File of `size` bytes (a header, one track, padding in a meta event).
std::vector<std::uint8_t> MidiFileOfSize(std::size_t size);
// A small Smart Messaging ringtone.
std::vector<std::uint8_t> OtaRingtone();

class HandsetHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Pumps the test thread's queue until done() or 20 s.
  bool PumpUntil(const std::function<bool()>& done);
  // The phone of that kind from EnumDevices, opened, with its top folder.
  com::ComPtr<IHandsetItem> OpenTopFolder(DeviceKind kind);
  // Reads folder and waits for its ListingDone; the sink stays connected only meanwhile.
  std::vector<std::string> List(IHandsetItem* folder, RecordingSink* sink = nullptr);
  // The listed item called name, from the sink's finds.
  static com::ComPtr<IHandsetItem> Named(const RecordingSink& sink, const std::string& name);
  // Configures the dummy phone on dummy_ (made with an "incoming" folder).
  void UseDummyPhone();
  std::filesystem::path DummyFolder() const { return dummy_.path() / "fs" / "incoming"; }
  std::string LastError();

  test_support::TempDir config_;
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", config_.path().string()};
  test_support::ScopedEnv runtime_{"XDG_RUNTIME_DIR", ""};
  test_support::TempDir dummy_;
  std::unique_ptr<msgqueue::MessageQueue> queue_;
  com::ComPtr<IHandsetLink> link_;
};

}  // namespace handsetlink::testing
