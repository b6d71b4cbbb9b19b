/*
 * Holds two constant name tables and hands them out whole by reference, or one name at a time
 * behind a range check. A program number indexes its table directly, while a percussion note is
 * first shifted down by kFirstPercussionNote. The tables have static storage, so the returned
 * references and views stay valid for the whole run, and no call allocates or changes anything.
 */
#include "ringsmith/profiles/general_midi.h"

namespace ringsmith::profiles::general_midi {
namespace {

// An entry's position is its program number, so inserting, dropping or moving a line renames the
// programs after it; "Violin" opens the fifth group of eight after the first and so is program 40.
// One name too many fails to compile, but one too few compiles and leaves an empty name at the
// end. The names are all different, which lets ProgramForChoice turn a name back into exactly one
// program.
constexpr std::array<std::string_view, kProgramCount> kProgramNames = {
    // 0-7: Piano
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavi",
    // 8-15: Chromatic Percussion
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    // 16-23: Organ
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    // 24-31: Guitar
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar harmonics",
    // 32-39: Bass
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    // 40-47: Strings
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    // 48-55: Ensemble
    "String Ensemble 1",
    "String Ensemble 2",
    "SynthStrings 1",
    "SynthStrings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    // 56-63: Brass
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "SynthBrass 1",
    "SynthBrass 2",
    // 64-71: Reed
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    // 72-79: Pipe
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    // 80-87: Synth Lead
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    // 88-95: Synth Pad
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    // 96-103: Synth Effects
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    // 104-111: Ethnic
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    // 112-119: Percussive
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    // 120-127: Sound Effects
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// The entry at index i names note i + 35, so "Open Triangle", the last at index 46, is note 81.
// GetGridDrumNames walks this table up to PhoneProfile::kDrumCount, so that count must not exceed
// the number of entries here.
constexpr std::array<std::string_view, kPercussionCount> kPercussionNames = {
    // from note 35
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-hat",
    "High Floor Tom",
    "Pedal Hi-hat",
    // from note 45
    "Low Tom",
    "Open Hi-hat",
    "Low-mid Tom",
    "High-mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    // from note 55
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "High Bongo",
    "Low Bongo",
    "Mute High Conga",
    "Open High Conga",
    "Low Conga",
    // from note 65
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Casaba",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    // from note 75
    "Claves",
    "High Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
};

}  // namespace

// Serves callers that list or search the table, such as GetProgramChoices and ProgramForChoice,
// without copying it.
const std::array<std::string_view, kProgramCount>& ProgramNames() {
  return kProgramNames;
}

// The index into this array is not a note: a caller holding note 38 needs index 3, "Acoustic
// Snare". PercussionName does that shift itself.
const std::array<std::string_view, kPercussionCount>& PercussionNames() {
  return kPercussionNames;
}

std::string_view ProgramName(int program) {
  // The sign must be tested before the cast below, which would turn -1 into a huge index. 127
  // gives "Gunshot", 128 gives an empty view.
  if (program < 0 || program >= kProgramCount) return {};
  return kProgramNames[static_cast<std::size_t>(program)];
}

std::string_view PercussionName(int note) {
  // The upper bound is exclusive: 35 + 47 is 82, so 81 is the last note accepted. Testing the
  // lower bound first keeps the subtraction below from going negative.
  if (note < kFirstPercussionNote || note >= kFirstPercussionNote + kPercussionCount) return {};
  return kPercussionNames[static_cast<std::size_t>(note - kFirstPercussionNote)];
}

}  // namespace ringsmith::profiles::general_midi
