/*
 * Creates the document sequence, ties the sink to it and takes both apart at the end. The
 * constructor warns about the step that failed and then, in general, that the program cannot
 * start; started_ records the outcome. Player errors arrive through DefaultPlayerErrorHandler and
 * become warning boxes.
 */
#include "ringsmith/shell/app_base.h"

#include <QCoreApplication>
#include <QString>

#include "platform/com/object.h"
#include "platform/com/utf16.h"
#include "ringsmith/shell/component_factory.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/string_ids.h"
#include "ringsmith/shell/user_prompts.h"
#include "tonebase/identifiers.h"

namespace ringsmith::shell {

// The 32-bit cast matches the eight-digit field, which is padded with zeros: code 5 gives "
// 0x00000005".
QString FormatResultCode(com::HRESULT hr) {
  return QStringLiteral(" 0x%1").arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0'));
}

void DefaultPlayerErrorHandler::OnMIDIError(std::string_view text, std::u16string_view call_name) {
  const QString caption = resources_.String(ids::kMidiErrorCaption) +
                          QString::fromStdU16String(std::u16string(call_name));
  const QString body = QString::fromUtf8(text.data(), qsizetype(text.size())) +
                       QStringLiteral("\r\n") + resources_.String(ids::kMidiErrorAdvice);
  prompts_.Warning(body, caption);
}

CRingtoneAppBase::CRingtoneAppBase(playback::PlayerOwner& owner, const ResourceLibrary& resources,
                                   UserPrompts& prompts)
    : resources_(resources),
      prompts_(prompts),
      sink_(com::make<CMidiAppSequenceSink>()),
      player_(std::make_unique<DefaultPlayerErrorHandler>(resources, prompts), owner) {
  ReleaseSequence();
  com::ComPtr<tonebase::IMIDISequence> sequence;
  com::HRESULT hr = CreateComponent(tonebase::CLSID_MIDISequence, tonebase::IMIDISequence::iid,
                                    sequence.put_void());
  if (com::failed(hr)) {
    prompts_.Warning(resources_.String(ids::kSequenceNotCreated) + FormatResultCode(hr));
  } else {
    hr = sink_->Connect(*sequence);
    if (com::failed(hr)) {
      prompts_.Warning(resources_.String(ids::kSinkNotConnected) + FormatResultCode(hr));
    }
    // Kept even when Connect failed, so sequence() can be non-null while started() is false.
    sequence_ = std::move(sequence);
  }
  started_ = com::succeeded(hr);
  if (!started_) {
    prompts_.Warning(resources_.String(ids::kCannotStart));
    // Takes effect in the first loop that runs: the frame window is still created.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
}

CRingtoneAppBase::~CRingtoneAppBase() {
  if (sequence_ && com::failed(sink_->Disconnect())) {
    prompts_.Warning(resources_.String(ids::kSinkDisconnectFailed));
  }
  // sequence_ is declared after player_ and would be destroyed first, so the player is stopped and
  // made to let go of the sequence before the reference is dropped.
  player_.Stop();
  player_.SetSequence(nullptr);
  sequence_ = nullptr;
}

// Does nothing without a sequence. The result of Disconnect is ignored, so the sequence is dropped
// in either case.
void CRingtoneAppBase::ReleaseSequence() {
  if (!sequence_) return;
  sink_->Disconnect();
  sequence_ = nullptr;
}

}  // namespace ringsmith::shell
