#include "tests/components/handsetlink/handset_link_host.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/memory_stream.h"
#include "platform/com/utf16.h"
#include "platform/registry/registry.h"

namespace handsetlink::testing {

namespace {

com::HRESULT RegisterLibrary() {
  // RTLD_NOW makes an unresolved symbol fail here and not at some later call. No dlclose follows,
  // so the library stays loaded for the objects created from it.
  void* library = ::dlopen(HANDSETLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return com::CO_E_DLLNOTFOUND;
  auto entry = reinterpret_cast<com::HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
  return entry ? entry() : com::CO_E_ERRORINDLL;
}

}  // namespace

std::string Utf8(com::BSTR text) {
  return com::to_utf8(com::bstr_view(text));
}

std::string NameOf(IHandsetItem* item) {
  com::Bstr name;
  item->GetName(name.put());
  return com::to_utf8(name.view());
}

com::HRESULT RecordingSink::ItemFound(IHandsetItem* item) {
  com::Bstr mime;
  item->GetMimeType(mime.put());
  log.push_back("found:" + NameOf(item) + ":" + com::to_utf8(mime.view()));
  found.push_back(com::ComPtr<IHandsetItem>::share(item));
  return com::S_OK;
}

com::HRESULT RecordingSink::Progress(std::int32_t done, std::int32_t total) {
  log.push_back("progress:" + std::to_string(done) + "/" + std::to_string(total));
  if (done == total) finished = true;
  return com::S_OK;
}

com::HRESULT RecordingSink::ListingDone(std::int32_t status) {
  log.push_back("done:" + std::to_string(status));
  finished = true;
  return com::S_OK;
}

com::HRESULT RecordingSink::TransferFailed(std::int32_t, com::BSTR description) {
  log.push_back("failed:" + Utf8(description));
  finished = true;
  return com::S_OK;
}

com::HRESULT RecordingSink::ItemRefused(com::BSTR name, com::BSTR reason) {
  // The reason follows the name in the line. finished stays untouched, because a listing goes on
  // after a refused entry and ends with ListingDone.
  log.push_back("refused:" + Utf8(name) + ":" + Utf8(reason));
  return com::S_OK;
}

// A constructor cannot return an error, so a failed step is recorded as a failed expectation.
// Without a connection point it leaves point_ empty, which the destructor takes as nothing to
// undo.
Connection::Connection(com::IUnknown* source, com::IUnknown* sink) {
  com::ComPtr<com::IConnectionPointContainer> container;
  EXPECT_EQ(source->QueryInterface(com::IConnectionPointContainer::iid, container.put_void()),
            com::S_OK);
  if (!container) return;
  com::ComPtr<com::IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IHandsetLinkEvents::iid, point.put()), com::S_OK);
  if (!point) return;
  EXPECT_EQ(point->Advise(sink, &cookie_), com::S_OK);
  point_ = point;
}

Connection::~Connection() {
  if (!point_ || !cookie_) return;
  com::ComPtr<com::IConnectionPoint> point;
  point_->QueryInterface(com::IConnectionPoint::iid, point.put_void());
  if (point) point->Unadvise(cookie_);
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

com::ComPtr<com::IStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
  return com::ComPtr<com::IStream>(com::make<com::MemoryStream>(std::span(bytes)));
}

std::vector<std::uint8_t> StreamBytes(com::IStream* stream) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t part[4096];
  for (;;) {
    std::uint32_t read = 0;
    // Failure and end of stream both stop the loop, and the bytes gathered so far are returned;
    // callers notice a short read by comparing contents.
    if (com::failed(stream->Read(part, sizeof part, &read)) || read == 0) return bytes;
    bytes.insert(bytes.end(), part, part + read);
  }
}

std::vector<std::uint8_t> MidiFileOfSize(std::size_t size) {
  // Header (14), track header (8), a text event holding the padding with a two-byte length (5 +
  // text), end of track (4). Sizes from 31 to 16414 bytes.
  const std::size_t text = size - 31;
  const std::size_t body = 5 + text + 4;
  std::vector<std::uint8_t> bytes = {'M',
                                     'T',
                                     'h',
                                     'd',
                                     0,
                                     0,
                                     0,
                                     6,
                                     0,
                                     0,
                                     0,
                                     1,
                                     0x01,
                                     0xE0,
                                     'M',
                                     'T',
                                     'r',
                                     'k',
                                     0,
                                     0,
                                     static_cast<std::uint8_t>(body >> 8),
                                     static_cast<std::uint8_t>(body & 0xFF)};
  // Room for all of it at once: growing the short vector makes GCC 12 warn of a copy out of
  // bounds that does not happen.
  bytes.reserve(size);
  bytes.insert(bytes.end(), {0x00, 0xFF, 0x01, static_cast<std::uint8_t>(0x80 | (text >> 7)),
                             static_cast<std::uint8_t>(text & 0x7F)});
  bytes.insert(bytes.end(), text, 'x');
  bytes.insert(bytes.end(), {0x00, 0xFF, 0x2F, 0x00});
  return bytes;
}

std::vector<std::uint8_t> OtaRingtone() {
  // One command part: ringing-tone programming, sound, basic song "A", one pattern of one note.
  return {0x02, 0x4A, 0x3A, 0x51, 0xA1, 0x95, 0xCD, 0xB0, 0x04, 0x00, 0x10, 0x61, 0x44, 0x00, 0x00};
}

void HandsetHostTest::SetUp() {
  registry::reload();
  queue_ = msgqueue::MessageQueue::create();
  ASSERT_NE(queue_, nullptr);
  // Registration has to come before CoCreateInstance, which finds the library through the class
  // identifier.
  ASSERT_EQ(RegisterLibrary(), com::S_OK) << HANDSETLINK_LIBRARY_PATH;
  ASSERT_EQ(com::CoCreateInstance(CLSID_HandsetLink, nullptr, com::CLSCTX_INPROC_SERVER,
                                  IHandsetLink::iid, link_.put_void()),
            com::S_OK)
      << com::last_error_text();
  ASSERT_EQ(link_->Start(0), com::S_OK);
}

void HandsetHostTest::TearDown() {
  // TearDown also runs after a failed assertion in SetUp, when link_ may still be null. A test may
  // have called Shutdown already; the result is ignored here.
  if (link_) link_->Shutdown(0);
  link_ = nullptr;
  queue_.reset();
  registry::reload();
}

bool HandsetHostTest::PumpUntil(const std::function<bool()>& done) {
  // The limit turns an event that never comes into a failed expectation at the caller instead of a
  // hang.
  return queue_->pump_until(done, msgqueue::deadline_after(std::chrono::seconds(20)));
}

void HandsetHostTest::UseDummyPhone() {
  std::filesystem::create_directories(DummyFolder());
  ASSERT_EQ(link_->PutConnectionSetting(com::Bstr(kSettingModel).get(), com::Bstr(u"dummy").get()),
            com::S_OK);
  ASSERT_EQ(
      link_->PutConnectionSetting(com::Bstr(kSettingConnection).get(), com::Bstr(u"none").get()),
      com::S_OK);
  ASSERT_EQ(link_->PutConnectionSetting(com::Bstr(kSettingDevice).get(),
                                        com::Bstr(com::to_utf16(dummy_.path().string())).get()),
            com::S_OK);
}

com::ComPtr<IHandsetItem> HandsetHostTest::OpenTopFolder(DeviceKind kind) {
  com::ComPtr<com::IEnumUnknown> devices;
  EXPECT_EQ(link_->EnumDevices(0, devices.put()), com::S_OK);
  if (!devices) return nullptr;
  for (;;) {
    com::ComPtr<com::IUnknown> next;
    // Anything but S_OK, the end of the enumeration included, gives null, which callers have to
    // check. A null count pointer is allowed when one element is asked for.
    if (devices->Next(1, next.put(), nullptr) != com::S_OK) return nullptr;
    com::ComPtr<IHandsetDeviceInfo> info;
    next->QueryInterface(IHandsetDeviceInfo::iid, info.put_void());
    std::int32_t found_kind = -1;
    std::uint32_t id = 0;
    info->GetKind(&found_kind);
    info->GetID(&id);
    if (found_kind != kind) continue;
    com::ComPtr<IHandsetDevice> device;
    EXPECT_EQ(link_->OpenDevice(id, device.put()), com::S_OK);
    com::ComPtr<IHandsetItem> folder;
    EXPECT_EQ(device->GetFolder(com::Bstr(kDefaultFolder).get(), folder.put()), com::S_OK);
    return folder;
  }
}

std::vector<std::string> HandsetHostTest::List(IHandsetItem* folder, RecordingSink* sink) {
  com::ComPtr<RecordingSink> own;
  if (!sink) {
    own = com::make<RecordingSink>();
    sink = own.get();
  }
  // A sink may be reused: with finished still true from an earlier listing, the wait below would
  // end at once, and old finds would mix with new ones.
  sink->log.clear();
  sink->found.clear();
  sink->finished = false;
  com::ComPtr<IHandsetFolder> as_folder;
  EXPECT_EQ(folder->QueryInterface(IHandsetFolder::iid, as_folder.put_void()), com::S_OK);
  if (!as_folder) return {};
  // Connected before ReadFolder so that no event is missed. It is destroyed before own, so the
  // sink outlives its connection, and the log is copied into the result before either goes.
  const Connection connection(folder, static_cast<IHandsetLinkEvents*>(sink));
  EXPECT_EQ(as_folder->ReadFolder(), com::E_PENDING);
  EXPECT_TRUE(PumpUntil([&] { return sink->finished; }));
  return sink->log;
}

com::ComPtr<IHandsetItem> HandsetHostTest::Named(const RecordingSink& sink,
                                                 const std::string& name) {
  for (const com::ComPtr<IHandsetItem>& item : sink.found) {
    if (NameOf(item.get()) == name) return item;
  }
  return nullptr;
}

std::string HandsetHostTest::LastError() {
  com::Bstr text;
  link_->GetLastError(text.put());
  return com::to_utf8(text.view());
}

}  // namespace handsetlink::testing
