// One screen of the grid over a track of 1,000,000 events: drawing it, scrolling and drawing
// again, zoomed in and zoomed far out, and attaching the grid to the track (reading its channel
// once). A frame is 16 ms; drawing must not grow with the track.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <random>
#include <vector>

#include "components/grid/grid_ctrl_object.h"
#include "platform/com/memory_stream.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

QApplication& Application() {
  static int argc = 1;
  static char name[] = "grid_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n--)
    out.push_back(static_cast<std::uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

// 500,000 notes of a sixteenth each, a sixteenth apart, on channel 0: 1,000,000 events.
struct LargeTrack {
  static constexpr std::uint32_t kNotes = 500000;
  static constexpr std::uint32_t kStep = 120;

  LargeTrack() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kNotes * 8);
    std::mt19937 rng(11);
    for (std::uint32_t i = 0; i < kNotes; ++i) {
      const auto pitch = static_cast<std::uint8_t>(60 + rng() % 24);
      const auto velocity = static_cast<std::uint8_t>(40 + rng() % 87);
      PutVarLen(bytes, i == 0 ? 0 : kStep - 90);
      bytes.insert(bytes.end(), {0x90, pitch, velocity});
      PutVarLen(bytes, 90);
      bytes.insert(bytes.end(), {0x80, pitch, 0});
    }
    sequence = com::make<tonebase::CMIDISequence>();
    sequence->AddTrack(track.put());
    const auto stream = com::CreateMemoryStream(bytes);
    if (com::failed(track->ReplaceDataFromStream(stream.get()))) std::abort();
  }

  com::ComPtr<tonebase::CMIDISequence> sequence;
  com::ComPtr<tonebase::IMIDITrack> track;
};

LargeTrack& Track() {
  static LargeTrack track;
  return track;
}

// A grid attached to the large track with its widget at 1280 x 800.
struct Screen {
  Screen() {
    grid = com::make<grid::CGridCtrl>();
    if (com::failed(grid->AttachTrack(Track().track.get(), 0))) std::abort();
    grid->CreateWidget(&window, &widget);
    window.resize(1280, 800);
    widget->setGeometry(0, 0, 1280, 800);
    grid->ScrollTo(LargeTrack::kNotes / 2 * LargeTrack::kStep, 90);
  }
  void Paint() {
    widget->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }

  // Made first: widgets need the application.
  QApplication& application = Application();
  com::ComPtr<grid::CGridCtrl> grid;
  QWidget window;
  QWidget* widget = nullptr;
  QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};
};

void BM_PaintOneScreen(benchmark::State& state) {
  Screen screen;
  screen.grid->Zoom(static_cast<double>(state.range(0)) / 64);
  for (auto _ : state)
    screen.Paint();
  state.counters["zoom"] = static_cast<double>(state.range(0)) / 64;
}
// Zoom 1 (a quarter note is 64 pixels: 80 notes on screen) and 1/64 (about 5,000 notes).
BENCHMARK(BM_PaintOneScreen)->Arg(64)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScrollAndPaint(benchmark::State& state) {
  Screen screen;
  std::int32_t time = LargeTrack::kNotes / 2 * LargeTrack::kStep;
  for (auto _ : state) {
    time += 480;  // a wheel step's worth of time
    screen.grid->ScrollTo(time, -1);
    screen.Paint();
  }
}
BENCHMARK(BM_ScrollAndPaint)->Unit(benchmark::kMillisecond);

void BM_AttachToTrack(benchmark::State& state) {
  Application();
  Track();
  for (auto _ : state) {
    auto grid = com::make<grid::CGridCtrl>();
    grid->AttachTrack(Track().track.get(), 0);
    benchmark::DoNotOptimize(grid.get());
  }
  state.counters["events"] = 2.0 * LargeTrack::kNotes;
}
BENCHMARK(BM_AttachToTrack)->Iterations(3)->Unit(benchmark::kMillisecond);

// A note drawn into the large track: the edit, its notifications and the grid's update of its
// index and screen.
void BM_EditAndRepaint(benchmark::State& state) {
  Screen screen;
  std::uint32_t on = LargeTrack::kNotes / 2 * LargeTrack::kStep + 7;
  for (auto _ : state) {
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    Track().track->InsertNote(0, on, on + 60, 100, 90, note.put());
    QCoreApplication::processEvents();
    screen.Paint();
    on += 11;
  }
}
BENCHMARK(BM_EditAndRepaint)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
