// ringtone convert IN [-o] OUT [--format 0|1] [--plain]: a ringtone of any kind the library reads,
// saved as a Standard MIDI File. "-" reads standard input or writes standard output.

#include <string>
#include <vector>

#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/report.h"

namespace ringtone {

int RunConvert(const std::vector<std::string>& args) {
  std::string error;
  const auto line = CommandLine::Parse(args, {{"--plain"}, {"--format", "-o"}}, &error);
  if (!line) return UsageError("convert", error);
  const auto to = line->value("-o");
  if (line->operands().size() != (to ? 1u : 2u)) {
    return UsageError("convert", "IN and -o OUT expected");
  }
  std::optional<long long> format;
  if (const auto text = line->value("--format")) {
    format = ParseInteger(*text, 0, 1);
    if (!format) return UsageError("convert", "--format takes 0 or 1");
  }
  const std::string& in = line->operands()[0];
  const std::string out = to ? *to : line->operands()[1];

  com::ComPtr<tonebase::IMIDISequence> sequence;
  std::string message;
  if (com::HRESULT hr = LoadDocument(in, &sequence, &message); com::failed(hr)) {
    return Fail(message, hr);
  }
  if (format) sequence->put_PersistType(static_cast<tonebase::MIDITYPES>(*format));
  // A ringtone read from a format the writer cannot produce is saved as format 1.
  tonebase::MIDITYPES type = tonebase::mtZero;
  sequence->get_PersistType(&type);
  if (type != tonebase::mtZero && type != tonebase::mtOne)
    sequence->put_PersistType(tonebase::mtOne);
  if (line->has("--plain")) sequence->put_OptimisedSaveMode(0);
  if (com::HRESULT hr = SaveDocument(*sequence, out, &message); com::failed(hr)) {
    return Fail(message, hr);
  }
  // The saved file is closed and on its medium: the process gives the model's memory back to
  // the system when it ends, at once, rather than freeing it event by event first. The model
  // stays reachable until then.
  static tonebase::IMIDISequence* const kept = sequence.detach();
  (void)kept;
  return kExitSuccess;
}

}  // namespace ringtone
